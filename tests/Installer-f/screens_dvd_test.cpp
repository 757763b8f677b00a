// qv-test: wizard qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread qv_release_gen
// The disc screens headless, frame by frame, on disc sets made by
// release-gen and a fake mount table: the welcome screen's cases, a two-disc
// install, a cancel, refused names, scenery and the update from a disc;
// and the world map's hit tests as a table.
#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/screens_dvd.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_dvd.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_place.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/UTL/UTL_dvd.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/wins.h"
#include "testsupport/qvlog.h"
#include "testsupport/qvtest.h"

namespace {

namespace fs = std::filesystem;

// Every regular file under root, relative.
std::vector<std::string> files_under(const std::string& root)
{
	std::vector<std::string> out;
	if (!fs::exists(root)) return out;
	for (auto& e : fs::recursive_directory_iterator(root))
		if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).string());
	std::sort(out.begin(), out.end());
	return out;
}

// Every regular file under root, relative, with its bytes.
std::map<std::string, std::string> contents_under(const std::string& root)
{
	std::map<std::string, std::string> out;
	for (const std::string& f : files_under(root)) out[f] = qvt::read_file(root + f);
	return out;
}

// ---------------------------------------------------------------------------
// World map hit tests.

struct Grid {
	int sel[36][18] = {};
};

TEST(WorldMap, HitTable)
{
	const float X0 = 248, Y0 = 150;
	// Pointer positions inside tiles (3, 4) and (4, 4), on their shared
	// edge, and outside the map.
	const float in34x = X0 + 14 * 3 + 7, in34y = Y0 + 14 * 4 + 7;
	const float in44x = X0 + 14 * 4 + 7;
	const float edge_x = X0 + 14 * 4;
	struct Step {
		float x, y;
		int down, held;
	};
	struct Case {
		const char* name;
		int start_use;
		std::vector<std::pair<int, int>> selected_before;
		std::vector<Step> steps;
		std::vector<std::pair<int, int>> selected_after;
		int use_after;
	} cases[] = {
		{"press selects and fixes select", 0, {}, {{in34x, in34y, 1, 1}, {in34x, in34y, 0, 0}}, {{3, 4}}, 1},
		{"second press deselects", 0, {{3, 4}}, {{in34x, in34y, 1, 1}}, {}, 0},
		{"shared edge changes nothing, later tile decides", 1, {{4, 4}}, {{edge_x, in34y, 1, 1}}, {{4, 4}}, 0},
		{"drag paints what the band touches", 0, {},
			{{in34x, in34y, 1, 1}, {in44x, in34y + 14, 0, 1}}, {{3, 4}, {3, 5}, {4, 4}, {4, 5}}, 1},
		{"press outside keeps the previous value", 0, {{3, 4}, {4, 4}},
			{{X0 - 30, in34y, 1, 1}, {in44x, in34y, 0, 1}}, {}, 0},
		{"press outside with select painting", 1, {}, {{X0 - 30, in34y, 1, 1}, {X0 + 1, in34y, 0, 1}}, {{0, 4}}, 1},
		{"band ending on an edge touches nothing past it", 1, {},
			{{in34x, in34y, 1, 1}, {edge_x, in34y, 0, 1}}, {{3, 4}}, 1},
		{"released button paints nothing", 0, {}, {{in34x, in34y, 1, 0}}, {}, 1},
	};
	for (const Case& c : cases) {
		Grid g;
		world_map_drag d;
		d.o_use = c.start_use;
		for (auto [i, j] : c.selected_before) g.sel[i][j] = 1;
		for (const Step& st : c.steps) world_map_hits(d, g.sel, X0, Y0, st.x, st.y, st.down, st.held);
		std::vector<std::pair<int, int>> got;
		for (int i = 0; i < 36; ++i)
			for (int j = 0; j < 18; ++j)
				if (g.sel[i][j]) got.push_back({i, j});
		EXPECT_EQ(got, c.selected_after) << c.name;
		EXPECT_EQ(d.o_use, c.use_after) << c.name;
	}
}

