// The text field's side of the text-editing engine: where the focused
// field's text lives, and the stepping over UTF-8 and words the engine
// asks for. Every step stays inside [begin, end), malformed text included:
// bound strings can come from files.
#pragma once

#include <string>

// The start of the character after the one that holds p.
const char* BTN_utf8_next(const char* begin, const char* end, const char* p);
// Byte offset of the next character; pos + 1 at or past the end.
int BTN_utf8_next_pos(const char* begin, const char* end, int pos);
// Byte offset of the character before the one that holds pos; -1 at 0.
int BTN_utf8_prev_pos(const char* begin, const char* end, int pos);
// Skips blanks, then returns the blank that ends the next word, or e.
const char* BTN_word_break(const char* b, const char* e);
// Appends code point c as 1 to 4 bytes; 0 when it has no UTF-8 form.
int BTN_utf8_encode(int c, std::string& out);
// The longest prefix of at most maxlen bytes that ends on a character
// boundary.
size_t BTN_utf8_cut(const std::string& s, size_t maxlen);

// The edit host: the focused text field, set by it every frame.
extern int OGLE_x, OGLE_y, OGLE_entry_dx;
extern float OGLE_dx, OGLE_dy;
extern std::string* OGLE_input;
extern int OGLE_edit;

void BTN_text_to_clipboard(const std::string& text);
bool BTN_text_from_clipboard(std::string& out);
void c_str_into_str(const char* text, void* ref);
