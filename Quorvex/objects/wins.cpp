#include "Quorvex/objects/wins.h"

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"

wins_class wins;

namespace {
struct win_row {
	int id;
	const char* title;
	float w, h;
};
const win_row win_table[] = {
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
}  // namespace

void wins_class::start_win(int id)
{
	dialog_id = id;
	cur_win = id;
	plot_init_lights = 1;
	for (int b = 0; b < 2; ++b) {
		mnw.clicked[b] = 0;
		mnw.button_down[b] = 0;
	}
	mnw.wheel_clicks = 0;
	if (id == -1) {
		dlg_w = 1024;
		dlg_h = 768;
		return;
	}
	for (const win_row& r : win_table) {
		if (r.id == id) {
			stls.slot(STLS_WIN_TITLE) = UTL_translate_string(r.title, 0);
			dlg_w = r.w;
			dlg_h = r.h;
			return;
		}
	}
	dlg_w = static_cast<float>(gl_w);
	dlg_h = static_cast<float>(gl_h);
}
