// The installation-disc screens: welcome and disc routines, the world map,
// install, scenery and update from a disc.
#include "Installer-f/screens_dvd.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "Installer-f/main.h"
#include "Installer-f/screens_update.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_dvd.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Installer-f/wizard.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/UTL/UTL_dvd.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_settings.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_chooser.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xtim.h"

// When not empty, dvd_update_start reads the update from this root instead of from the folder the
// program itself is in.
std::string dvd_update_source;
// The drag on the world map, kept between frames: where the press began and the value it paints on
// the tiles.
world_map_drag world_map_state;

namespace {
std::string tr(const char* s) { return UTL_translate_string(s, 0); }

std::string insert_disc_one()
{
	return tr("Please insert Aviarix 10 DVD number one to begin, then wait a few moments for the DVD to be recognized "
			  "by your computer.");
}
std::string not_a_disc() { return tr("This DVD does not appear to be an Aviarix 10 DVD."); }

// An empty source_root stands for "no disc"; UTIL_switch_disk empties it on an eject. The screens
// ask this before not_installation_disc(), because an empty record would pass for a wrong disc as
// well.
bool no_disc() { return sim_info.source_root.empty(); }
bool not_installation_disc() { return sim_info.version_folder.empty() || sim_info.files.empty(); }

// The disc search of the first screens: the new-disc flag empties the
// record and reads again at once; while nothing is found the mount table
// is searched at most once a second.
void watch_disc(int first)
{
	// Far in the past, so the first call is not held back by the one-second limit. The time is
	// shared by all screens that call this function.
	static double last_scan = -1e9;
	bool raised = false;
	if (mnw.new_disc) {
		mnw.new_disc = 0;
		sim_info.clear();
		raised = true;
	}
	// A record with both a root and files is complete, so the search rests until the new-disc flag
	// clears it.
	if (!sim_info.source_root.empty() && !sim_info.files.empty()) return;
	const double now = xtim_class::time_sec();
	// Entering a screen or a raised flag skips the limit. Otherwise, after a scan at 10.0 s, a
	// call at 10.4 returns here and one at 11.0 scans again.
	if (!first && !raised && now - last_scan < 1.0) return;
	last_scan = now;
	UTIL_scan_dvd();
}

// Fills the two parallel lists: step_funcs[i] is the screen that belongs to step_names[i], so a
// change to one needs the same change in the other. The verify and change-disc screens are passing
// stops and have no step of their own.
void install_steps()
{
	step_names = {tr("Welcome"), tr("Pick Destination"), tr("License"), tr("Select Scenery"), tr("Install"),
		tr("Finish")};
	step_funcs = {dvd_start, dvd_pick_install, see_eula, dvd_scenery_install, dvd_run_install, dvd_done_install};
}

// The selection step is listed only without a command-line path. With one, dvd_pick_scenery takes
// that path and moves on by itself once a disc has been read, so there is nothing to select.
void scenery_steps()
{
	step_names = {tr("Welcome")};
	step_funcs = {dvd_start};
	if (cmd_line_path.empty()) {
		step_names.push_back(tr("Select Aviarix"));
		step_funcs.push_back(dvd_pick_scenery);
	}
	for (const std::string& n : {tr("Scan Existing Scenery"), tr("Select New Scenery"), tr("Install Scenery"),
			 tr("Finish")})
		step_names.push_back(n);
	// Appended in the same order as the names above, which keeps both lists in step whether or not
	// the selection step was added.
	for (wizard_screen_func f : {dvd_scan_scenery, dvd_edit_scenery, dvd_install_scenery, dvd_done_scenery})
		step_funcs.push_back(f);
}

// Logs the start time in seconds, converted from microseconds: 2500000 is written as 2.5.
void log_start()
{
	xer << "Starting install at " << static_cast<double>(xtim_class::microsecs()) / 1000000.0 << "\n";
	xer.flush();
}

// The whole destination scan in one frame.
void scan_destination()
{
	// The filter is set and any scan under way is dropped before the loop, so the count starts
	// from nothing. The loop holds the frame until the scan is complete; dvd_scan_scenery and
	// dvd_update_check_disk make one call a frame instead.
	set_install_filter(1, 1, 1);
	checksum_directory_kill();
	int counter = 0;
	float progress = 0;
	while (!checksum_directory(counter, 0, progress)) {
	}
}

// Progress of a disc install at cursor f.
void copy_progress(wizard_screen& s, int f, const std::string& finishing)
{
	// A cursor past the last file, or at an entry without versions, falls to the else branch: the
	// bar is full and the finishing text shows. The last entry of versions is the one whose path
	// and progress are shown.
	if (f >= 0 && f < static_cast<int>(sim_info.files.size()) && !sim_info.files[f].versions.empty()) {
		const file_version_struct& v = sim_info.files[f].versions.back();
		s.progress = std::clamp(v.progress_start, 0.0f, 1.0f);
		s.progress_text = UTL_string_sub(tr("Installing: %1:file%"), v.path);
	} else {
		s.progress = 1;
		s.progress_text = finishing;
	}
}

// Quit callback of the copy screens: stops the copying and answers true without asking the user.
bool kill_install_and_quit()
{
	install_files_kill();
	return true;
}
// The same for the scanning screens, where only the scan has to be stopped.
bool kill_scan_and_quit()
{
	checksum_directory_kill();
	return true;
}

// Each disc run screen's note that its plan is made and its deletions wait.
bool install_preparing = false, scenery_preparing = false, update_preparing = false;

// A disc run's first frames: the plan, which the user may cancel, then
// the checks, the deletions and the folders (prepare_run). 1 once the
// copies may begin (an earlier run's failures forgotten), 0 while a
// deletion waits (the screen shows title and text then), -1 when the plan
// was cancelled, -2 when the run cannot start. preparing is the screen's
// own note that the plan is made and its deletions wait.
int start_disc_run(int first, bool& preparing, bool note_made, wizard_screen& s, const std::string& title,
	const std::string& text)
{
	// A visit that was left while a deletion waited may have left the note set; entering the
	// screen drops it, so the plan is made anew.
	if (first) preparing = false;
	if (!preparing) {
		log_start();
		if (!choose_files()) return -1;
		// Only the new installation passes note_made. It is also the only run that calls
		// install_files_remove_made to take back what it made.
		if (note_made) install_files_begin();
	}
	// True only in the frame that made the plan; the frames that wait for a deletion pass false
	// and so carry on with the run already begun. A result of 0 sets the note, which makes the
	// next frame skip choose_files.
	const int ready = prepare_run(!preparing);
	preparing = ready == 0;
	if (ready == 0) {
		s.title = title;
		s.text = text;
		s.progress = 0;
		s.quit_callback = kill_install_and_quit;
	} else if (ready > 0) {
		// Cleared only once the copies may begin, so the finish screens judge this run by its own
		// errors.
		num_install_errors = 0;
		stg.install_error = 0;
	}
	// Every negative result becomes -2, which leaves -1 to mean a cancelled plan and nothing else.
	return ready < 0 ? -2 : ready;
}

// Disc numbers in the record count from 0 and the user's from 1, so disc 1 is shown as "2". The
// argument 0 asks for the number without ejecting. Without a wanted file the number is -1 and the
// text reads "0".
std::string disc_number_text()
{
	int disc = UTIL_switch_disk(0);
	char b[32];
	snprintf(b, sizeof b, "%d", disc + 1);
	return b;
}

// The box writes stg.get_beta directly; server_list_step later chooses between beta_folder and
// final_folder by it.
void beta_box()
{
	BTN_bool(250, 100, &stg.get_beta,
		tr("|Check for new betas as well as updates. Leave this off unless you want to participate in the Aviarix "
		   "beta program!"),
		0);
}

// An empty server list makes UTL_download_directory read the list again, so a later web update
// does not go on with servers from an earlier fetch.
void forget_servers()
{
	server_list.beta_folder.clear();
	server_list.final_folder.clear();
	server_list.servers.clear();
}

// The language file of a new installation, from the disc's extra lines.
// Its folders are made when missing; what was made here is noted so that
// a cancel takes it back too.
std::vector<std::string> lang_made;
void write_language_file()
{
	// Notes of an earlier installation must not stay: a cancel of this one would then act on files
	// it did not write.
	lang_made.clear();
	for (const char* sub : {"Resources/", "Resources/text/"}) {
		const std::string folder = dest_dir_path + sub;
		if (dir_exists(folder)) continue;
		// Without its folder the file is not written. The installation goes on, since the caller
		// gets no result.
		if (mkdir(folder.c_str(), 0755) != 0) return;
		lang_made.push_back(folder);
	}
	const std::string path = dest_dir_path + "Resources/text/lang.txt";
	FILE* f = fopen(path.c_str(), "wb");
	if (!f) return;
	// A fixed heading comes first, then the disc's extra lines, one to a line and in the order
	// they were read.
	fputs("A\n900\nLANG\n\n", f);
	for (const std::string& l : sim_info.disc_lines) {
		fputs(l.c_str(), f);
		fputc('\n', f);
	}
	fclose(f);
	lang_made.insert(lang_made.begin(), path);
}
// A cancel: the language file and the folders made for it, once empty.
void remove_language_file()
{
	for (auto it = lang_made.rbegin(); it != lang_made.rend(); ++it) {
		if (it->back() == '/')
			rmdir(it->substr(0, it->size() - 1).c_str());
		else
			delete_file(*it);
	}
	lang_made.clear();
}


int run_f = 0;          // the DVD install's file cursor
int scenery_f = 0;      // the scenery install's
int update_f = 0;       // the DVD update's
int update_ctr = -1;    // the DVD update's scan counter; -1 once complete
int scenery_ctr = 0;    // the scenery scan's counter
}  // namespace

