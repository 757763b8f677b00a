// qv-test: wizard qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread
// The wizard driver and the screens' controls, frame by frame with
// synthetic input and a record of what each frame drew.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include "Installer-f/main.h"
#include "Installer-f/utils_job.h"
#include "Installer-f/wizard.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn.h"
#include "Installer-f/utils.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/LIN/LIN_socket.h"
#include "Quorvex/objects/http.h"
#include "OGL/text_seam.h"
#include "Quorvex/OGL/OGL_string.h"
#include "Quorvex/UTL/UTL_language.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "objects/ui_turns.h"
#include "testsupport/qvdisk.h"
#include "testsupport/qvnet.h"
#include "testsupport/qvtest.h"
#include "tools/imagegen/imagegen_layout.h"

namespace {

// Fake screens: what each does is set by the test.
struct Fake {
	int calls = 0, firsts = 0, result = 0;
	wizard_screen_func next = nullptr, back = nullptr;
	bool (*quit)() = nullptr;
	std::vector<wizard_screen_func> choices;
	float progress = -1;
};
Fake fa, fb, fc;

int run(Fake& f, int first, wizard_screen& s)
{
	++f.calls;
	f.firsts += first;
	s.next = f.next;
	s.back = f.back;
	s.quit_callback = f.quit;
	s.progress = f.progress;
	for (size_t i = 0; i < f.choices.size(); ++i) {
		s.choice_labels.push_back("choice " + std::to_string(i));
		s.choice_targets.push_back(f.choices[i]);
	}
	return f.result;
}
int screen_a(int first, wizard_screen& s) { return run(fa, first, s); }
int screen_b(int first, wizard_screen& s) { return run(fb, first, s); }
int screen_c(int first, wizard_screen& s) { return run(fc, first, s); }

class Driver : public testing::Test {
protected:
	void SetUp() override
	{
		fa = fb = fc = Fake();
		g_wizard = screen_a;
		wizard_reset_driver();
		step_names.clear();
		step_funcs.clear();
		log_path = dir / "log.txt";
		xer.open(log_path);
	}
	void TearDown() override { xer.close(); }
	void frame() { t.frame([] { wizard_frame(); }); }
	// Bottom-row buttons act on the press.
	void press(float x, float y)
	{
		t.down(x, y);
		frame();
		t.up(x, y);
		frame();
	}
	uit::Turns t;
	qvt::TempDir dir;
	std::string log_path;
};

constexpr float kContinue[2] = {719, 23}, kBack[2] = {600, 23}, kQuit[2] = {40, 23};

TEST_F(Driver, FirstFrameAndScreenLog)
{
	frame();
	frame();
	EXPECT_EQ(fa.calls, 2);
	EXPECT_EQ(fa.firsts, 1);
	// A screen that moves to itself is not entered again.
	fa.next = screen_a;
	fa.result = 1;
	frame();
	EXPECT_EQ(fa.firsts, 1);
	fa.next = screen_b;
	frame();
	frame();
	EXPECT_EQ(g_wizard, screen_b);
	EXPECT_EQ(fb.firsts, 1);
	xer.flush();
	std::string log = qvt::read_file(log_path);
	EXPECT_EQ(log, "Wizard screen: screen\nWizard screen: screen\n");
}

TEST_F(Driver, BottomRowButtonsAnswerOnTheirWholeFrame)
{
	// CONTINUE's English label spans 669 to 770; its frame is drawn from
	// 659 to 781 and from 7 to 38: a press anywhere on it counts, one
	// pixel past it not.
	fa.next = screen_b;
	const std::pair<float, float> on[] = {{780, 23}, {659, 23}, {720, 8}, {720, 38}};
	const std::pair<float, float> off[] = {{781, 23}, {658, 23}, {720, 7}, {720, 39}};
	for (const auto& p : on) {
		SCOPED_TRACE(std::to_string(p.first) + "," + std::to_string(p.second));
		g_wizard = screen_a;
		press(p.first, p.second);
		EXPECT_EQ(g_wizard, screen_b);
	}
	for (const auto& p : off) {
		SCOPED_TRACE(std::to_string(p.first) + "," + std::to_string(p.second));
		g_wizard = screen_a;
		press(p.first, p.second);
		EXPECT_EQ(g_wizard, screen_a);
	}
}

TEST_F(Driver, AutoAdvanceWinsOverButtons)
{
	fa.next = screen_b;
	fa.back = screen_c;
	fa.result = 1;
	t.down(kBack[0], kBack[1]);
	frame();
	EXPECT_EQ(g_wizard, screen_b);
}

TEST_F(Driver, ButtonsAndChoices)
{
	fa.next = screen_b;
	fa.back = screen_c;
	press(kContinue[0], kContinue[1]);
	EXPECT_EQ(g_wizard, screen_b);
	fb.back = screen_a;
	press(kBack[0], kBack[1]);
	EXPECT_EQ(g_wizard, screen_a);
	// A choice is a push button: it fires on the release.
	fa.choices = {screen_c, screen_b};
	t.down(500, 325);
	frame();
	EXPECT_EQ(g_wizard, screen_a);
	t.up(500, 325);
	frame();
	EXPECT_EQ(g_wizard, screen_b);
}

TEST_F(Driver, GreyedButtonsAreInert)
{
	fa.result = 1;  // no next: returning 1 does nothing either
	press(kContinue[0], kContinue[1]);
	press(kBack[0], kBack[1]);
	EXPECT_EQ(g_wizard, screen_a);
	EXPECT_FALSE(WIN_is_app_done());
}

TEST_F(Driver, FinalScreenShowsOnlyOneQuit)
{
	fa.next = wizard_quit;
	frame();
	int labels = 0;
	for (const btn_draw_op& o : t.ops)
		if (o.kind == btn_draw_op::quad && o.slot == 1022 && o.colour == 113) ++labels;
	EXPECT_EQ(labels, 3);  // BUY ONLINE, GO BACK, and QUIT on the right
	EXPECT_FALSE(WIN_is_app_done());
}

// In every language the five bottom-row buttons stand apart: each frame
// holds its label, and no two frames touch.
TEST_F(Driver, BottomRowButtonsStandApartInEveryLanguage)
{
	fa.next = screen_b;
	fa.back = screen_c;
	for (int lang = 0; lang < 8; ++lang) {
		SCOPED_TRACE(lang);
		mnw.lang = lang;
		frame();
		struct Span {
			float x0, x1;
		};
		std::vector<Span> frames, labels;
		for (const btn_draw_op& o : t.ops) {
			if (o.kind != btn_draw_op::quad || o.slot != 1022 || std::max(o.y0, o.y1) > 40) continue;
			Span sp{std::min(o.x0, o.x1), std::max(o.x0, o.x1)};
			(o.colour == 113 ? labels : frames).push_back(sp);
		}
		// A frame is drawn in pieces that meet; pieces that meet or overlap
		// make one.
		std::sort(frames.begin(), frames.end(), [](const Span& a, const Span& b) { return a.x0 < b.x0; });
		std::vector<Span> merged;
		for (const Span& f : frames) {
			if (!merged.empty() && f.x0 <= merged.back().x1 + 0.5f)
				merged.back().x1 = std::max(merged.back().x1, f.x1);
			else
				merged.push_back(f);
		}
		ASSERT_EQ(labels.size(), 5u);
		EXPECT_EQ(merged.size(), labels.size());
		for (const Span& l : labels) {
			int holders = 0;
			for (const Span& m : merged) holders += l.x0 >= m.x0 && l.x1 <= m.x1;
			EXPECT_EQ(holders, 1) << l.x0 << ".." << l.x1;
		}
		for (const Span& m : merged) {
			EXPECT_GE(m.x0, 0);
			EXPECT_LE(m.x1, 800);
		}
		// No two buttons closer than QUIT and OPTIONS, the row's own spacing.
		ASSERT_GE(merged.size(), 2u);
		for (size_t i = 2; i < merged.size(); ++i)
			EXPECT_GE(merged[i].x0 - merged[i - 1].x1, merged[1].x0 - merged[0].x1 - 1) << i;
	}
	mnw.lang = 0;
	// The sheets are cut by the spans the row is laid out by.
	for (int k = 0; k < 8; ++k)
		for (int lang = 0; lang < 8; ++lang)
			EXPECT_EQ(btn_cuts[k][lang], imagegen::btn_cuts[k][lang < 6 ? lang : 0]) << k << " " << lang;
}

bool refuse() { return false; }
bool agree() { return true; }

TEST_F(Driver, QuitAsksTheCallback)
{
	fa.quit = refuse;
	press(kQuit[0], kQuit[1]);
	EXPECT_EQ(g_wizard, screen_a);
	EXPECT_FALSE(WIN_is_app_done());
	// The quit request itself ends the process's loop for good: in a child.
	auto r = qvt::run_in_child([&] {
		fa.quit = agree;
		press(kQuit[0], kQuit[1]);
		_exit(WIN_is_app_done() ? 7 : 0);
	});
	EXPECT_EQ(r.exit_code, 7);
	r = qvt::run_in_child([&] {
		fa.next = wizard_quit;
		press(kContinue[0], kContinue[1]);
		frame();
		_exit(WIN_is_app_done() && g_wizard == wizard_quit ? 7 : 0);
	});
	EXPECT_EQ(r.exit_code, 7);
}

TEST_F(Driver, StepListHighlightsTheCurrentScreen)
{
	step_names = {"One", "Two"};
	step_funcs = {screen_b, screen_a};
	frame();
	int bold_two = 0;
	for (const btn_draw_op& o : t.ops)
		if (o.kind == btn_draw_op::text && o.str == "Two" && o.colour == 77 && o.y0 == 460) ++bold_two;
	EXPECT_EQ(bold_two, 1);
}

// The Run picker marks its own step.
TEST_F(Driver, RunPickerMarksItsStep)
{
	all_virelds = {dir / "a/", dir / "b/"};
	g_wizard = dvd_pick_run_sim;
	frame();  // sets the steps the next frame draws
	frame();
	std::vector<std::string> marked;
	for (const btn_draw_op& o : t.ops)
		if (o.kind == btn_draw_op::text && o.colour == 77 && o.x0 == 30) marked.push_back(o.str);
	EXPECT_EQ(marked, std::vector<std::string>{"Run Aviarix"});
	all_virelds.clear();
	dest_dir_path.clear();
	g_wizard = demo_start;
}

// BUY ONLINE opens the order page; when no browser opener runs, or it
// fails, a warning gives the address instead.
TEST_F(Driver, BuyOnlineShowsTheAddressWithoutABrowser)
{
	const struct {
		const char* name;
		int opener;  // -1: none on PATH, else the stub's exit status
		bool told;
	} cases[] = {{"no opener", -1, true}, {"opener fails", 3, true}, {"opener works", 0, false}};
	const std::string bin = dir / "bin";
	qvt::make_dirs(bin);
	qvt::ScopedEnv path("PATH", bin.c_str());
	wizard_open_page = go_to_URL;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		unlink((bin + "/xdg-open").c_str());
		if (c.opener >= 0) {
			qvt::write_file(bin + "/xdg-open", "#!/bin/sh\nexit " + std::to_string(c.opener) + "\n");
			chmod((bin + "/xdg-open").c_str(), 0755);
		}
		const size_t before = qvt::read_file(log_path).size();
		press(400, 23);
		xer.flush();
		const std::string log = qvt::read_file(log_path).substr(before);
		EXPECT_NE(log.find("Opening: http://"), std::string::npos) << log;
		EXPECT_NE(log.find("Result: "), std::string::npos) << log;
		const size_t said = log.find("| I could not open a web browser. To order, visit this address:");
		EXPECT_EQ(said != std::string::npos, c.told) << log;
		if (c.told) { EXPECT_NE(log.find("| http://", said), std::string::npos) << log; }
	}
	wizard_open_page = nullptr;
}

