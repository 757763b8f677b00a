// qv-test: wizard qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread
// The wizard's pure logic: "-path", "--os", the registry, the texts and
// the progress figures at zero totals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Installer-f/main.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_place.h"
#include "Installer-f/screens_update.h"
#include "Installer-f/wizard.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/http.h"
#include "Quorvex/objects/xtim.h"
#include "testsupport/qvtest.h"

namespace {

struct PathCase {
	std::vector<const char*> args;
	int prefs_beta;
	std::string path, app;
	int scenery, beta;
};

TEST(WizardStart, PathOption)
{
	const std::string def = "Aviarix-i386";
	const PathCase cases[] = {
		{{"inst", "-path", "SCNBTA/home/u/Aviarix/"}, 0, "/home/u/Aviarix/", def, 1, 1},
		{{"inst", "-path", "/home/u/Aviarix/Aviarix-x86_64"}, 1, "/home/u/Aviarix/", "Aviarix-x86_64", 0, 0},
		{{"inst", "-path", "Foo"}, 1, "", "Foo", 0, 0},
		{{"inst", "-path", "SCN"}, 1, "", "SCN", 0, 0},  // exactly three: not a prefix either
		{{"inst", "-path", "SCNx"}, 1, "", "x", 1, 0},
		{{"inst", "-path", "SCN/"}, 1, "/", def, 1, 0},
		{{"inst", "-path", "BTA"}, 1, "", "BTA", 0, 0},  // exactly three: not a prefix
		{{"inst", "--os=ALL", "-path", "/x/"}, 1, "", def, 0, 1},  // not first: ignored
		{{"inst", "-path"}, 1, "", def, 0, 1},  // no value
		// Doubled slashes and "." components are collapsed.
		{{"inst", "-path", "//home//u/./Aviarix//"}, 1, "/home/u/Aviarix/", def, 0, 0},
		{{"inst", "-path", "BTA/home/./u//Aviarix/Aviarix-x86_64"}, 0, "/home/u/Aviarix/", "Aviarix-x86_64", 0, 1},
	};
	for (const PathCase& c : cases) {
		cmd_line_path.clear();
		go_scenery = 0;
		launch_app_name = def;
		stg.get_beta = c.prefs_beta;
		installer_apply_path(static_cast<int>(c.args.size()), c.args.data());
		SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : "(none)");
		EXPECT_EQ(cmd_line_path, c.path);
		EXPECT_EQ(launch_app_name, c.app);
		EXPECT_EQ(go_scenery, c.scenery);
		EXPECT_EQ(stg.get_beta, c.beta);
	}
	// An existing folder named without its '/' is the installation, not a
	// folder and a program in its parent.
	qvt::TempDir dir;
	qvt::make_dirs(dir / "My Aviarix");
	const std::string folder = dir / "My Aviarix";
	const char* argv[] = {"inst", "-path", folder.c_str()};
	cmd_line_path.clear();
	launch_app_name = def;
	installer_apply_path(3, argv);
	EXPECT_EQ(cmd_line_path, folder + "/");
	EXPECT_EQ(launch_app_name, def);
}

TEST(WizardStart, OsOption)
{
	const std::pair<const char*, int> cases[] = {
		{"--os=ALL", 0}, {"--os=APL", 1}, {"--os=IBM", 2}, {"--os=LIN", 3}, {"--os=XYZ", 3}, {"--os=all", 3}, {"--os", 3}};
	for (auto [opt, code] : cases) {
		const char* argv[] = {"inst", opt};
		cmdline.init_unix(2, argv);
		installer_init_stg();
		EXPECT_EQ(stg.target_os, code) << opt;
	}
	const char* argv[] = {"inst"};
	cmdline.init_unix(1, argv);
	installer_init_stg();
	EXPECT_EQ(stg.target_os, 3);
}

class Registry : public testing::Test {
protected:
	void SetUp() override
	{
		old_home = getenv("HOME") ? getenv("HOME") : "";
		setenv("HOME", home.path().substr(0, home.path().size() - 1).c_str(), 1);
		log_path = home / "log.txt";
		xer.open(log_path);
	}
	void TearDown() override
	{
		xer.close();
		setenv("HOME", old_home.c_str(), 1);
	}
	std::string file() { return home / ".aviarix/aviarix_install_10.txt"; }
	qvt::TempDir home;
	std::string old_home, log_path;
};