// ---------------------------------------------------------------------------
// Disc routines.

void UTIL_scan_dvd()
{
	// A read that did not succeed ends here, so init_directory is run only on a record that was
	// just read.
	if (UTL_read_dvd_directory(sim_info) != 0) return;
	init_directory();
}

// Looks for the disc that holds the file at want_file_disk, and on success makes it the current
// one. The verify screens return to copying on 1 and go to the change-disc page on 0. An index out
// of range or a file without versions gives 0 before anything is searched.
int UTIL_verify_disk()
{
	if (want_file_disk < 0 || want_file_disk >= static_cast<int>(sim_info.files.size()) ||
		sim_info.files[want_file_disk].versions.empty())
		return 0;
	const file_version_struct& v = sim_info.files[want_file_disk].versions.back();
	const std::string rel = sim_info.version_folder + "/" + v.path + suffix_for_file(want_file_disk);
	// key_file is lent to this one search and gets its usual name back right after it, before any
	// return. Otherwise a failed search would leave the wanted file's path behind for later
	// searches.
	key_file = rel;
	std::string root = UTL_locate_dvd(dvd_has_file);
	key_file = "dvd_version.txt";
	// A root alone is not enough: the wanted file itself must be there before current_disk and
	// source_root are changed, so a failure leaves both as they were.
	if (root.empty() || !file_exists(root + rel)) return 0;
	current_disk = v.disc;
	sim_info.source_root = root;
	return 1;
}

// Gives the number, counted from 0, of the disc that holds the wanted file, or -1 when
// want_file_disk names no usable file. With eject set it first ejects the current disc.
int UTIL_switch_disk(int eject)
{
	if (eject && !sim_info.source_root.empty()) {
		// The eject needs the root, so the root is cleared after it. From then on no_disc() holds
		// until a disc is found.
		eject_dvd(sim_info.source_root);
		sim_info.source_root.clear();
	}
	if (want_file_disk < 0 || want_file_disk >= static_cast<int>(sim_info.files.size()) ||
		sim_info.files[want_file_disk].versions.empty())
		return -1;
	return sim_info.files[want_file_disk].versions.back().disc;
}

// Shows the last copy error between the title and the advice and passes on the result of
// abort_alert. Callers stop on any value but 0, so a question whose window went away (3) counts as
// a cancel, the same as the first button (1).
int UTIL_cancel_install(const std::string& title, const std::string& advice, const std::string& label1,
	const std::string& text1, const std::string& label2, const std::string& text2)
{
	std::string message;
	int num = install_files_get_error(message);
	std::string q = title + "\n\n" + message + " (" + error_str(num) + ")" + "\n\n" + advice;
	return abort_alert(q, label1, text1, label2, text2);
}

// ---------------------------------------------------------------------------
// World map.

