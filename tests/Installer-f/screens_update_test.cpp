// qv-test: wizard qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread qv_release_gen
// The update screens frame by frame against a generated release on
// loopback: the search and scan texts, the restart of the search, the disk
// check, the transfer's first frame and its server lines.
#include <gmock/gmock.h>

#include <sys/resource.h>

#include <sstream>

#include "Installer-f/engine_rig.h"
#include "Installer-f/screens_update.h"
#include "Installer-f/utils_job.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Installer-f/wizard.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/butn.h"
#include "testsupport/qvdisk.h"

namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

const char* kRelease = "--files 120 --size 2M --update --tree";

int count_of(const std::string& text, const std::string& what)
{
	int n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
	return n;
}

class UpdateScreens : public rig::Rig {
protected:
	void SetUp() override
	{
		rig::Rig::SetUp();
		if (IsSkipped()) return;
		UTL_translate_clear();
		cmd_line_path.clear();
		server_list = UTL_server_info_list();
		sim_info.clear();
		stg.get_beta = 0;
	}

	// The installation of the first release, to be updated.
	void install_old()
	{
		qvt::make_dirs(dest_dir_path);
		ASSERT_EQ(system(("cp -a '" + rel + "/expected/demo_1001/linux/.' '" + dest_dir_path + "'").c_str()), 0);
	}

	// Points the web server at a server list (web: FINAL the release,
	// BETA the update; web-update: FINAL the update).
	void web_root(const std::string& name)
	{
		std::string root = nginx.root(kServers);
		root.pop_back();
		qvt::remove_tree(root);
		ASSERT_EQ(symlink((rel + "/" + name).c_str(), root.c_str()), 0);
	}

	// One frame of a screen; the frame clock moves on a little.
	int frame(wizard_screen_func f, int first = 0)
	{
		s = wizard_screen();
		int r = f(first, s);
		frame_clock_step(0.05f);
		return r;
	}

	// Frames of f until no job it started runs: what once took a turn.
	int settle(wizard_screen_func f, int first = 0)
	{
		int r = frame(f, first);
		const auto since = std::chrono::steady_clock::now();
		while (r == 0 && job_under_way() && !qvt::out_of_patience(since, "the job's end")) r = frame(f, 0);
		return r;
	}

	// net_get_updates until it moves on; every frame's texts are kept.
	void search(int first = 1)
	{
		auto start = std::chrono::steady_clock::now();
		texts.clear();
		for (int f = first;; f = 0) {
			int r = frame(net_get_updates, f);
			texts.push_back(s.text + " | " + s.progress_text + " | " + std::to_string(s.progress));
			if (r) return;
			ASSERT_FALSE(!server_list.servers.empty() && sim_info.format_version == 0) << log();
			ASSERT_LT(std::chrono::steady_clock::now() - start, qvt::patience) << log() << qvt::stall_report();
		}
	}

	wizard_screen s;
	std::vector<std::string> texts;
};

TEST_F(UpdateScreens, SearchTextsByStateThenTheScan)
{
	serve(kRelease);
	// No list at first: the web server is still being asked.
	web_root("nothing-here");
	install_old();
	frame(net_get_updates, 1);
	EXPECT_EQ(s.title, "Search for Updates");
	EXPECT_EQ(s.back, net_pick_dest);
	EXPECT_EQ(s.next, nullptr);
	// The failure may already be in, and said below.
	EXPECT_EQ(s.text.rfind("I am contacting " + nginx.host(kServers) + " to find an update server.", 0), 0u) << s.text;
	EXPECT_LT(s.progress, 0);
	web_root("web-update");
	xtim.real_time += 100;  // past the pause after the failed request
	search(0);
	EXPECT_EQ(s.next, net_check_disk);
	EXPECT_EQ(s.back, nullptr);
	bool fetching = false, scanning = false;
	for (const std::string& t : texts) {
		EXPECT_THAT(t, Not(HasSubstr("nan")));
		if (t.find("I am downloading patch info from 127.0.0.") == 0) {
			fetching = true;
			EXPECT_THAT(t, testing::AnyOf(HasSubstr("and I am connecting to the server..."),
							   MatchesRegex(".*right now, and I am [0-9]+% done checking\\..*")));
		}
		if (t.find("I am scanning " + dest_dir_path + " to see what files need updating.") == 0) {
			scanning = true;
			EXPECT_THAT(t, MatchesRegex(".* \\| Scanning [0-9]+ of " + std::to_string(sim_info.files.size()) +
								   " files\\. \\| [01]\\.[0-9]+"));
		}
	}
	(void)fetching;  // on loopback the manifest may come within one frame
	EXPECT_TRUE(scanning);
	EXPECT_EQ(sim_info.version_folder, "demo_1002");
	EXPECT_GT(stg.kb_to_install, 0);
	EXPECT_GT(stg.files_to_fetch, 0);
}

