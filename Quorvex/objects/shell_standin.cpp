#include "Quorvex/objects/shell_standin.h"

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/wins.h"

help_class help;
int standin_shift_held = 0;

void MACIBM_close_win()
{
	return_hit = 0;
	escape_hit = 0;
	wins.start_win(0);
}

int has_shiftkey() { return standin_shift_held; }

void WIN_clipboard_put_text(const char*) {}
void WIN_clipboard_get_text(void (*)(const char*, void*), void*) {}
