// The application shell: start-up, shut-down, the progress panel and the
// procedures that run around and inside every turn of the main loop.
#pragma once

#include <string>

struct WIN_ogl_window;
class WIN_ogl_context;

// Product name and version as the user and the servers see them.
extern const char* const installer_version_text;  // "Aviarix Demo Installer 3.22r1"

extern float randrat[100000];  // the same pseudo-random values in every run
extern int counter_now;        // calls of the progress panel without a fraction

// The whole start-up: window, OpenGL, the interface images and colours,
// the language. A failure ends the program through a fatal alert.
void MACIBM_init(int argc, const char* const* argv);
// The whole shut-down; save 1 writes the preferences and stops the threads.
void MACIBM_finishup(int save);
// Loads the translation of the current language (English clears it).
void MACIBM_setupforlang();
// kind 1: the executable's full path; kind 2: its folder, ending in '/'.
void MACIBM_set_app_path(std::string* out, int kind);
// The same from a given link (the tests point it at their own links).
void MACIBM_set_app_path_from(const char* link, std::string* out, int kind);
// Writes the log header to xer.
void MACIBM_write_log_header();
// 0 leaves full screen; anything else enters it when the window asks so.
void MACIBM_setres(int on);
// Shell hooks with nothing to do in the installer: nothing to turn off, no
// advertising messages to fetch.
void IBM_turnoff();
void FetchAdvertMessages();

// The steps of the start-up that need no window, in their order; the real
// start-up and the tests' headless one both run them.
// Command line, application path, log and header, threads, defaults.
void MACIBM_init_before_window(int argc, const char* const* argv);
// The random and trigonometry tables.
void MACIBM_init_tables();
// Settles the language; without a drawn alert the chooser is skipped and
// English taken.
void MACIBM_init_language();
// Networking, statistics, key bindings and the translation.
void MACIBM_init_after_window();

// The start-up progress panel: background, frame, support address and bar,
// then a swap. Without a fraction every call counts one percent further.
void MACIBM_show_init(const std::string& text, float* fraction);
// The bar's fraction: the given one, else one percent per call; at least
// 2 % and at most all.
float MACIBM_init_fraction(float* fraction);
// A negative fraction means none.
void MACIBM_show_init(const std::string& text, float fraction);
// What the panel was last asked to show, and how often.
extern std::string MACIBM_show_init_last;
extern int MACIBM_show_init_count;

// ---- the frame ----

// Before every poll: clears the frame's input flags; returns 1.
int MACIBM_pre_event_proc();
// After every poll: one frame of the installer, ending in the swap.
void MACIBM_post_event_proc();
// One turn of the main loop, for modal windows.
void MACIBM_event_proc_once();
void MACIBM_handle_click(int button);
void MACIBM_handle_release(int button);
// Closes the current dialog and returns to window 0.
void MACIBM_close_win();
// What the window manager's close box does: the program may ask first; the
// loop ends at once while this is unset.
extern void (*APP_close_box)();
// Window pixels (y down) into mnw's interface units.
void MACIBM_load_mxy(WIN_ogl_window* window, int x, int y);
// Warps the pointer to interface coordinates (y up).
void MACIBM_movemouse(int x, int y, int console);
// Mouse help, menu bar and open menus of the current window.
void standard_gui();
int has_capslock();
int has_controlkey();
int has_shiftkey();
int has_optionkey();
// System windows (991 to 1004) draw themselves: no wizard, help or menu bar.
inline bool MACIBM_is_system_win(int id) { return id >= 991 && id <= 1004; }

// The program's own frame and per-frame hook; the program defines them.
void APP_update();
void APP_per_event_proc();
// The menus' command hook; the installer's does nothing.
void APP_handlemenu(int command);
