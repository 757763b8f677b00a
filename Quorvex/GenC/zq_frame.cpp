// The shell's side of the main loop: the procedures before and after each
// poll, the window and application callback tables, and the small shell
// routines around them. Main thread only.
#include <GL/gl.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "Quorvex/GenC/zq_delegate.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/OGL/OGL_string.h"
#include "Quorvex/OGL/OGL_view.h"
#include "Quorvex/TEX/TEX_obj.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_settings.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_focus.h"
#include "Quorvex/objects/cmnd.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/help.h"
#include "Quorvex/objects/keys.h"
#include "Quorvex/objects/mbar.h"
#include "Quorvex/objects/reno.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xtim.h"

std::string MACIBM_show_init_last;
int MACIBM_show_init_count = 0;

namespace {
int win_started = 0;

// Windows that a click in a top corner must not close.
bool close_exempt(int id)
{
	static const int exempt[] = {0, 994, 995, 996, 997, 999, 1000, 1001, 1002, 1003};
	for (int e : exempt)
		if (e == id) return true;
	return false;
}

float ui_scale() { return wins.ui_scale > 0 ? wins.ui_scale : 1.0f; }

// X gives y down from the top; the interface counts up from the bottom of
// the current dialog. The second console continues the first to the right.
void convert(aviarix_window_delegate* d, int x, int y)
{
	float s = ui_scale();
	mnw.mouse_x = static_cast<float>(x) / s;
	mnw.mouse_y = static_cast<float>(wins.gl_h - y) / s;
	// On the second console x continues past the first and no dialog offset applies: with gl_w
	// 1024 and scale 2, a window x of 100 becomes 50 + 512 = 562. A null d counts as the main
	// window.
	if (cons.num_cons(-1) == 2 && cons.windows[1] && d && d->index == 1) {
		wins.clicked_win = 0;
		mnw.mouse_x += static_cast<float>(wins.gl_w) / s;
		return;
	}
	mnw.mouse_x -= wins.dlg_x;
	mnw.mouse_y -= wins.dlg_y;
	wins.clicked_win = wins.dialog_id;
}

aviarix_window_delegate* me(void* user) { return static_cast<aviarix_window_delegate*>(user); }

int on_down(void* user, int x, int y, int button)
{
	// The position has to be set first, since MACIBM_handle_click tests it against the close
	// corners. Buttons other than 0 and 1 set no flag but still reach that handler.
	convert(me(user), x, y);
	if (button >= 0 && button < 2) mnw.clicked[button] = 1;
	MACIBM_handle_click(button);
	return 0;
}

int on_up(void* user, int x, int y, int button)
{
	convert(me(user), x, y);
	if (button < 0 || button > 1) return 0;
	mnw.released[button] = 1;
	MACIBM_handle_release(button);
	return 0;
}

int on_move(void* user, int x, int y)
{
	convert(me(user), x, y);
	return 0;
}

int on_wheel(void* user, int x, int y, int, int delta)
{
	convert(me(user), x, y);
	mnw.wheel_clicks += delta;
	return 0;
}

int on_repaint(void*)
{
	wins.start_win(wins.cur_win);
	return 0;
}

int on_resized(void* user, int width, int height)
{
	if (width == wins.gl_w && height == wins.gl_h) return 0;
	int index = me(user)->index;
	if (cons.num_cons(-1) == 2) {
		WIN_ogl_window* other = cons.windows[index == 0 ? 1 : 0];
		if (other) WIN_ogl_window_set_size(other, width, height);
	}
	// Resizing the second console just passes its size to the main window; MACIBM_live_resize runs
	// for the main window alone.
	if (index == 0) MACIBM_live_resize(width, height);
	return 0;
}

int on_key_down(void*, int character, int vkey, int flags)
{
	keys.handle_key(character, vkey, flags);
	mnw.key_went_down = 1;
	mnw.key_held = 1;
	return 0;
}

int on_key_up(void*, int character, int vkey, int flags)
{
	keys.handle_key(character, vkey, flags);
	mnw.key_held = 0;
	return 0;
}

void close_requested(void*)
{
	if (APP_close_box)
		APP_close_box();
	else
		WIN_quit_app();
}

void got_new_dvd(void*) { mnw.new_disc = 1; }
void got_new_joy(void*) { mnw.new_joy = 1; }

int log_func(void*, const char* format, ...)
{
	// Full length: a short try first, then a buffer of exactly the size.
	char small[10];
	va_list ap;
	va_start(ap, format);
	// The return value is the full length, whatever fits: a line of 25 characters leaves 9 in
	// small but yields 25, so buf gets 26 bytes with the terminator.
	int n = vsnprintf(small, sizeof(small), format, ap);
	va_end(ap);
	if (n < 0) return 0;
	std::vector<char> buf(static_cast<size_t>(n) + 1);
	// The first vsnprintf used up ap, so it is started afresh.
	va_start(ap, format);
	vsnprintf(buf.data(), buf.size(), format, ap);
	va_end(ap);
	xer.write(buf.data(), n);
	xer.flush();
	return n;
}
}  // namespace

