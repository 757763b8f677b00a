// qv-test: e2e qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread qv_release_gen X11
// The update road of the installer program under Xvfb: a registered copy
// of the first release, the update served by nginx, the menu's Update
// choice, the scan, the questions about files the user changed, the
// transfer and the finish screen.
#include <pwd.h>

#include "Installer-f/utils_scan.h"
#include "Installer-f/wizard_e2e.h"
#include "testsupport/qvdisk.h"

namespace {

const char* kRelease = "--files 60 --size 600K --update --tree";

class Update : public wizard_e2e::Wizard {
protected:
	std::string dest() { return home + "Aviarix 10 Demo/"; }
	std::string registry() { return home + ".aviarix/aviarix_install_10.txt"; }

	// The installation (a tree the generator wrote) copied and registered.
	void install_fixture(const std::string& tree)
	{
		qvt::make_dirs(dest());
		ASSERT_EQ(system(("cp -a '" + rel + "/expected/" + tree + "/.' '" + dest() + "'").c_str()), 0);
		qvt::make_dirs(home + ".aviarix/");
		qvt::write_file(registry(), dest() + "\n");
	}

	// From the menu to the disk check (or straight to the finish).
	void to_disk_check(bool shots)
	{
		start();
		choice(1);  // "Update the Aviarix Demo"
		ASSERT_TRUE(wait_log("Wizard screen: net_pick_dest")) << log();
		if (shots) shot("update_choice");
		next_button();
		ASSERT_TRUE(wait_log("Wizard screen: net_get_updates")) << log();
		if (shots) shot("update_search");
		ASSERT_TRUE(wait_for([&] { return log().find("Wizard screen: net_check_disk") != std::string::npos ||
									 log().find("Wizard screen: net_done") != std::string::npos; }))
			<< log();
	}

	// Question buttons (window pixels, y up). The changed-file question
	// (750 x 146, centred) has this file's answers on its upper row,
	// OVERWRITE first, KEEP beside it.
	void overwrite() { press(25 + 95, 227 + 48); }
	void keep() { press(25 + 265, 227 + 48); }
	void stop_button() { press(146, 253); }
	// QUIT during the transfer, then waits until the stop question is up:
	// its Stop button covers an empty part of the step list, which the
	// transfer screen never changes.
	void ask_to_stop()
	{
		auto under_stop = [&] { return qvx::x_colours(dpy, win, 100, 250, 90, 12); };
		const auto before = under_stop();
		quit_button();
		ASSERT_TRUE(wait_for([&] { return under_stop() != before; })) << "no question";
	}
	void final_quit() { press(742, 23); }

	// A question is up when its KEEP button is drawn; another one names
	// another file on its path line.
	bool question_up() { return qvx::x_pixel(dpy, win, 25 + 265, 227 + 48).b > 100; }
	std::map<qvx::Rgb, int> path_line() { return qvx::x_colours(dpy, win, 45, 312, 420, 14); }
	// A question up whose path line is not line, up before and after its
	// line is read and the same twice: a box closing meanwhile is none.
	bool question_other_than(const std::map<qvx::Rgb, int>& line)
	{
		if (!question_up()) return false;
		const auto now = path_line();
		return now != line && question_up() && path_line() == now;
	}
	// The transfer screen's first two questions, in the manifest's order
	// (the log is written out only after them): OVERWRITE the first, its
	// picture saved as shot_name, KEEP the second (its path line into
	// second_line).
	void overwrite_then_keep(const std::string& shot_name, std::map<qvx::Rgb, int>* second_line = nullptr)
	{
		ASSERT_TRUE(wait_log("Wizard screen: net_run_patch")) << log();
		ASSERT_TRUE(wait_for([&] { return question_up(); }));
		const auto first = path_line();
		shot(shot_name);
		overwrite();
		ASSERT_TRUE(wait_for([&] { return question_other_than(first); }));
		if (second_line) *second_line = path_line();
		keep();
	}