TEST(Prefs, AllPlatformsKeptUntilPicked)
{
	uit::Turns t;
	std::vector<btn_draw_op> ops;
	stg.target_os = 0;  // "--os=ALL"
	http.proxy_port = "8080";
	http.proxy_port_int = 0;
	BTN_draw_log = &ops;
	handle_prefs();
	BTN_draw_log = nullptr;
	EXPECT_EQ(stg.target_os, 0);
	EXPECT_EQ(http.proxy_port_int, 8080);
	EXPECT_EQ(wins.cur_win, 0);

	// A port that is not one: the number in use stays, and the window says why.
	http.proxy_port = "99999";
	BTN_draw_log = &ops;
	ops.clear();
	handle_prefs();
	BTN_draw_log = nullptr;
	EXPECT_EQ(http.proxy_port_int, 8080);
	bool told = false;
	for (const btn_draw_op& o : ops)
		if (o.kind == btn_draw_op::text && o.str.find("1 to 65535") != std::string::npos) told = true;
	EXPECT_TRUE(told);
	http.proxy_port.clear();
	handle_prefs();
	EXPECT_EQ(http.proxy_port_int, 0);
}

TEST(Prefs, ControlsKeepApartFromEachOtherAndTheirLabels)
{
	// One frame of the window: the two proxy fields' bars (bar style 9,
	// cells from (262, 133)) do not touch, and the drop-down's bar (style
	// 10, cells from (357, 488)) starts right of where its left label ends.
	uit::Turns t;
	std::vector<btn_draw_op> ops;
	BTN_draw_log = &ops;
	handle_prefs();
	BTN_draw_log = nullptr;
	struct Extent {
		float l = 1e9, b = 1e9, r = -1e9, t = -1e9;
		void add(const btn_draw_op& o)
		{
			l = std::min(l, o.x0), b = std::min(b, o.y0), r = std::max(r, o.x1), t = std::max(t, o.y1);
		}
	};
	std::map<float, Extent> fields;  // by the bar's bottom
	Extent drop;
	float label_end = -1e9;
	for (const btn_draw_op& o : ops) {
		if (o.kind == btn_draw_op::quad && o.s0 >= 262 && o.s0 < 313 && o.t0 == 133) fields[o.y0].add(o);
		if (o.kind == btn_draw_op::quad && o.s0 >= 357 && o.s0 < 425 && o.t0 == 488) drop.add(o);
		if (o.kind == btn_draw_op::text && o.just == 2 && o.y0 > 280) label_end = std::max(label_end, o.x0);
	}
	ASSERT_EQ(fields.size(), 2u);
	const Extent& port = fields.begin()->second;
	const Extent& host = fields.rbegin()->second;
	EXPECT_GE(host.b, port.t + 2);
	ASSERT_GT(label_end, 0);
	EXPECT_LE(label_end, drop.l - 4);
}

