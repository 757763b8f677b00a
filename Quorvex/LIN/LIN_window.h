// The X11/GLX window layer: the program's OpenGL windows, the event loop
// and the fallback text alert. Everything above it works through these
// functions and never calls Xlib itself.
#pragma once

// One OpenGL window (opaque).
struct WIN_ogl_window;
// A GLX context (opaque).
class WIN_ogl_context;

// A window's callback table. Mouse positions are X window pixels, origin at
// the top left, y down. Buttons: X buttons 1 and 2 are 0, X button 3 is 1.
struct WIN_ogl_window_delegate {
	void* user;
	int (*mouse_down)(void* user, int x, int y, int button);
	int (*mouse_up)(void* user, int x, int y, int button);
	int (*mouse_move)(void* user, int x, int y);
	int (*mouse_wheel)(void* user, int x, int y, int axis, int delta);
	int (*repaint)(void* user);
	int (*resized)(void* user, int width, int height);
	int (*key_press_down)(void* user, int character, int vkey, int flags);
	int (*key_press_up)(void* user, int character, int vkey, int flags);
};

typedef int (*WIN_log_func_t)(void* self, const char* format, ...);

// The application's callback table.
struct WIN_app_delegate {
	void* user;
	void (*got_new_dvd)(void* user);  // the mount table changed
	void (*got_new_joy)(void* user);  // the input-device folder changed
	WIN_log_func_t log_func;
	// The window manager's close box was pressed; null: the loop ends.
	void (*close_requested)(void* user) = nullptr;
};

// Opens the display and an input method. A display that cannot be opened
// ends the process with status 1 and a line naming DISPLAY.
void WIN_initialize(int fsaa_request);
// A window with a current context; style 0 fixed size, 2 full screen, any
// other resizable down to the minimum. Finding no GLX visual at all ends
// the process with status 1. A context that cannot be made or made current
// (X errors included, which are caught) gives no window: null, with the
// reason in WIN_last_failure.
WIN_ogl_window* WIN_ogl_window_create(int x, int y, int width, int height, int min_width, int min_height, int style,
	WIN_ogl_window* share);
// Why the last WIN_ogl_window_create gave no window ("" when it gave one).
const char* WIN_last_failure();
// Removes and frees the window.
void WIN_ogl_window_destroy(WIN_ogl_window* window);
void WIN_ogl_window_set_delegate(WIN_ogl_window* window, WIN_ogl_window_delegate* delegate);
void WIN_ogl_window_set_style(WIN_ogl_window* window, int style);
void WIN_ogl_window_set_vsync(WIN_ogl_window* window, int on);
int WIN_ogl_window_get_actual_fsaa();
void WIN_ogl_window_set_actual_fsaa(int level);
unsigned long WIN_ogl_window_get_native_handle(WIN_ogl_window* window);
int WIN_ogl_window_set_current(WIN_ogl_window* window);
// The frame's swap. Every WIN_SWAPS_PER_FRAME_CHECK-th swap it first
// checks that the frame reached the window's buffer (one pixel is changed,
// read back and put back); when frames no longer do, three checks in a row
// while the window shows all of itself, the window is lost and the handler
// below is told why, once.
enum { WIN_SWAPS_PER_FRAME_CHECK = 8 };
void WIN_ogl_window_swap(WIN_ogl_window* window);
// Who is told that a window's frames no longer reach it.
void WIN_set_frame_lost_handler(void (*handler)(const char* reason));
void WIN_ogl_window_set_size(WIN_ogl_window* window, int width, int height);
// rect: left, top, right, bottom in screen pixels; ignored in full screen.
void WIN_ogl_window_set_position(WIN_ogl_window* window, const int rect[4]);
// X coordinates of the window, y down.
void WIN_ogl_window_move_mouse(WIN_ogl_window* window, int x, int y);

// A context sharing the window's objects, for a loader thread; null before
// any visual was chosen.
WIN_ogl_context* WIN_ogl_context_create_with_window(WIN_ogl_window* window);
// Makes the context current on a private pbuffer: 1 on success, else 0.
int WIN_ogl_context_attach_to_thread(WIN_ogl_context* context);

void WIN_set_cursor_to_arrow();
void WIN_show_cursor();
void WIN_hide_cursor();

// No clipboard on this platform: a put keeps nothing, a get never calls back.
void WIN_clipboard_put_text(const char* text);
void WIN_clipboard_get_text(void (*receiver)(void* user, const char* text), void* user);

// Prints an alert on standard output when nothing can be drawn.
void WIN_standard_alert(const char* text);

// ---- the loop ----

// Installs the application's table; the first call also starts watching
// the mount table and the input-device folder.
void WIN_set_app_deleate(WIN_app_delegate* delegate);
// Turns of idle, one poll, draw until the quit flag is set. A turn first
// waits for input or for the frame time, whichever comes first: 1/60 s
// after the last turn began for a second after input or work (a little
// less when the swap waits for the display), else 1/10 s.
void WIN_run_app(int (*idle)(), void (*draw)());
void WIN_event_loop_once(int (*idle)(), void (*draw)());
// One poll: never waits.
void WIN_event_loop(int unused);
// Work under way (transfers, scans): the next turn does not wait.
void WIN_frame_busy();
// Work under way on other threads: the turns keep the lively pace (they
// still wait for the frame time, leaving the processors to that work).
void WIN_frame_lively();
// The swap waits for the display (vertical sync took): the lively turns
// wait a little less than 1/60 s, leaving the pace to the swap.
void WIN_set_swap_paced(int on);
// How long the last turn waited, in microseconds.
long WIN_last_turn_wait_us();
// The frame time the last turn waited for at most, in microseconds.
long WIN_last_turn_period_us();
// Asks the window loop to end after the current turn.
void WIN_quit_app();
int WIN_is_app_done();
float WIN_get_double_click_time();
WIN_log_func_t WIN_get_log_func();
void* WIN_get_log_self();
int WIN_has_shiftkey();
int WIN_has_controlkey();
int WIN_has_optionkey();
int WIN_has_capslock();

// For tests: the files the loop watches (before the first
// WIN_set_app_deleate): the mount table, the input-device folder and the
// mount list whose changes show as an exceptional condition.
void WIN_set_watch_paths(const char* mount_table, const char* input_folder, const char* mount_list);
