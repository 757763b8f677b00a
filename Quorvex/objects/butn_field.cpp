// The text field: the focused field drives the shared editing engine.
#include "Quorvex/objects/butn.h"

int BTN_enterstring(float, float, std::string*, int, std::string, float, int) { return 0; }
int BTN_enterstring(float, float, char*, int, std::string, float, int) { return 0; }