int world_map_hits(world_map_drag& d, int (*sel)[18], float x0, float y0, float mx, float my, int went_down,
	int held)
{
	// The press fixes the start of the rectangle and what the whole drag does: pressed on a
	// selected tile it deselects, on an unselected one it selects.
	if (went_down) {
		d.o_x = mx;
		d.o_y = my;
		for (int i = 0; i < 36; ++i)
			for (int j = 0; j < 18; ++j) {
				const float l = x0 + 14 * i, b = y0 + 14 * j;
				// Both edges count as inside, so a press exactly on the line between two tiles
				// matches both and the one looped over later decides.
				if (mx >= l && mx <= l + 14 && my >= b && my <= b + 14) d.o_use = sel[i][j] ? 0 : 1;
			}
	}
	if (!held) return 0;
	// Sorting the corners lets the drag run in any direction from the press.
	const float rx0 = std::min(d.o_x, mx), rx1 = std::max(d.o_x, mx);
	const float ry0 = std::min(d.o_y, my), ry1 = std::max(d.o_y, my);
	int changed = 0;
	for (int i = 0; i < 36; ++i)
		for (int j = 0; j < 18; ++j) {
			const float l = x0 + 14 * i, b = y0 + 14 * j;
			// The strict comparison leaves out tiles the rectangle merely touches. With x0 = 0, a
			// drag from 10 to 30 covers the columns at 0, 14 and 28, but not the one at 42. A
			// plain click has no width and still takes the tile around the point.
			if (rx0 < l + 14 && l < rx1 && ry0 < b + 14 && b < ry1) {
				// The value is set, not toggled, so doing this again in every frame of the drag
				// gives the same result. Tiles stay painted when the rectangle shrinks away from
				// them.
				sel[i][j] = d.o_use;
				changed = 1;
			}
		}
	return changed;
}

// Runs one frame of the map: mouse input first, then drawing, then the none and all buttons. The
// input is handled outside BTN_can_draw, so a frame that cannot draw still changes the selection.
void UTIL_world_map()
{
	const float X0 = 248 + wins.dlg_x, Y0 = 150 + wins.dlg_y;
	// The press frame counts as held even if the button is already up again, so a click shorter
	// than a frame is not lost.
	const int went_down = mnw.clicked[0], held = mnw.button_down[0] || mnw.clicked[0];
	int changed = world_map_hits(world_map_state, stg.selected_tiles, X0, Y0, mnw.mouse_x, mnw.mouse_y, went_down, held);
	if (BTN_can_draw()) {
		OGL_setstate(1, 1, 1, 1, 1, 1);
		tman.bind_ref(1042, 0, 0);
		glBegin(GL_QUADS);
		glColor4f(1, 1, 1, 1);
		// The map fills 504 by 252 texels of a 512 by 1024 sheet: 36 columns and 18 rows of 14.
		const float S = 504.0f / 512, T = 252.0f / 1024;
		glTexCoord2f(0, 0);
		glVertex2f(X0, Y0);
		glTexCoord2f(0, T);
		glVertex2f(X0, Y0 + 252);
		glTexCoord2f(S, T);
		glVertex2f(X0 + 504, Y0 + 252);
		glTexCoord2f(S, 0);
		glVertex2f(X0 + 504, Y0);
		colr.gl_color(61, 1);
		for (int i = 0; i < 36; ++i)
			for (int j = 0; j < 18; ++j) {
				// Tiles that are not available get no overlay, so the plain map shows through
				// there.
				if (!stg.available_tiles[i][j]) continue;
				const float l = X0 + 14 * i, b = Y0 + 14 * j;
				const float s0 = 14.0f * i / 512, s1 = (14.0f * i + 14) / 512;
				// The sheet holds the overlay twice, from row 252 for tiles not selected and from
				// row 504 for selected ones. A selected tile at i = 2, j = 3 takes columns 28 to
				// 42 and rows 546 to 560.
				const float band = stg.selected_tiles[i][j] ? 504 : 252;
				const float t0 = (band + 14 * j) / 1024, t1 = (band + 14 + 14 * j) / 1024;
				glTexCoord2f(s0, t0);
				glVertex2f(l, b);
				glTexCoord2f(s0, t1);
				glVertex2f(l, b + 14);
				glTexCoord2f(s1, t1);
				glVertex2f(l + 14, b + 14);
				glTexCoord2f(s1, t0);
				glVertex2f(l + 14, b);
			}
		glEnd();
		// The outline of the drag, from the press point to the mouse, drawn while the button is
		// held.
		if (held) {
			const world_map_drag& d = world_map_state;
			OGL_setstate(1, 0, 1, 1, 1, 1);
			glColor4f(0, 0, 0, 0.5f);
			glBegin(GL_LINE_LOOP);
			glVertex2f(mnw.mouse_x, mnw.mouse_y);
			glVertex2f(d.o_x, mnw.mouse_y);
			glVertex2f(d.o_x, d.o_y);
			glVertex2f(mnw.mouse_x, d.o_y);
			glEnd();
		}
	}
	// Receives the width of the first button, from which the second is placed 5 units to its left:
	// with w = 80 the second is put at 685.
	int w = 0;
	if (interface_rect(770, 122, 4, -1, &w, 1, 0)) {
		scenery_take_none();
		changed = 1;
	}
	if (interface_rect(765.0f - w, 122, 3, -1, nullptr, 1, 0)) {
		scenery_take_all();
		// This branch works out the sizes itself and returns, so they are not worked out twice in
		// the frame.
		recalc_disk_sizes();
		return;
	}
	// The sizes follow from the selection, so they are worked out again only after a change; the
	// screens check the disk space right after this call.
	if (changed) recalc_disk_sizes();
}

// ---------------------------------------------------------------------------
// Welcome.