TEST_F(UpdateScreens, SearchRestartsAfterAReadNotAfterAFailure)
{
	serve(kRelease);
	web_root("web");
	install_old();
	search();
	EXPECT_EQ(sim_info.version_folder, "demo_1001");
	// The beta opt-in is read by the fresh fetch of the next visit.
	stg.get_beta = 1;
	EXPECT_EQ(frame(net_get_updates, 1), 0);
	EXPECT_TRUE(sim_info.files.empty());
	EXPECT_THAT(s.text, testing::AnyOf(HasSubstr("I am contacting "), HasSubstr("I am downloading patch info")));
	search(0);
	EXPECT_EQ(sim_info.version_folder, "demo_1002");

	// A failed read stays failed on re-entry.
	sim_info.format_version = 0;
	sim_info.files.clear();
	const size_t servers = server_list.servers.size();
	frame(net_get_updates, 1);
	EXPECT_EQ(s.text, "There was a problem reading information from the servers.");
	EXPECT_EQ(s.next, nullptr);
	EXPECT_EQ(server_list.servers.size(), servers);
	EXPECT_EQ(sim_info.format_version, 0);
}

TEST_F(UpdateScreens, EmptyManifestOnOneServer)
{
	serve(kRelease);
	web_root("web-update");
	install_old();
	// The first server sends an empty body (Content-Length: 0).
	for (int i = 0; i < kServers; ++i) {
		std::string p = rel + "/srv/" + std::to_string(i);
		const char* paths[kServers] = {"/dl/", "/", "/a b/", "/m/"};
		if (i == 0) replace_on_server(i, std::string(paths[i]) + "demo_1002/directory.txt.zip", "");
	}
	stg.server_index = 0;
	search();
	for (const std::string& t : texts) {
		EXPECT_THAT(t, Not(HasSubstr("nan")));
		EXPECT_THAT(t, Not(HasSubstr("-1%")));
		EXPECT_THAT(t, Not(HasSubstr("inf%")));
	}
	EXPECT_EQ(sim_info.version_folder, "demo_1002");
	EXPECT_NE(stg.server_index, 0);
}

TEST_F(UpdateScreens, DiskCheck)
{
	serve(kRelease);
	web_root("web-update");
	install_old();
	search();
	// Too little space for what the update installs.
	const float needed = stg.kb_to_install;
	stg.kb_to_install = 1e13f;
	EXPECT_EQ(frame(net_check_disk, 1), 0);
	EXPECT_EQ(s.next, nullptr);
	EXPECT_EQ(s.back, net_get_updates);
	EXPECT_THAT(s.text, HasSubstr("you do not have enough free disk space to download and install the update.\n\n"
								  "Please free some space on your hard drive."));
	stg.kb_to_install = needed;
	EXPECT_EQ(frame(net_check_disk), 0);
	EXPECT_EQ(s.next, net_run_patch);
	EXPECT_EQ(s.text, "You are about to download " + size_string(stg.kb_to_download) +
			" of compressed data to update to demo_1002.");

	// Nothing to install: straight on to the finish, which says so.
	stg.kb_to_install = 0;
	EXPECT_EQ(frame(net_check_disk), 1);
	EXPECT_EQ(s.next, net_done);
	frame(net_done, 1);
	EXPECT_EQ(s.text, "This copy of Aviarix (" + dest_dir_path + ") is already up to date.");
	EXPECT_EQ(s.next, wizard_quit);
	ASSERT_EQ(s.choice_targets.size(), 1u);
	EXPECT_EQ(s.choice_targets[0], dvd_do_run_sim);
}

// The gone file of an otherwise current installation makes no update.
TEST_F(UpdateScreens, OnlyAGoneFileIsUpToDate)
{
	serve(kRelease);
	web_root("web-update");
	qvt::make_dirs(dest_dir_path);
	ASSERT_EQ(system(("cp -a '" + rel + "/expected/demo_1002/linux-update/.' '" + dest_dir_path + "'").c_str()), 0);
	// A file the manifest marks as gone, still in the installation.
	std::string gone;
	search();
	for (const file_history_struct& h : sim_info.files)
		if (h.versions.back().checksum == "GONE" && gone.empty()) gone = h.versions.back().path;
	ASSERT_FALSE(gone.empty());
	qvt::make_dirs(dest_dir_path + gone.substr(0, gone.rfind('/') + 1));
	qvt::write_file(dest_dir_path + gone, "old");
	search(1);
	EXPECT_EQ(stg.kb_to_install, 0.0f);
	EXPECT_EQ(frame(net_check_disk, 1), 1);
	EXPECT_EQ(s.next, net_done);
	EXPECT_EQ(qvt::read_file(dest_dir_path + gone), "old");
}