	// From the disk check: the two questions (OVERWRITE, then KEEP), then no
	// further one, which would name another file, before the finish screen.
	// name: the pictures' names.
	void two_questions_and_no_more(const std::string& name)
	{
		ASSERT_TRUE(wait_log("Wizard screen: net_check_disk")) << log();
		next_button();
		std::map<qvx::Rgb, int> second;
		ASSERT_NO_FATAL_FAILURE(overwrite_then_keep(name + "_question", &second));
		auto done = [&] { return log().find("Wizard screen: net_done") != std::string::npos; };
		ASSERT_TRUE(wait_for([&] { return done() || question_other_than(second); }));
		if (!done()) {
			shot(name + "_further_question");
			FAIL() << "a further question, see the shot\n" << log();
		}
	}

	// From the menu through the transfer to the finish screen: the update
	// asks nothing, fails no file, and inst holds the update's tree.
	void update_asking_nothing(const std::string& inst, const std::string& finish_shot)
	{
		to_disk_check(false);
		ASSERT_TRUE(wait_log("Wizard screen: net_check_disk")) << log();
		next_button();
		ASSERT_TRUE(wait_log("Wizard screen: net_done")) << log();
		shot(finish_shot);
		rig::expect_same_tree(inst, rel + "/expected/demo_1002/linux-update/");
		EXPECT_EQ(log().find("File: "), std::string::npos) << log();
		EXPECT_EQ(log().find("Not installed: "), std::string::npos) << log();
	}

	// The updated installation's files, but for except; a folder that is
	// not the update's must be empty (the engine removes emptied folders
	// only at the end of a run that succeeded).
	void expect_updated_files(const std::string& except = "")
	{
		rig::Tree got = rig::read_tree(dest()), want = rig::read_tree(rel + "/expected/demo_1002/linux-update/");
		got.files.erase(except);
		want.files.erase(except);
		EXPECT_EQ(got.files.size(), want.files.size());
		for (const auto& [path, bytes] : want.files) {
			auto it = got.files.find(path);
			EXPECT_TRUE(it != got.files.end() && it->second == bytes) << path;
		}
		for (const std::string& f : got.folders)
			if (!want.folders.count(f) && !rig::standard_folder(f)) {
				EXPECT_TRUE(std::filesystem::is_empty(dest() + f)) << f;
			}
	}

	// The first file the update changes, damaged on the only server; its
	// request path there.
	std::string break_first_change(std::string& request)
	{
		auto before = rig::read_listing(rel + "/expected/demo_1001/linux.txt");
		auto after = rig::read_listing(rel + "/expected/demo_1002/linux-update.txt");
		std::string broken;
		for (const std::string& p : manifest_order())
			if (before.count(p) && before[p].md5 != after[p].md5 && broken.empty()) broken = p;
		EXPECT_FALSE(broken.empty());
		const std::string storage = after[broken].storage;
		request = "/demo_1002/" + broken + (storage == "zip" ? ".zip" : storage == "7z" ? ".7z" : "");
		const std::string on_server = rel + "/srv/0" + request;
		EXPECT_TRUE(qvt::exists(on_server)) << on_server;
		unlink(on_server.c_str());
		qvt::write_file(on_server, "PK broken");
		return broken;
	}

	// Files of the installation that the update gives new bytes, in the
	// manifest's order: in subfolders, outside Reshape/.
	std::vector<std::string> changed_files()
	{
		auto before = rig::read_listing(rel + "/expected/demo_1001/linux.txt");
		auto after = rig::read_listing(rel + "/expected/demo_1002/linux-update.txt");
		std::vector<std::string> out;
		for (const std::string& p : manifest_order())
			if (before.count(p) && before[p].md5 != after[p].md5 && p.find('/') != std::string::npos &&
				p.rfind("Reshape/", 0) != 0)
				out.push_back(p);
		return out;
	}

