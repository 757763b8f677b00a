// Least stand-ins for the shell calls the controls make until the shell
// and window layer bring them; each goes when its real owner lands.
#pragma once

#include <string>

// Closes the current dialog: both key flags cleared, window 0 current.
void MACIBM_close_win();
// Whether a Shift key is held now (tests set standin_shift_held).
int has_shiftkey();
extern int standin_shift_held;

// The hover help: controls under the mouse leave their help text here.
class help_class {
public:
	std::string text;
};
extern help_class help;

// The clipboard does nothing on this platform.
void WIN_clipboard_put_text(const char* text);
void WIN_clipboard_get_text(void (*receiver)(const char* text, void* ref), void* ref);
