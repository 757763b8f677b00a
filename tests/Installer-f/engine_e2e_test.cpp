// qv-test: e2e qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread qv_release_gen
// Installs and updates of generated releases from four servers on loopback,
// with servers that fail in the ways real ones do, and a full disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>

#include "Installer-f/answers.h"
#include "Installer-f/engine_rig.h"
#include "testsupport/qvdisk.h"
#include "Quorvex/objects/butn.h"

namespace {

using testing::HasSubstr;

class Engine : public rig::Rig {};

const char* kRelease = "--files 300 --size 8M --update --tree";

TEST_F(Engine, FreshInstallMatchesTheRelease)
{
	serve(kRelease);
	load_release();
	ASSERT_EQ(fresh_install(), 1);
	EXPECT_EQ(stg.install_error, 0);
	rig::expect_same_tree(dest_dir_path, rel + "/expected/demo_1001/linux/");
	expect_records_true();
	for (const char* f : {"Output/FMS plans/", "Output/preferences/", "Resources/"})
		EXPECT_TRUE(dir_exists(dest_dir_path + f)) << f;

	// Zip members bring their permission bits.
	for (const auto& [path, listed] : rig::read_listing(rel + "/expected/demo_1001/linux.txt")) {
		if (listed.storage != "zip") continue;
		struct stat st;
		ASSERT_EQ(stat((dest_dir_path + path).c_str(), &st), 0) << path;
		EXPECT_EQ(st.st_mode & 0777, static_cast<unsigned>(std::stoul(listed.mode, nullptr, 8))) << path;
	}
	// Every server took part, and the counters add up.
	float kb = 0, installed = 0;
	for (const file_history_struct& h : sim_info.files)
		if (h.versions.back().install) {
			kb += h.versions.back().download_kb;
			installed += h.versions.back().installed_kb;
		}
	EXPECT_FLOAT_EQ(next.kb_done, kb);
	EXPECT_FLOAT_EQ(next.installed_kb_done, installed);
	EXPECT_FLOAT_EQ(stg.kb_to_download, kb);
	for (int i = 0; i < kServers; ++i) EXPECT_GT(next.streams[i].kb_done, 0) << i;
	EXPECT_THAT(log(), testing::Not(HasSubstr("failed")));
}

TEST_F(Engine, UpdateFromThePreviousRelease)
{
	serve(kRelease);
	qvt::make_dirs(dest_dir_path);
	ASSERT_EQ(system(("cp -a '" + rel + "/expected/demo_1001/linux/.' '" + dest_dir_path + "'").c_str()), 0);
	load_release("web-update");
	ASSERT_EQ(sim_info.version_folder, "demo_1002");

	// Two files the user changed: one the update replaces (the user lets it),
	// one it leaves as it is (the user keeps theirs).
	auto before = rig::read_listing(rel + "/expected/demo_1001/linux.txt");
	auto after = rig::read_listing(rel + "/expected/demo_1002/linux-update.txt");
	std::string replaced, kept;
	for (const auto& [path, listed] : after) {
		auto old = before.find(path);
		if (old == before.end()) continue;
		if (old->second.md5 != listed.md5 && replaced.empty()) replaced = path;
		if (old->second.md5 == listed.md5 && kept.empty() && path.find('/') != std::string::npos) kept = path;
	}
	ASSERT_FALSE(replaced.empty());
	ASSERT_FALSE(kept.empty());
	qvt::write_file(dest_dir_path + replaced, "changed by the user");
	qvt::write_file(dest_dir_path + kept, "changed by the user too");
	qvt::AnswersByPath answers(
		{{dest_dir_path + replaced, "OVERWRITE THE OLD FILE"}, {dest_dir_path + kept, "KEEP THE OLD FILE"}});

	set_install_filter(1, 1, 1);
	scan_installation();
	scenery_from_install(0);
	recalc_disk_sizes();
	EXPECT_GT(stg.files_to_fetch, 2);
	EXPECT_GT(stg.files_to_delete, 0);
	ASSERT_TRUE(start_run());
	ASSERT_EQ(run_frames(), 1);
	EXPECT_EQ(stg.install_error, 0);

	rig::expect_same_tree(dest_dir_path, rel + "/expected/demo_1002/linux-update/", {kept});
	EXPECT_EQ(qvt::read_file(dest_dir_path + kept), "changed by the user too");
	expect_records_true();
	std::string l = log();
	EXPECT_EQ(answers.times_asked(dest_dir_path + replaced), 1);
	EXPECT_EQ(answers.times_asked(dest_dir_path + kept), 1);
	EXPECT_EQ(answers.asked().size(), 2u);
	EXPECT_THAT(l, HasSubstr("now we want to nuke a file: DELETING  file "));
	EXPECT_THAT(l, HasSubstr("cleanup: DELETING  file "));
}

// An update stopped once its deletions are done, then run again: the
// second run has nothing left to delete, yet the folders the first emptied
// go too.
TEST_F(Engine, StoppedUpdateRunAgainLeavesNoEmptyFolder)
{
	serve(kRelease);
	qvt::make_dirs(dest_dir_path);
	ASSERT_EQ(system(("cp -a '" + rel + "/expected/demo_1001/linux/.' '" + dest_dir_path + "'").c_str()), 0);
	load_release("web-update");
	auto update = [&] {
		set_install_filter(1, 1, 1);
		scan_installation();
		scenery_from_install(0);
		recalc_disk_sizes();
		return start_run();
	};
	ASSERT_TRUE(update());
	std::vector<std::string> deleted;
	for (const file_history_struct& h : sim_info.files)
		if (h.versions.back().remove) deleted.push_back(dest_dir_path + h.versions.back().path);
	ASSERT_FALSE(deleted.empty());
	auto all_deleted = [&] {
		for (const std::string& p : deleted)
			if (qvt::exists(p)) return false;
		return true;
	};
	const auto give_up = std::chrono::steady_clock::now() + qvt::patience;
	while (!all_deleted() && std::chrono::steady_clock::now() < give_up) {
		const int cursor = next.cursor;
		ASSERT_EQ(grab_files(), 0) << "stopped too late";
		if (next.cursor == cursor) usleep(1000);  // the streams wait for the servers
	}
	ASSERT_TRUE(all_deleted()) << "the deletions were not done in the tests' patience\n" << qvt::stall_report();
	next.reset_all_streams();  // stopped, and the installer started again

	ASSERT_TRUE(update());
	for (const file_history_struct& h : sim_info.files) EXPECT_FALSE(h.versions.back().remove);
	ASSERT_EQ(run_frames(), 1);
	EXPECT_EQ(stg.install_error, 0);
	rig::expect_same_tree(dest_dir_path, rel + "/expected/demo_1002/linux-update/");
}

TEST_F(Engine, UpdateWithNothingToDo)
{
	serve(kRelease);
	qvt::make_dirs(dest_dir_path);
	ASSERT_EQ(system(("cp -a '" + rel + "/expected/demo_1002/linux-update/.' '" + dest_dir_path + "'").c_str()), 0);
	load_release("web-update");
	set_install_filter(1, 1, 1);
	scan_installation();
	scenery_from_install(0);
	recalc_disk_sizes();
	EXPECT_EQ(stg.files_to_fetch, 0);
	EXPECT_EQ(stg.kb_to_download, 0.0f);
	EXPECT_EQ(stg.files_to_delete, 0);
	ASSERT_TRUE(start_run());
	for (const file_history_struct& h : sim_info.files)
		EXPECT_FALSE(h.versions.back().install || h.versions.back().remove) << h.versions.back().path;
	ASSERT_EQ(run_frames(), 1);
	EXPECT_EQ(stg.install_error, 0);
	rig::expect_same_tree(dest_dir_path, rel + "/expected/demo_1002/linux-update/");
	ASSERT_TRUE(nginx.sync_log());
	for (const auto& hit : nginx.hits())  // the fetch's list and manifest only
		EXPECT_TRUE(hit.request.find("server_list_10.txt") != std::string::npos ||
			hit.request.find("directory.txt.zip") != std::string::npos)
			<< hit.request;
}

// An update whose release reshapes its tree (files renamed by case, a
// folder become a file and a file a folder, the only file of a folder
// renamed, files moved to other platforms) ends, in one run, with the
// tree an update of that release must hold: nothing asked, nothing failed.
TEST_F(Engine, ReshapedReleaseEndsWithItsTreeInOneRun)
{
	serve("--files 80 --size 2M --update --tree --reshape");
	qvt::make_dirs(dest_dir_path);
	ASSERT_EQ(system(("cp -a '" + rel + "/expected/demo_1001/linux/.' '" + dest_dir_path + "'").c_str()), 0);
	load_release("web-update");
	set_install_filter(1, 1, 1);
	scan_installation();
	scenery_from_install(0);
	recalc_disk_sizes();
	ASSERT_TRUE(start_run());
	ASSERT_EQ(run_frames(), 1);
	EXPECT_EQ(stg.install_error, 0) << log();
	rig::expect_same_tree(dest_dir_path, rel + "/expected/demo_1002/linux-update/");
	expect_records_true();
	const std::string l = log();
	EXPECT_THAT(l, testing::Not(HasSubstr("File: "))) << "nothing of the user's";
	EXPECT_THAT(l, testing::Not(HasSubstr("Not installed: ")));
	EXPECT_THAT(l, HasSubstr("now we want to nuke a file: DELETING  file " + dest_dir_path +
					   "Reshape/Plugins/all_to_mac.txt, with result=0.\n"));
}

// Up to count wanted files stored in the given way, in manifest order.
std::vector<int> planned_files(int compression, size_t count)
{
	std::vector<int> out;
	for (size_t h = 0; h < sim_info.files.size() && out.size() < count; ++h) {
		const file_version_struct& v = sim_info.files[h].versions.back();
		if (v.compression == compression && v.checksum != "GONE" && v.installed_kb > 1 &&
			want_this_f(static_cast<int>(h), static_cast<int>(sim_info.files[h].versions.size()) - 1))
			out.push_back(static_cast<int>(h));
	}
	return out;
}

TEST_F(Engine, DamagedCopiesAreFetchedAgainFromAnotherServer)
{
	serve(kRelease);
	load_release();
	set_install_filter(1, 0, 0);
	// Each damaged file is good on one server only.
	int good = 0;
	std::vector<int> zips = planned_files(0x40, 3), sevens = planned_files(0x80, 3), plains = planned_files(0, 2);
	ASSERT_EQ(zips.size() + sevens.size() + plains.size(), 8u);
	std::string wrong_7z;
	{
		// A well-formed archive whose member is not the listed file.
		qvt::TempDir t;
		const std::string& name = sim_info.files[sevens[0]].versions.back().path;
		std::string leaf = name.substr(name.rfind('/') + 1);
		qvt::write_file(t / leaf, "not what the manifest lists");
		ASSERT_EQ(system(("cd '" + t.path() + "' && 7z a -bd -y w.7z '" + leaf + "' > /dev/null").c_str()), 0);
		wrong_7z = qvt::read_file(t / "w.7z");
		ASSERT_FALSE(wrong_7z.empty());
	}
	auto spoil = [&](int h, const std::string& bytes) {
		for (int s = 0; s < kServers; ++s) {
			if (s == good % kServers) continue;
			std::string p = rel + "/srv/" + std::to_string(s) + server_list.servers[s].path +
				sim_info.files[h].versions.back().path + suffix_for_file(h);
			ASSERT_TRUE(qvt::exists(p)) << p;
			unlink(p.c_str());
			qvt::write_file(p, bytes);
		}
		good += 1;
	};
	for (int h : zips) spoil(h, "PK\x03\x04 this is no zip archive");
	spoil(sevens[0], wrong_7z);
	for (size_t k = 1; k < sevens.size(); ++k) {
		std::string bytes = qvt::read_file(
			rel + "/srv/0" + server_list.servers[0].path + sim_info.files[sevens[k]].versions.back().path + ".7z");
		spoil(sevens[k], bytes.substr(0, bytes.size() / 2));  // cut short
	}
	for (int h : plains) spoil(h, "wrong bytes");

	ASSERT_EQ(fresh_install(), 1);
	EXPECT_EQ(stg.install_error, 0);
	rig::expect_same_tree(dest_dir_path, rel + "/expected/demo_1001/linux/");
	expect_records_true();
	std::string l = log();
	EXPECT_THAT(l, testing::AnyOf(HasSubstr("(wrong digest)"), HasSubstr("(cannot unpack")));
	EXPECT_THAT(l, testing::Not(HasSubstr("Giving up")));
}

TEST_F(Engine, ServerThatDiesMidTransfer)
{
	// Server 3 serves two files, then cuts the third short and is gone.
	std::atomic<int> served{0};
	std::atomic<bool> dead{false};
	qvt::ScriptedServer dying;
	std::string root = rel + "/srv/3";
	ASSERT_TRUE(dying.start({[&](qvt::ScriptedConn& c) {
		for (;;) {
			if (dead) return c.reset();
			std::string head = c.read_request();
			if (head.empty()) return;
			std::string target = head.substr(4, head.find(' ', 4) - 4);
			if (target.rfind("http://", 0) == 0) target = target.substr(target.find('/', 7));
			std::string path;
			for (size_t i = 0; i < target.size(); ++i) {
				if (target[i] == '%' && i + 2 < target.size()) {
					path += static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16));
					i += 2;
				} else {
					path += target[i];
				}
			}
			std::string bytes = qvt::read_file(root + path);
			if (++served == 3) {
				dead = true;
				c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes.size() + 100) + "\r\n\r\n" +
					bytes.substr(0, bytes.size() / 2));
				return c.reset();
			}
			c.send(qvt::http_reply(200, "OK", bytes));
		}
	}},
		"127.0.0.9"));
	serve(kRelease, {{3, dying.host()}});
	load_release();
	ASSERT_EQ(server_list.servers[3].host, dying.host());
	ASSERT_EQ(fresh_install(), 1);
	EXPECT_TRUE(dead);
	EXPECT_EQ(stg.install_error, 0);
	rig::expect_same_tree(dest_dir_path, rel + "/expected/demo_1001/linux/");
	expect_records_true();
	EXPECT_EQ(next.streams[3].message, "Server is not responding normally.");
	EXPECT_THAT(log(), HasSubstr("(transfer failed: "));
	dying.stop();
}

