/*
 * Gives the controls simple shell calls: closing a dialog, testing Shift and an empty menu hook.
 */
#include "Quorvex/objects/shell_standin.h"

#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/wins.h"

int standin_shift_held = 0;

void MACIBM_close_win()
{
	return_hit = 0;
	escape_hit = 0;
	wins.start_win(0);
}

int has_shiftkey() { return WIN_has_shiftkey() || standin_shift_held; }

void APP_handlemenu(int) {}