int dvd_start(int first, wizard_screen& s)
{
	// As in the other screens, first marks the frame that enters the screen; a return of 1 moves
	// on to s.next at once and 0 stays here.
	if (first) {
		locate_all_aviarixes();
		install_steps();
		// A destination chosen on an earlier pass is dropped, but one given on the command line is
		// kept.
		if (cmd_line_path.empty()) dest_dir_path.clear();
	}
	watch_disc(first);
	s.title = tr("Aviarix 10 Installer / Updater");
	s.prefs = 1;
	// A disc is required only when no installed copy was found; with one, running it or updating
	// it is possible without a disc.
	if (all_virelds.empty() && no_disc()) {
		s.text = insert_disc_one();
		return 0;
	}
	if (all_virelds.empty() && not_installation_disc()) {
		s.text = not_a_disc();
		return 0;
	}
	if (go_scenery) {
		scenery_steps();
		s.text = tr("Welcome to the Aviarix 10 Installer / Updater.  I will guide you through the process of adding "
					"and removing scenery.");
		s.next = dvd_pick_scenery;
	} else if (all_virelds.empty()) {
		// A scenery disc cannot make a first installation, so this branch only explains that and
		// sets no next screen.
		if (sim_info.product_kind == 2) {
			s.text = UTL_string_sub(tr("This DVD (%1:dvd name%) contains global scenery.  You must install the sim "
									   "before you install the global scenery."),
				sim_info.version_folder);
		} else {
			s.text = UTL_string_sub(tr("Welcome to the Aviarix 10 Installer.  I will guide you through the process of "
									   "installing %1:install name%."),
				sim_info.version_folder);
			s.next = dvd_pick_install;
		}
	} else {
		s.text = tr("You already have Aviarix 10 installed on this computer.  What would you like to do?");
		// Labels and targets are matched by position, so each label pushed below is followed by
		// its target.
		s.choice_labels = {tr("Run Aviarix Now"), tr("Add Or Remove Scenery")};
		s.choice_targets = {dvd_pick_run_sim, dvd_pick_scenery};
		// A scenery disc leaves only the first two choices: it can neither update the program nor
		// install a second copy.
		if (sim_info.product_kind != 2) {
			s.choice_labels.push_back(tr("Update Aviarix"));
			s.choice_targets.push_back(net_pick_dest);
			s.choice_labels.push_back(tr("Install A Second Copy of Aviarix"));
			s.choice_targets.push_back(dvd_pick_install);
		}
	}
	return 0;
}

// ---------------------------------------------------------------------------
// Install.

namespace {
// The chosen parent folder, the name typed for the new one, and the desktop's path for the extra
// note. They outlive the screen, so coming back to it shows the earlier choice.
std::string parent_dir, install_folder, desktop_f;
}

// Sets the choice from outside the screen. An empty parent makes dvd_pick_install suggest the
// default folder and name again.
void dvd_pick_install_reset(const std::string& parent, const std::string& name)
{
	parent_dir = parent;
	install_folder = name;
	desktop_f.clear();
}

int dvd_pick_install(int first, wizard_screen& s)
{
	// Gathers this frame's reasons to scan the destination again; without one the costly scan
	// below is skipped.
	int changed = 0;
	if (first) {
		stg.get_beta = 0;
		forget_servers();
		// Emptying the record makes watch_disc read the disc again, and clearing accept_eula below
		// asks for the license anew, as the disc may be another one by now.
		sim_info.clear();
		get_OS_abs_path(os_dir_desktop, desktop_f);
		accept_eula = 0;
		install_steps();
		changed = 1;
	}
	watch_disc(first);
	s.back = dvd_start;
	if (no_disc()) {
		s.text = insert_disc_one();
		return 0;
	}
	if (not_installation_disc()) {
		s.text = not_a_disc();
		return 0;
	}
	if (sim_info.product_kind == 2) {
		s.text = tr("This DVD contains only scenery.  Please insert your original Aviarix 10 DVD to proceed.");
		return 0;
	}
	// The default is filled in only after a disc was read, because the suggested name is the
	// disc's version folder. A parent chosen earlier is left alone.
	if (parent_dir.empty()) {
		get_OS_abs_path(os_dir_default_apps, parent_dir);
		install_folder = sim_info.version_folder;
		changed = 1;
	}
	s.title = UTL_string_sub(tr("Pick Install Destination for %1:install%."), sim_info.version_folder);
	s.next = see_eula;

	const std::string change = tr("Change Destination");
	const int w = static_cast<int>(BTN_measure(change) + 21);
	if (BTN_action(290, 203, static_cast<float>(w), 0, 1, change, "-") &&
		GetFilePathFromUser(2, tr("Pick a folder to install Aviarix 10 into."), tr("Select"), 1, parent_dir,
			parent_dir)) {
		// Paths are joined by plain appending, so the parent has to end in a slash: "/opt" becomes
		// "/opt/".
		if (!parent_dir.empty() && parent_dir.back() != '/') parent_dir += '/';
		changed = 1;
	}
	const std::string label = tr("Install Name:");
	// The field starts to the right of the button and its own label and ends at 760. A button 120
	// wide and a label 80 wide give x = 450 and a field width of 310.
	const int x = static_cast<int>(w / 2.0f + 300 + 10 + static_cast<int>(BTN_measure(label)));
	if (BTN_enterstring(static_cast<float>(x), 200, &install_folder, 256, "-" + label, static_cast<float>(760 - x), 0))
		changed = 1;

	// Without a name there is no new folder to install into, so the way forward is closed until
	// one is typed.
	if (install_folder.empty()) {
		dest_dir_path = parent_dir;
		s.next = nullptr;
		s.text = tr("Please pick a name for your Aviarix 10 installation...");
		return 0;
	}
	// One folder inside the parent, never a path that leaves it.
	if (!UTL_is_folder_name(install_folder)) {
		dest_dir_path = parent_dir;
		s.next = nullptr;
		s.text = install_name_refusal(install_folder);
		return 0;
	}
	// "/opt/" and "Sim" give "/opt/Sim/", ending in a slash like every destination path here.
	dest_dir_path = parent_dir + install_folder + "/";
	// Only a folder that does not exist yet is accepted, so a new installation is not mixed into
	// what is already there.
	if (dir_exists(dest_dir_path)) {
		s.next = nullptr;
		s.text = UTL_string_sub(tr("The folder '%1:install name%' already exists inside the folder '%2:parent "
								   "folder%'.\n\nPlease change the install name or destination."),
			install_folder, parent_dir);
		return 0;
	}
	s.text = UTL_string_sub(tr("I will create the folder '%1:install name%' inside the folder '%2:parent folder%'."),
		install_folder, parent_dir);
	if (parent_dir == desktop_f)
		s.text += UTL_string_sub(tr("\n\n(The folder %1:install name% will appear on your desktop.)"), install_folder);
	if (changed) {
		// The sizes depend on the scan and on the scenery selection, hence the order: scan, select
		// no scenery, then work out the sizes for the space check below.
		scan_destination();
		scenery_take_none();
		recalc_disk_sizes();
	}
	// The result is not used here; the check that holds back the next step is made in
	// dvd_scenery_install.
	UTIL_disk_space(tr("You have enough free disk space to install Aviarix 10 at this location."),
		tr("You do not have enough free disk space to install Aviarix 10 at this location.  You can install to a "
		   "different location, or save disk space by installing only some of the global scenery."),
		true);
	return 0;
}