TEST(PickInstall, TwentyInstallationsScroll)
{
	uit::Turns t;
	qvt::TempDir dir;
	all_virelds.clear();
	for (int i = 0; i < 20; ++i) all_virelds.push_back(dir / ("copy " + std::to_string(i) + "/"));
	dest_dir_path.clear();
	auto frame = [&] { t.frame([] { UTIL_pick_install(); }); };
	frame();
	for (const btn_draw_op& o : t.ops) EXPECT_GE(std::min(o.y0, o.y1), 50) << o.str;
	// Scroll to the end with the wheel, then pick the last row.
	t.move(400, 300);
	mnw.wheel_clicks = -20;
	frame();
	frame();
	for (const btn_draw_op& o : t.ops) EXPECT_GE(std::min(o.y0, o.y1), 50) << o.str;
	const float last_row_y = 400 - 25 * 11;
	t.down(250, last_row_y + 4);
	frame();
	t.up(250, last_row_y + 4);
	frame();
	EXPECT_EQ(dest_dir_path, all_virelds[19]);
	all_virelds.clear();
	dest_dir_path.clear();
}

TEST(PickInstall, OneInstallationIsChosenAtOnce)
{
	uit::Turns t;
	all_virelds = {"/a/"};
	dest_dir_path.clear();
	t.frame([] { UTIL_pick_install(); });
	EXPECT_EQ(dest_dir_path, "/a/");
	all_virelds.clear();
	dest_dir_path.clear();
}

}  // namespace