TEST(WorldMap, DrawingOffsetMovesTheTiles)
{
	Grid g;
	world_map_drag d;
	// With the map moved by (100, 50), the point of tile (0, 0) of an
	// unmoved map is outside, and the moved tile (0, 0) answers.
	world_map_hits(d, g.sel, 348, 200, 255, 157, 1, 1);
	EXPECT_EQ(g.sel[0][0], 0);
	world_map_hits(d, g.sel, 348, 200, 355, 207, 1, 1);
	EXPECT_EQ(g.sel[0][0], 1);
}

TEST(WorldMap, SelectAllWithoutSceneryTakesNothing)
{
	sim_info.clear();
	init_directory();
	scenery_take_all();
	for (int i = 0; i < 36; ++i)
		for (int j = 0; j < 18; ++j) ASSERT_EQ(stg.selected_tiles[i][j], 0);
}

// ---------------------------------------------------------------------------
// Screens on generated discs.

// The engine's clock in the screen tests: it moves on to a look that
// waits for its second read.
std::atomic<double> screens_now{0};
double screens_clock() { return screens_now.load(); }

class DvdScreens : public testing::Test {
public:
	void SetUp() override
	{
		screens_now = 0;
		download_set_time_source(screens_clock);
		old_home = getenv("HOME") ? getenv("HOME") : "";
		qvt::make_dirs(home);
		setenv("HOME", home.substr(0, home.size() - 1).c_str(), 1);
		log.open(dir / "log.txt");
		UTL_translate_clear();
		installer_init_stg();
		stg.log_actions = 1;
		temp_path = dir / "tmp/";
		qvt::make_dirs(temp_path);
		UTL_dvd_set_mount_table(table);
		UTL_dvd_set_fixed_folders({});
		qvt::write_file(table, "");
		sim_info.clear();
		key_file = "dvd_version.txt";
		dest_dir_path.clear();
		cmd_line_path.clear();
		go_scenery = 0;
		launch_app_name = "Aviarix-i386";
		dvd_install_is_running = scenery_install_is_running = dvd_update_is_running = 0;
		current_disk = 0;
		num_install_errors = 0;
		mnw.new_disc = 0;
		dvd_pick_install_reset();
		dvd_update_source.clear();
		wins.start_win(0);
		std::string ignored;
		install_files_get_error(ignored);
	}
	void TearDown() override
	{
		install_files_kill();
		checksum_directory_kill();
		download_set_time_source(nullptr);
		setenv("HOME", old_home.c_str(), 1);
	}

	void generate(const std::string& extra = "")
	{
		const std::string cmd = std::string(QV_RELEASE_GEN) + " --out '" + rel +
			"' --files 40 --size 200K --discs --threads 2 " + extra + " >/dev/null";
		ASSERT_EQ(system(cmd.c_str()), 0);
	}
	// The disc in the drive: "1", "2", "scenery", or none.
	void mount(const std::string& disc)
	{
		qvt::write_file(table, disc.empty() ? "" : "/dev/sr0 " + rel + "/dvd/" + disc + " iso9660 ro 0 0\n");
	}
	void reg(const std::string& folder)
	{
		qvt::make_dirs(folder);
		dest_dir_path = folder;
		register_new_aviarix();
	}

	// Runs screens as the driver does, from start, until stop says so;
	// returns the screen current then, or null (a failure) once the tests'
	// patience has passed. On the pickers, the map and the disk check the
	// user presses CONTINUE once it is offered.
	wizard_screen_func drive(wizard_screen_func start,
		const std::function<bool(wizard_screen_func, const wizard_screen&)>& stop, wizard_screen* last = nullptr)
	{
		wizard_screen_func cur = start, prev = nullptr;
		const auto give_up = std::chrono::steady_clock::now() + qvt::patience;
		while (std::chrono::steady_clock::now() < give_up) {
			wizard_screen s;
			const int first = cur != prev;
			const int r = cur(first, s);
			prev = cur;
			if (last) *last = s;
			if (stop(cur, s)) return cur;
			const bool press = cur == dvd_pick_scenery || cur == dvd_edit_scenery || cur == dvd_update_pick_dest ||
				cur == dvd_update_check_disk;
			if ((r || press) && s.next) cur = s.next;
			screens_now = std::max(screens_now.load(), place_next_due());
			usleep(50);
		}
		ADD_FAILURE() << "the screens never got where the test waits for";
		return nullptr;
	}
	wizard_screen frame(wizard_screen_func f, int first = 0)
	{
		wizard_screen s;
		f(first, s);
		return s;
	}