TEST_F(Engine, NoServerHasAGoodCopy)
{
	serve(kRelease);
	load_release();
	set_install_filter(1, 0, 0);
	std::vector<int> zips = planned_files(0x40, 1);
	ASSERT_EQ(zips.size(), 1u);
	const file_version_struct& v = sim_info.files[zips[0]].versions.back();
	for (int s = 0; s < kServers; ++s)
		replace_on_server(s, server_list.servers[s].path + v.path + ".zip", "PK broken");

	ASSERT_EQ(fresh_install(), 1);
	EXPECT_EQ(stg.install_error, 1);
	EXPECT_FALSE(qvt::exists(dest_dir_path + v.path));
	EXPECT_EQ(v.is_current, 0);
	expect_records_true();
	std::string l = log();
	EXPECT_THAT(l, HasSubstr("Giving up on " + v.path));
	EXPECT_THAT(l, HasSubstr("Not installed: " + v.path + " (cannot unpack: "));
	EXPECT_EQ(download_last_outcome().missing, 1);
	EXPECT_THAT(download_last_outcome().reason, HasSubstr("The file that arrived cannot be unpacked: "));
	// The others all arrived: one bad file does not end the run.
	for (const file_history_struct& h : sim_info.files) {
		if (&h.versions.back() != &v && h.versions.back().install) {
			EXPECT_TRUE(h.versions.back().is_current) << h.versions.back().path;
		}
	}
}