// grab_files until the transfer screen leaves; the engine's clock jumps over
// rests.
int run_patch_to_end(wizard_screen& s, int& first)
{
	auto start = std::chrono::steady_clock::now();
	for (;; first = 0) {
		s = wizard_screen();
		if (net_run_patch(first, s)) return 1;
		if (download_only_waits()) rig::engine_now = std::max(rig::engine_now.load(), download_next_wake());
		rig::engine_now += 0.02;
		frame_clock_step(0.02f);
		if (qvt::out_of_patience(start, "the run's end")) return -1;
	}
}

TEST_F(UpdateScreens, EarlierFailureDoesNotEndTheTransfer)
{
	serve(kRelease);
	web_root("web-update");
	install_old();
	search();
	stg.install_error = 1;
	int first = 1;
	ASSERT_EQ(run_patch_to_end(s, first), 1) << log();
	EXPECT_EQ(s.next, net_done) << log();
	EXPECT_EQ(s.back, nullptr);
	EXPECT_EQ(stg.install_error, 0);
	rig::expect_same_tree(dest_dir_path, rel + "/expected/demo_1002/linux-update/");
	frame(net_done, 1);
	EXPECT_EQ(s.text, "I have finished updating " + dest_dir_path + ".");
	EXPECT_EQ(s.title, "Finshed Web Update");
	EXPECT_EQ(s.choice_labels, std::vector<std::string>{"Fly Aviarix Now"});
}

TEST_F(UpdateScreens, FailedStartGoesBackToTheDiskCheck)
{
	serve(kRelease);
	web_root("web-update");
	install_old();
	// A file the user changed, and the question about it cancelled.
	search();
	std::string changed;
	for (const file_history_struct& h : sim_info.files) {
		const file_version_struct& v = h.versions.back();
		if (!v.is_current && v.checksum != "GONE" && v.path.find('/') != std::string::npos &&
			qvt::exists(dest_dir_path + v.path)) {
			changed = v.path;
			break;
		}
	}
	ASSERT_FALSE(changed.empty());
	qvt::write_file(dest_dir_path + changed, "the user's own");
	search(1);
	const rig::Tree before = rig::read_tree(dest_dir_path);
	BTN_press("CANCEL THE WHOLE INSTALLATION!");
	EXPECT_EQ(settle(net_run_patch, 1), 1);
	EXPECT_EQ(s.next, net_check_disk);
	EXPECT_EQ(rig::read_tree(dest_dir_path).files, before.files);

	// A file of the user's where a folder of the update goes: the update
	// runs, and only the files of that folder are missing at its end.
	const std::string top = changed.substr(0, changed.find('/'));
	qvt::remove_tree(dest_dir_path + top);
	qvt::write_file(dest_dir_path + top, "in the way");
	search(1);
	int first = 1;
	ASSERT_EQ(run_patch_to_end(s, first), 1) << log();
	EXPECT_EQ(s.next, net_done);
	EXPECT_EQ(stg.install_error, 1);
	EXPECT_EQ(qvt::read_file(dest_dir_path + top), "in the way");
	EXPECT_NE(log().find("(cannot be made here: a file is in the way of the folder " + top), std::string::npos)
		<< log();
	EXPECT_THAT(log(), testing::Not(testing::HasSubstr("I am unable to install or update Aviarix.")));
	for (const std::string& path : download_last_outcome().paths) EXPECT_EQ(path.rfind(top + "/", 0), 0u) << path;
}

// The update screens bring in a release that reshapes the installation's
// tree in one run, right after the installation was written: the
// deletions and the folders they empty come before the folders the update
// makes, and nothing is asked.
TEST_F(UpdateScreens, ReshapedReleaseInOneRun)
{
	serve(std::string(kRelease) + " --reshape");
	web_root("web-update");
	install_old();
	search();
	int first = 1;
	ASSERT_EQ(run_patch_to_end(s, first), 1) << log();
	EXPECT_EQ(s.next, net_done);
	EXPECT_EQ(stg.install_error, 0) << log();
	rig::expect_same_tree(dest_dir_path, rel + "/expected/demo_1002/linux-update/");
	EXPECT_THAT(log(), Not(HasSubstr("File: ")));
	EXPECT_THAT(log(), HasSubstr("now we want to nuke a file: DELETING  file " + dest_dir_path +
								 "Reshape/Aircraft/Jet/jet_v1.acf, with result=0."));
}

