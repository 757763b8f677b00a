/*
 * Turns the window's callbacks into the input state in mnw: each mouse handler first places the
 * pointer, then records its button or wheel event, and a resize goes on to MACIBM_live_resize.
 */
#include "Quorvex/GenC/zq_delegate_standin.h"

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/wins.h"

namespace {
// X gives y down from the top; the interface counts up from the bottom of
// the current dialog.
void place(int x, int y)
{
	float s = wins.ui_scale > 0 ? wins.ui_scale : 1.0f;
	mnw.mouse_x = static_cast<float>(x) / s - wins.dlg_x;
	// With gl_h 768, scale 2 and dlg_y 50, a window y of 168 gives (768 - 168) / 2 - 50 = 250.
	mnw.mouse_y = static_cast<float>(wins.gl_h - y) / s - wins.dlg_y;
}

int on_down(void*, int x, int y, int button)
{
	place(x, y);
	wins.clicked_win = wins.cur_win;
	mnw.clicked[button] = 1;
	return 0;
}

int on_up(void*, int x, int y, int button)
{
	place(x, y);
	mnw.released[button] = 1;
	return 0;
}

int on_move(void*, int x, int y)
{
	place(x, y);
	return 0;
}

int on_wheel(void*, int x, int y, int, int delta)
{
	place(x, y);
	// Adds, because several wheel events can arrive before they are consumed.
	mnw.wheel_clicks += delta;
	return 0;
}

int on_repaint(void*) { return 0; }

int on_resized(void*, int width, int height)
{
	MACIBM_live_resize(width, height);
	return 0;
}

int on_key(void*, int, int, int) { return 0; }
}  // namespace

aviarix_window_delegate::aviarix_window_delegate(WIN_ogl_window* w, int i)
	: WIN_ogl_window_delegate{this, on_down, on_up, on_move, on_wheel, on_repaint, on_resized, on_key, on_key},
	  window(w),
	  index(i)
{
}
