// Controls: the pure-logic pieces (label split, decimal text to integer).
// Drawing comes with the window.
#pragma once

#include <string>

// Splits "left|right{help": left is everything before the last '|', right
// runs from there to the last '{', help is everything after it. One space
// on either side of each separator is dropped first.
void BTN_expand_label(std::string label, std::string* left, std::string* right, std::string* help);

// A sign-and-digits text of at most nine digits to its value; -1 for an
// empty text or one with any other character.
int str_to_int(const std::string& text);

// The two-button question: 1 for the first answer, 0 for the second, 3 when
// the box ended another way.
int msg_alert(std::string title, std::string label1, std::string text1, std::string label2, std::string text2);

// Modal boxes draw their frame with BTN_fillwin first in every turn, then
// their buttons with BTN_action. Until the window layer draws them nothing
// is shown, and no user can press a button: BTN_action fires only for a
// press queued with BTN_press (scripted runs and the tests answer boxes so).
// Each turn's BTN_fillwin takes the next queued label; a box drawn while no
// press is queued and no window exists is closed, as msg_alert's is.
void BTN_fillwin(int titled, int style);
bool BTN_action(float x, float y, float width, int on, int type, std::string label, std::string note);
void BTN_press(const std::string& label);