int dvd_scenery_install(int first, wizard_screen& s)
{
	// Reached with an installation still running by GO BACK or by Cancel after a copy error. The
	// question is asked here for both roads, and only Continue (0) returns to the copying, which
	// resumes at its cursor.
	if (first && dvd_install_is_running) {
		int r = abort_alert(tr("Are you sure you want to cancel the installation?  This will delete the partially "
							   "installed copy of Aviarix 10."),
			tr("Cancel"), tr("the installation and delete partial installation."), tr("Continue"),
			tr("the installation process."));
		if (r == 0) {
			s.next = dvd_run_install;
			return 1;
		}
		// Only what this install wrote and made goes.
		install_files_kill();
		install_files_remove_made();
		remove_language_file();
		dvd_install_is_running = 0;
	}
	if (first) {
		// The scan comes after a possible cancel, so it sees the folder without the files just
		// removed.
		scan_destination();
		scenery_from_install(1);
		recalc_disk_sizes();
	}
	UTIL_world_map();
	s.text = tr("Please pick the scenery you would like to install now.  You can use this installer to add more "
				"scenery or remove scenery later.  If you fly into an area with no scenery installed, you will see "
				"only ocean.\n\nClick on the world map to pick select regions to install.");
	s.title = tr("Select Scenery");
	s.back = see_eula;
	s.next = dvd_run_install;
	// Set first and withdrawn below when the selection does not fit, so deselecting tiles opens
	// the way again.
	if (!UTIL_disk_space(tr("You have enough free disk space to install Aviarix 10 with the selected scenery."),
			tr("You do not have enough free disk space to install Aviarix 10 with the selected scenery; change the "
			   "install location to another hard driver or select less scenery."),
			true))
		s.next = nullptr;
	return 0;
}

int dvd_run_install(int first, wizard_screen& s)
{
	// While the flag is off, each frame works on the preparation. Once it is on, the block is
	// skipped, which lets the screen come back from a disc change without planning again.
	if (!dvd_install_is_running) {
		// A new run starts at the first file; on return from a disc change the flag is on and the
		// cursor keeps its place.
		if (!install_preparing) run_f = 0;
		const int ready = start_disc_run(first, install_preparing, true, s, tr("Installing Aviarix"),
			UTL_string_sub(tr("I am installing Aviarix in %1:file path%."), dest_dir_path));
		if (ready == -1) {
			s.next = dvd_scenery_install;
			return 1;
		}
		if (ready == -2) {
			// The folders this run made go first: dvd_pick_install refuses a destination that
			// already exists.
			install_files_remove_made();
			s.next = dvd_pick_install;
			return 1;
		}
		if (ready == 0) return 0;
		// Registered only once the preparation is through, so a cancelled plan leaves no entry for
		// a copy that was never begun.
		register_new_aviarix();
		dvd_install_is_running = 1;
		if (!sim_info.disc_lines.empty()) write_language_file();
	}
	s.title = tr("Installing Aviarix");
	s.quit_callback = kill_install_and_quit;
	// Moves the cursor along and tells what comes next: 0 for copying still under way, 1 for the
	// end, 2 for a file on another disc, 3 for a failed file.
	const int r = install_files(run_f, current_disk);
	if (r == 1) {
		// Cancelled at the question about a changed file: the rest is missing.
		if (stg.install_error) ++num_install_errors;
		s.back = nullptr;
		s.next = dvd_done_install;
		dvd_install_is_running = 0;
		return 1;
	}
	if (r == 2) {
		// Hands the waiting file to UTIL_verify_disk. The running flag stays on, so the copying
		// resumes at this file once its disc is found.
		want_file_disk = run_f;
		s.next = dvd_verify_disk_install;
		return 1;
	}
	if (r == 3) {
		++num_install_errors;
		int a = UTIL_cancel_install(tr("An error occurred during installation:"),
			tr("You can continue with the installation and attempt to repair the damaged files later, or you can "
			   "cancel the installation."),
			tr("Cancel"), tr("the install."), tr("Continue"), tr("the install."));
		// The running flag is left on here: dvd_scenery_install sees it, asks once more and does
		// the cleaning up. Continue returns 0 and the next frame goes on, with the error counted.
		if (a) {
			s.next = dvd_scenery_install;
			return 1;
		}
		return 0;
	}
	if (r == 0) {
		s.back = dvd_scenery_install;
		s.text = UTL_string_sub(tr("I am installing Aviarix in %1:file path%."), dest_dir_path);
		copy_progress(s, run_f, tr("Finishing up..."));
	}
	return 0;
}

// Stays for a single frame: the result of the check decides whether the copying resumes or the
// user is asked for another disc.
int dvd_verify_disk_install(int, wizard_screen& s)
{
	s.title = tr("Installing Aviarix - Checking DVD...");
	s.next = UTIL_verify_disk() ? dvd_run_install : dvd_switch_disk_install;
	return 1;
}

// The change-disc page both copy roads share: asks for the wanted disc and
// checks again as soon as a new one shows up.
static int switch_disk_page(int first, wizard_screen& s, const std::string& title, wizard_screen_func back,
	wizard_screen_func verify)
{
	// Ejected only on entry and only while a root is known, so the page does not eject the disc
	// the user has just put in.
	if (first && !sim_info.source_root.empty()) UTIL_switch_disk(1);
	s.title = title;
	s.text = UTL_string_sub(tr("Please insert DVD number %1:disk number%, then wait a few moments for the DVD to be "
							   "recognized by your computer."),
		disc_number_text());
	s.back = back;
	s.next = verify;
	if (mnw.new_disc) {
		// The flag is used up here, before any screen that calls watch_disc can see it. That
		// function would clear the whole record, and the run still needs its file list.
		mnw.new_disc = 0;
		return 1;
	}
	return 0;
}

int dvd_switch_disk_install(int first, wizard_screen& s)
{
	return switch_disk_page(first, s, tr("Installing Aviarix - Please Change DVDs"), dvd_scenery_install,
		dvd_verify_disk_install);
}

int dvd_done_install(int, wizard_screen& s)
{
	s.title = tr("Finished Installing Aviarix");
	// After errors the choices to update or run are left out, because the copy may not be usable.
	if (num_install_errors > 0) {
		s.text = tr("There were errors during the install; your copy of Aviarix may not be usable.\n\nYou can click Go "
					"Back and use the repair and add-remove scenery functions to try to reinstall any missing or "
					"damaged files.");
	} else {
		s.text = tr("Installation was successful.");
		s.choice_labels = {tr("Check For Updates"), tr("Run Aviarix Now")};
		s.choice_targets = {net_get_updates, dvd_do_run_sim};
		beta_box();
	}
	s.back = dvd_start;
	s.next = wizard_quit;
	return 0;
}