	// Installs the first disc set into home + "demo_1001/", switching to
	// disc 2 when asked. Returns the texts of the change-disc screen.
	std::vector<std::string> install_whole()
	{
		std::vector<std::string> switch_texts;
		mount("1");
		wizard_screen s = frame(dvd_pick_install, 1);
		EXPECT_EQ(s.next, see_eula) << s.text;
		s = frame(dvd_scenery_install, 1);
		EXPECT_EQ(s.next, dvd_run_install) << s.text;
		wizard_screen_func before = nullptr;
		wizard_screen_func end = drive(dvd_run_install, [&](wizard_screen_func cur, const wizard_screen& w) {
			const bool arrived = cur != before;
			before = cur;
			if (cur == dvd_switch_disk_install && arrived) {
				switch_texts.push_back(w.text);
				mount("2");
				mnw.new_disc = 1;
			}
			return cur == dvd_done_install;
		});
		EXPECT_EQ(end, dvd_done_install);
		return switch_texts;
	}

	// Every file the plan installed matches its digest.
	void expect_planned_files_match()
	{
		int planned = 0;
		for (const auto& h : sim_info.files) {
			const file_version_struct& v = h.versions.back();
			if (!v.install) continue;
			++planned;
			std::string digest;
			EXPECT_EQ(calc_file_md5(dest_dir_path + v.path, digest), 0) << v.path;
			EXPECT_EQ(digest, v.checksum) << v.path;
		}
		EXPECT_GT(planned, 10);
	}

	qvt::TempDir dir;
	qvt::LogFile log;
	std::string home = dir / "home/", old_home, rel = dir / "rel", table = dir / "mtab";
};

// Takes every file of the manifest as lying on the inserted disc and
// returns a plain file of the installation at inst that is not the
// executable (empty when there is none).
std::string every_file_on_this_disc(const std::string& inst)
{
	for (auto& h : sim_info.files)
		if (h.versions.back().disc == 0) h.versions.back().disc = -1;
	for (const auto& h : sim_info.files) {
		const file_version_struct& v = h.versions.back();
		if (v.disc == -1 && !v.is_scenery && v.path != "Aviarix-i386" && fs::exists(inst + v.path) &&
			v.checksum.size() == 32)
			return v.path;
	}
	return std::string();
}

