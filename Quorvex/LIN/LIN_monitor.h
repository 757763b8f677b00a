// The monitor: its size and the display modes XRandR lists. Modes are
// never switched; asking for one only remembers the original mode.
#pragma once

int UTL_count_monitors();
// Lists every size and refresh rate of the default screen (screen unused).
void UTL_get_all_monitor_modes(int screen, void (*callback)(int width, int height, int bits, int hz));
// 0 without XRandR; otherwise remembers the original mode once and returns 1.
int UTL_set_monitor_res(int screen, int width, int height, int bpp, int hz);
void UTL_restore_monitor_res(int screen);
// Writes 0 to x and y, the default screen's size and depth; hz is left as
// it is. Any pointer may be null.
void UTL_get_monitor_res(int screen, int* x, int* y, int* width, int* height, int* depth, int* hz);