aviarix_window_delegate::aviarix_window_delegate(WIN_ogl_window* w, int i)
	: WIN_ogl_window_delegate{this, on_down, on_up, on_move, on_wheel, on_repaint, on_resized, on_key_down, on_key_up},
	  window(w),
	  index(i)
{
}

void (*APP_close_box)() = nullptr;

aviarix_app_delegate::aviarix_app_delegate()
	: WIN_app_delegate{this, ::got_new_dvd, ::got_new_joy, ::log_func, ::close_requested}
{
}

void MACIBM_load_mxy(WIN_ogl_window* window, int x, int y)
{
	aviarix_window_delegate* d = nullptr;
	for (int i = 0; i < 2; ++i)
		if (window && cons.windows[i] == window) d = cons.delegates[i];
	convert(d, x, y);
}

void MACIBM_handle_click(int)
{
	mbar.mbar_select_an_item_click();
	mbar.popup_owner = 0;
	if (close_exempt(wins.cur_win)) return;
	float w = wins.dlg_w, h = wins.dlg_h, x = mnw.mouse_x, y = mnw.mouse_y;
	// The corners are 20 high and 25 wide: in an 800 by 600 dialog, y 580 to 600 with x 0 to 25 or
	// 775 to 800.
	bool top = y >= h - 20 && y <= h;
	if (top && ((x >= 0 && x <= 25) || (x >= w - 25 && x <= w))) MACIBM_close_win();
}

void MACIBM_handle_release(int button)
{
	if (button < 0 || button > 1) return;
	// A short press that stayed put is a click, not a drag.
	if (xtim.real_time < mnw.press_time[button] + 1 && std::fabs(mnw.mouse_x - mnw.click_x) < 3 &&
		std::fabs(mnw.mouse_y - mnw.click_y) < 3)
		return;
	// Reached after a press of at least 1 in real_time units, or a move of 3 or more on either
	// axis; a quicker, still click returns above and selects nothing here.
	mbar.mbar_select_an_item_release();
}

void MACIBM_close_win()
{
	BTN_zap_boxes(1);
	OGL_sbuff();
	// Cleared so that a return or escape meant for the closed dialog is not taken as an answer in
	// window 0.
	return_hit = 0;
	escape_hit = 0;
	wins.start_win(0);
}

void MACIBM_movemouse(int x, int y, int console)
{
	mnw.mouse_y = static_cast<float>(y);
	mnw.mouse_x = static_cast<float>(cons.num_cons(-1) == 2 ? x + wins.gl_w : x);
	if (console >= 0 && console < 2 && cons.windows[console])
		WIN_ogl_window_move_mouse(cons.windows[console], x, wins.gl_h - y);
}

void standard_gui()
{
	help.mouse_help_per_wind(wins.cur_win);
	mbar.mbar_draw_menus();
}

int has_capslock() { return WIN_has_capslock(); }
int has_controlkey() { return WIN_has_controlkey(); }
int has_shiftkey() { return WIN_has_shiftkey(); }
int has_optionkey() { return WIN_has_optionkey(); }