TEST_F(DvdScreens, WelcomeCases)
{
	generate();
	const std::string insert = "Please insert Aviarix 10 DVD number one to begin, then wait a few moments for the DVD "
							   "to be recognized by your computer.";
	// No installation: by disc.
	wizard_screen s = frame(dvd_start, 1);
	EXPECT_EQ(s.text, insert);
	EXPECT_EQ(s.next, nullptr);
	EXPECT_EQ(s.prefs, 1);
	EXPECT_EQ(s.title, "Aviarix 10 Installer / Updater");
	EXPECT_EQ(step_names.size(), 6u);

	// A new disc is read at once when the flag rises.
	mount("1");
	mnw.new_disc = 1;
	s = frame(dvd_start);
	EXPECT_EQ(mnw.new_disc, 0);
	EXPECT_EQ(s.text, "Welcome to the Aviarix 10 Installer.  I will guide you through the process of installing "
					  "demo_1001.");
	EXPECT_EQ(s.next, dvd_pick_install);

	mount("scenery");
	mnw.new_disc = 1;
	s = frame(dvd_start);
	EXPECT_NE(s.text.find("contains global scenery.  You must install the sim"), std::string::npos) << s.text;
	EXPECT_EQ(s.next, nullptr);

	// A disc whose version file names no usable folder.
	qvt::make_dirs(dir / "bad");
	qvt::write_file(dir / "bad/dvd_version.txt", "A\n1000\nDVD\n\nVERSION ..\n");
	qvt::write_file(table, "/dev/sr0 " + dir.path() + "/bad iso9660 ro 0 0\n");
	mnw.new_disc = 1;
	s = frame(dvd_start);
	EXPECT_EQ(s.text, "This DVD does not appear to be an Aviarix 10 DVD.");

	// Installations registered: the menu, with or without a disc.
	reg(home + "inst/");
	mount("");
	mnw.new_disc = 1;
	s = frame(dvd_start, 1);
	EXPECT_EQ(s.choice_labels, (std::vector<std::string>{"Run Aviarix Now", "Add Or Remove Scenery", "Update Aviarix",
								   "Install A Second Copy of Aviarix"}));
	EXPECT_EQ(s.next, nullptr);
	mount("scenery");
	mnw.new_disc = 1;
	s = frame(dvd_start);
	EXPECT_EQ(s.choice_labels, (std::vector<std::string>{"Run Aviarix Now", "Add Or Remove Scenery"}));

	// "-path" with the scenery prefix.
	go_scenery = 1;
	cmd_line_path = home + "inst/";
	s = frame(dvd_start, 1);
	EXPECT_EQ(s.next, dvd_pick_scenery);
	EXPECT_NE(s.text.find("adding and removing scenery"), std::string::npos);
	EXPECT_EQ(step_names, (std::vector<std::string>{"Welcome", "Scan Existing Scenery", "Select New Scenery",
							  "Install Scenery", "Finish"}));
}

TEST_F(DvdScreens, TwoDiscInstall)
{
	generate();
	std::vector<std::string> asked = install_whole();
	ASSERT_EQ(asked.size(), 1u);
	// The manifest counts the discs from 0; the text shows the number plus
	// one, so the second disc is asked for as number 2.
	EXPECT_EQ(asked[0], "Please insert DVD number 2, then wait a few moments for the DVD to be recognized by your "
						"computer.");
	EXPECT_EQ(dest_dir_path, home + "demo_1001/");
	expect_planned_files_match();
	EXPECT_EQ(qvt::read_file(dest_dir_path + "Resources/text/lang.txt"),
		"A\n900\nLANG\n\n" + [] {
			std::string t;
			for (const std::string& l : sim_info.disc_lines) t += l + "\n";
			return t;
		}());
	EXPECT_FALSE(sim_info.disc_lines.empty());
	EXPECT_EQ(qvt::read_file(home + ".aviarix/aviarix_install_10.txt"), dest_dir_path + "\n");
	wizard_screen s = frame(dvd_done_install, 1);
	EXPECT_EQ(s.text, "Installation was successful.");
	EXPECT_EQ(s.next, wizard_quit);
	EXPECT_EQ(s.choice_labels, (std::vector<std::string>{"Check For Updates", "Run Aviarix Now"}));
	EXPECT_NE(log.text().find("Starting install at "), std::string::npos);
}

TEST_F(DvdScreens, CancelKeepsWhatWasNotMade)
{
	generate();
	mount("1");
	const std::string parent = home + "apps/";
	qvt::make_dirs(parent);
	qvt::write_file(parent + "other.txt", "mine");
	dvd_pick_install_reset(parent, "Vireld");
	wizard_screen s = frame(dvd_pick_install, 1);
	ASSERT_EQ(s.next, see_eula) << s.text;
	frame(dvd_scenery_install, 1);
	// Midway: the first disc is done, the second is asked for.
	ASSERT_EQ(drive(dvd_run_install, [](wizard_screen_func cur, const wizard_screen&) {
		return cur == dvd_switch_disk_install;
	}), dvd_switch_disk_install);
	ASSERT_TRUE(dvd_install_is_running);
	const std::string dest = parent + "Vireld/";
	ASSERT_FALSE(files_under(dest).empty());
	qvt::write_file(dest + "notes.txt", "the user's own");
	// GO BACK to the scenery screen asks; Continue goes back to copying.
	BTN_press("Continue");
	s = wizard_screen();
	EXPECT_EQ(dvd_scenery_install(1, s), 1);
	EXPECT_EQ(s.next, dvd_run_install);
	BTN_press("Cancel");
	s = wizard_screen();
	EXPECT_EQ(dvd_scenery_install(1, s), 0);
	EXPECT_EQ(dvd_install_is_running, 0);
	EXPECT_EQ(files_under(dest), std::vector<std::string>{"notes.txt"});
	EXPECT_EQ(qvt::read_file(parent + "other.txt"), "mine");
}

