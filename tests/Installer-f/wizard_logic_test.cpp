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
#include "Installer-f/utils_forecast.h"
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

	// Some moved, more than the total, and nothing left by the engine's
	// forecast: no negative time.
	next.kb_done = 100;
	stg.kb_to_download = 50;
	next.time_left = 0;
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
	next.time_left = 30;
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
		int cursor;  // the next file no stream took
		bool waiting;
	} cases[] = {
		{"both rest", {5.5f, 5.5f}, {0, 1}, 2, true},
		{"one rests, the other is done", {5.5f, 0}, {0, 4}, 3, true},
		{"one rests, the other works", {5.5f, 0}, {0, 1}, 2, false},
		{"both work", {0, 0}, {0, 1}, 2, false},
		// The last file arrived from the other server and is put in place.
		{"one rests, nothing is left to fetch", {5.5f, 0}, {0, 4}, 4, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		next.cursor = c.cursor;
		for (int i = 0; i < 2; ++i) {
			next.streams[i].retry_time = c.rest[i] > 0 ? now + c.rest[i] : 0;
			next.streams[i].file_index = c.file[i];
			next.streams[i].message = "Refused";
		}
		const std::string line = demo_file_line();
		EXPECT_EQ(line == "Waiting for the servers to answer.", c.waiting) << line;
		EXPECT_EQ(line.find("57%") != std::string::npos, !c.waiting) << line;
		bool works = false;
		for (int i = 0; i < 2; ++i) works = works || (c.rest[i] == 0 && c.file[i] < 4);
		for (const std::string& text : {demo_status_text(0.5f), net_status_text(0.5f)}) {
			EXPECT_EQ(text.find("About ") != std::string::npos, !c.waiting) << text;
			EXPECT_EQ(text.find("Downloading at") != std::string::npos, works && !c.waiting) << text;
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

// The install screens word the engine's forecast of the time left, with
// the rate of all so far; a server with nothing more to do says so on both
// install screens.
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
		float forecast;  // the engine's, in seconds
		bool both_fetch;
		const char* left;
	} cases[] = {
		{"one slow transfer left", 40.7f, false, "About 40 seconds left in the install, downloading at 100 "},
		{"two streams on the last file", 2, true, "About 2 seconds left"},
		{"minutes", 185, true, "About 3 minutes left"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		next.streams.assign(2, next_class::stream_info());
		next.streams[0].file_index = 0;
		next.streams[0].idle = 0;
		next.streams[1].file_index = c.both_fetch ? 0 : 4;  // 4: nothing more to do
		next.streams[1].idle = c.both_fetch ? 0 : 1;
		next.time_left = c.forecast;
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

// The scenes below speak in kilobytes and kilobytes a second.
constexpr double KB = 1024;
forecast_pace kb_pace(double kb_per_second, double per_item = 0) { return {per_item, kb_per_second * KB}; }

// A file at the workers, as the engine shows it: its step's own pace,
// trusted.
forecast_input::placing_file at_worker(int step, double size, double written, double checked, double pace,
	bool archive = true)
{
	forecast_input::placing_file p;
	p.step = step;
	p.archive = archive;
	p.installed = size * KB;
	p.written = written * KB;
	p.checked = checked * KB;
	p.pace_now = pace * KB;
	return p;
}

// A file the workers write at write_pace from written0 KB on, then check
// at check_pace, as far as it has come t seconds later.
forecast_input::placing_file written_then_checked(double size, double written0, double t, double write_pace,
	double check_pace, bool archive = true)
{
	const double written = std::min(size, written0 + write_pace * t);
	if (written < size) return at_worker(PLACE_STEP_WRITING, size, written, 0, write_pace, archive);
	const double checking = t - (size - written0) / write_pace;
	return at_worker(PLACE_STEP_CHECKING, size, size, checking * check_pace, check_pace, archive);
}

// The workers' paces over their last files, and how many they take on.
void workers_keep(forecast_input& in, double write_pace, double check_pace, int workers)
{
	in.write_plain = in.write_archive = kb_pace(write_pace);
	in.check = kb_pace(check_pace);
	in.workers = workers;
}

// Stream i, which counts as delivering, its finished transfers at pace
// KB/s (0: none yet).
forecast_input::stream& stream_at(forecast_input& in, size_t i, double pace)
{
	if (in.streams.size() <= i) in.streams.resize(i + 1);
	forecast_input::stream& st = in.streams[i];
	st.able = true;
	st.rate = pace * KB;
	if (pace > 0) st.pace = kb_pace(pace);
	return st;
}

// One file of size KB to fetch (and put in place), its transfer under way
// on stream i since began: got KB of it, at its own pace once trusted
// (pace 0: not yet).
forecast_input::job& transferring(forecast_input& in, size_t i, double size, double got, double began, double pace,
	bool archive = false)
{
	forecast_input::job j;
	j.download = j.installed = size * KB;
	if (archive) j.archives = 1, j.installed_archive = j.installed;
	j.taken = true;
	in.jobs.push_back(j);
	forecast_input::stream& st = in.streams.at(i);
	st.job = static_cast<int>(in.jobs.size()) - 1;
	st.got = got * KB;
	st.began = began;
	st.pace_now = pace * KB;
	return in.jobs.back();
}

// The engine's clock for the time-left cases: 100 at second 0 of a case,
// the run begun 10 s before.
void begin_time_left_case()
{
	xtim.real_time = 0;
	server_list.servers = {{"a.test", "/", "a"}};
	sim_info.files.resize(4);
	next.reset_all_streams();
	next.streams.assign(1, next_class::stream_info());
	next.streams[0].file_index = 4;
	next.kb_done = 100;
	xtim.real_time = next.start_time + 10;
}

void end_time_left_cases()
{
	server_list.servers.clear();
	sim_info.files.clear();
	next.reset_all_streams();
}

// The screen's sentence at second k of a case, from the engine's figures:
// its forecast, read as the engine reads it (lifted when a pace newly
// counts as trusted).
struct TimeLeftReader {
	forecast_reading reading;
	int trusted = -1;
	std::string at_second(int k, const forecast_input& in)
	{
		xtim.real_time = next.start_time + 10 + static_cast<float>(k);
		int now_trusted = 0;
		for (const forecast_input::stream& st : in.streams) now_trusted += st.pace_now > 0;
		for (const forecast_input::placing_file& p : in.placing) now_trusted += p.pace_now > 0;
		const bool lifted = trusted >= 0 && now_trusted > trusted;
		trusted = now_trusted;
		next.time_left = reading.next(forecast_seconds(in), in.now, lifted);
		float elapsed = 0;
		return transfer_time_left(elapsed);
	}
};

// The time left follows what is really left, second by second, and counts
// down: each transfer under way at its own pace once that is trusted, else
// at its stream's earlier pace; each file the rules let a stream take or
// fetch beside another, and no other; each file that arrived as far as its
// unpacking and check have come, at the pace it keeps, those under way side
// by side, those that wait each for the first worker free. Never minutes
// that climb while a large file is unpacked, however well it was
// compressed.
TEST(WizardTexts, TheTimeLeftFollowsWhatIsReallyLeft)
{
	const struct {
		const char* name;
		int seconds;
		void (*figures)(int k, forecast_input& in);  // where the run stands at second k
		double (*left)(int k);                       // what is really left then
		const char* first;                           // the first second's sentence, when given
	} cases[] = {
		// The downloads ended; 4 GiB unpacks from 24 MB at 100 MB/s, its
		// check to come at the pace of the small files' checks.
		{"a member 170 times its download while only small files are placed", 30,
			[](int k, forecast_input& in) {
				workers_keep(in, 300000, 400000, 8);
				in.placing = {at_worker(PLACE_STEP_WRITING, 4194312, 1000000 + 100000.0 * k, 0, 100000)};
			},
			[](int k) { return (3194312 - 100000.0 * k) / 100000 + 4194312 / 400000.0; }, nullptr},
		// Two workers: two members side by side, the third once the first
		// is done.
		{"two large members at once, a third waiting for a worker", 30,
			[](int k, forecast_input& in) {
				workers_keep(in, 60000, 400000, 2);
				in.placing = {at_worker(PLACE_STEP_WRITING, 4194312, 2000000 + 60000.0 * k, 0, 60000),
					at_worker(PLACE_STEP_WRITING, 4194312, 1500000 + 60000.0 * k, 0, 60000),
					at_worker(PLACE_STEP_WAITING, 1048576, 0, 0, 0)};
			},
			[](int k) {
				return (2194312 - 60000.0 * k) / 60000 + 4194312 / 400000.0 + 1048576 / 60000.0 + 1048576 / 400000.0;
			},
			nullptr},
		// The small files' checks went slowly, the one under way goes at
		// 400 MB/s: so will the next.
		{"a member checked while another is written", 10,
			[](int k, forecast_input& in) {
				workers_keep(in, 100000, 100000, 8);
				in.placing = {at_worker(PLACE_STEP_CHECKING, 4194312, 4194312, 400000.0 * k, 400000),
					at_worker(PLACE_STEP_WRITING, 2097152, 1000000 + 100000.0 * k, 0, 100000)};
			},
			[](int k) { return (1097152 - 100000.0 * k) / 100000 + 2097152 / 400000.0; }, nullptr},
		// No check seen yet on this machine: the one that begins goes as its
		// own writing went until its pace shows, not as nothing left.
		{"a check begun before any pace of checks is known", 10,
			[](int k, forecast_input& in) {
				in.workers = 2;
				if (k < 4) {
					in.placing = {at_worker(PLACE_STEP_WRITING, 2000000, 1600000 + 100000.0 * k, 0, 100000)};
					return;
				}
				in.placing = {at_worker(PLACE_STEP_CHECKING, 2000000, 2000000, 100000.0 * (k - 4), k == 4 ? 0 : 100000)};
				in.placing[0].pace_written = 100000 * KB;
			},
			[](int k) { return 24.0 - k; }, nullptr},
		// 2 GiB downloaded as they are: copied at 500 MB/s, then checked.
		{"a stored member", 9,
			[](int k, forecast_input& in) {
				workers_keep(in, 500000, 400000, 8);
				in.placing = {written_then_checked(2097152, 500000, k, 500000, 400000, false)};
			},
			[](int k) { return 1597152 / 500000.0 + 2097152 / 400000.0 - k; }, nullptr},
		// 100 KB arrived in 10 s; of 200 KB to install a quarter is in
		// place, the rest unpacks at 5 KB/s.
		{"all downloaded, a quarter unpacked and in place: the time left is the unpacking's", 25,
			[](int k, forecast_input& in) {
				in.check = kb_pace(1000);
				in.workers = 8;
				in.placing = {at_worker(PLACE_STEP_WRITING, 150, 5.0 * k, 0, 5)};
			},
			[](int k) { return 30.15 - k; },
			"About 30 seconds left in the install, downloading at 10 kilobytes/second with 1 download stream."},
		// Small files put in place as they come, one more on its way, the
		// rest not taken yet: the downloads decide.
		{"only small files", 10,
			[](int k, forecast_input& in) {
				workers_keep(in, 50000, 100000, 2);
				forecast_input::job rest;
				rest.files = 40;
				rest.download = rest.installed = (49000 - 5000.0 * k) * KB;
				in.jobs.push_back(rest);
				stream_at(in, 0, 5000);
				transferring(in, 0, 2000, 1000, 90, 5000);
				in.placing = {at_worker(PLACE_STEP_WRITING, 100, 50, 0, 20000),
					at_worker(PLACE_STEP_WAITING, 100, 0, 0, 0), at_worker(PLACE_STEP_WAITING, 100, 0, 0, 0)};
			},
			[](int k) { return 10.0 - k; }, nullptr},
		// A plain 4 GiB download, its last 223 MB coming at 100 MB/s: its copy
		// into place and its check follow, at the paces the small files
		// showed.
		{"a plain file whose copy and check follow its last megabytes", 20,
			[](int k, forecast_input& in) {
				const double size = 4194304, left = 228352, rate = 102400, arrives = left / rate;
				workers_keep(in, 500000, 400000, 2);
				stream_at(in, 0, 0);
				if (k < arrives) {
					transferring(in, 0, size, size - left + rate * k, 60, rate);
					return;
				}
				in.placing = {written_then_checked(size, 0, k - arrives, 500000, 400000, false)};
			},
			[](int k) { return 228352 / 102400.0 + 4194304 / 500000.0 + 4194304 / 400000.0 - k; }, nullptr},
		// The fast server's copy of a 2 GiB member arrived and is unpacked;
		// the slow server's transfer of it, at 2 MB/s, is no file still to
		// arrive.
		{"a slow copy of a file whose other copy arrived", 10,
			[](int k, forecast_input& in) {
				workers_keep(in, 200000, 400000, 2);
				stream_at(in, 0, 500000);
				stream_at(in, 1, 2048);
				in.placing = {written_then_checked(2097152, 1000000, k, 200000, 400000)};
			},
			[](int k) { return 1097152 / 200000.0 + 2097152 / 400000.0 - k; }, nullptr},
		// Every download under way: a slow server's 4 GiB, begun half a second
		// ago at 2 MB/s, which the other server, done with its files at
		// 500 MB/s, will fetch too once it has run two seconds; then its copy
		// and check.
		{"a slow transfer the other server will take over", 2,
			[](int k, forecast_input& in) {
				const double size = 4194304;
				workers_keep(in, 500000, 400000, 2);
				stream_at(in, 0, 2048);
				stream_at(in, 1, 500000);
				transferring(in, 0, size, 1024 + 2048.0 * k, 99.5, 0);
			},
			[](int k) { return 1.5 + 4194304 / 500000.0 * 2 + 4194304 / 400000.0 - k; }, nullptr},
		// Two 4 GiB members: one's check began 0.3 s before second 0 at a
		// third of its pace while the other is still written; the check's own
		// pace counts once measured over two seconds and a twentieth of it.
		{"a check read too early", 11,
			[](int k, forecast_input& in) {
				const double size = 4194312, checked = 40000 + 400000.0 * k;
				workers_keep(in, 200000, 400000, 2);
				forecast_input::placing_file check = at_worker(PLACE_STEP_CHECKING, size, size, checked, 0);
				check.pace_now = forecast_pace_trusted(k + 0.3, checked, size) ? checked * KB / (k + 0.3) : 0;
				in.placing = {check, written_then_checked(size, size - 200000, k, 200000, 400000)};
			},
			[](int k) { return 1 + 4194312 / 400000.0 - k; }, nullptr},
		// A file that unpacks past its listed size leaves its check.
		{"a file past its listed size: nothing negative", 1,
			[](int, forecast_input& in) {
				in.check = kb_pace(1000);
				in.placing = {at_worker(PLACE_STEP_WRITING, 100, 150, 0, 10)};
			},
			[](int) { return 0.1; },
			"About 0 seconds left in the install, downloading at 10 kilobytes/second with 1 download stream."},
		// Server 1, done with its files, answered 404 for the 200 MB file
		// server 0 sends at 2 MB/s: it will not fetch it too.
		{"a join that will never come", 30,
			[](int k, forecast_input& in) {
				workers_keep(in, 500000, 400000, 2);
				stream_at(in, 0, 2048);
				stream_at(in, 1, 500000);
				transferring(in, 0, 204800, 20480 + 2048.0 * k, 90 - 10, 2048).may_join = {1, 0};
			},
			[](int k) { return (184320 - 2048.0 * k) / 2048 + 204800 / 500000.0 + 204800 / 400000.0; }, nullptr},
		// Small files that server 1 does not have wait for server 0, which
		// sends one a second.
		{"small files only the slow server has", 20,
			[](int k, forecast_input& in) {
				workers_keep(in, 50000, 100000, 2);
				stream_at(in, 0, 16);
				stream_at(in, 1, 500000);
				for (int f = k; f < 50; ++f) {
					forecast_input::job j;
					j.download = j.installed = 16 * KB;
					j.take_at = {0, HUGE_VAL};
					j.may_join = {1, 0};
					in.jobs.push_back(j);
				}
			},
			[](int k) { return 50.0 - k; }, nullptr},
		// Server 1 was stopped while it fetched a 4 GiB file; its rest is
		// over, but it failed that file: server 0 alone sends it, at 40 MB/s.
		{"a joiner that died", 30,
			[](int k, forecast_input& in) {
				workers_keep(in, 500000, 400000, 2);
				stream_at(in, 0, 40960);
				stream_at(in, 1, 500000);
				transferring(in, 0, 4194304, 1048576 + 40960.0 * k, 70, 40960).may_join = {1, 0};
			},
			[](int k) {
				return (3145728 - 40960.0 * k) / 40960 + 4194304 / 500000.0 + 4194304 / 400000.0;
			},
			nullptr},
		// A 20 MB file's first 16 KB, then a pause of a second and a half:
		// its stream's earlier pace (5 MB/s) tells, not its first moments.
		{"a transfer's first moments", 2,
			[](int k, forecast_input& in) {
				workers_keep(in, 500000, 400000, 2);
				stream_at(in, 0, 5120);
				transferring(in, 0, 20480, 16, 100 - (k == 0 ? 0.45 : 1.5), 0);
			},
			[](int k) { return 20464 / 5120.0 + 20480 / 500000.0 + 20480 / 400000.0 + (k ? 0.05 : 0); }, nullptr},
		// A plain 4 GiB begun half a second ago: its stream's earlier pace
		// counts it, with its copy and check, until its own is trusted.
		{"a transfer whose pace is not known yet", 8,
			[](int k, forecast_input& in) {
				const double size = 4194304, got = 102400 * (k + 0.5);
				workers_keep(in, 500000, 400000, 2);
				stream_at(in, 0, 102400);
				transferring(in, 0, size, got, 99.5, forecast_pace_trusted(k + 0.5, got, size) ? 102400 : 0);
			},
			[](int k) { return (4194304 - 102400 * (k + 0.5)) / 102400 + 4194304 / 500000.0 + 4194304 / 400000.0; },
			nullptr},
		// 26 small files unpacked at 1 GB/s after 40 ms each: the 4 GiB
		// member goes at 1 GB/s, not at the small files' 60 MB/s.
		{"small files' paces for a large file", 4,
			[](int k, forecast_input& in) {
				forecast_fit write, check;
				for (int f = 0; f < 26; ++f) {
					const double bytes = (0.5 + 0.2 * f) * 1048576;
					write.add(bytes, 0.04 + bytes / 1e9);
					check.add(bytes, 0.005 + bytes / 650e6);
				}
				in.write_plain = in.write_archive = write.pace();
				in.check = check.pace();
				in.workers = 2;
				in.placing = {at_worker(PLACE_STEP_WRITING, 4194312, 1e9 / KB * k, 0, 0)};  // too soon to trust
			},
			[](int k) { return 4194312 * KB / 1e9 + 4194312 * KB / 650e6 - k; }, nullptr},
		// Small archives packed 3:2 unpacked as a copy writes (500 MB/s) plus
		// their archive's bytes read at 150 MB/s: the 4 GiB member packed into
		// 24 MB comes at about the copy's pace, not at the small ones' 180 MB/s.
		{"a member packed tighter than the small archives", 4,
			[](int k, forecast_input& in) {
				forecast_fit plain, packed, check;
				for (int f = 0; f < 20; ++f) {
					const double bytes = (1.5 + 0.3 * f) * 1048576, input = bytes * 2 / 3;
					plain.add(bytes, 0.002 + bytes / 500e6);
					packed.add(bytes, 0.002 + bytes / 500e6 + input / 150e6, input);
					check.add(bytes, bytes / 650e6);
				}
				in.write_plain = plain.pace();
				in.write_archive = packed.unpacking(in.write_plain);
				in.check = check.pace();
				in.workers = 2;
				forecast_input::placing_file member = at_worker(PLACE_STEP_WRITING, 4194312, 500e6 / KB * k, 0, 0);
				member.download = 24e6;
				in.placing = {member};
			},
			[](int k) { return 4194312 * KB / 500e6 + 24e6 / 150e6 + 4194312 * KB / 650e6 - k; }, nullptr},
		// Only files under a megabyte so far, 3 s of them at 1 MB/s, then a
		// 50 MB one: it goes as they went until its own pace is trusted, and
		// is copied and checked as their checks went (500 MB/s).
		{"only small files before a large one", 10,
			[](int k, forecast_input& in) {
				forecast_fit fetched, write, check;
				for (int f = 0; f < 30; ++f) {
					fetched.add(100 * KB, 100 * KB / 1048576);
					write.add(100 * KB, 0.002);
					check.add(100 * KB, 100 * KB / 500e6);
				}
				in.streams[0].pace = fetched.pace();
				in.write_plain = write.pace();
				in.check = check.pace();
				transferring(in, 0, 51200, 1024.0 * k, in.now - k, k >= 5 ? 1024 : 0);
			},
			[](int k) { return 50.0 - k + 2 * 51200 * KB / 500e6; }, nullptr},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		begin_time_left_case();
		TimeLeftReader reader;
		int before = INT32_MAX;
		for (int k = 0; k < c.seconds; ++k) {
			SCOPED_TRACE("second " + std::to_string(k));
			forecast_input in;
			in.now = 100 + k;
			if (in.streams.empty()) stream_at(in, 0, 0);
			c.figures(k, in);
			const std::string text = reader.at_second(k, in);
			if (k == 0 && c.first) {
				EXPECT_EQ(text, c.first);
			}
			const int said = said_seconds(text);
			const double left = c.left(k);
			EXPECT_LE(std::abs(said - left), 2 + left / 20) << text << " with " << left << " s left";
			EXPECT_LE(said, before) << text;
			before = said;
		}
	}
	end_time_left_cases();
}

// The reading grows by no more than the time passed when a pace falls; a
// file whose own pace newly counts tells at once what it needs; each run
// begins afresh.
TEST(WizardTexts, TheTimeLeftGrowsNoFasterThanTheTimePassed)
{
	begin_time_left_case();
	TimeLeftReader reader;
	forecast_input in;
	in.check = kb_pace(1000000);
	in.workers = 2;
	// 100000 KB left at 50000 KB/s, then at a tenth of that: 19 s.
	int before = 0;
	for (int k = 0; k < 8; ++k) {
		SCOPED_TRACE("second " + std::to_string(k));
		in.now = 100 + k;
		in.placing = {at_worker(PLACE_STEP_WRITING, 600000, 500000 + 1000.0 * k, 0, k < 3 ? 50000 : 5000)};
		const int said = said_seconds(reader.at_second(k, in));
		if (k == 0) {
			EXPECT_EQ(said, 2);
		} else {
			EXPECT_LE(said, before + 1);
		}
		before = said;
	}
	EXPECT_GT(before, 2) << "it grows as the time passes";
	EXPECT_LT(before, 19) << "no faster";
	// A second file begins and its pace counts only now: 100 s.
	in.now = 108;
	in.placing.push_back(at_worker(PLACE_STEP_WRITING, 100000, 0, 0, 1000));
	EXPECT_EQ(said_seconds(reader.at_second(8, in)), 100);
	// A new run: the last one's reading holds nothing back.
	TimeLeftReader fresh;
	in.placing = {at_worker(PLACE_STEP_WRITING, 110000, 0, 0, 1000)};
	EXPECT_EQ(said_seconds(fresh.at_second(9, in)), 110);

	// A 4 GiB copy the disk holds back to 30 MB/s while the files before
	// went at 1 GB/s: before its pace is trusted, the reading grows with
	// the time passed toward what the copy takes, so that trusting it
	// lifts the reading little.
	TimeLeftReader slowed;
	workers_keep(in, 1000000, 1000000, 2);
	const double size = 4194304, seen = 30000;
	for (int k = 0; k < 9; ++k) {
		SCOPED_TRACE("copy second " + std::to_string(k));
		in.now = 120 + k;
		forecast_input::placing_file copy = at_worker(PLACE_STEP_WRITING, size, 1000000 + seen * k, 0, 0, false);
		copy.pace_seen = k > 0 ? seen * KB : 0;
		in.placing = {copy};
		const int said = said_seconds(slowed.at_second(20 + k, in));
		if (k == 0) {
			EXPECT_EQ(said, 7);  // 3.2 s of copy and 4.2 s of check at 1 GB/s
		} else {
			EXPECT_LE(said, before + 1);
			EXPECT_GE(said, before) << "it grows as the time passes";
		}
		before = said;
	}
	forecast_input::placing_file trusted = at_worker(PLACE_STEP_WRITING, size, 1000000 + seen * 9, 0, seen, false);
	in.now = 129;
	in.placing = {trusted};
	const int lifted = said_seconds(slowed.at_second(29, in));
	EXPECT_NEAR(lifted, (size - 1000000 - seen * 9) / seen + size / 1000000, 1);
	EXPECT_GE(before, 15) << "most of the way there before the lift";
	end_time_left_cases();
}

// The pace of whole pieces of work: a cost per piece apart, the last
// pieces' pace for the bytes; nothing from small pieces alone.
TEST(WizardTexts, PacesOfWholePieces)
{
	forecast_fit fit;
	EXPECT_FALSE(fit.pace().known());
	for (int k = 0; k < 10; ++k) fit.add(1000 + 100 * k, 0.01);
	EXPECT_FALSE(fit.pace().known()) << "small pieces tell a cost, not a pace";
	// and, costs and all, a rough one while nothing larger came
	EXPECT_NEAR(fit.pace().rough, 14500 / 0.1, 1e-6);
	EXPECT_NEAR(fit.pace().rough_seconds, 0.1, 1e-9);
	fit.add(2e6, 0.5);
	EXPECT_EQ(fit.pace().rough, 0) << "a large piece alone tells neither";
	fit.clear();
	const struct {
		const char* name;
		double cost, pace;  // of the pieces
		double first, step; // their sizes
		int pieces;
	} cases[] = {
		{"no cost per piece", 0, 200e6, 2e6, 1e6, 8},
		{"a cost per piece", 0.05, 1e9, 1e6, 0.3e6, 30},
		{"one size only: all bytes over all seconds", 0.05, 1e9, 4e6, 0, 6},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		fit.clear();
		for (int k = 0; k < c.pieces; ++k) {
			const double bytes = c.first + c.step * k;
			fit.add(bytes, c.cost + bytes / c.pace);
		}
		const forecast_pace p = fit.pace();
		ASSERT_TRUE(p.known());
		if (c.step > 0) {
			EXPECT_NEAR(p.per_second, c.pace, c.pace * 1e-6);
			EXPECT_NEAR(p.per_item, c.cost, 1e-6);
		} else {
			EXPECT_NEAR(p.seconds(c.first), c.cost + c.first / c.pace, 1e-6);
		}
	}
	// The last pieces count: a machine that slowed down is seen.
	for (int k = 0; k < 200; ++k) fit.add(2e6 + 1e5 * (k % 7), (2e6 + 1e5 * (k % 7)) / 100e6);
	EXPECT_NEAR(fit.pace().per_second, 100e6, 1e3);
	// Nonsense is not taken: no pace from no time.
	fit.add(5e6, 0);
	fit.add(-1, 1);
	EXPECT_NEAR(fit.pace().per_second, 100e6, 1e3);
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
