// Least stand-ins for the shell calls the controls make until the shell
// and window layer bring them; each goes when its real owner lands.
#pragma once

#include <string>

// Closes the current dialog: both key flags cleared, window 0 current.
void MACIBM_close_win();
// Whether a Shift key is held now (tests may also set standin_shift_held).
int has_shiftkey();
extern int standin_shift_held;
// The application's menu command hook: the installer's does nothing.
void APP_handlemenu(int command);

#include "Quorvex/objects/help_standin.h"
