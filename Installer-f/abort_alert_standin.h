// The two-button question of the install screens, until the disc engine
// brings its own: the disc engine's file replaces this one.
#pragma once

#include <string>

// 1 for the first button, 0 for the second, 3 when window 997 is not (or
// no longer) current.
int abort_alert(std::string message, std::string label1, std::string note1, std::string label2, std::string note2);
