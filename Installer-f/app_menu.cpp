// The menus' command hook. The installer has no menu commands. A file of
// its own, so that a program that brings its own frame (the shell's tests)
// still links the menus without this program's frame.
#include "Quorvex/GenC/zq_init.h"

void APP_handlemenu(int) {}
