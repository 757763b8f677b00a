// Choosing a registered installation and starting the simulator in it.
#include <algorithm>
#include <cstring>

#include "Installer-f/main.h"
#include "Installer-f/wizard.h"
#include "Quorvex/Files/FILE_launch.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_chooser.h"
#include "Quorvex/objects/butn_gfx.h"

namespace {
std::string tr(const char* s) { return UTL_translate_string(s, 0); }

// The parent folder of p, keeping its trailing '/'; false at the root or
// without a '/'.
bool climb(std::string& p)
{
	std::string q = p;
	if (q.size() > 2 && q.back() == '/') q.pop_back();
	size_t slash = q.rfind('/');
	if (slash == std::string::npos) return false;
	q.resize(slash + 1);
	if (q == p) return false;
	p = q;
	return true;
}

// text as it fits width: whole, or its start and its end around "…", so
// that both the top folders and the installation's own name show.
std::string fit_middle(const std::string& text, float width)
{
	if (BTN_measure(text) <= width) return text;
	const std::string dots = "\u2026";
	const float room = std::max(0.0f, width - BTN_measure(dots));
	const char* b = text.data();
	const char* e = b + text.size();
	const char* head = BTN_fit_forward(b, e, room / 2);
	const char* tail = BTN_fit_reverse(head, e, room - BTN_measure_range(b, head));
	return std::string(b, head) + dots + std::string(tail, e);
}
}  // namespace

void UTIL_pick_install()
{
	const int n = static_cast<int>(all_virelds.size());
	if (n == 1 && dest_dir_path.empty()) dest_dir_path = all_virelds[0];
	// Rows beyond what the panel holds are reached by scrolling.
	constexpr int rows_shown = 12;
	static int top_row = 0;
	const int shown = std::min(n, rows_shown);
	if (n > rows_shown) {
		int range = n - rows_shown, v = range - std::clamp(top_row, 0, range);
		if (BTN_vert_scrollbar(770, 400 - 25.0f * (rows_shown - 1) - 10, 415, range, rows_shown, &v))
			top_row = range - v;
		// The wheel over the list scrolls it too.
		if (mnw.wheel_clicks && mnw.mouse_x >= 220 && mnw.mouse_x <= 790 &&
			mnw.mouse_y >= 400 - 25.0f * rows_shown && mnw.mouse_y <= 415) {
			top_row -= mnw.wheel_clicks;
			mnw.wheel_clicks = 0;
		}
		top_row = std::clamp(top_row, 0, range);
	} else {
		top_row = 0;
	}
	for (int r = 0; r < shown; ++r) {
		const int i = top_row + r;
		int on = dest_dir_path == all_virelds[i] ? 1 : 0;
		// The label starts 12 right of the box and stays left of the scroll
		// bar and the panel's frame.
		const std::string shown_path = fit_middle(all_virelds[i], (n > rows_shown ? 760.0f : 780.0f) - 262);
		if (BTN_bool(250, 400 - 25.0f * r, &on, "|-" + shown_path, 1)) dest_dir_path = all_virelds[i];
	}
	const float offset = n == 1 ? -25.0f : 0.0f;
	const std::string q = n == 1 ? tr("Are you looking for a different copy of Aviarix 10 on your computer?")
								 : tr("Is the copy of Aviarix 10 you're looking for missing from this list?");
	const float qy = 400 + offset - 25.0f * shown;
	BTN_draw_text(54, 230, qy, q, 400, 0);
	const float w = BTN_measure(q);
	if (!BTN_action(285 + std::min(w, 400.0f), 403 + offset - 25.0f * shown, 100, 0, 1, tr("Find It"), "-")) return;
	const std::string kept = dest_dir_path;
	if (!GetFilePathFromUser(2, tr("Please select your Aviarix 10 folder."), tr("Select"), 1, dest_dir_path,
			dest_dir_path))
		return;
	const std::string picked = dest_dir_path;
	bool found = true;
	while (!path_is_to_a_sim())
		if (!climb(dest_dir_path)) {
			found = false;
			break;
		}
	if (found) {
		register_new_aviarix();
		locate_all_aviarixes();
		return;
	}
	__MACIBM_alert(0, tr("You selected the folder path:"), picked,
		tr("But it does not appear to be an installed copy of Aviarix 10."),
		tr("Please be sure to select the folder that contains the Aviarix application."), 1, "Installer-f/main", 428);
	dest_dir_path = kept;
}

int dvd_pick_run_sim(int first, wizard_screen& s)
{
	if (first) {
		// Its own steps: the welcome screen's choice, then this one.
		step_names = {tr("Welcome"), tr("Run Aviarix")};
		step_funcs = {demo_start, dvd_pick_run_sim};
	}
	s.title = tr("Run Aviarix");
	s.back = demo_start;
	s.next = dvd_do_run_sim;
	if (all_virelds.size() == 1) {
		dest_dir_path = all_virelds[0];
		return 1;
	}
	UTIL_pick_install();
	if (dest_dir_path.empty()) s.next = nullptr;
	s.text = tr("You have more than one copy of the Aviarix 10 demo installed on this computer.  ") +
		tr("Please pick which copy of the Aviarix 10 demo you would like to run.");
	return 0;
}

int dvd_do_run_sim(int first, wizard_screen& s)
{
	// One start per visit: a failure is told once and stays on the page.
	static std::string problem;
	if (first) {
		problem.clear();
		const std::string program = dest_dir_path + launch_app_name;
		if (dest_dir_path.empty() || dest_dir_path[0] != '/') {
			// Never a program beside the installer.
			problem = UTL_string_sub(tr("I cannot start %1:program%: the installation folder is not known."), program);
		} else {
			int err = launch_app(program, "", 1, 0);
			problem = UTL_string_sub(tr("I could not start %1:program%: %2:error%"), program, strerror(err));
		}
		xer << problem << "\n";
		xer.flush();
	}
	s.title = tr("Run Aviarix");
	s.text = problem;
	return 0;
}
