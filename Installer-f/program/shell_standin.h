// Stand-in for the shell's window start-up and its per-turn procedures,
// until the shell opens the window and runs the loop itself: the program
// and the wizard's window tests use it. The shell's real start-up replaces
// this file.
#pragma once

// The window, the GL probe, the interface sheet, the background, the
// palette read from the sheet; then window 0.
void program_standin_open_window();
// The before- and after-turn procedures for WIN_run_app.
int program_standin_pre();
void program_standin_post();
// One whole turn: before, one poll, after (what the modal windows run).
void program_standin_turn();