namespace {

// A scratch HOME with the program's log open; both are undone when it goes,
// whatever the test's end.
struct ScratchHome {
	qvt::TempDir dir;
	qvt::ScopedEnv home{"HOME", dir / "home"};
	ScratchHome()
	{
		qvt::make_dirs(dir / "home");
		xer.open(dir / "log.txt");
	}
	~ScratchHome() { xer.close(); }
};

// GO BACK during an install: the destination screen asks first.
TEST(Destination, QuestionDuringAnInstall)
{
	uit::Turns t;
	ScratchHome scratch;
	const qvt::TempDir& dir = scratch.dir;
	sim_info.clear();
	// An install that made a folder and its sub-folder.
	dest_dir_path = dir / "home/Made/";
	demo_begin_created();
	qvt::make_dirs(dest_dir_path + "Resources");
	demo_note_created(dest_dir_path);
	demo_note_created(dest_dir_path + "Resources/");
	demo_install_is_running = 1;

	wizard_screen s;
	BTN_press("Continue");
	EXPECT_EQ(demo_pick_dest(1, s), 1);
	EXPECT_EQ(s.next, demo_run_patch);
	EXPECT_EQ(demo_install_is_running, 1);
	EXPECT_TRUE(qvt::exists(dest_dir_path + "Resources"));

	// Cancel: the made folders go, but one holding the user's file stays.
	qvt::write_file(dir / "home/Made/mine.txt", "mine");
	s = wizard_screen();
	BTN_press("Cancel");
	EXPECT_EQ(demo_pick_dest(1, s), 0);
	EXPECT_EQ(demo_install_is_running, 0);
	EXPECT_FALSE(qvt::exists(dir / "home/Made/Resources"));
	EXPECT_EQ(qvt::read_file(dir / "home/Made/mine.txt"), "mine");
	// The destination screen goes on with its defaults.
	EXPECT_EQ(dest_dir_path, dir / "home/Aviarix 10 Demo/");
	while (job_under_way()) demo_pick_dest(0, s = wizard_screen());
}

// The installation's name is one folder inside the parent: anything else
// is refused with the reason on the screen and no CONTINUE.
TEST(Destination, NameMustBeOneFolderName)
{
	uit::Turns t;
	ScratchHome scratch;
	sim_info.clear();
	demo_install_is_running = 0;
	wizard_screen s;
	auto frame = [&](int first) {
		s = wizard_screen();
		t.frame([&] { demo_pick_dest(first, s); });
	};
	frame(1);
	const struct {
		const char* name;
		bool ok;
	} cases[] = {
		{"Aviarix/..", false}, {"../x", false}, {"a/b", false}, {"..", false}, {".", false}, {"/", false},
		{"Demo/", false}, {"My Demo", true}, {"...", true}, {"a..b", true},
	};
	// Typing replaces the whole name.
	auto retype = [&](const char* name) {
		for (int k = 0; k < 20; ++k) t.key(8, 8);
		t.type(name);
	};
	t.key(9, 9);  // Tab: the name field
	frame(0);
	std::string parent;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		retype(c.name);
		frame(0);
		frame(0);
		// The sizes of a new destination are worked out over a few turns.
		while (job_under_way()) frame(0);
		if (!c.ok) {
			EXPECT_EQ(s.next, nullptr);
			EXPECT_EQ(s.text, std::string("The install name '") + c.name +
					"' cannot be used: it must be a single folder name, without '/', and not '.' or '..'.\n\n"
					"Please change the install name.");
			// The parent folder meanwhile, as for an empty name.
			if (parent.empty()) parent = dest_dir_path;
			EXPECT_EQ(dest_dir_path, parent);
		} else {
			ASSERT_FALSE(parent.empty());
			EXPECT_EQ(dest_dir_path, parent + c.name + "/");
			EXPECT_EQ(s.text.rfind(std::string("I will create the folder '") + c.name + "'", 0), 0u) << s.text;
		}
	}
	ASSERT_FALSE(parent.empty());
	EXPECT_EQ(parent.back(), '/');
	// Back to the default name for whoever comes next.
	retype("Aviarix 10 Demo");
	frame(0);
	while (job_under_way()) frame(0);
}

