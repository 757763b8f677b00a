// qv-test: wizard qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread qv_release_gen
// The web-demo screens headless, frame by frame, against releases served by
// nginx on loopback: the server check's texts, and an install from the
// destination screen to the finish screen.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "Installer-f/engine_rig.h"
#include "Installer-f/main.h"
#include "Installer-f/utils_job.h"
#include "Installer-f/wizard.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "testsupport/qvnet.h"

namespace {

// Whatever a screen shows: no nan, no inf, no negative count. The name of
// the file in progress is the release's own (a tile's starts with '-'),
// not a figure.
void expect_sane(const wizard_screen& s)
{
	for (const std::string* t : {&s.text, &s.progress_text, &s.title}) {
		std::string figures = *t;
		if (!crnt_file_name.empty())
			for (size_t at; (at = figures.find(crnt_file_name)) != std::string::npos;)
				figures.erase(at, crnt_file_name.size());
		for (const char* bad : {"nan", " inf ", " inf%", " -"})
			EXPECT_EQ(figures.find(bad), std::string::npos) << *t;
	}
	EXPECT_TRUE(std::isfinite(s.progress));
	EXPECT_LE(s.progress, 1.0f);
}

// The web server's address is read once per process, before main, so each
// test sets its servers up and then runs its body again in a fresh process
// of this program, whose environment already names them. True in the
// parent, which only checks how the child ended.
bool body_runs_in_child(const std::string& rel)
{
	if (getenv("QV_WIZARD_CHILD")) return false;
	const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
	std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
	pid_t pid = fork();
	if (pid == 0) {
		setenv("QV_WIZARD_CHILD", "1", 1);
		setenv("QV_WIZARD_REL", rel.c_str(), 1);
		execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
		_exit(127);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test failed in its own process (above)";
	return true;
}
bool in_child() { return getenv("QV_WIZARD_CHILD") != nullptr; }

// Calls turn(first) once per frame, the frame clock moving dt each time,
// until it returns true, or until qvt::patience has passed (a failure).
bool frames_until(float dt, const std::function<bool(bool first)>& turn)
{
	const auto give_up = std::chrono::steady_clock::now() + qvt::patience;
	for (bool first = true;; first = false) {
		if (turn(first)) return true;
		if (std::chrono::steady_clock::now() > give_up) {
			ADD_FAILURE() << "the frames never got there";
			return false;
		}
		frame_clock_step(dt);
		usleep(200);
	}
}

class Screens : public rig::Rig {
protected:
	void SetUp() override
	{
		rig::Rig::SetUp();
		if (IsSkipped()) return;
		old_home = getenv("HOME") ? getenv("HOME") : "";
		qvt::make_dirs(home);
		setenv("HOME", home.substr(0, home.size() - 1).c_str(), 1);
		UTL_translate_clear();
		server_list = UTL_server_info_list();
		sim_info.clear();
		demo_install_is_running = 0;
	}
	void TearDown() override
	{
		setenv("HOME", old_home.c_str(), 1);
		rig::Rig::TearDown();
	}
	std::string home = dir / "home/", old_home;
};

TEST_F(Screens, CheckServersThenInstall)
{
	if (!in_child()) serve("--files 40 --size 300K --tree");
	if (body_runs_in_child(rel)) return;
	rel = getenv("QV_WIZARD_REL");
	std::vector<std::string> texts;
	wizard_screen s;
	int r = 0;
	frames_until(0.01f, [&](bool first) {
		s = wizard_screen();
		r = demo_get_updates(first, s);
		expect_sane(s);
		if (!r && (texts.empty() || texts.back() != s.text)) texts.push_back(s.text);
		return r != 0;
	});
	ASSERT_EQ(r, 1) << s.text << "\n" << log();
	EXPECT_EQ(s.next, demo_pick_dest);
	EXPECT_EQ(s.back, nullptr);
	// How many frames each stage takes depends on loopback's speed; every
	// text shown is one of these.
	const std::string contacting = "I am contacting " + std::string(getenv("AVIARIX_WEB_HOST")) +
		" to find a server that has the Aviarix 10 demo...";
	for (const std::string& t : texts)
		EXPECT_TRUE(t == contacting || t.rfind("I am downloading demo info from 127.0.0.", 0) == 0) << t;
	// Entering again once the manifest is read passes straight on.
	s = wizard_screen();
	EXPECT_EQ(demo_get_updates(1, s), 1);

	// The destination screen's defaults, then the install with an error
	// flag left over from an earlier install.
	s = wizard_screen();
	demo_pick_dest(1, s);
	// Its sizes are worked out over a few turns.
	while (job_under_way()) demo_pick_dest(0, s = wizard_screen());
	const std::string dest = home + "Aviarix 10 Demo/";
	EXPECT_EQ(dest_dir_path, dest);
	EXPECT_EQ(s.next, demo_run_patch);
	EXPECT_NE(s.text.find("will appear on your desktop"), std::string::npos) << s.text;
	EXPECT_GT(stg.kb_to_install, 0);
	stg.install_error = 1;
	r = 0;
	frames_until(0.05f, [&](bool first) {
		s = wizard_screen();
		r = demo_run_patch(first, s);
		expect_sane(s);
		// Once the plan and the folders are made (with no way back meanwhile).
		if (!r && demo_install_is_running) {
			EXPECT_EQ(s.quit_callback, demo_run_quit_func);
			EXPECT_EQ(s.back, demo_pick_dest);
		}
		if (!r && !demo_install_is_running) {
			EXPECT_EQ(s.back, nullptr);
		}
		return r != 0;
	});
	ASSERT_EQ(r, 1) << log();
	EXPECT_EQ(s.next, demo_done);
	EXPECT_EQ(demo_install_is_running, 0);
	rig::expect_same_tree(dest, rel + "/expected/demo_1001/linux/");
	EXPECT_EQ(qvt::read_file(home + ".aviarix/aviarix_install_10.txt"), dest + "\n");
	s = wizard_screen();
	demo_done(1, s);
	EXPECT_EQ(s.text, "I have finished installing the Aviarix 10 web demo at: " + dest + ".");
	ASSERT_EQ(s.choice_targets.size(), 1u);
	EXPECT_EQ(s.choice_targets[0], dvd_do_run_sim);
	EXPECT_EQ(s.next, wizard_quit);

	// Now the folder exists: a second copy with the same name is refused.
	s = wizard_screen();
	demo_pick_dest(1, s);
	EXPECT_EQ(s.next, nullptr);
	EXPECT_NE(s.text.find("already exists"), std::string::npos) << s.text;

	// A failed install shows the problem and offers no flight.
	stg.install_error = 1;
	s = wizard_screen();
	demo_done(0, s);
	EXPECT_EQ(s.text, "There were problem installing the Aviarix 10 web demo - it may not be usable.");
	EXPECT_TRUE(s.choice_targets.empty());
	stg.install_error = 0;
}

TEST_F(Screens, EmptyManifestReply)
{
	// A download server that answers everything with an empty body.
	qvt::ScriptedServer empty;
	if (!in_child()) {
		ASSERT_TRUE(empty.start({[](qvt::ScriptedConn& c) {
			while (!c.read_request().empty()) c.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
		}}));
		ASSERT_TRUE(nginx.start({.sites = 1})) << nginx.error();
		setenv("AVIARIX_WEB_HOST", nginx.host(0).c_str(), 1);
		nginx.put(0, "_lookup_10_/server_list_10.txt",
			"I\n1000 version\nSERVERS\nFINAL demo_1001\nBETA demo_1001\nSERVER " + empty.host() +
				"\n/\nEmpty\nENDOFLIST\n");
	}
	if (body_runs_in_child(rel)) return;
	wizard_screen s;
	const bool problem = frames_until(0.1f, [&](bool) {
		s = wizard_screen();
		EXPECT_EQ(demo_get_updates(0, s), 0);
		expect_sane(s);
		return s.text.rfind("There was a problem reading information from the servers.", 0) == 0;
	});
	EXPECT_TRUE(problem) << s.text << "\n" << log();
	// The last failure, naming the server, under it.
	EXPECT_EQ(s.text, "There was a problem reading information from the servers.\nLast error: The download from " +
			server_list.servers[0].host + " failed.");
	EXPECT_EQ(s.next, nullptr);
	EXPECT_EQ(s.back, see_eula);
}

}  // namespace