int MACIBM_set_context_loader(WIN_ogl_context* context)
{
	if (!context || !WIN_ogl_context_attach_to_thread(context)) return 0;
	// Acts on the context just attached, hence the order. With GL's default alignment of 4, a
	// tightly packed RGB row 5 pixels wide would be taken as 16 bytes instead of 15.
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	return 1;
}

int MACIBM_pre_event_proc()
{
	// key_held and wheel_clicks are not reset here: the first lasts until a key goes up, the
	// second until gui_root::draw_loop has used it.
	mnw.cursor_kind = 0;
	return_hit = escape_hit = delete_hit = 0;
	for (int b = 0; b < 2; ++b) {
		mnw.clicked[b] = 0;
		mnw.released[b] = 0;
	}
	mnw.key_went_down = 0;
	if (wins.cur_win == -1) wins.cur_win = 0;
	if (!win_started) {
		win_started = 1;
		wins.start_win(wins.cur_win);
	}
	return 1;
}

void MACIBM_post_event_proc()
{
	xtim.xtim_update();
	keys.run_repeat_keys();
	cmnd.refresh_all_HACK();
	// While mbar_in_any_menu holds, the click handler runs every frame, without a button press.
	if (mbar.mbar_in_any_menu()) MACIBM_handle_click(0);
	// A worker's fatal error ends the program here, on the thread that owns
	// the window.
	THREAD_check_exception(0);
	BTN_begin_focus_ring();
	// Tested again after APP_update, which may have switched windows.
	if (!MACIBM_is_system_win(wins.cur_win)) {
		APP_update();
		xtim.first_frame = 0;
		// The installer has no menu bar: the mouse help is all that follows.
		if (!MACIBM_is_system_win(wins.cur_win)) help.mouse_help_per_wind(wins.cur_win);
	}
	mbar.mbar_draw_menus();
	qtim.mov_per_frame();
	TEX_obj::delete_some_texes();
	APP_per_event_proc();
}

void MACIBM_event_proc_once() { WIN_event_loop_once(MACIBM_pre_event_proc, MACIBM_post_event_proc); }

void MACIBM_show_init(const std::string& text, float fraction)
{
	MACIBM_show_init(text, fraction < 0 ? nullptr : &fraction);
}

// The counter is read before it advances, and moves only when no fraction is given: at 57 the bar
// shows 0.57 and the counter becomes 58; at 0 it shows the minimum of 0.02, and above 100 the full
// bar.
float MACIBM_init_fraction(float* fraction)
{
	float f;
	if (fraction) {
		f = *fraction;
	} else {
		f = static_cast<float>(counter_now) / 100.0f;
		++counter_now;
	}
	return std::fmin(std::fmax(f, 0.02f), 1.0f);
}

void MACIBM_show_init(const std::string& text, float* fraction)
{
	// Recorded before the early return, so both change even when nothing is drawn; counter_now
	// does not move in that case.
	MACIBM_show_init_last = text;
	++MACIBM_show_init_count;
	// Nothing to draw on before the first window start, nor without a window.
	if (!plot_init_lights || !cons.windows[0]) return;
	OGL_plot_back_col();
	float x0 = 0, y0 = 0;
	if (wins.cur_win != -1) {
		// Cancels the current dialog's offset, so the panel keeps its place in the window.
		x0 = -wins.dlg_x;
		y0 = -wins.dlg_y;
	}
	BTN_frame2(18, x0 + 10, y0 + 31, 560, 200, "", 1);
	OGL_string(61, x0 + 22, y0 + 210, UTL_support_web_address(), 440, 0, 0, 1);
	float f = MACIBM_init_fraction(fraction);
	BTN_frame1(5, x0 + 8 + 504, y0 + 15, 1008, 61);
	float filled = f * 1008;
	// The x passed is the middle of the frame, so half the width is added to hold the left edge at
	// 8: a fraction of 0.5 gives 504 wide, centred at 260, from 8 to 512.
	BTN_frame1(6, x0 + 8 + filled / 2, y0 + 15, filled, 61);
	OGL_sbuff();
}