TEST_F(DvdScreens, NamesThatGiveNoContinue)
{
	generate();
	mount("1");
	qvt::make_dirs(home + "taken/");
	for (const char* name : {"..", "a/b", "", ".", "taken", "x\ty"}) {
		dvd_pick_install_reset(home, name);
		wizard_screen s = frame(dvd_pick_install, 1);
		EXPECT_EQ(s.next, nullptr) << name;
		EXPECT_FALSE(s.text.empty()) << name;
		EXPECT_EQ(s.text.find("I will create"), std::string::npos) << name << ": " << s.text;
	}
	dvd_pick_install_reset(home, "..");
	EXPECT_NE(frame(dvd_pick_install, 1).text.find("cannot be used"), std::string::npos);
	dvd_pick_install_reset(home, "taken");
	EXPECT_NE(frame(dvd_pick_install, 1).text.find("already exists"), std::string::npos);
	dvd_pick_install_reset(home, "");
	EXPECT_EQ(frame(dvd_pick_install, 1).text, "Please pick a name for your Aviarix 10 installation...");
	dvd_pick_install_reset(home, "fresh");
	wizard_screen s = frame(dvd_pick_install, 1);
	EXPECT_EQ(s.next, see_eula);
	EXPECT_NE(s.text.find("will appear on your desktop"), std::string::npos) << s.text;
	// A scenery-only disc goes no further.
	mount("scenery");
	s = frame(dvd_pick_install, 1);
	EXPECT_EQ(s.text, "This DVD contains only scenery.  Please insert your original Aviarix 10 DVD to proceed.");
	EXPECT_EQ(s.next, nullptr);
}

// The scenery road from the picker to the finish screen; the map's
// selection is changed by change() on the edit screen's first frame.
std::string scenery_run(DvdScreens* t, const std::function<void()>& change, const char* answer,
	wizard_screen* done = nullptr)
{
	bool changed = false;
	if (answer) BTN_press(answer);
	wizard_screen last;
	wizard_screen_func end = t->drive(dvd_pick_scenery,
		[&](wizard_screen_func cur, const wizard_screen& s) {
			if (cur == dvd_edit_scenery && !changed) {
				changed = true;
				change();
				recalc_disk_sizes();
			}
			if (cur == dvd_switch_disk_scenery) {
				t->mount("2");
				mnw.new_disc = 1;
			}
			if (cur == dvd_verify_disk_scenery && s.next == dvd_install_scenery) t->mount("1");
			return cur == dvd_done_scenery;
		},
		&last);
	EXPECT_EQ(end, dvd_done_scenery);
	if (done) *done = last;
	return last.text;
}