	// Paths of the update's Linux installation, in the manifest's order.
	std::vector<std::string> manifest_order()
	{
		sim_info_struct m;
		EXPECT_EQ(UTL_read_directory(rel + "/expected/demo_1002/directory.txt", m), 0);
		auto listed = rig::read_listing(rel + "/expected/demo_1002/linux-update.txt");
		std::vector<std::string> out;
		for (const file_history_struct& h : m.files)
			if (!h.versions.empty() && listed.count(h.versions.back().path)) out.push_back(h.versions.back().path);
		return out;
	}
};

TEST_F(Update, ChangedAddedGoneAndTwoQuestions)
{
	serve("", kRelease, "web-update");
	install_fixture("demo_1001/linux");
	// Two files of the old installation the user changed, in subfolders.
	auto before = rig::read_listing(rel + "/expected/demo_1001/linux.txt");
	std::vector<std::string> mine;
	for (const std::string& p : manifest_order())
		if (before.count(p) && p.find('/') != std::string::npos && mine.size() < 2) mine.push_back(p);
	ASSERT_EQ(mine.size(), 2u);
	for (const std::string& p : mine) qvt::write_file(dest() + p, "the user's own " + p);

	to_disk_check(true);
	ASSERT_TRUE(wait_log("Wizard screen: net_check_disk")) << log();
	shot("update_disk");
	next_button();
	ASSERT_NO_FATAL_FAILURE(overwrite_then_keep("update_question"));
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	shot("update_progress");
	ASSERT_TRUE(wait_log("Wizard screen: net_done")) << log();
	shot("update_finish");

	rig::expect_same_tree(dest(), rel + "/expected/demo_1002/linux-update/", {mine[1]});
	EXPECT_EQ(qvt::read_file(dest() + mine[1]), "the user's own " + mine[1]);
	EXPECT_EQ(qvt::read_file(registry()), dest() + "\n");
	for (const std::string& p : mine) EXPECT_NE(log().find("File: " + dest() + p + "  sig_want="), std::string::npos);
	choice(0);  // "Fly Aviarix Now"
	EXPECT_EQ(exit_status(), 0) << log();
	EXPECT_TRUE(wait_for([&] { return qvt::exists(marker); }));
	EXPECT_EQ(count("Launching: "), 1) << log();
}

// Through the window, with few descriptors to spare (64 in all) and a
// release of a few hundred files in many folders: the update asks only
// about the two files the user changed, never about one this process's
// own limits kept it from reading, and ends with the update's tree.
TEST_F(Update, FewDescriptorsAskOnlyAboutRealEdits)
{
	serve("", "--files 400 --size 2M --update --tree", "web-update");
	install_fixture("demo_1001/linux");
	std::vector<std::string> mine = changed_files();
	ASSERT_GE(mine.size(), 2u);
	mine.resize(2);
	for (const std::string& p : mine) qvt::write_file(dest() + p, "the user's own " + p);
	limits = {{RLIMIT_NOFILE, 64}};
	to_disk_check(false);
	ASSERT_NO_FATAL_FAILURE(two_questions_and_no_more("update_few_descriptors"));
	rig::expect_same_tree(dest(), rel + "/expected/demo_1002/linux-update/", {mine[1]});
	EXPECT_EQ(qvt::read_file(dest() + mine[1]), "the user's own " + mine[1]);
	EXPECT_EQ(count("File: "), 2) << log();
	EXPECT_EQ(log().find("Not installed: "), std::string::npos) << log();
	final_quit();
	EXPECT_EQ(exit_status(), 0) << log();
}

// Through the window: a release that reshapes the installation's tree is
// brought in by one update that asks nothing and ends on its success.
TEST_F(Update, ReshapedReleaseInOneRun)
{
	serve("", std::string(kRelease) + " --reshape", "web-update");
	install_fixture("demo_1001/linux");
	ASSERT_NO_FATAL_FAILURE(update_asking_nothing(dest(), "update_reshaped_finish"));
	choice(0);  // "Fly Aviarix Now": offered after a success only
	EXPECT_EQ(exit_status(), 0) << log();
	EXPECT_EQ(count("Launching: "), 1) << log();
}

// Through the window: the demo installed, and an update started right
// after it, of files the install wrote moments before. Nobody changed
// them, so the update asks nothing and ends with the update's tree.
TEST_F(Update, RightAfterAnInstall)
{
	serve("", std::string(kRelease) + " --reshape", "web");
	start();
	install_with_defaults(false);
	rig::expect_same_tree(dest(), rel + "/expected/demo_1001/linux/");
	final_quit();
	EXPECT_EQ(exit_status(), 0) << log();
	// The web server now offers the update.
	std::string root = nginx.root(1);
	root.pop_back();
	qvt::remove_tree(root);
	ASSERT_EQ(symlink((rel + "/web-update").c_str(), root.c_str()), 0);
	ASSERT_NO_FATAL_FAILURE(update_asking_nothing(dest(), "update_right_after_install"));
	choice(0);  // "Fly Aviarix Now": offered after a success only
	EXPECT_EQ(exit_status(), 0) << log();
	EXPECT_EQ(count("Launching: "), 1) << log();
}

// Through the window, an installation on an exFAT disk, where every
// spelling of a name is found and no file has a change time of its own: a
// release that renames files by case alone deletes nothing, asks nothing,
// and ends with the update's tree.
TEST_F(Update, OnAnExfatDisk)
{
	qvt::ExfatDisk disk(dir / "disk/");
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	serve("", std::string(kRelease) + " --reshape", "web-update");
	const std::string inst = disk.path() + "Aviarix 10 Demo/";
	qvt::make_dirs(inst);
	ASSERT_EQ(system(("cp -r '" + rel + "/expected/demo_1001/linux/.' '" + inst + "'").c_str()), 0);
	qvt::make_dirs(home + ".aviarix/");
	qvt::write_file(registry(), inst + "\n");
	ASSERT_NO_FATAL_FAILURE(update_asking_nothing(inst, "update_exfat_finish"));
	final_quit();
	EXPECT_EQ(exit_status(), 0) << log();
}

// Through the window, links in the installation where files the update
// changes lie: two to files of the user's outside it (the user overwrites
// the first and keeps the second when asked), and one to another file of
// the release with the same bytes, as a tool that replaces copies by links
// leaves it (nothing to ask). A link the update writes becomes a file of
// its own; what a link leads to stays as it was.
TEST_F(Update, LinksOfTheUser)
{
	serve("", std::string(kRelease) + " --reshape", "web-update");
	install_fixture("demo_1001/linux");
	std::vector<std::string> linked = changed_files();
	ASSERT_GE(linked.size(), 2u);
	linked.resize(2);
	const std::string mine = dir / "mine/";
	qvt::make_dirs(mine);
	std::vector<std::string> targets;
	for (size_t i = 0; i < linked.size(); ++i) {
		targets.push_back(mine + "file " + std::to_string(i));
		qvt::write_file(targets[i], "the user's own " + linked[i]);
		ASSERT_EQ(unlink((dest() + linked[i]).c_str()), 0);
		ASSERT_EQ(symlink(targets[i].c_str(), (dest() + linked[i]).c_str()), 0);
	}
	const std::string twin = "Reshape/Twins/right.dat";
	ASSERT_EQ(qvt::read_file(dest() + twin), qvt::read_file(dest() + "Reshape/Twins/left.dat"));
	ASSERT_EQ(unlink((dest() + twin).c_str()), 0);
	ASSERT_EQ(symlink("left.dat", (dest() + twin).c_str()), 0);

	to_disk_check(false);
	ASSERT_NO_FATAL_FAILURE(two_questions_and_no_more("update_links"));
	shot("update_links_finish");

	for (size_t i = 0; i < linked.size(); ++i)
		EXPECT_EQ(qvt::read_file(targets[i]), "the user's own " + linked[i]) << "the user's file behind a link";
	const std::string want = rel + "/expected/demo_1002/linux-update/";
	struct stat st;
	for (const std::string& p : {linked[0], twin}) {
		ASSERT_EQ(lstat((dest() + p).c_str(), &st), 0) << p;
		EXPECT_TRUE(S_ISREG(st.st_mode)) << p << " is still a link";
		EXPECT_EQ(qvt::read_file(dest() + p), qvt::read_file(want + p)) << p;
	}
	ASSERT_EQ(lstat((dest() + linked[1]).c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the kept link";
	EXPECT_EQ(qvt::read_file(dest() + linked[1]), "the user's own " + linked[1]);
	// Set aside: the tree's reader names a link by the path it leads to.
	ASSERT_EQ(unlink((dest() + linked[1]).c_str()), 0);
	rig::expect_same_tree(dest(), want, {linked[1]});
	for (const std::string& p : linked) EXPECT_NE(log().find("File: " + dest() + p + "  sig_want="), std::string::npos);
	EXPECT_EQ(count("File: "), 2) << "only the links to the user's files are asked about: " << log();
	EXPECT_EQ(log().find("Not installed: "), std::string::npos) << log();
	choice(0);  // "Fly Aviarix Now": offered after a success only
	EXPECT_EQ(exit_status(), 0) << log();
	EXPECT_EQ(count("Launching: "), 1) << log();
}

// As root, through the window: a folder the update writes into is a link
// that another user owns, to a folder of root's outside the installation.
// The update neither writes nor deletes through it, ends on its problems,
// and the log says why; the rest of the installation is updated.
TEST_F(Update, AsRootALinkAnotherUserOwnsLeadsNowhere)
{
	if (geteuid() != 0) GTEST_SKIP() << "needs root";
	const passwd* nobody = getpwnam("nobody");
	if (!nobody) GTEST_SKIP() << "no user nobody";
	serve("", kRelease, "web-update");
	install_fixture("demo_1001/linux");
	const std::vector<std::string> changed = changed_files();
	ASSERT_FALSE(changed.empty());
	const std::string file = changed[0];
	const std::string folder = file.substr(0, file.rfind('/'));
	const std::string theirs = dir / "theirs";
	ASSERT_EQ(rename((dest() + folder).c_str(), theirs.c_str()), 0);
	ASSERT_EQ(symlink(theirs.c_str(), (dest() + folder).c_str()), 0);
	ASSERT_EQ(lchown((dest() + folder).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
	const rig::Tree outside = rig::read_tree(theirs);
	ASSERT_FALSE(outside.files.empty());

	to_disk_check(false);
	ASSERT_TRUE(wait_log("Wizard screen: net_check_disk")) << log();
	next_button();
	ASSERT_TRUE(wait_log("Wizard screen: net_done")) << log();
	shot("update_link_of_another_user");

	const rig::Tree now = rig::read_tree(theirs);
	EXPECT_TRUE(now.files == outside.files && now.folders == outside.folders) << "written or deleted through the link";
	struct stat st;
	ASSERT_EQ(lstat((dest() + folder).c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_NE(log().find("Not installed: " + file + " (cannot be made here: the folder " + folder +
				  " is a link that another user owns)"),
		std::string::npos)
		<< log();
	EXPECT_EQ(log().find("File: "), std::string::npos) << log();
	// Everything but what lies behind the link is the update's.
	rig::Tree got = rig::read_tree(dest()), want = rig::read_tree(rel + "/expected/demo_1002/linux-update/");
	std::vector<std::string> differ;
	for (const auto& [p, bytes] : want.files)
		if (p.rfind(folder + "/", 0) != 0 && (!got.files.count(p) || got.files[p] != bytes)) differ.push_back(p);
	for (const auto& [p, bytes] : got.files)
		if (!want.files.count(p)) differ.push_back(p);
	EXPECT_TRUE(differ.empty()) << differ.size() << " differ, the first " << differ[0];
	// No start is offered after a problem: a click where it would be starts
	// nothing (the quit after it is handled after it).
	choice(0);
	final_quit();
	EXPECT_EQ(exit_status(), 0) << log();
	EXPECT_EQ(count("Launching: "), 0);
}

TEST_F(Update, NothingToDo)
{
	serve("", kRelease, "web-update");
	install_fixture("demo_1002/linux-update");
	const rig::Tree before = rig::read_tree(dest());
	to_disk_check(false);
	ASSERT_TRUE(wait_log("Wizard screen: net_done")) << log();
	EXPECT_EQ(log().find("Wizard screen: net_check_disk\nWizard screen: net_run_patch"), std::string::npos);
	shot("update_up_to_date");
	final_quit();
	EXPECT_EQ(exit_status(), 0) << log();
	EXPECT_EQ(rig::read_tree(dest()).files, before.files);
	for (const auto& hit : nginx.hits())
		EXPECT_TRUE(hit.request.find("server_list_10.txt") != std::string::npos ||
			hit.request.find("directory.txt.zip") != std::string::npos)
			<< hit.request;
	EXPECT_EQ(count("Launching: "), 0);
}

TEST_F(Update, ServerDiesMidTransfer)
{
	// A second server that starts each transfer and then hangs up.
	qvt::ScriptedServer dying;
	ASSERT_TRUE(dying.start({[](qvt::ScriptedConn& c) {
		if (c.read_request().empty()) return;
		c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(500, 'x'));
		c.close();
	}}));
	serve(dying.host(), kRelease, "web-update");
	install_fixture("demo_1001/linux");
	to_disk_check(false);
	next_button();
	ASSERT_TRUE(wait_log("Wizard screen: net_run_patch")) << log();
	ASSERT_TRUE(wait_log("Wizard screen: net_done")) << log();
	rig::expect_same_tree(dest(), rel + "/expected/demo_1002/linux-update/");
	EXPECT_GT(dying.accepted(), 0);
	EXPECT_NE(log().find("(transfer failed: "), std::string::npos) << log();
	final_quit();
	EXPECT_EQ(exit_status(), 0) << log();
}

TEST_F(Update, NoGoodCopyOfOneFile)
{
	serve("", kRelease, "web-update");
	install_fixture("demo_1001/linux");
	// The files after it are all tried while it rests; it is given up only
	// then.
	std::string request;
	const std::string broken = break_first_change(request);
	ASSERT_FALSE(HasFailure());
	// The file is given up after the give-up time of the engine's clock,
	// which runs 40 times as fast in this build.
	exe = wizard_e2e::program_fast_clock;
	to_disk_check(false);
	next_button();
	ASSERT_TRUE(wait_log("Wizard screen: net_done")) << log();
	shot("update_problems");
	EXPECT_NE(log().find("Giving up on " + broken), std::string::npos) << log();
	EXPECT_NE(log().find("Not installed: " + broken + " (cannot unpack: "), std::string::npos) << log();
	// No start is offered: a click where it would be starts nothing.
	choice(0);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_EQ(count("Launching: "), 0);
	// The other files are updated.
	expect_updated_files(broken);
	final_quit();
	EXPECT_EQ(exit_status(), 0) << log();
	EXPECT_FALSE(qvt::exists(marker));
}

TEST_F(Update, StopMidUpdateThenResume)
{
	// A second server that starts every transfer and then goes silent.
	auto held = std::make_unique<qvt::ScriptedServer>();
	ASSERT_TRUE(held->start({[](qvt::ScriptedConn& c) {
		if (c.read_request().empty()) return;
		c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x'));
		c.hold();
	}}));
	serve(held->host(), kRelease, "web-update");
	install_fixture("demo_1001/linux");
	// Half the files the update brings are missing from the first server
	// during the first run, so that it is still under way when QUIT is
	// pressed (a stream with nothing left would fetch the held file and end
	// the run).
	auto old_files = rig::read_listing(rel + "/expected/demo_1001/linux.txt");
	auto new_files = rig::read_listing(rel + "/expected/demo_1002/linux-update.txt");
	std::vector<std::string> brought;
	for (const std::string& p : manifest_order()) {
		if (old_files.count(p) && old_files[p].md5 == new_files[p].md5) continue;
		const std::string storage = new_files[p].storage;
		brought.push_back("/demo_1002/" + p + (storage == "zip" ? ".zip" : storage == "7z" ? ".7z" : ""));
	}
	ASSERT_GE(brought.size(), 4u);
	ASSERT_NO_FATAL_FAILURE(hide_on_first_server(brought));
	const rig::Tree before = rig::read_tree(dest());
	to_disk_check(false);
	next_button();
	ASSERT_TRUE(wait_log("Wizard screen: net_run_patch")) << log();
	ASSERT_TRUE(wait_for([&] { return held->accepted() > 0; }));
	std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the bar moves on
	shot("update_progress_held");
	ASSERT_NO_FATAL_FAILURE(ask_to_stop());
	shot("update_stop_question");
	stop_button();
	EXPECT_EQ(exit_status(), 0) << log();
	// Stop deleted nothing: every file is old or already new, and only the
	// files the update itself removes may be gone.
	auto after_rel = rig::read_listing(rel + "/expected/demo_1002/linux-update.txt");
	const rig::Tree now = rig::read_tree(dest());
	for (const auto& [path, bytes] : before.files)
		if (!now.files.count(path)) {
			EXPECT_FALSE(after_rel.count(path)) << "deleted: " << path;
		}
	for (const auto& [path, bytes] : now.files)
		if (!before.files.count(path) || before.files.at(path) != bytes) {
			EXPECT_TRUE(after_rel.count(path)) << "neither old nor new: " << path;
		}

	// The held server is gone; a second run completes the update. The
	// refused server's stream rests between its attempts: the engine's clock
	// runs 40 times as fast in this build so that the rests take seconds,
	// not minutes.
	held.reset();
	ASSERT_NO_FATAL_FAILURE(restore_first_server());
	exe = wizard_e2e::program_fast_clock;
	to_disk_check(false);
	if (log().find("Wizard screen: net_check_disk") != std::string::npos) {
		next_button();
		// The refused server's stream rests before the run can end.
		ASSERT_TRUE(wait_log("Wizard screen: net_done")) << log();
	}
	// A folder the first run emptied stays (empty): the second run did not
	// delete from it.
	expect_updated_files();
	final_quit();
	EXPECT_EQ(exit_status(), 0) << log();
}

// The program users run reads no setting that changes the passing of time:
// a clock scale in its environment leaves the rests and the give-up time as
// they are.
TEST_F(Update, NoSettingSpeedsTheEnginesClock)
{
	serve("", kRelease, "web-update");
	install_fixture("demo_1001/linux");
	std::string request;
	const std::string broken = break_first_change(request);
	ASSERT_FALSE(HasFailure());
	auto tries = [&] {
		int n = 0;
		for (const auto& h : nginx.hits())
			if (h.request.find(http_encode_path(request) + " ") != std::string::npos) ++n;
		return n;
	};
	qvt::ScopedEnv scale("AVIARIX_ENGINE_CLOCK_SCALE", "1000");
	to_disk_check(false);
	next_button();
	ASSERT_TRUE(wait_for([&] { return tries() > 0; })) << log();
	// A thousand times as fast, the file's 30-second rest would end every
	// 0.03 s and the file would be given up after 0.6 s.
	std::this_thread::sleep_for(std::chrono::seconds(3));
	EXPECT_EQ(tries(), 1);
	ASSERT_NO_FATAL_FAILURE(ask_to_stop());
	stop_button();
	EXPECT_EQ(exit_status(), 0) << log();
	EXPECT_EQ(count("Download of " + broken + " from "), 1) << log();
	EXPECT_EQ(count("Giving up"), 0) << log();
}

}  // namespace