TEST_F(Registry, ReadSkipsEmptyRelativeAndMissing)
{
	qvt::make_dirs(home / "a");
	qvt::make_dirs(home / "b");
	qvt::make_dirs(home / ".aviarix");
	const std::string a = home / "a/", b = home / "b/";
	qvt::write_file(file(), a + "\n\n" + "relative/\n" + "a\n" + home / "gone/\n" + b + "\r\n" + a + "\n");
	locate_all_aviarixes();
	EXPECT_EQ(all_virelds, (std::vector<std::string>{a, b, a}));
}

// Every folder read ends in '/', tidied; a line with a ".." component is
// skipped like a relative one; a line of any length is one line.
TEST_F(Registry, LinesBecomeTidyFolders)
{
	const std::string a = home / "a/", b = home / "b/";
	qvt::make_dirs(a);
	qvt::make_dirs(b);
	qvt::make_dirs(home / ".aviarix");
	// A folder whose path is longer than a 2 KiB read, with an existing
	// folder exactly at the first 2047 bytes.
	std::string deep = home.path();
	while (deep.size() < 2047) {
		const size_t room = 2047 - deep.size();
		deep += std::string(room <= 201 ? room - 1 : (room > 202 ? 200 : 100), 'd') + "/";
	}
	ASSERT_EQ(deep.size(), 2047u);
	const std::string deeper = deep + "x/";
	qvt::make_dirs(deeper);
	const struct {
		std::string line;
		std::vector<std::string> listed;
	} cases[] = {
		{home / "a", {a}},
		{home / "a//", {a}},
		{home.path() + "/./a/.", {a}},
		{"/" + home.path() + "b", {b}},
		{home / "b/../a/", {}},
		{home / "a/..", {}},
		{home / "../" + home.path().substr(1), {}},
		{deeper, {deeper}},
		{deeper.substr(0, deeper.size() - 1), {deeper}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.line.size() > 200 ? "long line of " + std::to_string(c.line.size()) : c.line);
		qvt::write_file(file(), c.line + "\n");
		locate_all_aviarixes();
		EXPECT_EQ(all_virelds, c.listed);
	}
	// Long lines count as one line when registering, too.
	qvt::write_file(file(), deeper + "\n");
	dest_dir_path = deep;
	register_new_aviarix();
	EXPECT_EQ(qvt::read_file(file()), deeper + "\n" + deep + "\n");
}

TEST_F(Registry, RegisterAppendsOnlyNewLines)
{
	dest_dir_path = home / "x/";
	register_new_aviarix();
	register_new_aviarix();
	dest_dir_path = home / "x";  // without the slash it is another line
	register_new_aviarix();
	EXPECT_EQ(qvt::read_file(file()), home / "x/\n" + home / "x\n");
	qvt::make_dirs(home / "x");
	locate_all_aviarixes();
	EXPECT_EQ(all_virelds.size(), 2u);
	// Gone from disk: not listed, still in the file.
	qvt::remove_tree(home / "x");
	locate_all_aviarixes();
	EXPECT_TRUE(all_virelds.empty());
	EXPECT_NE(qvt::read_file(file()).find(home / "x/"), std::string::npos);
}

TEST_F(Registry, NoHome)
{
	unsetenv("HOME");
	all_virelds = {"stale"};
	locate_all_aviarixes();
	dest_dir_path = "/somewhere/";
	register_new_aviarix();
	EXPECT_TRUE(all_virelds.empty());
	xer.flush();
	std::string log = qvt::read_file(log_path);
	size_t first = log.find("WARNING: registration of this vireld folder failed!");
	ASSERT_NE(first, std::string::npos);
	EXPECT_NE(log.find("WARNING: registration of this vireld folder failed!", first + 1), std::string::npos);
}

TEST_F(Registry, PathIsToASim)
{
	dest_dir_path = home / "sim/";
	for (const char* d : {"Airfoils", "Instructions", "Output"}) qvt::make_dirs(home / "sim/" + d);
	qvt::write_file(home / "sim/Resources", "a file does not count");
	EXPECT_EQ(path_is_to_a_sim(), 0);
	qvt::make_dirs(home / "sim/My Resources");
	EXPECT_EQ(path_is_to_a_sim(), 1);
	dest_dir_path = home / "none/";
	EXPECT_EQ(path_is_to_a_sim(), 0);
}

