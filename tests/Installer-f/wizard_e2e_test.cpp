// qv-test: e2e qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread qv_release_gen X11
// The installer program itself under Xvfb: a generated release served by
// nginx on loopback, the user's clicks sent with XTEST, and the outcome
// read from the log, the registry and the files.
#include <algorithm>
#include <filesystem>

#include "Installer-f/wizard_e2e.h"

namespace {

using wizard_e2e::Wizard;

TEST_F(Wizard, DefaultInstallThenFly)
{
	serve();
	start();
	install_with_defaults(true);
	const std::string dest = home + "Aviarix 10 Demo/";
	rig::expect_same_tree(dest, rel + "/expected/demo_1001/linux/");
	EXPECT_EQ(qvt::read_file(home + ".aviarix/aviarix_install_10.txt"), dest + "\n");
	choice(0);
	EXPECT_EQ(exit_status(), 0) << log();
	EXPECT_EQ(count("Launching: "), 1) << log();
	// The shell makes the marker before it writes its line.
	ASSERT_TRUE(wait_for([&] { return qvt::exists(marker) && qvt::read_file(marker).find('\n') != std::string::npos; }));
	EXPECT_NE(qvt::read_file(marker).find("Aviarix-i386"), std::string::npos);
	EXPECT_EQ(log().find("+-------------"), std::string::npos) << "an alert was shown:\n" << log();

	// A second start offers Run, which starts the only installation at once.
	unlink(marker.c_str());
	start();
	shot("menu");
	choice(0);
	EXPECT_EQ(exit_status(), 0) << log();
	EXPECT_EQ(count("Launching: "), 1) << log();
	EXPECT_TRUE(wait_for([&] { return qvt::exists(marker); }));
}

// Through the window, a file-size limit below a release file: the install
// ends with the file not installed and the reason named with it, never by
// the signal that would end the program unexplained; nothing partial stays.
TEST_F(Wizard, AFileSizeLimitIsNamedWithItsFile)
{
	serve("", "--files 40 --size 4M --tree");
	const auto listing = rig::read_listing(rel + "/expected/demo_1001/linux.txt");
	rlim_t largest = 0;
	for (const auto& [path, entry] : listing) largest = std::max<rlim_t>(largest, std::stoull(entry.size));
	ASSERT_GT(largest, 256u << 10);
	limits = {{RLIMIT_FSIZE, largest / 2}};
	start();
	install_with_defaults(false);
	shot("file_size_limit_finish");
	const std::string l = log();
	EXPECT_NE(l.find("failed here: File too large."), std::string::npos) << l;
	EXPECT_NE(l.find("| Error: File too large"), std::string::npos) << l;
	// The download itself may meet the limit in the temporary folder, or
	// its unpacking in the installation: either alert names the file.
	EXPECT_TRUE(l.find("| Destination: " + home + "Aviarix 10 Demo/") != std::string::npos ||
		l.find("| Downloading: " + home + "Aviarix 10 Demo/") != std::string::npos)
		<< l;
	// What is installed is whole: no file cut short at the limit.
	int whole = 0;
	for (const auto& [path, bytes] : rig::read_tree(home + "Aviarix 10 Demo/").files) {
		EXPECT_EQ(path.find("/.qv-"), std::string::npos) << path;
		const auto listed = listing.find(path);
		if (listed == listing.end()) continue;
		EXPECT_LE(bytes.size(), largest / 2) << path;
		EXPECT_EQ(bytes.size(), std::stoull(listed->second.size)) << path;
		++whole;
	}
	EXPECT_GT(whole, 0);
	press(742, 23);  // the finish screen's QUIT
	EXPECT_EQ(exit_status(), 0) << l;
}

TEST_F(Wizard, SimulatorMissing)
{
	serve();
	start();
	install_with_defaults(false);
	unlink((home + "Aviarix 10 Demo/Aviarix-i386").c_str());
	choice(0);
	ASSERT_TRUE(wait_log("Wizard screen: dvd_do_run_sim")) << log();
	ASSERT_TRUE(wait_log("I could not start")) << log();
	shot("launch_failed");
	// Many frames later, still one attempt.
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	EXPECT_EQ(count("Launching: "), 1) << log();
	quit_button();
	EXPECT_EQ(exit_status(), 0) << log();
	EXPECT_FALSE(qvt::exists(marker));
}

TEST_F(Wizard, TranslatedWelcome)
{
	serve();
	for (const char* lang : {"fr", "de", "ru"}) {
		start(std::string("--lang=") + lang);
		shot(std::string("welcome_") + lang);
		quit_button();
		EXPECT_EQ(exit_status(), 0) << log();
		EXPECT_NE(log().find("CHANGING LANGUAGE TO"), std::string::npos) << log();
		EXPECT_EQ(log().find("ERROR"), std::string::npos) << log();
	}
}

TEST_F(Wizard, ServerCheckWhileTheManifestIsSlow)
{
	// The only download server sends part of the manifest, then nothing.
	qvt::ScriptedServer slow;
	ASSERT_TRUE(slow.start({[](qvt::ScriptedConn& c) {
		if (c.read_request().empty()) return;
		c.send("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + std::string(4000, 'x'));
		c.hold();
	}}));
	ASSERT_TRUE(nginx.start({.sites = 2})) << nginx.error();
	nginx.put(1, "_lookup_10_/server_list_10.txt",
		"I\n1000 version\nSERVERS\nFINAL demo_1001\nBETA demo_1001\nSERVER " + slow.host() +
			"\n/\nSlow\nENDOFLIST\n");
	start();
	ASSERT_NO_FATAL_FAILURE(accept_licence());
	ASSERT_TRUE(wait_for([&] { return slow.accepted() > 0; }));
	shot("servers");
	quit_button();
	EXPECT_EQ(exit_status(), 0) << log();
}

TEST_F(Wizard, OptionsWindow)
{
	serve();
	start();
	press(150, 23);  // OPTIONS
	shot("options");
	input->key(XK_Escape);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	shot("options_closed");
	quit_button();
	EXPECT_EQ(exit_status(), 0) << log();
	EXPECT_EQ(count("Wizard screen: demo_start"), 1) << log();
}

// A typed name that is not one folder name, or that a file of the user's
// already has, is refused on the screen, and CONTINUE does nothing; nothing
// is made or registered.
TEST_F(Wizard, InstallNameThatLeavesTheFolderIsRefused)
{
	serve();
	qvt::make_dirs(home);
	qvt::write_file(home + "notes.txt", "notes");
	const struct {
		const char* name;
		const char* shot;
	} cases[] = {{"Aviarix/..", "destination_refused"}, {"notes.txt", "destination_file_in_the_way"}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		start();
		ASSERT_NO_FATAL_FAILURE(accept_licence());
		ASSERT_TRUE(wait_log("Wizard screen: demo_pick_dest")) << log();
		input->key(XK_Tab);  // the name field, its text all selected
		input->text(c.name);
		shot(c.shot);
		press(next_x, 23);  // CONTINUE, greyed
		back_button();       // handled after CONTINUE, had that moved on
		ASSERT_TRUE(wait_for([&] { return count("Wizard screen: see_eula") == 2; })) << log();
		EXPECT_EQ(count("Wizard screen: demo_run_patch"), 0) << log();
		quit_button();
		EXPECT_EQ(exit_status(), 0) << log();
	}
	EXPECT_FALSE(qvt::exists(home + "Aviarix")) << "made beside the chosen folder";
	EXPECT_EQ(qvt::read_file(home + "notes.txt"), "notes");
	EXPECT_FALSE(qvt::exists(home + ".aviarix/aviarix_install_10.txt"));
}

TEST_F(Wizard, QuitMidInstallThenCancel)
{
	// A second server that starts every transfer and then goes silent, so
	// the install is still running when the user quits.
	qvt::ScriptedServer held;
	ASSERT_TRUE(held.start({[](qvt::ScriptedConn& c) {
		if (c.read_request().empty()) return;
		c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x'));
		c.hold();
	}}));
	serve(held.host());
	// Half the files are missing from the first server: a stream with
	// nothing left would fetch the held file and end the install.
	std::vector<std::string> files;
	for (const auto& e : std::filesystem::recursive_directory_iterator(rel + "/srv/0"))
		if (e.is_regular_file()) files.push_back("/" + e.path().lexically_relative(rel + "/srv/0").string());
	std::sort(files.begin(), files.end());
	ASSERT_GE(files.size(), 4u);
	ASSERT_NO_FATAL_FAILURE(hide_on_first_server(files));
	start();
	ASSERT_NO_FATAL_FAILURE(accept_licence());
	ASSERT_TRUE(wait_log("Wizard screen: demo_pick_dest")) << log();
	next_button();
	ASSERT_TRUE(wait_log("Wizard screen: demo_run_patch")) << log();
	ASSERT_TRUE(wait_for([&] { return held.accepted() > 0; }));
	shot("install");
	const std::string dest = home + "Aviarix 10 Demo/";
	ASSERT_EQ(qvt::read_file(home + ".aviarix/aviarix_install_10.txt"), dest + "\n") << "the install added its line";
	// Something of the user's put into the new folder meanwhile.
	qvt::write_file(dest + "my notes.txt", "mine");
	// The window's close box asks the same question; Return goes on. The
	// question (700 x 206, centred) covers the empty lower part of the step
	// panel, which the install screen never changes: it shows there while
	// the question is up.
	auto under_question = [&] {
		XSync(dpy, False);
		return qvx::x_colours(dpy, win, 60, 210, 130, 160);
	};
	const auto screen = under_question();
	qvx::press_close_box(dpy, win);
	EXPECT_TRUE(wait_for([&] { return under_question() != screen; })) << "no question";
	shot("close_box_question");
	input->key(XK_Return);
	int status = 0;
	pid_t ended = 0;
	EXPECT_TRUE(wait_for([&] { return (ended = waitpid(pid, &status, WNOHANG)) != 0 || under_question() == screen; }))
		<< "the question stays";
	EXPECT_EQ(ended, 0) << log();
	quit_button();
	shot("quit_question");
	// The question's upper button, "Cancel", in window 997 (700 x 206,
	// centred): (96, 62) inside it.
	press(50 + 96, 197 + 62);
	EXPECT_EQ(exit_status(), 0) << log();
	rig::Tree left = rig::read_tree(dest);
	EXPECT_EQ(left.files.size(), 1u) << log();
	EXPECT_EQ(left.files["my notes.txt"], "mine");
	EXPECT_TRUE(left.folders.empty()) << *left.folders.begin();
	// The folder holds no installation: the line the install added goes.
	EXPECT_EQ(qvt::read_file(home + ".aviarix/aviarix_install_10.txt"), "");
	EXPECT_EQ(count("Launching: "), 0);
}

}  // namespace
