// qv-test: files qv_objects qv_GenC qv_Thread
#include <optional>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/pref.h"
#include "Quorvex/objects/http.h"
#include "Quorvex/objects/reno.h"
#include "Quorvex/objects/wins.h"
#include "testsupport/qvtest.h"

namespace {

// Saves and loads the program's preference files in a temporary folder and checks both the file
// text and the global fields behind it. pref.IO_set takes a file kind and a direction: 11 is the
// installer file, 10 the screen settings, 12 the calibration; 1 writes and 0 reads. The values
// live in globals such as stg, http, stls and wins, so the fixture resets the installer fields
// before each test and a round trip clears them between the write and the read. parse feeds
// command-line options, whose --pref: entries beat what the file holds.
void parse(std::vector<const char*> args)
{
	// Options start at index 1, as in main's argv, so the program's name has to take index 0. With
	// parse({}) the count is 1 and no options are passed.
	args.insert(args.begin(), "prog");
	cmdline.init_unix(static_cast<int>(args.size()), args.data());
}

struct Prefs : ::testing::Test {
	qvt::TempDir dir;
	std::string installer;  // the installer's preference file
	std::string screen;     // the screen settings
	std::optional<qvt::ScopedEnv> home_env;

	void SetUp() override
	{
		app_path = dir.path();
		// The folder's path ends in a slash and HOME is set without it: "/tmp/ab/" becomes
		// "/tmp/ab".
		std::string home = dir.path().substr(0, dir.path().size() - 1);
		home_env.emplace("HOME", home);
		installer = dir / ".aviarix/Aviarix Installer.prf";
		// Only this folder is made up front. The .aviarix folder is left out, so a first save of
		// the installer file has to create it.
		qvt::make_dirs(dir / "Output/preferences/");
		screen = dir / "Output/preferences/Aviarix Screen Res.prf";
		xer.open(dir / "log.txt");
		// Options given by an earlier test would otherwise go on overriding values in this one.
		parse({});
		// Fresh fields, also when the tests share one process.
		for (int i = 1; i <= 4; ++i) stls.slot(i).clear();
		stg = stg_class();
		http.proxy_host.clear();
		http.proxy_port.clear();
		http.proxy_port_int = 0;
	}
	void TearDown() override { xer.close(); }
	void write_installer(const std::string& body)
	{
		qvt::make_dirs(dir / ".aviarix/");
		qvt::write_file(installer, "I\n10 version\n" + body);
	}
};

TEST_F(Prefs, OverrideWithoutAFileIsWrittenBack)
{
	parse({"--pref:_stream_count=4"});
	// There is no file yet, so the 4 can come only from the command line.
	pref.IO_set(11, 0);
	EXPECT_EQ(stg.stream_count, 4);
	pref.IO_set(11, 1);
	// Empty texts, such as the messages and the proxy host, get no line, while numbers are written
	// even when they are 0.
	EXPECT_EQ(qvt::read_file(installer),
		"I\n10 version\n_stream_count 4\n_log_actions 0\n_proxy_port_int 0\n_get_beta 0\n");
}

TEST_F(Prefs, EveryInstallerSettingRoundTrips)
{
	stls.slot(1) = "first message";
	// The blank at the end is part of the value and has to survive both the write and the read.
	stls.slot(4) = "last one ";
	stg.stream_count = 2;
	stg.log_actions = 1;
	http.proxy_host = "proxy.example.net";
	http.proxy_port = "3128";
	http.proxy_port_int = 3128;
	stg.get_beta = 1;
	pref.IO_set(11, 1);
	EXPECT_EQ(qvt::read_file(installer), "I\n10 version\n"
										 "_message_1 first message\n"
										 "_message_4 last one \n"
										 "_stream_count 2\n"
										 "_log_actions 1\n"
										 "_proxy_host proxy.example.net\n"
										 "_proxy_port 3128\n"
										 "_proxy_port_int 3128\n"
										 "_get_beta 1\n");

	// Everything is wiped first, so a value that comes back must have been read from the file.
	stls.slot(1).clear();
	stls.slot(4).clear();
	stg.stream_count = stg.log_actions = stg.get_beta = 0;
	http.proxy_host.clear();
	http.proxy_port.clear();
	http.proxy_port_int = 0;
	pref.IO_set(11, 0);
	EXPECT_EQ(stls.slot(1), "first message");
	EXPECT_EQ(stls.slot(4), "last one ");
	EXPECT_EQ(stg.stream_count, 2);
	EXPECT_EQ(stg.log_actions, 1);
	EXPECT_EQ(http.proxy_host, "proxy.example.net");
	EXPECT_EQ(http.proxy_port, "3128");
	EXPECT_EQ(http.proxy_port_int, 3128);
	EXPECT_EQ(stg.get_beta, 1);
}

TEST_F(Prefs, ReadingRules)
{
	// The body packs one rule into each line: a repeated key keeps its last value, blanks before
	// the key and before the value are dropped but those after the value stay, "12abc" reads as
	// 12, and an unknown key is passed over.
	write_installer(
		"_proxy_host first.example\n"
		"  _message_1   two words \n"
		"\n"
		"_proxy_host second.example\n"
		"_stream_count 12abc\n"
		"_log_actions\n"
		"_get_beta 1\r\n"
		"_unknown whatever\n");
	// Starting at 5 tells a key without a value, which sets 0, from a key that is absent, which
	// would leave the 5.
	stg.log_actions = 5;
	parse({"--pref:_get_beta"});  // no value: the empty text, which reads as 0
	// The file says 1 and the field holds 7, so a result of 0 can come only from the option.
	stg.get_beta = 7;
	pref.IO_set(11, 0);
	EXPECT_EQ(http.proxy_host, "second.example");
	EXPECT_EQ(stls.slot(1), "two words ");
	EXPECT_EQ(stg.stream_count, 12);
	EXPECT_EQ(stg.log_actions, 0);
	EXPECT_EQ(stg.get_beta, 0);
	EXPECT_EQ(http.proxy_port_int, 0) << "an absent key leaves its field";
}

TEST_F(Prefs, FilesThatAreNotPreferencesReadAsEmpty)
{
	// Two of these texts do carry "_stream_count 3", one under version 9 and one without a header.
	// The 8 that stays shows that the whole text is refused, not just its first line.
	for (const std::string& text : {std::string("I\n9 version\n_stream_count 3\n"), std::string(""),
			 std::string("_stream_count 3\n"), std::string("I\n10 version\n")}) {
		qvt::make_dirs(dir / ".aviarix/");
		qvt::write_file(installer, text);
		stg.stream_count = 8;
		pref.IO_set(11, 0);
		EXPECT_EQ(stg.stream_count, 8) << text;
	}
}

TEST_F(Prefs, WithoutHomeTheFileLivesWithTheProgram)
{
	qvt::ScopedEnv no_home("HOME", nullptr);
	std::string path;
	pref.get_path_for_main_settings(path);
	EXPECT_EQ(path, "Output/preferences/Aviarix Installer.prf");
	stg.log_actions = 1;
	pref.IO_set(11, 1);
	// The path above is relative; the file is looked for below app_path, which SetUp pointed at
	// the temporary folder.
	EXPECT_NE(qvt::read_file(dir / "Output/preferences/Aviarix Installer.prf").find("_log_actions 1\n"),
		std::string::npos);
}

TEST_F(Prefs, AFileThatCannotBeWrittenIsAWarning)
{
	// A plain file holds the folder's name, so the folder cannot be made and the save has to fail.
	qvt::write_file(dir / ".aviarix", "a file where the folder should be");
	// A child process lets the test collect the printed warning, and "went on" shows that the call
	// returned instead of ending the program.
	qvt::ChildResult r = qvt::run_in_child([&] {
		pref.IO_set(11, 1);
		printf("went on");
	});
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_NE(r.out.find("I could not save the file!"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("went on"), std::string::npos);
}

TEST_F(Prefs, ShutDownWritesThemUnlessAlertsAreOff)
{
	for (const char* option : {"--num_workers=1", "--fps_test"}) {
		// The file saved in the first round would otherwise still be there in the --fps_test
		// round, which expects none.
		unlink(installer.c_str());
		qvt::ChildResult r = qvt::run_in_child([&] {
			std::string log = "--log_path=" + (dir / "log.txt");
			const char* argv[] = {"prog", log.c_str(), option, nullptr};
			MACIBM_init(3, argv);
			// Set after MACIBM_init, so that nothing done there can replace the 6 that is looked
			// for in the file.
			stg.stream_count = 6;
			MACIBM_finishup(1);
		});
		EXPECT_EQ(r.exit_code, 0);
		bool fps = std::string(option) == "--fps_test";
		EXPECT_EQ(qvt::exists(installer), !fps) << option;
		if (!fps) {
			EXPECT_NE(qvt::read_file(installer).find("_stream_count 6\n"), std::string::npos);
		}
	}
}

TEST_F(Prefs, ScreenSettingsAndCrashDetection)
{
	wins.win_w = 1280;
	wins.win_h = 800;
	wins.full_screen = 1;
	wins.pick_w = 1920;
	wins.pick_h = 1080;
	wins.pick_hz = 60;
	reno.vsync = 1;
	reno.fsaa = 4;
	mnw.lang = 2;
	mnw.keylist_up = 1;
	cons.num_cons(2);
	pref.IO_set(10, 1);
	EXPECT_EQ(cons.sec_mon, 0);
	EXPECT_EQ(mnw.prefs_found, 1);
	std::string text = qvt::read_file(dir / "Output/preferences/Aviarix Screen Res.prf");
	for (const char* line : {"_x_res_wind_ALL 1280\n", "_y_res_wind_ALL 800\n", "_x_res_full_ALL 1920\n",
			 "_y_res_full_ALL 1080\n", "_is_full_ALL 1\n", "_hz_full_ALL 60\n", "_use_vsync1 1\n", "_alias_req 4\n",
			 "_lang 2\n", "_keylist_up 1\n", "_prefs_found 1\n", "_dump_untran_strings 0\n", "_sec_mon_inuse 1\n"})
		EXPECT_NE(text.find(line), std::string::npos) << line;
	// Writing leaves no mark; it is reading that adds one.
	EXPECT_EQ(text.find("UNSAFE"), std::string::npos);

	// A clean read marks the file; the mark still there at the next read
	// means the last run crashed.
	wins = wins_class();
	cons.num_cons(1);
	pref.IO_set(10, 0);
	EXPECT_EQ(wins.win_w, 1280);
	EXPECT_EQ(wins.pick_hz, 60);
	EXPECT_EQ(wins.full_screen, 1);
	EXPECT_EQ(cons.sec_mon, 0) << "a value read is not kept";
	EXPECT_EQ(pref_class::is_crash_restart(), 0);
	// "UNSAFE\n" is 7 bytes long, so this compares the very end of the file.
	EXPECT_EQ(qvt::read_file(screen).substr(qvt::read_file(screen).size() - 7), "UNSAFE\n");

	pref.mark_quit_as_auto_update();
	pref.IO_set(10, 0);
	EXPECT_EQ(pref_class::is_crash_restart(), 0) << "an auto-update quit is no crash";

	// The excuse of the auto-update held for one read only. That read left its own mark, which
	// this one finds and takes for a crash, so the window falls back to 1024 by 768 instead of the
	// saved 1280 by 800.
	pref.IO_set(10, 0);
	EXPECT_EQ(pref_class::is_crash_restart(), 1);
	EXPECT_EQ(pref_class::is_safe_mode(), 1);
	EXPECT_EQ(wins.win_w, 1024);
	EXPECT_EQ(wins.win_h, 768);
	EXPECT_EQ(wins.full_screen, 0);

	// The question needs a window; unanswered, the previous options stay.
	pref.confirm_safe_mode();
	EXPECT_EQ(pref_class::is_safe_mode(), 0);
}

TEST_F(Prefs, ScreenSizesOutOfRangeAreReset)
{
	wins.win_w = 599;
	wins.win_h = 10000;
	pref.IO_set(10, 1);
	// The write corrects the live fields too, not just the text that goes into the file.
	EXPECT_EQ(wins.win_w, 1024);
	EXPECT_EQ(wins.win_h, 768);
	parse({"--fps_test"});
	std::string before = qvt::read_file(screen);
	pref.IO_set(10, 0);
	EXPECT_EQ(qvt::read_file(screen), before) << "no crash mark while alerts are off";
}

TEST_F(Prefs, CalibrationHoldsOnlyTheHeader)
{
	pref.IO_set(12, 1);
	EXPECT_EQ(qvt::read_file(dir / "Output/preferences/Aviarix Calibration.prf"), "I\n10 version\n");
	EXPECT_EQ(pref.IO_sta(1, 2, "x"), 0);
}

}  // namespace