TEST(WizardTexts, Sizes)
{
	const std::pair<float, const char*> cases[] = {{0, "0 KB"}, {1024, "1024 KB"}, {1025, "1 MB"},
		{1024000, "1000 MB"}, {1024001, "1.0 GB"}, {1048576, "1.0 GB"}};
	for (auto [kb, text] : cases) EXPECT_EQ(size_string(kb), text) << kb;
}

TEST(WizardTexts, RatesAndTimes)
{
	UTL_translate_clear();
	EXPECT_EQ(rate_str(0.7f), "0 kilobytes/second");
	EXPECT_EQ(rate_str(1.2f), "1 kilobyte/second");
	EXPECT_EQ(rate_str(512.9f), "512 kilobytes/second");
	EXPECT_EQ(rate_str(NAN), "0 kilobytes/second");
	EXPECT_EQ(rate_str(-5), "0 kilobytes/second");
	const std::pair<float, const char*> times[] = {{119.9f, "119 seconds"}, {1, "1 second"}, {120, "2 minutes"},
		{7199, "119 minutes"}, {3599, "59 minutes"}, {7200, "2 hours"}, {-3, "0 seconds"}, {NAN, "0 seconds"},
		{INFINITY, "2147483520 hours"}};
	for (auto [s, text] : times) EXPECT_EQ(get_time_str_one_unit(s), text) << s;
	EXPECT_EQ(int_str(-12), "-12");
	EXPECT_EQ(flt_str("%.2f", 1.5f), "1.50");
}

TEST(WizardTexts, ProgressAtZeroTotals)
{
	// Nothing to install is done at once; never nan.
	float p = 0;
	for (int i = 0; i < 100; ++i) p = demo_smooth_progress(p, 0.05f, 0, 0);
	EXPECT_GT(p, 0.99f);
	EXPECT_FLOAT_EQ(demo_smooth_progress(0.5f, 0.02f, NAN, 10), 0.55f);
	EXPECT_EQ(demo_smooth_progress(0, 1, 50, 10), 1.0f);  // clamped
	EXPECT_FLOAT_EQ(demo_smooth_progress(0, 0.02f, 5, 10), 0.05f);

	// Nothing moved yet: no time-left sentence, the server lines only.
	server_list.servers = {{"a.test", "/", "a"}, {"b.test", "/", "b"}};
	sim_info.files.resize(4);
	next.reset_all_streams();
	next.streams.resize(2);
	next.kb_done = next.kb_in_flight = 0;
	stg.kb_to_download = 0;
	xtim.real_time = next.start_time;
	std::string s = demo_status_text(0.5f);
	EXPECT_EQ(s.find("About"), std::string::npos) << s;
	EXPECT_NE(s.find("Downloading at 0 kilobytes/second from a.test."), std::string::npos) << s;
	EXPECT_EQ(s.find("nan"), std::string::npos);
	EXPECT_EQ(demo_status_text(0.01f), "");

	// Some moved, more than the total: no negative time.
	next.kb_done = 100;
	stg.kb_to_download = 50;
	xtim.real_time = next.start_time + 10;
	s = demo_status_text(0.5f);
	EXPECT_NE(s.find("About 0 seconds left in the install, downloading at 10 kilobytes/second with 2 simultaneous "
					 "servers."),
		std::string::npos)
		<< s;
	stg.kb_to_download = 50;
	// A resting stream: the seconds left, truncated.
	next.streams[1].retry_time = download_time() + 1.5;
	next.streams[1].message = "Connection refused";
	s = demo_status_text(0.5f);
	EXPECT_NE(s.find("b.test: Connection refused.  Will retry in 1 second."), std::string::npos) << s;
	server_list.servers.resize(1);
	s = demo_status_text(0.5f);
	EXPECT_NE(s.find("with 1 download stream."), std::string::npos) << s;
	server_list.servers.clear();
	sim_info.files.clear();
	next.reset_all_streams();

	stg.file_action = 1;
	stg.file_fraction = -0.01f;
	crnt_file_name = "x.zip";
	EXPECT_EQ(demo_file_line(), "Downloading and installing x.zip, currently 0% done with that file.");
	stg.file_action = 7;
	EXPECT_EQ(demo_file_line(), "");
}

