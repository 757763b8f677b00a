// Stand-in for the start-up progress panel until the start-up owns it:
// remembers the last line it was given, and prints nothing.
#pragma once

#include <string>

void MACIBM_show_init(const std::string& text, float progress);
// What the panel was last asked to show, and how often (tests read these).
extern std::string MACIBM_show_init_last;
extern int MACIBM_show_init_count;