// Cancel takes back what this install wrote and made, and nothing else: not
// a file the user saved at a path the install had not reached, not a folder
// reached through a link the user put in place of a made folder, not a
// folder that was there before.
TEST(Destination, CancelRemovesOnlyWhatTheInstallMade)
{
	uit::Turns t;
	ScratchHome scratch;
	const qvt::TempDir& dir = scratch.dir;
	KVRNSocket::StartupNetworking();
	installer_init_stg();
	installer_init_temp_path();
	qvt::make_dirs(dir / "home/Parent");
	qvt::make_dirs(dir / "home/mine/Deep");
	qvt::make_dirs(dir / "home/.aviarix");
	const std::string registry = dir / "home/.aviarix/aviarix_install_10.txt";
	qvt::write_file(registry, "/elsewhere/\n");
	// The server sends the first file and then holds every later request.
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start({[](qvt::ScriptedConn& c) {
		for (std::string req = c.read_request(); !req.empty(); req = c.read_request()) {
			if (req.find("/v/a.txt ") == std::string::npos) return c.hold();
			c.send(qvt::http_reply(200, "OK", "served"));
		}
	}}));
	server_list = UTL_server_info_list();
	server_list.servers.push_back({server.host(), "/v/", "held"});
	sim_info.clear();
	for (const char* path : {"a.txt", "Sub/b.txt", "Link/Deep/c.txt"}) {
		file_version_struct v;
		v.path = path;
		qvt::write_file(dir / "digest", std::string(path) == "a.txt" ? "served" : "other");
		calc_file_md5(dir / "digest", v.checksum);
		v.local_checksum = "NONE";
		v.download_kb = 1;
		v.installed_kb = 1;
		sim_info.files.push_back({{v}});
	}
	set_install_filter(1, 0, 0);
	// The chosen parent folder is reached through a link of the user's.
	ASSERT_EQ(symlink((dir / "home/Parent").c_str(), (dir / "home/Via").c_str()), 0);
	const std::string inst = dir / "home/Via/Inst/";
	dest_dir_path = inst;
	demo_install_is_running = 0;

	wizard_screen s;
	// The plan and the folders take a few turns.
	int r = demo_run_patch(1, s);
	while (r == 0 && job_under_way()) r = demo_run_patch(0, s = wizard_screen());
	ASSERT_EQ(r, 0);
	ASSERT_EQ(demo_install_is_running, 1);
	const auto give_up = std::chrono::steady_clock::now() + qvt::patience;
	while (!qvt::exists(inst + "a.txt")) {
		ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the first file never came";
		s = wizard_screen();
		demo_run_patch(0, s);
		usleep(1000);
	}
	ASSERT_EQ(qvt::read_file(inst + "a.txt"), "served");
	ASSERT_EQ(qvt::read_file(registry), "/elsewhere/\n" + inst + "\n") << "the install added its line";
	// Meanwhile the user saves a file where the install has not been yet,
	// and puts a link to a folder of theirs in place of a made folder.
	qvt::write_file(inst + "Sub/b.txt", "mine");
	ASSERT_EQ(rmdir((inst + "Link/Deep").c_str()), 0);
	ASSERT_EQ(rmdir((inst + "Link").c_str()), 0);
	ASSERT_EQ(symlink((dir / "home/mine").c_str(), (inst + "Link").c_str()), 0);

	BTN_press("Cancel");
	s = wizard_screen();
	demo_pick_dest(1, s);
	while (job_under_way()) demo_pick_dest(0, s = wizard_screen());
	EXPECT_EQ(demo_install_is_running, 0);
	EXPECT_FALSE(qvt::exists(inst + "a.txt"));
	EXPECT_EQ(qvt::read_file(inst + "Sub/b.txt"), "mine");
	EXPECT_TRUE(qvt::exists(dir / "home/mine/Deep"));
	EXPECT_TRUE(qvt::exists(dir / "home/Parent"));
	// The made folders that nothing of the user's holds are gone.
	for (const char* made : {"Output", "Resources"}) EXPECT_FALSE(qvt::exists(inst + made)) << made;
	EXPECT_EQ(qvt::read_file(registry), "/elsewhere/\n") << "the line this install added goes, no other";

	server.stop();
	next.reset_all_streams();
}