// While every stream with files left rests after a failure, the install
// screens say they wait: no file percentage, rate or time left that no
// transfer backs. The resting streams' own lines stay.
TEST(WizardTexts, OutageShowsTheWaitingState)
{
	server_list.servers = {{"a.test", "/", "a"}, {"b.test", "/", "b"}};
	sim_info.files.resize(4);
	next.reset_all_streams();
	next.streams.resize(2);
	next.kb_done = 100;
	stg.kb_to_download = 400;
	const float now = next.start_time + 10;
	xtim.real_time = now;
	// The rests are counted on the engine's own clock.
	static std::atomic<double> engine_now;
	engine_now = now;
	download_set_time_source([] { return engine_now.load(); });
	stg.file_action = 1;
	stg.file_fraction = 0.57f;
	crnt_file_name = "next.zip";
	const struct {
		const char* name;
		float rest[2];  // seconds until each stream's next attempt
		int file[2];
		bool waiting;
	} cases[] = {
		{"both rest", {5.5f, 5.5f}, {0, 1}, true},
		{"one rests, the other is done", {5.5f, 0}, {0, 4}, true},
		{"one rests, the other works", {5.5f, 0}, {0, 1}, false},
		{"both work", {0, 0}, {0, 1}, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		for (int i = 0; i < 2; ++i) {
			next.streams[i].retry_time = c.rest[i] > 0 ? now + c.rest[i] : 0;
			next.streams[i].file_index = c.file[i];
			next.streams[i].message = "Refused";
		}
		const std::string line = demo_file_line();
		EXPECT_EQ(line == "Waiting for the servers to answer.", c.waiting) << line;
		EXPECT_EQ(line.find("57%") != std::string::npos, !c.waiting) << line;
		for (const std::string& text : {demo_status_text(0.5f), net_status_text(0.5f)}) {
			EXPECT_EQ(text.find("About ") != std::string::npos, !c.waiting) << text;
			EXPECT_EQ(text.find("Downloading at") != std::string::npos, !c.waiting) << text;
			EXPECT_EQ(text.find("a.test: Refused.  Will retry in 5 seconds.") != std::string::npos, c.rest[0] > 0)
				<< text;
		}
	}
	download_set_time_source(nullptr);
server_list.servers.clear();
	sim_info.files.clear();
	next.reset_all_streams();
	stg.file_action = 3;
	stg.file_fraction = 0;
}

// The time left counts each transfer under way at its own pace, not at
// the rate of all that came before; a server with nothing more to do says
// so on both install screens.
TEST(WizardTexts, TheTimeLeftAndTheServerLinesFollowEachTransfer)
{
	server_list.servers = {{"a.test", "/", "a"}, {"b.test", "/", "b"}};
	sim_info.files.resize(4);
	next.reset_all_streams();
	next.kb_done = 1000;
	stg.kb_to_download = 1000;
	stg.kb_to_install = next.installed_kb_done = 0;
	xtim.real_time = next.start_time + 10;
	const struct {
		const char* name;
		float slow_rate;    // of stream a's last 400 KB
		bool both_fetch;    // b fetches it too: 100 KB left at 50 KB/s
		const char* left;
	} cases[] = {
		{"one slow transfer left", 10, false, "About 40 seconds left"},
		{"two streams on the last file", 10, true, "About 2 seconds left"},
		{"a stalled transfer tells nothing", 0, false, "About 0 seconds left"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		next.streams.assign(2, next_class::stream_info());
		next.streams[0].file_index = 0;
		next.streams[0].idle = 0;
		next.streams[0].kb_left = 400;
		next.streams[0].kb_per_second = c.slow_rate;
		next.streams[1].file_index = 4;  // nothing more to do
		if (c.both_fetch) {
			next.streams[1].file_index = 0;
			next.streams[1].idle = 0;
			next.streams[1].kb_left = 100;
			next.streams[1].kb_per_second = 50;
		}
		for (const std::string& text : {demo_status_text(0.5f), net_status_text(0.5f)}) {
			EXPECT_NE(text.find(c.left), std::string::npos) << text;
			EXPECT_EQ(text.find("b.test is finished.") != std::string::npos, !c.both_fetch) << text;
			EXPECT_NE(text.find("a.test."), std::string::npos) << text;
		}
	}
	server_list.servers.clear();
	sim_info.files.clear();
	next.reset_all_streams();
}

// The seconds a time-left sentence tells ("About 2 minutes": 120), -1 for
// none.
int said_seconds(const std::string& text)
{
	int n = 0;
	char unit[16] = "";
	if (sscanf(text.c_str(), "About %d %15s left", &n, unit) != 2) return -1;
	const std::string u = unit;
	return u.rfind("minute", 0) == 0 ? n * 60 : u.rfind("hour", 0) == 0 ? n * 3600 : n;
}

// A file the workers put in place, as the engine shows it: its pace known,
// measured over its step's last ten seconds, since before the seconds a
// case looks at.
next_class::placing_file placing_file(int step, float size, float written, float checked, float write_pace,
	float check_pace)
{
	next_class::placing_file p;
	p.step = step;
	p.installed_kb = size;
	p.written_kb = written;
	p.checked_kb = checked;
	p.write_pace = write_pace;
	p.check_pace = check_pace;
	p.measured_seconds = 10;
	p.measured_kb = 10 * (step == PLACE_STEP_CHECKING ? check_pace : write_pace);
	p.paced_since = write_pace > 0 || check_pace > 0 ? 1 : 0;
	return p;
}

// A file the workers write at write_pace from written0 KB on, then check
// at check_pace, as far as it has come t seconds later.
next_class::placing_file written_then_checked(float size, float written0, float t, float write_pace, float check_pace)
{
	const float written = std::min(size, written0 + write_pace * t);
	if (written < size) return placing_file(PLACE_STEP_WRITING, size, written, 0, write_pace, 0);
	const float checking = t - (size - written0) / write_pace;
	return placing_file(PLACE_STEP_CHECKING, size, size, checking * check_pace, 0, check_pace);
}

// The workers' paces over their last files, and how many they take on.
void workers_keep(float write_pace, float check_pace, int workers)
{
	next.place_write_pace = write_pace;
	next.place_check_pace = check_pace;
	next.place_workers = workers;
}

// n streams, each with nothing more to do.
void streams_done(int n)
{
	next.streams.assign(static_cast<size_t>(n), next_class::stream_info());
	for (next_class::stream_info& st : next.streams) st.file_index = 4;
}

// A transfer under way on stream i: what is still to come at its pace, of
// a file of size KB to install.
void transferring(int i, int file, float kb_left, float pace, float size, bool copy_arrived = false)
{
	next_class::stream_info& st = next.streams[i];
	st.file_index = file;
	st.idle = 0;
	st.kb_left = kb_left;
	st.kb_per_second = pace;
	st.installed_kb = size;
	st.copy_arrived = copy_arrived;
}

// The engine's clock for the time-left cases, moved by them.
std::atomic<double> left_clock{0};

// One server whose stream has nothing more to do; the run begun 10 s
// before second 0 of a case, the engine's clock at 100 then.
void begin_time_left_case()
{
	download_set_time_source([] { return left_clock.load(); });
	left_clock = 100;
	xtim.real_time = 0;
	server_list.servers = {{"a.test", "/", "a"}};
	sim_info.files.resize(4);
	next.reset_all_streams();
	next.streams.assign(1, next_class::stream_info());
	next.streams[0].file_index = 4;
	xtim.real_time = next.start_time + 10;
}

void end_time_left_cases()
{
	download_set_time_source(nullptr);
	server_list.servers.clear();
	sim_info.files.clear();
	next.reset_all_streams();
}

// Second k of a case.
void at_second(int k)
{
	left_clock = 100 + k;
	xtim.real_time = next.start_time + 10 + static_cast<float>(k);
}

// The time left follows what is really left, second by second, and counts
// down: the downloads at their rate, and each file that arrived as far as
// its unpacking and check have come, at the pace it keeps now, the files
// under way side by side, those that wait each for the first worker free.
// Never minutes that climb while a large file is unpacked, however well
// it was compressed.
TEST(WizardTexts, TheTimeLeftFollowsWhatIsReallyLeft)
{
	const struct {
		const char* name;
		int seconds;
		void (*figures)(int k);  // the engine's figures at second k
		float (*left)(int k);    // what is really left then
		const char* first;       // the first second's sentence, when given
	} cases[] = {
		// The downloads ended (their rate falls with every second); 4 GiB
		// unpacks from 24 MB at 100 MB/s, its check to come at the pace of
		// the small files' checks.
		{"a member 170 times its download while only small files are placed", 30,
			[](int k) {
				stg.kb_to_download = 114400;
				stg.kb_to_install = 90000 + 4194312;
				next.kb_done = 114400;
				next.installed_kb_done = 90000;
				next.place_write_pace = 300000;
				next.place_check_pace = 400000;
				next.place_workers = 8;
				next.placing = {placing_file(PLACE_STEP_WRITING, 4194312, 1000000 + 100000.0f * k, 0, 100000, 0)};
			},
			[](int k) { return (3194312 - 100000.0f * k) / 100000 + 4194312 / 400000.0f; }, nullptr},
		// Two workers: two members side by side, the third once the first
		// is done.
		{"two large members at once, a third waiting for a worker", 30,
			[](int k) {
				stg.kb_to_download = 60000;
				stg.kb_to_install = 2 * 4194312 + 1048576;
				next.kb_done = 60000;
				next.place_write_pace = 60000;
				next.place_check_pace = 400000;
				next.place_workers = 2;
				next.placing = {placing_file(PLACE_STEP_WRITING, 4194312, 2000000 + 60000.0f * k, 0, 60000, 0),
					placing_file(PLACE_STEP_WRITING, 4194312, 1500000 + 60000.0f * k, 0, 60000, 0),
					placing_file(PLACE_STEP_WAITING, 1048576, 0, 0, 0, 0)};
			},
			[](int k) {
				return (2194312 - 60000.0f * k) / 60000 + 4194312 / 400000.0f + 1048576 / 60000.0f +
					1048576 / 400000.0f;
			},
			nullptr},
		// The small files' checks went slowly, the one under way goes at
		// 400 MB/s: so will the next.
		{"a member checked while another is written", 10,
			[](int k) {
				stg.kb_to_download = 50000;
				stg.kb_to_install = 4194312 + 2097152;
				next.kb_done = 50000;
				next.place_write_pace = 100000;
				next.place_check_pace = 100000;
				next.place_workers = 8;
				next.placing = {placing_file(PLACE_STEP_CHECKING, 4194312, 4194312, 400000.0f * k, 0, 400000),
					placing_file(PLACE_STEP_WRITING, 2097152, 1000000 + 100000.0f * k, 0, 100000, 0)};
			},
			[](int k) { return (1097152 - 100000.0f * k) / 100000 + 2097152 / 400000.0f; }, nullptr},
		// No check seen yet on this machine: the one that begins goes as its
		// own writing went until its pace shows, not as nothing left.
		{"a check begun before any pace of checks is known", 10,
			[](int k) {
				stg.kb_to_download = 20000;
				stg.kb_to_install = 2000000;
				next.kb_done = 20000;
				next.place_write_pace = next.place_check_pace = 0;
				next.place_workers = 2;
				if (k < 4)
					next.placing = {placing_file(PLACE_STEP_WRITING, 2000000, 1600000 + 100000.0f * k, 0, 100000, 0)};
				else
					next.placing = {placing_file(PLACE_STEP_CHECKING, 2000000, 2000000, 100000.0f * (k - 4), 100000,
						k == 4 ? 0 : 100000)};
			},
			[](int k) { return 24.0f - k; }, nullptr},
		// 2 GiB downloaded as they are: copied at 500 MB/s, then checked.
		{"a stored member", 9,
			[](int k) {
				stg.kb_to_download = stg.kb_to_install = 2097152 + 1000;
				next.kb_done = 2097152 + 1000;
				next.installed_kb_done = 1000;
				next.place_write_pace = 500000;
				next.place_check_pace = 400000;
				next.place_workers = 8;
				next.placing = {written_then_checked(2097152, 500000, static_cast<float>(k), 500000, 400000)};
			},
			[](int k) { return 1597152 / 500000.0f + 2097152 / 400000.0f - k; }, nullptr},
		// 100 KB arrived in 10 s; of 200 KB to install a quarter is in
		// place, the rest unpacks at 5 KB/s.
		{"all downloaded, a quarter unpacked and in place: the time left is the unpacking's", 25,
			[](int k) {
				stg.kb_to_download = 100;
				stg.kb_to_install = 200;
				next.kb_done = 100;
				next.installed_kb_done = 50;
				next.place_check_pace = 1000;
				next.place_workers = 8;
				next.placing = {placing_file(PLACE_STEP_WRITING, 150, 5.0f * k, 0, 5, 0)};
			},
			[](int k) { return 30.15f - k; },
			"About 30 seconds left in the install, downloading at 10 kilobytes/second with 1 download stream."},
		// Small files put in place as they come, one more on its way: the
		// downloads decide.
		{"only small files", 10,
			[](int k) {
				stg.kb_to_download = 100000;
				stg.kb_to_install = 200000;
				next.kb_done = 50000 + 5000.0f * k;
				next.installed_kb_done = next.kb_done - 400;
				next.streams[0].file_index = 2;
				next.streams[0].idle = 0;
				next.streams[0].kb_left = 1000;
				next.streams[0].kb_per_second = 5000;
				next.place_write_pace = 50000;
				next.place_check_pace = 100000;
				next.place_workers = 2;
				next.placing = {placing_file(PLACE_STEP_WRITING, 100, 50, 0, 20000, 0),
					placing_file(PLACE_STEP_WAITING, 100, 0, 0, 0, 0), placing_file(PLACE_STEP_WAITING, 100, 0, 0, 0, 0),
					placing_file(PLACE_STEP_WAITING, 100, 0, 0, 0, 0)};
			},
			[](int k) { return 10.0f - k; }, nullptr},
		// A plain 4 GiB download, its last 223 MB coming at 100 MB/s: its copy
		// into place and its check follow, at the paces the small files
		// showed.
		{"a plain file whose copy and check follow its last megabytes", 20,
			[](int k) {
				const float size = 4194304, left = 228352, rate = 102400, arrives = left / rate;
				stg.kb_to_download = stg.kb_to_install = 30000 + size;
				next.installed_kb_done = 30000;
				workers_keep(500000, 400000, 2);
				streams_done(1);
				next.placing.clear();
				if (k < arrives) {
					next.kb_done = 30000 + size - left + rate * k;
					transferring(0, 1, left - rate * k, rate, size);
					return;
				}
				next.kb_done = 30000 + size;
				next.placing = {written_then_checked(size, 0, k - arrives, 500000, 400000)};
			},
			[](int k) { return 228352 / 102400.0f + 4194304 / 500000.0f + 4194304 / 400000.0f - k; }, nullptr},
		// The fast server's copy of a 2 GiB member arrived and is unpacked;
		// the slow server's copy of it, at 2 MB/s, would need 96 s more.
		{"a slow copy of a file whose other copy arrived", 10,
			[](int k) {
				const float size = 2097152;
				stg.kb_to_download = 100000;
				stg.kb_to_install = 50000 + size;
				next.kb_done = 100000;
				next.installed_kb_done = 50000;
				workers_keep(200000, 400000, 2);
				streams_done(2);
				transferring(1, 1, 196608 - 2048.0f * k, 2048, size, true);
				next.placing = {written_then_checked(size, 1000000, static_cast<float>(k), 200000, 400000)};
			},
			[](int k) { return 1097152 / 200000.0f + 2097152 / 400000.0f - k; }, nullptr},
		// Every download under way: a slow server's 4 GiB, begun half a second
		// ago at 2 MB/s, which the other server, done with its files at
		// 500 MB/s, will fetch too once it has run two seconds; then its copy
		// and check. Neither the slow pace nor the rate of all so far counts.
		{"a slow transfer the other server will take over", 2,
			[](int k) {
				const float size = 4194304;
				stg.kb_to_download = stg.kb_to_install = 30000 + size;
				next.kb_done = 30000 + 1024.0f + 2048 * k;
				next.installed_kb_done = 30000;
				workers_keep(500000, 400000, 2);
				next.placing.clear();
				next.cursor = 4;
				streams_done(2);
				transferring(0, 1, size - 1024 - 2048.0f * k, 2048, size);
				next.streams[0].began = 99.5;
				next.streams[0].kb_in_flight = 1024 + 2048.0f * k;
				next.streams[1].kb_per_second_done = 500000;
			},
			[](int k) { return 1.5f + 4194304 / 500000.0f * 2 + 4194304 / 400000.0f - k; }, nullptr},
		// Two 4 GiB members: one's check began 0.3 s before second 0 at a
		// third of its pace while the other is still written; the check's own
		// pace counts once measured over two seconds and a twentieth of it.
		{"a check read too early", 11,
			[](int k) {
				const float size = 4194312, checked = 40000 + 400000.0f * k;
				stg.kb_to_download = 50000;
				stg.kb_to_install = 2 * size;
				next.kb_done = 50000;
				next.installed_kb_done = 0;
				workers_keep(200000, 400000, 2);
				next_class::placing_file check = placing_file(PLACE_STEP_CHECKING, size, size, checked, 0, 0);
				check.check_pace = checked / (k + 0.3f);
				check.measured_seconds = k + 0.3f;
				check.measured_kb = checked;
				check.paced_since = check.pace_trusted() ? 102.0 : 0.0;
				next.placing = {check, written_then_checked(size, size - 200000, static_cast<float>(k), 200000, 400000)};
			},
			[](int k) { return 1 + 4194312 / 400000.0f - k; }, nullptr},
		// A file that unpacks past its listed size leaves its check.
		{"a file past its listed size: nothing negative", 1,
			[](int) {
				stg.kb_to_download = stg.kb_to_install = 100;
				next.kb_done = 100;
				next.place_check_pace = 1000;
				next.placing = {placing_file(PLACE_STEP_WRITING, 100, 150, 0, 10, 0)};
			},
			[](int) { return 0.1f; },
			"About 0 seconds left in the install, downloading at 10 kilobytes/second with 1 download stream."},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		begin_time_left_case();
		int before = INT32_MAX;
		for (int k = 0; k < c.seconds; ++k) {
			SCOPED_TRACE("second " + std::to_string(k));
			at_second(k);
			c.figures(k);
			float elapsed = 0;
			const std::string text = transfer_time_left(elapsed);
			if (k == 0 && c.first) {
				EXPECT_EQ(text, c.first);
			}
			const int said = said_seconds(text);
			const float left = c.left(k);
			EXPECT_LE(std::abs(said - left), 2 + left / 20) << text << " with " << left << " s left";
			EXPECT_LE(said, before) << text;
			before = said;
		}
	}
	end_time_left_cases();
}

// The reading grows by no more than the time passed when the pace falls;
// a file whose own pace becomes known tells at once what it needs; each
// run begins afresh.
TEST(WizardTexts, TheTimeLeftGrowsNoFasterThanTheTimePassed)
{
	begin_time_left_case();
	stg.kb_to_download = stg.kb_to_install = 1000000;
	next.kb_done = 1000000;
	next.place_check_pace = 1000000;
	float elapsed = 0;
	// 100000 KB left at 50000 KB/s, then at a tenth of that: 19 s.
	int before = 0;
	for (int k = 0; k < 8; ++k) {
		SCOPED_TRACE("second " + std::to_string(k));
		at_second(k);
		const float pace = k < 3 ? 50000 : 5000;
		next.placing = {placing_file(PLACE_STEP_WRITING, 600000, 500000 + 1000.0f * k, 0, pace, 0)};
		const int said = said_seconds(transfer_time_left(elapsed));
		if (k == 0) {
			EXPECT_EQ(said, 2);
		} else {
			EXPECT_LE(said, before + 1);
		}
		before = said;
	}
	EXPECT_GT(before, 2) << "it grows as the time passes";
	EXPECT_LT(before, 19) << "no faster";
	// A second file begins and its pace is known only now: 100 s.
	at_second(8);
	next.placing.push_back(placing_file(PLACE_STEP_WRITING, 100000, 0, 0, 1000, 0));
	next.placing.back().paced_since = left_clock;
	EXPECT_EQ(said_seconds(transfer_time_left(elapsed)), 100);
	// A new run: the last one's reading holds nothing back.
	next.reset_all_streams();
	next.streams.assign(1, next_class::stream_info());
	next.streams[0].file_index = 4;
	next.kb_done = 1000000;
	next.place_check_pace = 1000000;
	next.placing = {placing_file(PLACE_STEP_WRITING, 110000, 0, 0, 1000, 0)};
	EXPECT_EQ(said_seconds(transfer_time_left(elapsed)), 110);
	end_time_left_cases();
}

TEST(WizardPrefs, PortTexts)
{
	struct {
		const char* text;
		bool used;
		int port;
	} cases[] = {{"", true, 0}, {"8080", true, 8080}, {"1", true, 1}, {"65535", true, 65535}, {"0", false, 77},
		{"65536", false, 77}, {"-1", false, 77}, {"80a", false, 77}, {"abc", false, 77}, {" 80", false, 77}};
	for (auto c : cases) {
		int port = 77;
		EXPECT_EQ(prefs_port_from_text(c.text, &port), c.used) << c.text;
		EXPECT_EQ(port, c.port) << c.text;
	}
}

}  // namespace
