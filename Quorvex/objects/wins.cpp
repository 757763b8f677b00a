#include "Quorvex/objects/wins.h"

#include <algorithm>

#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_view.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/TEX/TEX_bind.h"
#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/butn_focus.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/mbar.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/help.h"

wins_class wins;

namespace {
struct win_row {
	int id;
	const char* title;  // null: the title stays
	float w, h;
};
const win_row win_table[] = {
	{-1, nullptr, 1024, 768},
	{993, "Version and Updates", 600, 400},
	{994, "BE ADVISED", 420, 260},
	{995, "SAY INTENTIONS", 300, 166},
	{996, "SAY INTENTIONS", 750, 146},
	{997, "SAY INTENTIONS", 700, 206},
	{998, "Prefs", 700, 380},
	{999, "Open", 561, 474},
	{1000, "Save", 330, 474},
	{1001, "Crash Reporter", 550, 300},
	{1002, "Update Available", 550, 300},
	{1003, "Joystick Quick-Config", 500, 150},
};

// Rounds half away from zero, then truncates toward zero.
float nearest(float v) { return static_cast<float>(static_cast<int>(v >= 0 ? v + 0.5f : v - 0.5f)); }
}  // namespace

void wins_class::start_win(int id)
{
	BTN_begin_focus_ring();
	plot_init_lights = 1;
	help.mouse_help_per_wind(id);
	// Headless runs have no window: no GL call then.
	if (cons.windows[0]) OGL_viewport(2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f, 0, 1);
	dlg_w = static_cast<float>(gl_w);
	dlg_h = static_cast<float>(gl_h);
	for (const win_row& r : win_table) {
		if (r.id != id) continue;
		dlg_w = r.w;
		dlg_h = r.h;
		if (r.title) stls.slot(STLS_WIN_TITLE) = UTL_translate_string(r.title, 0);
		break;
	}
	BTN_unfocus_any();
	mbar.open_menu = -1;
	cur_win = dialog_id = id;
	centre_dialog();
	for (int b = 0; b < 2; ++b) {
		mnw.clicked[b] = 0;
		mnw.button_down[b] = 0;
	}
	mnw.wheel_clicks = 0;
	mbar.mbar_init_popup();
}

void wins_class::centre_dialog()
{
	// Very wide windows (two monitors side by side) centre dialogs on the left one.
	float w = static_cast<float>(gl_w), h = static_cast<float>(gl_h);
	if (w > 2 * h && w < 3 * h) w /= 2;
	// Before the first pixel projection the scale is still 0.
	float s = ui_scale > 0 ? ui_scale : 1.0f;
	dlg_x = std::max(0.0f, static_cast<float>(static_cast<int>(nearest((w - dlg_w * s) / 2) / s)));
	dlg_y = std::max(0.0f, static_cast<float>(static_cast<int>(nearest((h - dlg_h * s) / 2) / s)));
}

void wins_class::resize_dialog(float w, float h)
{
	if (w == dlg_w && h == dlg_h) return;
	// The pointer was taken relative to the old origin.
	const float old_x = dlg_x, old_y = dlg_y;
	dlg_w = w;
	dlg_h = h;
	centre_dialog();
	mnw.mouse_x += old_x - dlg_x;
	mnw.mouse_y += old_y - dlg_y;
}