// ---------------------------------------------------------------------------
// Scenery.

int dvd_pick_scenery(int first, wizard_screen& s)
{
	if (first) {
		// GO BACK from the scan leads here with the scan unfinished; it has to stop before the
		// record it works on is cleared.
		checksum_directory_kill();
		forget_servers();
		sim_info.clear();
		scenery_steps();
	}
	watch_disc(first);
	if (no_disc()) {
		s.text = insert_disc_one();
		return 0;
	}
	if (not_installation_disc()) {
		s.text = not_a_disc();
		return 0;
	}
	s.title = tr("Select Aviarix 10 to Add or Remove Scenery");
	s.back = dvd_start;
	s.next = dvd_scan_scenery;
	if (all_virelds.size() == 1) dest_dir_path = all_virelds[0];
	// A path from the command line wins over a single copy found above, and returning 1 passes
	// over the selection.
	if (!cmd_line_path.empty()) {
		dest_dir_path = cmd_line_path;
		return 1;
	}
	UTIL_pick_install();
	if (dest_dir_path.empty()) s.next = nullptr;
	if (all_virelds.size() <= 1)
		s.text = tr("I found the following copy of Aviarix 10 to add scenery to.");
	else
		s.text = tr("You have more than one copy of Aviarix 10 installed on this computer.  ") +
			tr("Please pick which copy of Aviarix 10 you would like to add scenery to.");
	return 0;
}

int dvd_scan_scenery(int first, wizard_screen& s)
{
	if (first) {
		scenery_ctr = 0;
		// The first switch is off here, whereas the install and update scans set all three.
		set_install_filter(0, 1, 1);
	}
	s.title = tr("Scanning Aviarix 10 for Installed Scenery");
	s.text = UTL_string_sub(tr("I am scanning %1:install folder% to see what scenery you already have installed.\n\n"
							   "Note: I am only checking for the scenery already installed from your DVDs.  This "
							   "scan will not show any custom scenery downloaded from the internet."),
		dest_dir_path);
	s.quit_callback = kill_scan_and_quit;
	float progress = 0;
	// One call a frame, with the place kept in scenery_ctr, so the screen stays alive and can show
	// the progress or be left.
	if (checksum_directory(scenery_ctr, 1, progress)) {
		s.back = nullptr;
		s.next = dvd_edit_scenery;
		return 1;
	}
	s.progress = progress;
	s.progress_text = UTL_string_sub(tr("Scanning %1:number% of %2:total% files."), int_str(scenery_ctr),
		int_str(static_cast<int>(sim_info.files.size())));
	// With a command-line path, dvd_pick_scenery would move forward again at once, so GO BACK has
	// to lead past it to the welcome screen.
	s.back = cmd_line_path.empty() ? dvd_pick_scenery : dvd_start;
	return 0;
}

int dvd_edit_scenery(int first, wizard_screen& s)
{
	// The same question as for a new installation, but a stop deletes nothing: the copying ends,
	// and the scan-free selection below starts from what is recorded as installed.
	if (first && scenery_install_is_running) {
		int r = abort_alert(tr("Are you sure you want to stop scenery installation?  You can add or remove more "
							   "scenery later."),
			tr("Stop"), tr("the scenery install."), tr("Continue"), tr("the scenery install."));
		if (r == 0) {
			s.next = dvd_install_scenery;
			return 1;
		}
		install_files_kill();
		scenery_install_is_running = 0;
	}
	if (first) {
		// The map opens with the installed scenery selected, so whatever the user deselects from
		// there is what gets removed.
		scenery_from_install(0);
		recalc_disk_sizes();
	}
	UTIL_world_map();
	s.text = tr("Click on the world map to select what scenery you would like to install.  Scenery that you deselect "
				"will be removed; scenery that you select will be installed.  If you fly into an area with no scenery "
				"installed, you will see only ocean.");
	s.title = tr("Select Scenery");
	s.back = dvd_pick_scenery;
	s.next = dvd_install_scenery;
	if (!UTIL_disk_space(tr("You have enough free disk space to install this scenery."),
			tr("You do not have enough free disk space to install this scenery."), true))
		s.next = nullptr;
	return 0;
}

int dvd_install_scenery(int first, wizard_screen& s)
{
	if (!scenery_install_is_running) {
		if (!scenery_preparing) scenery_f = 0;
		const int ready = start_disc_run(first, scenery_preparing, false, s, tr("Installing New Scenery"),
			UTL_string_sub(tr("I am installing new scenery for %1:install path%,"), dest_dir_path));
		// A cancelled plan and a run that cannot start both return to the map; this run made no
		// note of new folders to take back.
		if (ready < 0) {
			s.next = dvd_edit_scenery;
			return 1;
		}
		if (ready == 0) return 0;
		scenery_install_is_running = 1;
	}
	s.title = tr("Installing New Scenery");
	s.quit_callback = kill_install_and_quit;
	const int r = install_files(scenery_f, current_disk);
	if (r == 1) {
		// An end with an error still set, such as a cancelled question, must not be reported as a
		// success on the finish screen.
		if (stg.install_error) ++num_install_errors;
		s.back = nullptr;
		s.next = dvd_done_scenery;
		scenery_install_is_running = 0;
		return 1;
	}
	if (r == 2) {
		// The flag and scenery_f stay as they are, so the copying goes on at this file after the
		// disc change.
		want_file_disk = scenery_f;
		s.next = dvd_verify_disk_scenery;
		return 1;
	}
	if (r == 3) {
		++num_install_errors;
		int a = UTIL_cancel_install(tr("An error occurred during scenery installation:"),
			tr("You can continue with the installation and attempt to reinstall the damaged files later, or you can "
			   "stop the installation"),
			tr("Stop"), tr("the scenery install."), tr("Continue"), tr("the scenery install."));
		if (a) {
			// Unlike the new installation, the run is closed right here and the finish screen
			// follows. The error counted above makes it show the failure text.
			install_files_kill();
			scenery_install_is_running = 0;
			s.next = dvd_done_scenery;
			return 1;
		}
		return 0;
	}
	if (r == 0) {
		s.back = dvd_edit_scenery;
		s.text = UTL_string_sub(tr("I am installing new scenery for %1:install path%,"), dest_dir_path);
		copy_progress(s, scenery_f, tr("Finishing Up..."));
	}
	return 0;
}