TEST_F(DvdScreens, Scenery)
{
	generate();
	install_whole();
	const std::string inst = dest_dir_path;
	mount("1");
	mnw.new_disc = 1;
	locate_all_aviarixes();
	ASSERT_EQ(all_virelds.size(), 1u);
	int installed_tiles = 0;
	for (int i = 0; i < 36; ++i)
		for (int j = 0; j < 18; ++j) installed_tiles += stg.selected_tiles[i][j];

	// Unchanged: nothing to fetch or delete.
	EXPECT_EQ(scenery_run(this, [] {}, nullptr),
		"I have successfully updated scenery to match your choices on the map.");
	EXPECT_EQ(dest_dir_path, inst);

	if (installed_tiles > 0) {
		// Everything deselected: only deletions.
		EXPECT_EQ(scenery_run(this, [] { scenery_take_none(); }, nullptr),
			"I have successfully removed scenery to match your choices on the map.");
		EXPECT_EQ(stg.files_to_fetch, 0);
		EXPECT_GT(stg.files_to_delete, 0);
	}

	// A damaged scenery file on the disc, answered with Stop.
	for (const auto& h : sim_info.files) {
		const file_version_struct& v = h.versions.back();
		if (!v.is_scenery) continue;
		for (const char* d : {"1", "2"})
			for (const char* suffix : {"", ".zip", ".7z"}) {
				std::string p = rel + "/dvd/" + d + "/" + sim_info.version_folder + "/" + v.path + suffix;
				if (fs::exists(p)) {
					fs::remove(p);
					qvt::write_file(p, "damaged");
				}
			}
	}
	wizard_screen done;
	std::string text = scenery_run(this, [] { scenery_take_all(); }, "Stop", &done);
	EXPECT_EQ(text.rfind("There were errors while ", 0), 0u) << text;
	EXPECT_NE(text.find("  Your copy of Aviarix may not be usable."), std::string::npos);
	EXPECT_TRUE(done.choice_labels.empty());
	EXPECT_EQ(scenery_install_is_running, 0);
}

TEST_F(DvdScreens, UpdateFromADisc)
{
	generate();
	install_whole();
	const std::string inst = dest_dir_path;
	dvd_update_source = rel + "/dvd/1/";

	// Nothing new: the installation matches the disc.
	wizard_screen s = frame(dvd_update_start, 1);
	ASSERT_EQ(s.next, dvd_update_pick_dest) << s.text;
	EXPECT_EQ(s.text, "TODO: I will guide you through the process of updating Aviarix.");
	EXPECT_EQ(drive(dvd_update_pick_dest, [](wizard_screen_func cur, const wizard_screen&) {
		return cur == dvd_update_done || cur == dvd_update_run_patch;
	}), dvd_update_done);
	EXPECT_EQ(s_update_result, 1);
	EXPECT_EQ(frame(dvd_update_done).text, "This copy of Aviarix (" + inst + ") is already up to date.");

	// Matched through what this build launches: with another name the
	// installed copy's executable matches nothing on the disc.
	launch_app_name = "Aviarix-elsewhere";
	frame(dvd_update_start, 1);
	drive(dvd_update_check_disk, [](wizard_screen_func cur, const wizard_screen&) { return cur == dvd_update_done; });
	EXPECT_EQ(s_update_result, 4);
	EXPECT_EQ(frame(dvd_update_done).text, "This copy of Aviarix is a newer version than this update.");
	launch_app_name = "Aviarix-i386";

	// Installed newer: the executable changed after the install.
	const std::string exe = qvt::read_file(inst + "Aviarix-i386");
	ASSERT_FALSE(exe.empty());
	qvt::write_file(inst + "Aviarix-i386", "a newer build");
	frame(dvd_update_start, 1);
	drive(dvd_update_check_disk, [](wizard_screen_func cur, const wizard_screen&) { return cur == dvd_update_done; });
	EXPECT_EQ(s_update_result, 4);

	// A good update: a file of the installation damaged, and every file
	// taken as lying on the inserted disc.
	frame(dvd_update_start, 1);
	const std::string victim = every_file_on_this_disc(inst);
	ASSERT_FALSE(victim.empty());
	qvt::write_file(inst + "Aviarix-i386", exe);
	qvt::write_file(inst + victim, "changed");
	BTN_press("OVERWRITE THE OLD FILE");
	wizard_screen_func end = drive(dvd_update_check_disk, [](wizard_screen_func cur, const wizard_screen& w) {
		if (cur == dvd_update_run_patch) {
			EXPECT_EQ(w.back, nullptr);
		}
		return cur == dvd_update_done;
	});
	ASSERT_EQ(end, dvd_update_done);
	EXPECT_EQ(s_update_result, 3) << log.text();
	EXPECT_EQ(frame(dvd_update_done).text, "I have finished updating " + inst + ".");

	// Then one that needs disc 2: problems, never the earlier success.
	std::string on_two;
	for (const auto& h : sim_info.files)
		if (h.versions.back().disc == 1 && fs::exists(inst + h.versions.back().path)) {
			on_two = h.versions.back().path;
			break;
		}
	ASSERT_FALSE(on_two.empty());
	qvt::write_file(inst + on_two, "changed too");
	BTN_press("OVERWRITE THE OLD FILE");
	drive(dvd_update_check_disk, [](wizard_screen_func cur, const wizard_screen&) { return cur == dvd_update_done; });
	EXPECT_EQ(s_update_result, 2);
	EXPECT_EQ(frame(dvd_update_done).text,
		"There were problems updating Aviarix.  You can try this updater again using a different server.");
	EXPECT_EQ(dvd_update_is_running, 0);
}

