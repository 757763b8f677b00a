// qv-test: e2e qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread qv_release_gen
// Installs and updates of generated releases from four servers on loopback,
// with servers that fail in the ways real ones do, and a full disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "Installer-f/engine_rig.h"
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
	bool replaced_first = history_of(replaced) < history_of(kept);
	BTN_press(replaced_first ? "OVERWRITE THE OLD FILE" : "KEEP THE OLD FILE");
	BTN_press(replaced_first ? "KEEP THE OLD FILE" : "OVERWRITE THE OLD FILE");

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
	EXPECT_THAT(l, HasSubstr("File: " + dest_dir_path + replaced + "  sig_want="));
	EXPECT_THAT(l, HasSubstr("File: " + dest_dir_path + kept + "  sig_want="));
	EXPECT_THAT(l, HasSubstr("now we want to nuke a file: DELETING  file "));
	EXPECT_THAT(l, HasSubstr("cleanup: DELETING  file "));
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
	usleep(100000);
	for (const auto& hit : nginx.hits())  // the fetch's list and manifest only
		EXPECT_TRUE(hit.request.find("server_list_10.txt") != std::string::npos ||
			hit.request.find("directory.txt.zip") != std::string::npos)
			<< hit.request;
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
	EXPECT_THAT(log(), HasSubstr("(transfer failed)"));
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
	EXPECT_THAT(log(), HasSubstr("Giving up on " + v.path));
}

TEST_F(Engine, FullDiskIsAClearFailure)
{
	if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
	serve(kRelease);
	load_release();
	std::string mount_point = dir / "small";
	qvt::make_dirs(mount_point + "/");
	if (mount("qvtest", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount tmpfs";
	struct Unmount {
		std::string at;
		~Unmount() { umount2(at.c_str(), MNT_DETACH); }
	} unmount{mount_point};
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

}  // namespace
