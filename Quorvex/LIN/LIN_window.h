// The X11 window layer: what exists of it before a window can open.
#pragma once

// Prints an alert on standard output when nothing can be drawn.
void WIN_standard_alert(const char* text);

// Asks the window loop to end after the current turn.
void WIN_quit_app();
int WIN_is_app_done();
