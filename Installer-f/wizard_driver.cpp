// The wizard driver: backdrop, panels, step list, the current screen, what
// it asked for, and the bottom row of buttons, once per frame.
#include "Installer-f/wizard.h"
#include "Installer-f/screens_dvd.h"
#include "Installer-f/screens_update.h"

#include <algorithm>

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/OGL/OGL_draw.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_string.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_settings.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/wins.h"

wizard_screen_func g_wizard = demo_start;
std::vector<std::string> step_names;
std::vector<wizard_screen_func> step_funcs;
std::string cmd_line_path;
int go_scenery = 0;
std::string launch_app_name;
std::vector<std::string> all_virelds;
int last_lang = 0;
int accept_eula = 0;
int demo_install_is_running = 0;
int dvd_install_is_running = 0, scenery_install_is_running = 0, dvd_update_is_running = 0;
int current_disk = 0, want_file_disk = 0, num_install_errors = 0;
int s_update_result = 0;
bool (*wizard_open_page)(const std::string& url) = nullptr;

// Label boundaries on the button-label sheet, by language (columns 6 and 7
// repeat English): QUIT, GO BACK, CONTINUE, SELECT ALL, SELECT NONE,
// BUY ONLINE, OPTIONS, and the right edge of OPTIONS. A span is as wide as
// its button: the Italian and Spanish GO BACK are cut to their labels, so
// that they stand clear of BUY ONLINE. The image generator cuts its sheets
// by the same spans.
const float btn_cuts[8][8] = {
	{0, 0, 0, 0, 0, 0, 0, 0},
	{56, 91, 96, 75, 54, 60, 56, 56},
	{145, 172, 181, 144, 149, 132, 145, 145},
	{246, 284, 256, 211, 249, 245, 246, 246},
	{357, 477, 422, 346, 417, 397, 357, 357},
	{489, 695, 611, 422, 610, 582, 489, 489},
	{605, 874, 762, 501, 777, 765, 605, 605},
	{691, 958, 859, 616, 858, 868, 691, 691},
};

namespace {
wizard_screen_func last_called = nullptr;

int lang_column()
{
	return mnw.lang >= 0 && mnw.lang < 8 ? mnw.lang : 0;
}

void draw_text(int colour, float x, float y, const std::string& text, float wrap, int bold, int just)
{
	if (BTN_draw_log) BTN_draw_log->push_back({btn_draw_op::text, 0, colour, 1, x, y, x, y, 0, 0, 0, 0, text, just});
	if (BTN_can_draw()) OGL_string(colour, x, y, text, wrap, bold, just, 1);
}
}  // namespace

const char* wizard_screen_name(wizard_screen_func f)
{
	static const struct {
		wizard_screen_func f;
		const char* name;
	} names[] = {
		{demo_start, "demo_start"}, {see_eula, "see_eula"}, {demo_get_updates, "demo_get_updates"},
		{demo_pick_dest, "demo_pick_dest"}, {demo_run_patch, "demo_run_patch"}, {demo_done, "demo_done"},
		{dvd_pick_run_sim, "dvd_pick_run_sim"}, {dvd_do_run_sim, "dvd_do_run_sim"},
		{net_pick_dest, "net_pick_dest"}, {wizard_quit, "wizard_quit"},
		{net_start, "net_start"}, {net_get_updates, "net_get_updates"}, {net_check_disk, "net_check_disk"},
		{net_run_patch, "net_run_patch"}, {net_done, "net_done"},
	};
	for (const auto& n : names)
		if (n.f == f) return n.name;
	if (const char* dvd = dvd_screen_name(f)) return dvd;
	return "screen";
}

void wizard_reset_driver() { last_called = nullptr; }

int interface_rect(float x, float y, int cut, int align, int* width_out, int enabled, int style)
{
	const int lang = lang_column();
	const float L0 = btn_cuts[cut][lang], R0 = btn_cuts[cut + 1][lang], w = R0 - L0;
	if (width_out) *width_out = static_cast<int>(w + 20);
	float left = align == 0 ? x - w / 2 : align == 1 ? x : x - w;
	float right = left + w, bottom = y, top = y + 22;
	// The whole button answers, frame included: nothing else is drawn there.
	float fl, fb, fr, ft;
	BTN_frame1_extent(11, (left + right) / 2, (bottom + top) / 2 - 0.5f, w + 20, &fl, &fb, &fr, &ft);
	bool inside = BTN_mouse_on(fl, fb, fr, ft);
	int frame = 11;
	float t0 = 46, t1 = 68;
	if (enabled && inside && mnw.button_down[0]) {
		frame = 12;
		t0 = 23;
		t1 = 45;
	} else if (enabled && inside) {
		t0 = 0;
		t1 = 22;
	} else if (style == 2) {
		frame = 13;
	}
	BTN_frame1(frame, (left + right) / 2, (bottom + top) / 2 - 0.5f, w + 20, 0);
	BTN_sheet_quad(1022, 113, style == 2 ? 0.5f : 1.0f, left, bottom, right, top, L0, t0, R0, t1);
	return mnw.clicked[0] && inside ? 1 : 0;
}