// The scenery run's one-frame check, with the same two ways out as the installation's.
int dvd_verify_disk_scenery(int, wizard_screen& s)
{
	s.title = tr("Installing Scenery - Verifying DVD");
	s.next = UTIL_verify_disk() ? dvd_install_scenery : dvd_switch_disk_scenery;
	return 1;
}

int dvd_switch_disk_scenery(int first, wizard_screen& s)
{
	return switch_disk_page(first, s, tr("Installing Scenery - Please change DVDs"), dvd_edit_scenery,
		dvd_verify_disk_scenery);
}

int dvd_done_scenery(int, wizard_screen& s)
{
	s.title = tr("Finished With Add/Remove Scenery");
	// These two serve as indexes into the tables below, fetch first. With 5 files to fetch and
	// none to delete, ok[1][0] tells of more scenery installed; with deletions alone, ok[0][1]
	// tells of scenery removed.
	const bool fetch = stg.files_to_fetch > 0, del = stg.files_to_delete > 0;
	const std::string ok[2][2] = {
		{tr("I have successfully updated scenery to match your choices on the map."),
			tr("I have successfully removed scenery to match your choices on the map.")},
		{tr("I have successfully installed more scenery to match your choices on the map."),
			tr("I have successfully added and removed scenery to match your choices on the map.")}};
	const std::string bad[2][2] = {
		{tr("There were errors while updating your scenery."), tr("There were errors while removing your scenery.")},
		{tr("There were errors while installing your scenery."),
			tr("There were errors while adding and removing your scenery.")}};
	if (num_install_errors > 0) {
		s.text = bad[fetch][del] +
			tr("  Your copy of Aviarix may not be usable.\n\nYou can click Go Back and use the repair and add-remove "
			   "scenery functions to try to reinstall any missing or damaged files.");
	} else {
		s.text = ok[fetch][del];
		s.choice_labels = {tr("Check For Updates"), tr("Run Aviarix Now")};
		s.choice_targets = {net_get_updates, dvd_do_run_sim};
		beta_box();
	}
	s.back = dvd_start;
	s.next = wizard_quit;
	return 0;
}

// ---------------------------------------------------------------------------
// Update from a disc.

int dvd_update_start(int first, wizard_screen& s)
{
	if (first) {
		locate_all_aviarixes();
		step_names = {tr("Welcome"), tr("Pick Destination"), tr("Check Disk Space"), tr("Install Updates"),
			tr("Finish")};
		step_funcs = {dvd_update_start, dvd_update_pick_dest, dvd_update_check_disk, dvd_update_run_patch,
			dvd_update_done};
		// Running downloads are reset before the record is cleared, since both belong to what was
		// being done before.
		next.reset_all_streams();
		s_update_result = 0;
		sim_info.clear();
		// The update is expected beside the program itself, so the root is set before the scan
		// instead of being searched for by watch_disc.
		if (dvd_update_source.empty())
			get_OS_abs_path(os_dir_this_app, sim_info.source_root);
		else
			sim_info.source_root = dvd_update_source;
		UTIL_scan_dvd();
	}
	s.title = tr("Aviarix 10 DVD Update");
	s.prefs = 1;
	// Going on takes both an installed copy and a record that was read with files in it. The
	// branches after it tell apart what is missing.
	if (!all_virelds.empty() && sim_info.format_version != 0 && !sim_info.files.empty()) {
		s.text = tr("TODO: I will guide you through the process of updating Aviarix.");
		s.next = dvd_update_pick_dest;
	} else if (!all_virelds.empty()) {
		s.text = tr("TODO: DVD error.");
	} else if (sim_info.source_root.empty()) {
		s.text = tr("TODO: Please insert Aviarix 10 DVD number one to begin, then wait a few moments for the DVD to be "
					"recognized by your computer.");
	} else if (not_installation_disc()) {
		s.text = tr("TODO: This DVD does not appear to be an Aviarix 10 DVD.");
	} else {
		s.text = tr("TODO: This DVD contains an update to Aviarix.  Please install Aviarix first before running this "
					"update.");
	}
	return 0;
}

int dvd_update_pick_dest(int, wizard_screen& s)
{
	s.title = tr("Pick Destination");
	s.prefs = 1;
	if (all_virelds.size() > 1)
		s.text = tr("You have more than one copy of Aviarix 10 installed on this computer.  ") +
			tr("Please select which copy of Aviarix 10 you would like to update.");
	else
		s.text = tr("I found the following copy of Aviarix 10 to update.");
	UTIL_pick_install();
	s.back = dvd_update_start;
	// The way forward opens only once a copy is selected.
	if (!dest_dir_path.empty()) s.next = dvd_update_check_disk;
	return 0;
}

int dvd_update_check_disk(int first, wizard_screen& s)
{
	if (first) {
		// Each entry starts the scan over, also after a cancelled update, when the files in the
		// folder may have changed.
		checksum_directory_kill();
		update_ctr = 0;
	}
	s.title = tr("Check Disk Space");
	s.back = dvd_update_pick_dest;
	// The counter doubles as the state: from 0 up the scan is under way, and -1 means it is
	// complete and the frames below show its result.
	if (update_ctr >= 0) {
		s.quit_callback = kill_scan_and_quit;
		set_install_filter(1, 1, 1);
		float fraction = 0;
		if (!checksum_directory(update_ctr, 0, fraction)) {
			s.text = UTL_string_sub(tr("I am scanning %1:folder path% to see what files need updating."),
				dest_dir_path);
			s.progress_text = UTL_string_sub(tr("Scanning %1:number% of %2:total% files."), int_str(update_ctr),
				int_str(static_cast<int>(sim_info.files.size())));
			s.progress = fraction;
			return 0;
		}
		// The selection is taken from the installed scenery before the sizes are worked out, so
		// the update counts the scenery the user already has.
		scenery_from_install(0);
		recalc_disk_sizes();
		// What this build launches stands for the Linux executable.
		int v = 0;
		for (const std::string& p : {std::string("Aviarix.app/Contents/MacOS/Aviarix"), launch_app_name,
				 std::string("Aviarix.exe")})
			if (!p.empty()) v = std::max(v, highest_known_version(p));
		// None of the names is of a known version: the copy is taken to be newer than this disc,
		// and result 4 says so on the finish screen.
		if (v == 0) {
			s_update_result = 4;
			s.next = dvd_update_done;
			return 1;
		}
		update_ctr = -1;
		return 0;
	}
	// The scan is over, so quitting no longer has one to stop.
	s.quit_callback = nullptr;
	s.next = dvd_update_run_patch;
	// Nothing to install means the copy is up to date; the finish screen follows without a
	// confirmation.
	if (stg.kb_to_install == 0) {
		s_update_result = 1;
		s.next = dvd_update_done;
		return 1;
	}
	if (!UTIL_disk_space(tr("TODO:You have enough free disk space to update Aviarix 10"),
			tr("You do not have enough free disk space to update Aviarix 10."), true)) {
		s.next = nullptr;
		s.text = tr("There is a newer version of Aviarix 10 available, but you do not have enough free disk space to "
					"download and install the update.\n\nPlease free some space on your hard drive.");
		return 0;
	}
	s.text = UTL_string_sub(tr("TODO:You are about to download %1:download size% of compressed data to update to "
							   "%2:install name%."),
		size_string(stg.kb_to_download), sim_info.version_folder);
	return 0;
}

