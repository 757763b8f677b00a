// The menu bar's hook: the installer builds no menu bar, so no item is
// ever picked. A file of its own, so that the menu code linking it pulls in
// nothing else of the program.
#include "Installer-f/wizard.h"

void APP_handlemenu(int) {}