int wizard_quit(int, wizard_screen&)
{
	WIN_quit_app();
	return 1;
}

void function_key(int) {}

int wizard_close_box_hit = 0;

void wizard_install_driver()
{
	wizard_set_hooks(wizard_frame, wizard_per_event);
	// Answered by the next wizard frame, after any modal window closes.
	APP_close_box = [] { wizard_close_box_hit = 1; };
}

void wizard_per_event()
{
	// Headless turns (scripted runs before a window) have nothing to load into.
	if (ogl_inited && mnw.lang != last_lang) installer_load_button_sheet(mnw.lang);
}

void wizard_frame()
{
	colr.col_assign(113, 1, 1, 1);
	if (BTN_can_draw()) {
		// The backdrop texel for texel from the bottom-left corner.
		const float W = static_cast<float>(wins.gl_w > 0 ? wins.gl_w : 800);
		const float H = static_cast<float>(wins.gl_h > 0 ? wins.gl_h : 600);
		OGL_setstate(1, 1, 1, 0, 1, 1);
		OGL_2dquad(1043, 113, 1, 0, 0, 0, 0, 0, H, 0, H / 1024, W, H, W / 1024, H / 1024, W, 0, W / 1024, 0, 1, 0, 0);
	}
	BTN_frame2(23, 10, 50, 190, 453, "", 1);
	BTN_frame2(23, 210, 50, 580, 453, "", 1);
	for (size_t i = 0; i < step_names.size(); ++i) {
		bool here = i < step_funcs.size() && step_funcs[i] == g_wizard;
		draw_text(here ? 77 : 54, 30, 480 - 20.0f * i, step_names[i], 170, here ? 1 : 0, 0);
	}
	if (!g_wizard) {
		WIN_quit_app();
		return;
	}

	wizard_screen s;
	const wizard_screen_func current = g_wizard;
	const int first = current != last_called;
	if (first) {
		// Tests and scripted runs wait on this line.
		xer << "Wizard screen: " << wizard_screen_name(current) << "\n";
		xer.flush();
	}
	const int result = current(first, s);
	last_called = current;

	draw_text(52, 500, 480, s.title, 540, 1, 1);
	draw_text(52, 230, 440, s.text, 540, 0, 0);
	for (size_t i = 0; i < s.choice_labels.size(); ++i) {
		// A translated label wider than the usual bar widens it, up to the
		// width of the text column.
		const float w = std::clamp(BTN_measure(s.choice_labels[i]) + 21, 250.0f, 540.0f);
		if (BTN_action(500, 350 - wizard_choice_pitch * i, w, 0, 1, s.choice_labels[i], "-") &&
			i < s.choice_targets.size())
			g_wizard = s.choice_targets[i];
	}

	if (s.progress >= 0) {
		float f = std::clamp(0.04f + 0.96f * s.progress, 0.04f, 1.0f);
		// Window coordinates whatever the current window's offset.
		const float ox = wins.dlg_x, oy = wins.dlg_y;
		wins.dlg_x = wins.dlg_y = 0;
		BTN_frame1(5, 500, 155, 520, 0);
		BTN_frame1(6, 240 + 260 * f, 155, 520 * f, 0);
		wins.dlg_x = ox;
		wins.dlg_y = oy;
		draw_text(52, 242, 120, s.progress_text, 520, 0, 0);
	}

	int w = 0;
	const bool final_quit = s.next == wizard_quit;
	// The close box asks what QUIT asks (on a last screen nothing).
	if (wizard_close_box_hit) {
		wizard_close_box_hit = 0;
		if (!s.quit_callback || s.quit_callback()) WIN_quit_app();
	}
	if (!final_quit) {
		if (interface_rect(30, 12, 0, 1, &w, 1, 0) && (!s.quit_callback || s.quit_callback())) WIN_quit_app();
		if (interface_rect(w + 40.0f, 12, 6, 1, &w, s.prefs, s.prefs ? 0 : 2) && s.prefs) handle_prefs();
	}
	if (interface_rect(400, 12, 5, 0, nullptr, 1, 0) && wizard_open_page) {
		// Without a browser to open it the address is still the user's.
		const std::string page = UTL_web_url("/order/");
		if (!wizard_open_page(page))
			MACIBM_alert(0,
				UTL_translate_string("I could not open a web browser. To order, visit this address:", 0), page,
				"", "", 1);
	}
	if (interface_rect(770, 12, final_quit ? 0 : 2, -1, &w, s.next != nullptr, s.next ? 0 : 2) && s.next)
		g_wizard = s.next;
	if (interface_rect(760.0f - w, 12, 1, -1, nullptr, s.back != nullptr, s.back ? 0 : 2) && s.back)
		g_wizard = s.back;
	if (result && s.next) g_wizard = s.next;
}