// The installation folder must be this install's own: when something of
// that name appeared since the destination screen looked, nothing starts,
// nothing is registered, and the destination screen comes back.
TEST(Destination, TheInstallFolderIsMadeByThisInstallOrNotUsed)
{
	uit::Turns t;
	ScratchHome scratch;
	const qvt::TempDir& dir = scratch.dir;
	KVRNSocket::StartupNetworking();
	installer_init_stg();
	installer_init_temp_path();
	qvt::make_dirs(dir / "home/.aviarix");
	const std::string registry = dir / "home/.aviarix/aviarix_install_10.txt";
	qvt::write_file(registry, "/elsewhere/\n");
	sim_info.clear();
	file_version_struct v;
	v.path = "mine.txt";
	v.checksum = "11111111111111111111111111111111";
	v.local_checksum = "NONE";
	sim_info.files.push_back({{v}});
	set_install_filter(1, 0, 0);
	server_list = UTL_server_info_list();
	server_list.servers.push_back({"127.0.0.1:9", "/v/", "unused"});
	for (bool folder : {true, false}) {
		SCOPED_TRACE(folder ? "a folder appeared" : "a file appeared");
		const std::string inst = dir / (folder ? "home/Inst/" : "home/File/");
		dest_dir_path = inst;
		if (folder) {
			qvt::make_dirs(inst);
			qvt::write_file(inst + "mine.txt", "the user's");
		}
		else {
			qvt::write_file(inst.substr(0, inst.size() - 1), "the user's");
		}
		demo_install_is_running = 0;
		wizard_screen s;
		int r = demo_run_patch(1, s);
		while (r == 0 && job_under_way()) r = demo_run_patch(0, s = wizard_screen());
		EXPECT_EQ(r, 1);
		EXPECT_EQ(s.next, demo_pick_dest);
		EXPECT_EQ(demo_install_is_running, 0);
		EXPECT_EQ(qvt::read_file(folder ? inst + "mine.txt" : inst.substr(0, inst.size() - 1)), "the user's");
		EXPECT_FALSE(qvt::exists(inst + "Output"));
		EXPECT_EQ(qvt::read_file(registry), "/elsewhere/\n");
		next.reset_all_streams();
		demo_install_is_running = 0;
	}
}

// A name that a file (or a link) already has is refused on the destination
// screen, with no CONTINUE, as a folder of that name is.
TEST(Destination, AFileOfThatNameIsInTheWay)
{
	uit::Turns t;
	ScratchHome scratch;
	sim_info.clear();
	demo_install_is_running = 0;
	wizard_screen s;
	auto frame = [&](int first) {
		s = wizard_screen();
		t.frame([&] { demo_pick_dest(first, s); });
	};
	frame(1);
	// The name is one folder inside the parent.
	ASSERT_GT(dest_dir_path.size(), 2u);
	const std::string parent = dest_dir_path.substr(0, dest_dir_path.rfind('/', dest_dir_path.size() - 2) + 1);
	ASSERT_EQ(parent.rfind(qvt::run_folder(), 0), 0u) << "the screen's folder is this run's own";
	qvt::make_dirs(parent);
	qvt::write_file(parent + "notes.txt", "notes");
	ASSERT_EQ(symlink((parent + "nowhere").c_str(), (parent + "dangling").c_str()), 0);
	qvt::make_dirs(parent + "a folder");
	const struct {
		const char* name;
		const char* says;
	} cases[] = {
		{"notes.txt", "A file named 'notes.txt' is in the way inside the folder '"},
		{"dangling", "A file named 'dangling' is in the way inside the folder '"},
		{"a folder", "The folder 'a folder' already exists inside the folder '"},
		{"free", "I will create the folder 'free' inside the folder '"},
	};
	auto retype = [&](const char* name) {
		for (int k = 0; k < 20; ++k) t.key(8, 8);
		t.type(name);
	};
	t.key(9, 9);  // Tab: the name field
	frame(0);
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		retype(c.name);
		frame(0);
		frame(0);
		EXPECT_EQ(s.text.rfind(c.says + parent + "'.", 0), 0u) << s.text;
		if (std::string(c.name) != "free") {
			EXPECT_EQ(s.next, nullptr);
		}
	}
	EXPECT_EQ(qvt::read_file(parent + "notes.txt"), "notes");
	retype("Aviarix 10 Demo");
	frame(0);
	// The sizes of the last name are worked out before the next test: a
	// job left running would write its figures over that test's.
	EXPECT_TRUE(qvt::wait_until([&] {
		frame(0);
		return !job_under_way();
	}));
	for (const char* made : {"notes.txt", "dangling"}) unlink((parent + made).c_str());
	rmdir((parent + "a folder").c_str());
}