// A file that fails to copy, answered with Continue: the update runs to its
// end, but the installation is not the disc's, so the finish screen shows
// the problems and offers no flight.
TEST_F(DvdScreens, UpdateWithAFailedFileEndsOnProblems)
{
	generate();
	install_whole();
	const std::string inst = dest_dir_path;
	dvd_update_source = rel + "/dvd/1/";
	ASSERT_EQ(frame(dvd_update_start, 1).next, dvd_update_pick_dest);
	for (auto& h : sim_info.files)
		if (h.versions.back().disc == 0) h.versions.back().disc = -1;
	// Two files changed in the installation; the disc's copy of the first is
	// damaged.
	std::vector<std::string> changed;
	for (const auto& h : sim_info.files) {
		const file_version_struct& v = h.versions.back();
		if (v.disc == -1 && !v.is_scenery && v.path != "Aviarix-i386" && fs::exists(inst + v.path) &&
			v.checksum.size() == 32)
			changed.push_back(v.path);
		if (changed.size() == 2) break;
	}
	ASSERT_EQ(changed.size(), 2u);
	for (const std::string& path : changed) qvt::write_file(inst + path, "changed");
	for (const char* suffix : {"", ".zip", ".7z"}) {
		const std::string p = rel + "/dvd/1/" + sim_info.version_folder + "/" + changed[0] + suffix;
		if (fs::exists(p)) {
			fs::remove(p);
			qvt::write_file(p, "damaged");
		}
	}
	for (size_t i = 0; i < changed.size(); ++i) BTN_press("OVERWRITE THE OLD FILE");
	BTN_press("Continue");
	wizard_screen_func end = drive(dvd_update_check_disk, [](wizard_screen_func cur, const wizard_screen&) {
		return cur == dvd_update_done;
	});
	ASSERT_EQ(end, dvd_update_done);
	EXPECT_EQ(num_install_errors, 1);
	EXPECT_EQ(dvd_update_is_running, 0);
	EXPECT_EQ(s_update_result, 2) << log.text();
	wizard_screen done = frame(dvd_update_done, 1);
	EXPECT_EQ(done.text,
		"There were problems updating Aviarix.  You can try this updater again using a different server.");
	EXPECT_TRUE(done.choice_labels.empty());
	// The file after the failed one was still brought up to date.
	std::string digest;
	EXPECT_EQ(calc_file_md5(inst + changed[1], digest), 0);
	for (const auto& h : sim_info.files) {
		if (h.versions.back().path == changed[1]) {
			EXPECT_EQ(digest, h.versions.back().checksum);
		}
	}
}

