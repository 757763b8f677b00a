// qv-test: data qv_installer
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_log.h"
#include "testsupport/qvtest.h"

namespace {

// Each pair is (first index, second index) of a 36 by 18 tile grid, longitude before latitude.
// Comparing sets makes the order of marking irrelevant, and a failure shows the cells that differ.
typedef std::set<std::pair<int, int>> cells;

// Any non-zero value counts as marked, so the tests don't depend on which value the code stores.
cells cells_of(const int (&grid)[36][18])
{
	cells s;
	for (int i = 0; i < 36; ++i)
		for (int j = 0; j < 18; ++j)
			if (grid[i][j]) s.insert({i, j});
	return s;
}

// Mostly used to load a grid with ones before a call, so a cell that the call should clear but
// leaves alone shows up as an extra one.
void fill(int (&grid)[36][18], int value)
{
	for (auto& column : grid)
		for (int& cell : column) cell = value;
}

file_version_struct version(int platform, int class_bits, int is_scenery)
{
	file_version_struct v;
	v.platform = platform;
	v.class_bits = class_bits;
	v.is_scenery = is_scenery;
	return v;
}

// Builds a version for platform 0 with both class bits, 0x30, covering a rectangle of grid cells.
// Both corners are inclusive: tiles(5, 12, 5, 12) is exactly the one cell {5, 12}.
file_version_struct tiles(int lon_lo, int lat_lo, int lon_hi, int lat_hi, int is_scenery = 1)
{
	file_version_struct v = version(0, 0x30, is_scenery);
	v.lon_lo = lon_lo;
	v.lat_lo = lat_lo;
	v.lon_hi = lon_hi;
	v.lat_hi = lat_hi;
	return v;
}

// Takes the list by value because the program name has to go in front, where argv[0] is expected.
// With no options the count is therefore 1, not 0.
void set_options(std::vector<const char*> args)
{
	args.insert(args.begin(), "prog");
	cmdline.init_unix(static_cast<int>(args.size()), args.data());
}

// ---------------------------------------------------------------------------
// Filter

TEST(Filter, PlatformKindAndClasses)
{
	// The rows with sim -1 must stay first: they see the filter as the process started with it,
	// and the first set_install_filter call ends that. A target_os of 0 is no wildcard: in the
	// rows that use it, platform 0 is wanted while platforms 3 and 1 are refused.
	const struct {
		int sim, scenery, classes;  // the filter; -1: as at start
		int target_os;
		file_version_struct v;
		int want;
	} cases[] = {
		{-1, 0, 0, 3, version(0, 0, 1), 1},   // at start: scenery wanted,
		{-1, 0, 0, 3, version(0, 0x20, 1), 0},  // but neither class
		{1, 0, 0, 3, version(0, 0, 0), 1},
		{1, 0, 0, 3, version(3, 0, 0), 1},
		{1, 0, 0, 3, version(2, 0, 0), 0},
		{1, 0, 0, 3, version(0, 0, 1), 0},
		{1, 0, 0, 3, version(0, 0x10, 0), 0},
		{1, 0, 0, 3, version(0, 0x20, 0), 0},
		{0, 1, 1, 3, version(0, 0, 1), 1},
		{0, 1, 1, 3, version(0, 0x10, 1), 1},
		{0, 1, 1, 3, version(0, 0x30, 1), 1},
		{0, 1, 1, 3, version(0, 0, 0), 0},
		{0, 1, 1, 3, version(1, 0x30, 1), 0},
		{1, 1, 0, 3, version(0, 0x30, 1), 0},
		{1, 1, 1, 0, version(0, 0, 0), 1},
		{1, 1, 1, 0, version(3, 0, 0), 0},
		{1, 1, 1, 0, version(1, 0, 0), 0},
		{1, 1, 1, 1, version(1, 0x30, 1), 1},
	};
	// One file holds every row's version, so the row number k is also the version index passed to
	// want_this_f.
	sim_info.files.assign(1, {});
	for (const auto& c : cases) sim_info.files[0].versions.push_back(c.v);
	for (size_t k = 0; k < std::size(cases); ++k) {
		const auto& c = cases[k];
		SCOPED_TRACE(k);
		if (c.sim >= 0) set_install_filter(c.sim, c.scenery, c.classes);
		stg.target_os = c.target_os;
		EXPECT_EQ(want_this_f(0, static_cast<int>(k)), c.want);
	}
	// The value 7 must be reduced to one flag per class: 1 + 1 gives the 2 checked here, while
	// storing it as it stands would give a larger sum.
	set_install_filter(1, 0, 7);
	EXPECT_EQ(g_want_regional + g_want_global, 2) << "any non-zero wants both classes";
}

// ---------------------------------------------------------------------------
// Scenery tiles

TEST(Scenery, AvailableTilesFromTheCurrentVersions)
{
	// The totals, counts and available tiles start non-zero so that init_directory has to reset
	// them. The selected cell {0, 0} is set for the opposite reason: the user's selection must
	// survive the call.
	stg.kb_to_download = 5;
	stg.kb_to_install = 6;
	stg.files_to_fetch = 7;
	stg.files_to_delete = 8;
	fill(stg.available_tiles, 1);
	stg.selected_tiles[0][0] = 1;
	sim_info.files.clear();
	auto add = [](std::vector<file_version_struct> versions) { sim_info.files.push_back({std::move(versions)}); };
	add({tiles(1, 1, 1, 1), tiles(1, 1, 1, 1, 0)});  // only the current version counts
	add({tiles(5, 12, 5, 12)});
	add({tiles(9, 3, 8, 3)});                         // lowest above highest: no cell
	add({tiles(-3, 16, 40, 20)});                     // reaches off the grid: clipped
	add({tiles(40, 2, 50, 2)});                       // wholly off the grid
	// Both latitudes lie below index 0, so clipping must leave nothing rather than pull the
	// rectangle onto row 0.
	add({tiles(2, -5, 2, -1)});
	add({tiles(20, 3, 20, 3, 0)});                    // not scenery
	init_directory();
	EXPECT_EQ(stg.kb_to_download + stg.kb_to_install, 0.0f);
	EXPECT_EQ(stg.files_to_fetch + stg.files_to_delete, 0);
	// Of all the files added, only two contribute: the single cell {5, 12}, and -3..40 by 16..20,
	// which clips to 0..35 by 16..17. That makes 1 + 72 = 73 cells.
	cells want = {{5, 12}};
	for (int i = 0; i < 36; ++i) want.insert({i, 16}), want.insert({i, 17});
	EXPECT_EQ(cells_of(stg.available_tiles), want);
	EXPECT_EQ(cells_of(stg.selected_tiles), (cells{{0, 0}}));

	// Taking all replaces the selection with the available tiles, so the earlier {0, 0} goes, as
	// it is not available.
	scenery_take_all();
	EXPECT_EQ(cells_of(stg.selected_tiles), want);
	scenery_take_none();
	EXPECT_TRUE(cells_of(stg.selected_tiles).empty());

	// The 73 cells from the first directory must not linger when the next one has no scenery at
	// all.
	sim_info.files.clear();
	add({version(0, 0, 0)});
	init_directory();
	EXPECT_TRUE(cells_of(stg.available_tiles).empty());
}

TEST(Scenery, SelectedTest)
{
	fill(stg.selected_tiles, 0);
	// With a single selected cell, a version counts as selected only if its rectangle, clipped to
	// the grid, covers {5, 12}. The rectangle from 6 to 4 does not, although 5 lies between its
	// ends, and latitude 18 is one past the last index.
	stg.selected_tiles[5][12] = 1;
	const struct {
		file_version_struct v;
		bool selected;
	} cases[] = {
		{tiles(5, 12, 5, 12), true},
		{tiles(4, 11, 6, 13), true},
		{tiles(6, 12, 4, 12), false},  // empty rectangle around the cell
		{tiles(5, 13, 5, 11), false},
		{tiles(4, 11, 4, 11), false},
		{tiles(-100, -100, 100, 100), true},
		{tiles(40, 12, 50, 12), false},
		{tiles(-5, 12, -1, 12), false},
		{tiles(5, 18, 5, 30), false},
	};
	for (const auto& c : cases)
		EXPECT_EQ(scenery_selected_f(c.v), c.selected)
			<< c.v.lon_lo << "," << c.v.lat_lo << " to " << c.v.lon_hi << "," << c.v.lat_hi;
}

TEST(Scenery, DefaultRegions)
{
	// Everything starts selected and nothing available: the default regions must replace the old
	// selection and must not depend on what the directory offers.
	fill(stg.selected_tiles, 1);
	fill(stg.available_tiles, 0);
	scenery_from_install(1);
	cells want;
	for (int i = 5; i <= 12; ++i)
		for (int j = 12; j <= 16; ++j) want.insert({i, j});
	for (int i = 17; i <= 19; ++i)
		for (int j = 13; j <= 15; ++j) want.insert({i, j});
	for (int i = 29; i <= 33; ++i)
		for (int j = 5; j <= 8; ++j) want.insert({i, j});
	// Checks the expectation itself: 8 x 5 + 3 x 3 + 5 x 4 = 69, which holds only if the three
	// regions don't overlap.
	EXPECT_EQ(want.size(), 69u);
	EXPECT_EQ(cells_of(stg.selected_tiles), want);
}

TEST(Scenery, FromTheInstalledPackages)
{
	qvt::TempDir dir;
	dest_dir_path = dir.path();
	fill(stg.selected_tiles, 1);
	// Without the folder the old selection is cleared, not kept.
	scenery_from_install(0);
	EXPECT_TRUE(cells_of(stg.selected_tiles).empty()) << "no Global Scenery folder";

	const std::string gs = dir / "Global Scenery/";
	// Folder names give latitude first, cells longitude first, in steps of 10 degrees from -180
	// and -90. So +40-080 becomes ((-80 + 180) / 10, (40 + 90) / 10) = {10, 13}, and -90-180
	// becomes {0, 0}.
	qvt::make_dirs(gs + "pack/Earth nav data/+40-080/");
	qvt::write_file(gs + "pack/Earth nav data/+40-080/+45-075.dsf", "x");
	qvt::make_dirs(gs + "pack/Earth nav data/+30-070/");           // empty: not selected
	qvt::make_dirs(gs + "second/Earth nav data/-90-180/");
	qvt::make_dirs(gs + "second/Earth nav data/-90-180/sub/");    // a folder is an entry too
	qvt::make_dirs(gs + "second/Earth nav data/+80+170/");
	qvt::write_file(gs + "second/Earth nav data/+80+170/.hidden", "x");  // listings skip dot files
	qvt::write_file(gs + "readme.txt", "not a package");
	// If this name were taken for a folder with content, cell {10, 14} would appear in the result.
	qvt::write_file(gs + "pack/Earth nav data/+50-080", "a file, not a tile folder");
	scenery_from_install(0);
	EXPECT_EQ(cells_of(stg.selected_tiles), (cells{{10, 13}, {0, 0}}));

	// Only the file goes and its folder stays, now empty. Cell {10, 13} must drop out, which also
	// shows that each call rebuilds the selection from the disk.
	qvt::remove_tree(gs + "pack/Earth nav data/+40-080/+45-075.dsf");
	scenery_from_install(0);
	EXPECT_EQ(cells_of(stg.selected_tiles), (cells{{0, 0}}));
}

// ---------------------------------------------------------------------------
// Entry-point settings

TEST(Settings, EntryPointSettingsOfTheRunState)
{
	// The value is matched with its case: "all" in small letters falls back to 3, as does "--os"
	// without a value.
	const struct {
		std::vector<const char*> args;
		int target_os;
	} cases[] = {
		{{}, 3},
		{{"--os=ALL"}, 0},
		{{"--os=APL"}, 1},
		{{"--os=IBM"}, 2},
		{{"--os=LIN"}, 3},
		{{"--os=all"}, 3},
		{{"--os"}, 3},
	};
	for (const auto& c : cases) {
		set_options(c.args);
		// Stale values differ from every expected result, so a field that installer_init_stg
		// forgets is noticed. The command line is set before the call because target_os is derived
		// from it.
		stg.target_os = stg.install_error = stg.server_index = stg.stream_count = 9;
		stg.file_action = 0;
		stg.file_fraction = stg.kb_to_download = stg.kb_to_install = 9;
		stg.log_actions = stg.get_beta = 1;
		installer_init_stg();
		EXPECT_EQ(stg.target_os, c.target_os) << (c.args.empty() ? "" : c.args[0]);
		EXPECT_EQ(stg.file_action, 3);
		EXPECT_EQ(stg.install_error + stg.server_index + stg.stream_count, 0);
		EXPECT_EQ(stg.file_fraction + stg.kb_to_download + stg.kb_to_install, 0.0f);
		EXPECT_EQ(stg.log_actions + stg.get_beta, 2) << "preference fields are left alone";
	}
}

TEST(Settings, TemporaryFolderIsPrivate)
{
	installer_init_temp_path();
	ASSERT_FALSE(temp_path.empty());
	// The closing slash lets callers append a file name directly.
	EXPECT_EQ(temp_path.back(), '/');
	struct stat st;
	ASSERT_EQ(stat(temp_path.c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	// The mask drops the file type bits. What remains must be 0700: full access for the owner and
	// none for group or others.
	EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// ---------------------------------------------------------------------------
// Format notices

struct Notice : ::testing::Test {
	// Holds the stub, its record and the log. Each test gets a new fixture and so a new folder,
	// and no record carries over.
	qvt::TempDir dir;
	// A stand-in for the desktop's browser launcher that records its argument.
	void stub_browser(int status)
	{
		qvt::make_dirs(dir / "bin/");
		// The stub appends, so a second opening would add a line and fail the exact comparisons.
		// It records only its first argument, so an address split into several would come out cut
		// short.
		qvt::write_file(dir / "bin/xdg-open",
			"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + dir / "opened.txt" + "'\nexit " + std::to_string(status) + "\n");
		chmod((dir / "bin/xdg-open").c_str(), 0755);
	}
	// Runs fn with the stub first on PATH and the log open; the child reports
	// whether the program was asked to quit.
	qvt::ChildResult run(const std::function<void()>& fn)
	{
		// The child keeps the changed PATH, the open log and the quit request away from the other
		// tests. PATH holds the stub's folder alone, so no real browser launcher can be found.
		return qvt::run_in_child([&] {
			setenv("PATH", (dir / "bin").c_str(), 1);
			xer.open(dir / "log.txt");
			aviarix_log_start();
			fn();
			// The parent reads the log file afterwards, so buffered text has to be written out
			// before the child ends.
			xer.flush();
			printf("quit=%d", WIN_is_app_done());
		});
	}
	std::string opened() { return qvt::read_file(dir / "opened.txt"); }
	std::string log() { return qvt::read_file(dir / "log.txt"); }
};

TEST_F(Notice, ServerListTooNewSendsTheUserToTheDownloadPage)
{
	stub_browser(0);
	std::string list = dir / "server_list_10.txt";
	qvt::write_file(list, "I\n1001 version\nSERVERS\nSERVER h\n/a/\nN\n");
	qvt::ChildResult r = run([&] {
		// Clears any settings inherited from the caller, so the built-in host and address are what
		// gets tested.
		unsetenv("AVIARIX_WEB_HOST");
		unsetenv("AVIARIX_DOWNLOAD_URL");
		UTL_server_info_list l;
		// The notice depends on the reader returning 5 for this list; with any other result
		// nothing is shown and quit stays 0. The empty name leaves the blank line before "Sorry."
		// in the expected text.
		if (UTL_read_server_list(list, l) == 5) new_format("");
	});
	EXPECT_EQ(r.exit_code, 0) << r.err;
	EXPECT_NE(r.out.find("OK I am checking the Corvanth servers and I am finding file formats that are newer than "
						 "I can understand!\nIn other words, you need to get a new installer!\nNo problem... grab it "
						 "at the download section of www.aviarix.com.\n\nSorry.\n"),
		std::string::npos)
		<< r.out;
	EXPECT_NE(r.out.find("quit=1"), std::string::npos);
	EXPECT_EQ(opened(), "http://www.aviarix.com/download/\n");
	std::string l = log();
	size_t box = l.find("| OK I am checking the Corvanth servers");
	size_t open = l.find("Opening: http://www.aviarix.com/download/\n");
	ASSERT_NE(box, std::string::npos) << l;
	ASSERT_NE(open, std::string::npos) << l;
	EXPECT_LT(box, open) << "the page opens after the notice";
	EXPECT_NE(l.find("(utils:92)"), std::string::npos);
	EXPECT_NE(l.find("Result: 0\n"), std::string::npos);
}

TEST_F(Notice, ManifestTooNewNamesItAndAFailedBrowserChangesNothing)
{
	stub_browser(3);
	std::string manifest = dir / "directory.txt";
	qvt::write_file(manifest, "I\n1005 version\nINSTALLER\n");
	qvt::ChildResult r = run([&] {
		// The two settings act separately: the host appears in the notice's text, the full address
		// goes to the browser.
		setenv("AVIARIX_WEB_HOST", "127.0.0.1:8080", 1);
		setenv("AVIARIX_DOWNLOAD_URL", "http://127.0.0.1:8080/get/", 1);
		sim_info_struct info;
		if (UTL_read_directory(manifest, info) == 5) new_format(manifest);
	});
	EXPECT_EQ(r.exit_code, 0) << r.err;
	EXPECT_NE(r.out.find("grab it at the download section of 127.0.0.1:8080.\n" + manifest + "\nSorry."),
		std::string::npos)
		<< r.out;
	EXPECT_NE(r.out.find("quit=1"), std::string::npos);
	EXPECT_EQ(opened(), "http://127.0.0.1:8080/get/\n");
	// A result must be logged and must not be 0, since the stub exits with 3. The exact number is
	// left open.
	EXPECT_NE(log().find("Result: "), std::string::npos);
	EXPECT_EQ(log().find("Result: 0\n"), std::string::npos);
}

TEST_F(Notice, NewerInstaller)
{
	stub_browser(0);
	// The space and the & would split the address if a shell saw it unquoted, and the stub would
	// then record only the part before the space.
	qvt::ChildResult r = run([] { new_installer("http://127.0.0.1/new installer?a=1&b=2"); });
	EXPECT_EQ(r.exit_code, 0) << r.err;
	EXPECT_NE(r.out.find("There is a newer version of the Aviarix web demo installer available.\nI will take you to "
						 "the web page where you can downoad it.\n\n\nSorry.\n"),
		std::string::npos)
		<< r.out;
	EXPECT_NE(r.out.find("quit=1"), std::string::npos);
	EXPECT_EQ(opened(), "http://127.0.0.1/new installer?a=1&b=2\n") << "handed over as one argument";
	EXPECT_NE(log().find("(utils:83)"), std::string::npos);
}

}  // namespace