TEST_F(Engine, FullDiskIsAClearFailure)
{
	std::string mount_point = dir / "small";
	qvt::SmallDisk disk(mount_point, "size=1m");
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	serve(kRelease);
	load_release();
	dest_dir_path = mount_point + "/Vireld/";
	int r = fresh_install();
	EXPECT_EQ(r, 1);
	EXPECT_EQ(stg.install_error, 1);
	expect_records_true();
	int current = 0, planned = 0;
	for (const file_history_struct& h : sim_info.files) {
		planned += h.versions.back().install;
		current += h.versions.back().install && h.versions.back().is_current;
	}
	EXPECT_LT(current, planned);
	EXPECT_THAT(log(), HasSubstr("failed here: "));
}

// What an HTTP server reads from the request: the path, percent-decoded.
std::string requested_path(const std::string& head)
{
	std::string target = head.substr(4, head.find(' ', 4) - 4);
	if (target.rfind("http://", 0) == 0) target = target.substr(target.find('/', 7));
	std::string path;
	for (size_t i = 0; i < target.size(); ++i) {
		if (target[i] == '%' && i + 2 < target.size()) {
			path += static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16));
			i += 2;
		} else {
			path += target[i];
		}
	}
	return path;
}

// A server that sends a manifest archive whose links lead out of the
// temporary folder once they all exist (x -> y/.., y -> .), planted at the
// names the downloads are saved under, ahead of the manifest itself. The
// installation still succeeds and nothing outside is written.
TEST_F(Engine, HostileManifestArchiveWritesNothingOutside)
{
	std::string victim_name = "qv-victim-" + std::to_string(getpid()) + ".txt";
	std::string above = temp_path.substr(0, temp_path.rfind('/', temp_path.size() - 2) + 1);
	std::string victim = above + victim_name;
	qvt::write_file(victim, "the user's file");
	struct Remove {
		std::string path;
		~Remove() { unlink(path.c_str()); }
	} remove_victim{victim};

	qvt::TempDir made;
	std::vector<std::string> members;
	for (int stream = 0; stream < kServers; ++stream)
		for (const char* suffix : {".zip", ".7z", ""}) {
			std::string n = std::to_string(stream) + suffix;
			ASSERT_EQ(symlink(("x/" + victim_name).c_str(), (made / n).c_str()), 0);
			members.push_back(n);
		}
	ASSERT_EQ(symlink("y/..", (made / "x").c_str()), 0);
	ASSERT_EQ(symlink(".", (made / "y").c_str()), 0);
	members.push_back("x");
	members.push_back("y");

	std::string root = rel + "/srv/0";
	std::string hostile;
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start({[&](qvt::ScriptedConn& c) {
		for (;;) {
			std::string head = c.read_request();
			if (head.empty()) return;
			std::string path = requested_path(head);
			bool manifest = path.size() >= 17 && path.compare(path.size() - 17, 17, "directory.txt.zip") == 0;
			std::string bytes = manifest ? hostile : qvt::read_file(root + path);
			c.send(qvt::http_reply(200, "OK", bytes));
		}
	}},
		"127.0.0.9"));
	serve(kRelease, {{0, server.host()}});
	qvt::write_file(made / "directory.txt", qvt::read_file(rel + "/expected/demo_1001/directory.txt"));
	std::string cmd = "cd '" + made.path() + "' && zip -q -y hostile.zip";
	for (const std::string& m : members) cmd += " '" + m + "'";
	cmd += " directory.txt";
	ASSERT_EQ(system(cmd.c_str()), 0);
	hostile = qvt::read_file(made / "hostile.zip");
	// Whichever server the manifest comes from, it is this one.
	const char* paths[kServers] = {"/dl/", "/", "/a b/", "/m/"};
	for (int s = 1; s < kServers; ++s)
		replace_on_server(s, paths[s] + std::string("demo_1001/directory.txt.zip"), hostile);

	stg.server_index = 0;
	load_release();
	ASSERT_EQ(fresh_install(), 1);
	// Its stream downloads too, so it served this run either way.
	EXPECT_GT(server.accepted(), 0);
	EXPECT_EQ(stg.install_error, 0);
	EXPECT_EQ(qvt::read_file(victim), "the user's file");
	rig::expect_same_tree(dest_dir_path, rel + "/expected/demo_1001/linux/");
	for (const std::string& m : members) {
		struct stat st;
		EXPECT_FALSE(lstat((temp_path + m).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << m;
	}
	expect_records_true();
	server.stop();
}

// An installer killed while it unpacks, then run again: the installation
// equals the release exactly and nothing of the killed run is left.
TEST_F(Engine, KilledInstallIsCompletedByTheNextRun)
{
	serve("--files 300 --size 8M --tree");
	// A file that packs small but unpacks large: the killed run dies while
	// writing it, once the written bytes pass a limit no download reaches.
	const size_t big = 6 << 20, limit = 3 << 20;
	const std::string folder = "Resources/plugins/", leaf = "zeros.bin";
	{
		qvt::TempDir t;
		qvt::write_file(t / leaf, std::string(big, '\0'));
		std::string digest;
		ASSERT_EQ(calc_file_md5(t / leaf, digest), 0);
		ASSERT_EQ(system(("cd '" + t.path() + "' && zip -q z.zip " + leaf).c_str()), 0);
		std::string manifest = rel + "/expected/demo_1001/directory.txt";
		qvt::write_file(manifest, qvt::read_file(manifest) + "DIR " + folder + "\nFILE 64 1 0 0 0 0 6 " +
				std::to_string(big / 1024) + " " + digest + " " + leaf + "\n");
		qvt::write_file(t / "directory.txt", qvt::read_file(manifest));
		ASSERT_EQ(system(("cd '" + t.path() + "' && zip -q m.zip directory.txt").c_str()), 0);
		const char* paths[kServers] = {"/dl/", "/", "/a b/", "/m/"};
		for (int s = 0; s < kServers; ++s) {
			std::string at = rel + "/srv/" + std::to_string(s) + paths[s] + "demo_1001/";
			unlink((at + "directory.txt.zip").c_str());
			qvt::write_file(at + "directory.txt.zip", qvt::read_file(t / "m.zip"));
			qvt::write_file(at + folder + leaf + ".zip", qvt::read_file(t / "z.zip"));
		}
		qvt::write_file(rel + "/expected/demo_1001/linux/" + folder + leaf, std::string(big, '\0'));
		for (const auto& [path, listed] : rig::read_listing(rel + "/expected/demo_1001/linux.txt"))
			ASSERT_LT(std::stoull(listed.size), limit) << path;
	}
	load_release();
	ASSERT_GE(history_of(folder + leaf), 0);

	std::string child_temp = dir / "child_temp";
	// The killed run's temporary folder goes under a TMPDIR of this test's
	// own: tests running beside it clean up gone runs' folders under /tmp.
	struct Tmpdir {
		std::string old;
		bool had;
		explicit Tmpdir(const std::string& path) : had(getenv("TMPDIR") != nullptr)
		{
			if (had) old = getenv("TMPDIR");
			qvt::make_dirs(path);
			setenv("TMPDIR", path.c_str(), 1);
		}
		~Tmpdir() { had ? setenv("TMPDIR", old.c_str(), 1) : unsetenv("TMPDIR"); }
	} own_tmpdir(dir / "tmp");
	qvt::ChildResult r = qvt::run_in_child([&] {
		temp_path.clear();
		installer_init_temp_path();
		qvt::write_file(child_temp, temp_path);
		// Passing the limit raises SIGXFSZ in the middle of a write; it
		// becomes a kill there and then.
		struct sigaction sa {};
		sa.sa_handler = [](int) { kill(getpid(), SIGKILL); };
		sigaction(SIGXFSZ, &sa, nullptr);
		rlimit rl{limit, limit};
		setrlimit(RLIMIT_FSIZE, &rl);
		fresh_install();
	});
	ASSERT_EQ(r.signal, SIGKILL) << r.out << r.err;
	std::string killed_temp = qvt::read_file(child_temp);
	ASSERT_FALSE(killed_temp.empty());
	ASSERT_TRUE(qvt::exists(killed_temp)) << "the killed run left its temporary folder";
	int debris = 0;
	for (const auto& [path, bytes] : rig::read_tree(dest_dir_path).files)
		debris += path.find("/.qv-unpack-") != std::string::npos;
	ASSERT_GT(debris, 0) << "the killed run left a partial file";

	xer.flush();
	ASSERT_EQ(fresh_install(), 1);
	EXPECT_EQ(stg.install_error, 0);
	rig::expect_same_tree(dest_dir_path, rel + "/expected/demo_1001/linux/");
	EXPECT_FALSE(qvt::exists(killed_temp));
	expect_records_true();
	EXPECT_THAT(log(), HasSubstr("Removed what an interrupted run left: 1 temporary folders, "));
}

// Every download server stops in the middle of an install for longer than
// three rests, then comes back: the install waits and completes.
TEST_F(Engine, OutageOfEveryServerIsWaitedOut)
{
	std::atomic<bool> down{false};
	qvt::ScriptedServer servers[kServers];
	std::map<int, std::string> hosts;
	for (int i = 0; i < kServers; ++i) {
		std::string root = rel + "/srv/" + std::to_string(i);
		ASSERT_TRUE(servers[i].start({[&down, root](qvt::ScriptedConn& c) {
			for (;;) {
				if (down) return c.reset();
				std::string head = c.read_request();
				if (head.empty()) return;
				if (down) return c.reset();
				std::string path = requested_path(head);
				if (!qvt::exists(root + path)) {
					c.send(qvt::http_reply(404, "Not Found", ""));
					continue;
				}
				c.send(qvt::http_reply(200, "OK", qvt::read_file(root + path)));
			}
		}},
			"127.0.0.9"));
		hosts[i] = servers[i].host();
	}
	serve(kRelease, hosts);
	load_release();

	const float outage = 150;  // more than three failed attempts and their rests
	double up_at = -1;
	each_frame = [&] {
		if (up_at < 0 && next.kb_done > 0) {
			down = true;
			up_at = rig::engine_now + outage;
		} else if (up_at >= 0 && rig::engine_now >= up_at) {
			down = false;
		}
	};
	ASSERT_EQ(fresh_install(), 1);
	EXPECT_EQ(stg.install_error, 0);
	EXPECT_GE(up_at, 0) << "the servers were stopped";
	EXPECT_GE(rig::engine_now.load(), up_at);
	rig::expect_same_tree(dest_dir_path, rel + "/expected/demo_1001/linux/");
	expect_records_true();
	std::string l = log();
	// Every stream tried again and again through the outage, resting in
	// between.
	int failed = 0;
	const std::string broke = "(transfer failed: the connection broke before a reply), attempt ";
	for (size_t at = l.find(broke); at != std::string::npos; at = l.find(broke, at + 1)) ++failed;
	EXPECT_GE(failed, 4 * kServers) << l;
	EXPECT_THAT(l, testing::Not(HasSubstr("Giving up")));
	for (qvt::ScriptedServer& s : servers) s.stop();
}

}  // namespace