// The installation moved to another disk and linked back: the disk check
// measures the disk the files go to, not the one that holds the link.
TEST_F(UpdateScreens, DiskCheckMeasuresTheDiskTheInstallationIsOn)
{
	const std::string small = dir / "small-home";
	qvt::SmallDisk disk(small, "size=64k");
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	serve(kRelease);
	web_root("web-update");
	install_old();
	search();
	const std::string real = dest_dir_path;
	ASSERT_EQ(symlink(real.substr(0, real.size() - 1).c_str(), (small + "/Vireld").c_str()), 0);
	dest_dir_path = small + "/Vireld/";
	stg.kb_to_install = 1024;  // more than the small disk holds
	EXPECT_EQ(frame(net_check_disk, 1), 0);
	EXPECT_EQ(s.next, net_run_patch) << s.text;
	dest_dir_path = real;
}

// A file that a limit of this process kept from being read, even read
// again alone: the search stops there and says which file and why, with
// no way on but back, and scans no more while it shows that.
TEST_F(UpdateScreens, AFileTheLimitsKeepUnreadStopsTheSearch)
{
	serve(kRelease);
	web_root("web-update");
	install_old();
	search();
	ASSERT_EQ(s.next, net_check_disk);
	qvt::ChildResult r = qvt::run_in_child([&] {
		// The manifest is read: the next frame scans anew, every read
		// meeting the limit, the reread too.
		rlimit lim;
		getrlimit(RLIMIT_NOFILE, &lim);
		const rlim_t was = lim.rlim_cur;
		lim.rlim_cur = static_cast<rlim_t>(scan_descriptors_in_use());
		if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(3);
		const auto since = std::chrono::steady_clock::now();
		while (frame(net_get_updates) == 0 && s.text.rfind("I am scanning ", 0) == 0)
			if (qvt::out_of_patience(since, "the scan's end")) break;
		std::string path;
		const int code = scan_limit_failure(&path);
		const wizard_screen told = s;
		// Descriptors to spare again: a new scan would read every file.
		lim.rlim_cur = was;
		setrlimit(RLIMIT_NOFILE, &lim);
		const int scans = count_of(log(), " Start of MD5 at ");
		const int again = frame(net_get_updates);
		const bool same = again == 0 && s.text == told.text && count_of(log(), " Start of MD5 at ") == scans;
		printf("\nOUTCOME %d %d %d %d\n%s\n%s", code, told.next == nullptr, told.back == net_pick_dest, same,
			path.c_str(), told.text.c_str());
	});
	ASSERT_EQ(r.exit_code, 0) << r.err;
	std::istringstream out(r.out.substr(r.out.rfind("\nOUTCOME ") + 9));
	int code = 0, stopped = 0, back = 0, stays = 0;
	std::string path, text;
	out >> code >> stopped >> back >> stays;
	out.ignore(1);
	std::getline(out, path);
	std::getline(out, text, '\0');
	EXPECT_EQ(code, EMFILE);
	EXPECT_TRUE(stopped && back && stays) << r.out;
	EXPECT_EQ(path.rfind(dest_dir_path, 0), 0u) << path;
	EXPECT_EQ(text, "I could not read " + path + " to see whether it needs updating: Too many open files.\n\n"
		"Please close some other programs and try again.");
	EXPECT_THAT(log(), Not(HasSubstr("sig_want=")));
}

TEST_F(UpdateScreens, ServerLines)
{
	UTL_translate_clear();
	server_list.servers = {{"a.test", "/", "a"}, {"b.test", "/", "b"}, {"c.test", "/", "c"}};
	sim_info.files.resize(5);
	next.reset_all_streams();
	next.streams.resize(2);
	const float now = next.start_time + 10;
	xtim.real_time = now;
	rig::engine_now = now;
	next.streams[0].retry_time = now + 1.5f;
	next.streams[0].message = "Timed out";
	next.streams[1].retry_time = now + 0.4f;
	next.streams[1].message = "Refused";
	next.kb_done = 0;
	stg.kb_to_download = 100;
	std::string t = net_status_text(0.5f);
	EXPECT_EQ(t,
		"\n\na.test: Timed out.  Will retry in 1 second."
		"\n\nb.test: Refused.  Will retry in 0 seconds."
		"\n\nc.test is finished.");
	EXPECT_EQ(net_status_text(0.01f), "");

	// Moving: the time left, a stream at work and one past the last file.
	next.kb_done = 50;
	next.time_left = 10;
	next.streams[0].retry_time = next.streams[1].retry_time = 0;
	next.streams[0].kb_done = 50;
	next.streams[1].file_index = 5;
	t = net_status_text(0.5f);
	EXPECT_EQ(t,
		"About 10 seconds left in the install, downloading at 5 kilobytes/second with 3 simultaneous servers."
		"\n\nDownloading at 5 kilobytes/second from a.test."
		"\n\nb.test is finished."
		"\n\nc.test is finished.");
	server_list.servers.resize(1);
	EXPECT_THAT(net_status_text(0.5f), HasSubstr("with 1 download stream."));
	sim_info.clear();
}

}  // namespace