// A file the user changes after the scan is asked about when the update
// is about to replace it; CANCEL THE WHOLE INSTALLATION ends the update
// there, on the problems, with the user's file as it is.
TEST_F(DvdScreens, UpdateCancelledAtAChangedFileEndsOnProblems)
{
	generate();
	install_whole();
	const std::string inst = dest_dir_path;
	dvd_update_source = rel + "/dvd/1/";
	ASSERT_EQ(frame(dvd_update_start, 1).next, dvd_update_pick_dest);
	const std::string victim = every_file_on_this_disc(inst);
	ASSERT_FALSE(victim.empty());
	qvt::write_file(inst + victim, "changed");
	BTN_press("OVERWRITE THE OLD FILE");  // the plan's question
	BTN_press("CANCEL THE WHOLE INSTALLATION!");
	bool edited = false;
	wizard_screen_func end = drive(dvd_update_check_disk, [&](wizard_screen_func cur, const wizard_screen& w) {
		if (cur == dvd_update_check_disk && w.next == dvd_update_run_patch && !edited) {
			// Another size: no time stamp needs to move.
			qvt::write_file(inst + victim, "changed again after the scan");
			edited = true;
		}
		return cur == dvd_update_done;
	});
	ASSERT_EQ(end, dvd_update_done);
	EXPECT_TRUE(edited);
	EXPECT_EQ(BTN_presses_left(), 0) << "the question was asked";
	EXPECT_NE(log.text().find("The installation was cancelled at " + inst + victim + "."), std::string::npos);
	EXPECT_EQ(qvt::read_file(inst + victim), "changed again after the scan");
	EXPECT_EQ(s_update_result, 2);
	EXPECT_EQ(dvd_update_is_running, 0);
	EXPECT_EQ(frame(dvd_update_done, 1).text,
		"There were problems updating Aviarix.  You can try this updater again using a different server.");
}

// A disc update whose release reshapes the tree, through the disc update
// screens right after the install from the discs: the deletions and the
// folders they empty come before the folders the update makes, and
// nothing is asked.
TEST_F(DvdScreens, ReshapedUpdateFromADisc)
{
	generate("--update --reshape --tree");
	install_whole();
	const std::string inst = dest_dir_path;
	// The update on a disc of its own: its version file and its folder.
	const std::string upd = dir / "upd/";
	qvt::make_dirs(upd);
	std::string version = qvt::read_file(rel + "/dvd/1/dvd_version.txt");
	const size_t at = version.find("demo_1001");
	ASSERT_NE(at, std::string::npos) << version;
	version.replace(at, 9, "demo_1002");
	qvt::write_file(upd + "dvd_version.txt", version);
	ASSERT_EQ(symlink((rel + "/srv/0/demo_1002").c_str(), (upd + "demo_1002").c_str()), 0);
	dvd_update_source = upd;
	ASSERT_EQ(frame(dvd_update_start, 1).next, dvd_update_pick_dest);
	ASSERT_EQ(drive(dvd_update_pick_dest, [](wizard_screen_func cur, const wizard_screen&) {
		return cur == dvd_update_done;
	}), dvd_update_done);
	EXPECT_EQ(s_update_result, 3) << log.text();
	EXPECT_EQ(contents_under(inst + "Reshape/"), contents_under(rel + "/expected/demo_1002/linux-update/Reshape/"));
	EXPECT_EQ(log.text().find("cannot be made here"), std::string::npos) << "one run, no file refused: " << log.text();
	EXPECT_EQ(log.text().find("File: "), std::string::npos) << log.text();
	EXPECT_NE(log.text().find("DELETING  file " + inst + "Reshape/Aircraft/Jet/jet_v1.acf, with result=0."),
		std::string::npos)
		<< log.text();
}

TEST_F(DvdScreens, UpdateWelcomeCases)
{
	generate();
	dvd_update_source = rel + "/dvd/1/";
	EXPECT_EQ(frame(dvd_update_start, 1).text,
		"TODO: This DVD contains an update to Aviarix.  Please install Aviarix first before running this update.");
	dvd_update_source = dir / "nothing/";
	EXPECT_EQ(frame(dvd_update_start, 1).text, "TODO: This DVD does not appear to be an Aviarix 10 DVD.");
	reg(home + "inst/");
	wizard_screen s = frame(dvd_update_start, 1);
	EXPECT_EQ(s.text, "TODO: DVD error.");
	EXPECT_EQ(s.next, nullptr);
}

}  // namespace