int dvd_update_run_patch(int first, wizard_screen& s)
{
	if (!dvd_update_is_running) {
		if (!update_preparing) {
			// No disc counts as current when the run starts, since -1 is not a valid disc number.
			// All three are reset only for a new run, not in the frames that wait for a deletion.
			current_disk = -1;
			update_f = 0;
			s_update_result = 0;
		}
		const int ready = start_disc_run(first, update_preparing, false, s, tr("Updating Aviarix"),
			UTL_string_sub(tr("I am installing Aviarix in %1:file path%."), dest_dir_path));
		if (ready < 0) {
			s.next = dvd_update_pick_dest;
			return 1;
		}
		if (ready == 0) return 0;
		register_new_aviarix();
		dvd_update_is_running = 1;
	}
	s.title = tr("Updating Aviarix");
	s.quit_callback = kill_install_and_quit;
	const int r = install_files(update_f, current_disk);
	if (r == 1) {
		// Counted before s_update_result is chosen below, so that a cancelled question ends in
		// result 2 and not 3.
		if (stg.install_error) ++num_install_errors;
		s.back = nullptr;
		s.next = dvd_update_done;
		// A file that failed and was passed over with Continue leaves the
		// installation short of the disc: that is no finished update.
		s_update_result = num_install_errors > 0 ? 2 : 3;
		dvd_update_is_running = 0;
		return 1;
	}
	if (r == 3) {
		++num_install_errors;
		int a = UTIL_cancel_install(tr("An error occurred during installation:"),
			tr("You can continue with the installation and attempt to repair the damaged files later, or you can "
			   "cancel the installation."),
			tr("Cancel"), tr("the install."), tr("Continue"), tr("the install."));
		if (a) {
			// The workers stop before the folder is scanned again.
			install_files_kill();
			dvd_update_is_running = 0;
			s_update_result = 2;
			// Going back there scans the folder again, so a new attempt is planned from what the
			// stopped one left behind.
			s.next = dvd_update_check_disk;
			return 1;
		}
		return 0;
	}
	if (r == 2) {
		// The update cannot go on without another disc: it did not finish.
		want_file_disk = update_f;
		install_files_kill();
		dvd_update_is_running = 0;
		s_update_result = 2;
		s.next = dvd_update_done;
		return 1;
	}
	if (r == 0) {
		// No GO BACK while files are copied: the update is either finished or
		// stopped by QUIT.
		s.text = UTL_string_sub(tr("I am installing Aviarix in %1:file path%."), dest_dir_path);
		copy_progress(s, update_f, tr("Finishing up..."));
	}
	return 0;
}

int dvd_update_done(int, wizard_screen& s)
{
	s.next = wizard_quit;
	s.title = tr("Finshed Web Update");
	// 1 is up to date, 2 failed or stopped, 3 finished, 4 newer than the disc. Running the program
	// is offered only for 1 and 3; 0 sets no text.
	switch (s_update_result) {
	case 1:
		s.text = UTL_string_sub(tr("This copy of Aviarix (%1:install path%) is already up to date."), dest_dir_path);
		s.choice_labels = {tr("Fly Aviarix Now")};
		s.choice_targets = {dvd_do_run_sim};
		break;
	case 2:
		s.text = tr("There were problems updating Aviarix.  You can try this updater again using a different server.");
		break;
	case 3:
		s.text = UTL_string_sub(tr("I have finished updating %1:install path%."), dest_dir_path);
		s.choice_labels = {tr("Fly Aviarix Now")};
		s.choice_targets = {dvd_do_run_sim};
		break;
	case 4:
		s.text = tr("This copy of Aviarix is a newer version than this update.");
		break;
	default:
		break;
	}
	return 0;
}

bool dvd_update_run_quit_func()
{
	int r = abort_alert(tr("Are you sure you want to stop the update? Aviarix 10 will not be usable until the update "
						   "is finished.  You can resume the update later."),
		tr("Stop"), tr("the update."), tr("Continue"), tr("the update process."));
	// Only Continue (0) keeps the update going; Stop and a question that lost its window both
	// answer true.
	return r != 0;
}

// Finds a screen's name by comparing function addresses, so the order of the table does not
// matter. A function that is not listed gives a null pointer, which the caller has to expect, and
// a new screen needs its own entry here.
const char* dvd_screen_name(wizard_screen_func f)
{
	static const struct {
		wizard_screen_func f;
		const char* name;
	} names[] = {
		{dvd_start, "dvd_start"}, {dvd_pick_install, "dvd_pick_install"},
		{dvd_scenery_install, "dvd_scenery_install"}, {dvd_run_install, "dvd_run_install"},
		{dvd_verify_disk_install, "dvd_verify_disk_install"}, {dvd_switch_disk_install, "dvd_switch_disk_install"},
		{dvd_done_install, "dvd_done_install"}, {dvd_pick_scenery, "dvd_pick_scenery"},
		{dvd_scan_scenery, "dvd_scan_scenery"}, {dvd_edit_scenery, "dvd_edit_scenery"},
		{dvd_install_scenery, "dvd_install_scenery"}, {dvd_verify_disk_scenery, "dvd_verify_disk_scenery"},
		{dvd_switch_disk_scenery, "dvd_switch_disk_scenery"}, {dvd_done_scenery, "dvd_done_scenery"},
		{dvd_update_start, "dvd_update_start"}, {dvd_update_pick_dest, "dvd_update_pick_dest"},
		{dvd_update_check_disk, "dvd_update_check_disk"}, {dvd_update_run_patch, "dvd_update_run_patch"},
		{dvd_update_done, "dvd_update_done"},
	};
	for (const auto& n : names)
		if (n.f == f) return n.name;
	return nullptr;
}