// A screen with a text and the disk summary under it, as the destination
// and disk screens have.
int disk_screen(int, wizard_screen& s)
{
	s.text = "Destination text";
	UTIL_disk_space("Enough.", "Not enough.");
	return 0;
}

// The disk summary starts where the screen's text starts.
TEST(Destination, DiskSummaryLinesUpWithTheText)
{
	qvt::TempDir dir;
	uit::Turns t;
	dest_dir_path = dir / "New/";
	g_wizard = disk_screen;
	wizard_reset_driver();
	t.frame([] { wizard_frame(); });
	const btn_draw_op *text = nullptr, *disk = nullptr;
	for (const btn_draw_op& o : t.ops) {
		if (o.kind != btn_draw_op::text) continue;
		if (o.str == "Destination text") text = &o;
		if (o.str.find("Enough.") != std::string::npos) disk = &o;
	}
	ASSERT_NE(text, nullptr);
	ASSERT_NE(disk, nullptr);
	EXPECT_EQ(disk->x0, text->x0);
	g_wizard = demo_start;
	wizard_reset_driver();
	dest_dir_path.clear();
}

// The temporary folder on a disk of its own is measured too: it must hold
// the largest downloads that may wait there at once (those held in memory
// left out), and the summary names it when it lacks room; on the
// installation's disk the summary is as it always was.
TEST(Destination, TheTemporaryFoldersOwnDiskIsChecked)
{
	qvt::TempDir dir;
	qvt::SmallDisk small(dir / "small", "size=512k");
	if (!small.skip_reason().empty()) GTEST_SKIP() << small.skip_reason();
	const std::string saved_temp = temp_path;
	const float saved_kb = stg.kb_to_install;
	dest_dir_path = dir / "Inst/";
	server_list = UTL_server_info_list();
	server_list.servers.push_back({"127.0.0.1:9", "/v/", "unused"});
	set_install_filter(1, 0, 0);
	// Files of 300 KB go through the temporary folder; those of 100 KB are
	// held in memory, however many there are.
	auto release = [](int large) {
		sim_info.clear();
		for (int i = 0; i < large + 20; ++i) {
			file_version_struct v;
			v.path = "f" + std::to_string(i);
			v.checksum = "11111111111111111111111111111111";
			v.download_kb = i < large ? 300 : 100;
			v.installed_kb = v.download_kb;
			sim_info.files.push_back({{v}});
		}
	};
	const std::string on_small = dir / "small/aviarix-installer-t/", on_same = dir / "tmp/aviarix-installer-t/";
	qvt::make_dirs(on_small);
	qvt::make_dirs(on_same);
	const std::string line = "Free disk space for the downloads in the temporary folder ";
	const std::string lacks =
		"You do not have enough free disk space in the temporary folder for the downloads. Please free some space on "
		"its disk.";
	const struct {
		const char* name;
		std::string temp;
		int large;
		float install_kb;
		int fits;
		std::string says;  // the summary's end
	} cases[] = {
		{"room for one", on_small, 1, 10, 1, " (307 KB needed)\n\nEnough."},
		{"no room for three", on_small, 3, 10, 0, " (921 KB needed)\n\n" + lacks},
		{"neither disk has room", on_small, 3, 1e13f, 0, " (921 KB needed)\n\nNot enough.\n" + lacks},
		{"on the installation's disk", on_same, 3, 10, 1, "\nDisk space needed to install: 10 KB\n\nEnough."},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		temp_path = c.temp;
		release(c.large);
		stg.kb_to_install = c.install_kb;
		uit::Turns t;
		int fits = -1;
		t.frame([&] { fits = UTIL_disk_space("Enough.", "Not enough."); });
		EXPECT_EQ(fits, c.fits);
		std::string text;
		for (const btn_draw_op& o : t.ops)
			if (o.kind == btn_draw_op::text && o.str.rfind("Disk size: ", 0) == 0) text = o.str;
		ASSERT_FALSE(text.empty());
		const size_t at = text.size() >= c.says.size() ? text.size() - c.says.size() : 0;
		EXPECT_EQ(text.substr(at), c.says) << text;
		EXPECT_EQ(text.find(line + c.temp + ": ") != std::string::npos, c.temp == on_small) << text;
	}
	temp_path = saved_temp;
	stg.kb_to_install = saved_kb;
	sim_info.clear();
	server_list = UTL_server_info_list();
	dest_dir_path.clear();
}

// What the wizard draws for screen f in language lang, its translation
// loaded (the loader logs into dir).
std::vector<btn_draw_op> draw_in_language(int lang, wizard_screen_func f, const qvt::TempDir& dir)
{
	xer.open(dir / "log.txt");
	UTL_translate_load(lang);
	xer.close();
	uit::Turns t;
	mnw.lang = lang;
	g_wizard = f;
	wizard_reset_driver();
	t.frame([] { wizard_frame(); });
	return t.ops;
}

// English and the first screen again for whoever comes next.
void back_to_english()
{
	mnw.lang = 0;
	UTL_translate_clear();
	g_wizard = demo_start;
	wizard_reset_driver();
}

// The summary at its longest, with the not-enough text, ends above the
// bottom of the panel in every translation.
int short_disk_screen(int, wizard_screen&)
{
	UTIL_disk_space("", UTL_translate_string("You do not have enough free disk space to install the Aviarix 10 demo "
											 "at this location. You can install to a different location, or save "
											 "disk space by installing only some of the global scenery.",
						   0));
	return 0;
}

TEST(Destination, LongestDiskSummaryStaysInThePanel)
{
	qvt::TempDir dir;
	const float saved_kb = stg.kb_to_install;
	stg.kb_to_install = 1e12f;
	dest_dir_path = dir / "New/";
	for (int lang : {0, 1, 2, 3}) {
		SCOPED_TRACE(lang);
		const std::vector<btn_draw_op> ops = draw_in_language(lang, short_disk_screen, dir);
		const btn_draw_op* disk = nullptr;
		for (const btn_draw_op& o : ops)
			if (o.kind == btn_draw_op::text && o.str.find("\n\n") != std::string::npos) disk = &o;
		ASSERT_NE(disk, nullptr);
		qvt::TextRecorder rec;
		const float next = OGL_string(54, disk->x0, disk->y0, disk->str, 540, 0, 0, 1);
		const float last = next + TT_get_font(0)->line_pitch();
		// The panel's frame ends at 50; descenders reach 3 below the line.
		EXPECT_GE(last - 3, 52);
		EXPECT_GE(rec.lines.size(), 6u);
	}
	back_to_english();
	stg.kb_to_install = saved_kb;
	dest_dir_path.clear();
}

// The welcome choices' labels stay inside their bars in every translation.
int choices_screen(int, wizard_screen& s)
{
	for (const char* l : {"Run the Aviarix Demo Now", "Update the Aviarix Demo", "Install A Second Copy of the Aviarix Demo"})
		s.choice_labels.push_back(UTL_translate_string(l, 0));
	return 0;
}

TEST(Choices, LabelsFitTheirBarsInEveryLanguage)
{
	qvt::TempDir dir;
	for (int lang : {0, 1, 2, 3}) {
		SCOPED_TRACE(lang);
		const std::vector<btn_draw_op> ops = draw_in_language(lang, choices_screen, dir);
		int labels = 0;
		for (const btn_draw_op& o : ops) {
			if (o.kind != btn_draw_op::text || o.just != 1 || o.x0 != 500 || o.y0 > 360 || o.y0 < 250) continue;
			++labels;
			// The bar's cells (the button sheet's slot) on the label's line.
			float l = 1e9, r = -1e9;
			for (const btn_draw_op& q : ops)
				if (q.kind == btn_draw_op::quad && q.slot == 1021 && q.y0 <= o.y0 && q.y1 >= o.y0 + 6)
					l = std::min(l, q.x0), r = std::max(r, q.x1);
			const float half = OGL_measure_string(o.str) / 2;
			EXPECT_LE(l, 500 - half) << o.str;
			EXPECT_GE(r, 500 + half) << o.str;
			EXPECT_GE(l, 230) << o.str;
			EXPECT_LE(r, 770) << o.str;
		}
		EXPECT_EQ(labels, 3);
	}
	back_to_english();
}

}  // namespace
