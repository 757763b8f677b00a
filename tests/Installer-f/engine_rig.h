// The install engine against real servers: a release written by the
// sample-release generator, served by nginx on loopback (download servers
// on 127.0.0.2 to 127.0.0.5, the maker's web server on 127.0.0.6, one
// port), and the steps the install and update screens take, driven frame by
// frame with the engine's clock moved on by hand whenever nothing works
// until a stream or a file ends its rest.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Installer-f/engine_wait.h"
#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_place.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/LIN/LIN_socket.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_installer.h"
#include "Quorvex/UTL/UTL_settings.h"
#include "Quorvex/objects/http.h"
#include "Quorvex/objects/xtim.h"
#include "objects/frame_clock.h"
#include "objects/http_forget.h"
#include "testsupport/qvnet.h"
#include "testsupport/qvtest.h"

namespace rig {

// Relative path -> bytes of every regular file under root, and its folders.
struct Tree {
	std::map<std::string, std::string> files;
	std::set<std::string> folders;
};

inline Tree read_tree(const std::string& root)
{
	namespace fs = std::filesystem;
	Tree t;
	if (!fs::exists(root)) return t;
	for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
		std::string rel = fs::relative(it->path(), root).string();
		if (it->is_directory())
			t.folders.insert(rel + "/");
		else if (it->is_regular_file())
			t.files[rel] = qvt::read_file(it->path().string());
		else
			t.files[rel] = "<not a regular file>";
	}
	return t;
}

// The installer's own empty folders, which a release's tree does not hold.
inline bool standard_folder(const std::string& f)
{
	return f.rfind("Output/", 0) == 0 || f == "Resources/";
}

// Compares an installation with an expected tree: the same files with the
// same bytes, the same folders but for the installer's own.
inline void expect_same_tree(const std::string& got_root, const std::string& want_root,
	const std::set<std::string>& except = {})
{
	Tree got = read_tree(got_root), want = read_tree(want_root);
	for (const std::string& e : except) {
		got.files.erase(e);
		want.files.erase(e);
	}
	std::vector<std::string> missing, extra, differ;
	for (const auto& [path, bytes] : want.files) {
		auto it = got.files.find(path);
		if (it == got.files.end())
			missing.push_back(path);
		else if (it->second != bytes)
			differ.push_back(path);
	}
	for (const auto& [path, bytes] : got.files)
		if (!want.files.count(path)) extra.push_back(path);
	auto list = [](const std::vector<std::string>& v) {
		std::string s;
		for (size_t i = 0; i < v.size() && i < 10; ++i) s += "\n  " + v[i];
		return s;
	};
	EXPECT_TRUE(missing.empty()) << missing.size() << " missing:" << list(missing);
	EXPECT_TRUE(extra.empty()) << extra.size() << " extra:" << list(extra);
	EXPECT_TRUE(differ.empty()) << differ.size() << " differ:" << list(differ);
	std::vector<std::string> folders;
	for (const std::string& f : got.folders)
		if (!want.folders.count(f) && !standard_folder(f)) folders.push_back(f);
	for (const std::string& f : want.folders)
		if (!got.folders.count(f)) folders.push_back(f);
	EXPECT_TRUE(folders.empty()) << "folders differ:" << list(folders);
}

// The engine's clock in these tests: it moves only when a test moves it.
inline std::atomic<double> engine_now{0};
inline double engine_clock() { return engine_now.load(); }

// Whether a stream works or takes work in the next call (one that waits
// for a failed file's rest to end does neither).
inline bool any_stream_busy()
{
	for (const auto& s : next.streams)
		if (s.retry_time <= download_time() && (s.idle || s.file_index < static_cast<int>(sim_info.files.size())))
			return true;
	return false;
}

inline std::map<std::string, qvt::ListedFile> read_listing(const std::string& file)
{
	return qvt::read_release_listing(file);
}

class Rig : public testing::Test {
protected:
	static constexpr int kServers = 4;

	void SetUp() override
	{
		if (!qvt::Nginx::available()) GTEST_SKIP() << "nginx is not installed";
		KVRNSocket::StartupNetworking();
		// What an earlier test in this process fetched or remembered goes.
		forget_http_client();
		UTL_download_directory_reset();
		server_list = UTL_server_info_list();
		sim_info.clear();
		xtim.real_time = 0;
		engine_now = 0;
		download_set_time_source(engine_clock);
		snprintf(mnw.platform_text, sizeof(mnw.platform_text), "LIN_64bit");
		log_path = dir / "log.txt";
		xer.open(log_path);
		installer_init_stg();
		installer_init_temp_path();
		dest_dir_path = dir / "Vireld/";
		stg.log_actions = 1;
	}
	void TearDown() override
	{
		checksum_directory_kill();
		grab_files_reset();
		forget_http_client();
		download_set_time_source(nullptr);
		xer.close();
		nginx.stop();
	}

	std::string log()
	{
		xer.flush();
		return qvt::read_file(log_path);
	}

	// Starts nginx with the download servers and the web server, writes the
	// release with those servers (a server may be replaced by another host),
	// and serves it. gen_args: further options of the generator.
	void serve(const std::string& gen_args, const std::map<int, std::string>& other_hosts = {})
	{
		ASSERT_TRUE(nginx.start({.sites = kServers + 1})) << nginx.error();
		web_host.emplace("AVIARIX_WEB_HOST", nginx.host(kServers));
		UTL_reread_settings();
		std::string cmd = std::string(QV_RELEASE_GEN) + " --out '" + rel + "' " + gen_args;
		const char* paths[kServers] = {"/dl/", "/", "/a b/", "/m/"};
		for (int i = 0; i < kServers; ++i) {
			auto other = other_hosts.find(i);
			cmd += " --server '" + (other == other_hosts.end() ? nginx.host(i) : other->second) + paths[i] + "'";
		}
		cmd += " > /dev/null";
		ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
		// nginx reads its roots at each request: point them at the release.
		for (int i = 0; i <= kServers; ++i) {
			std::string root = nginx.root(i);
			root.pop_back();
			qvt::remove_tree(root);
			std::string target = i < kServers ? rel + "/srv/" + std::to_string(i) : rel + "/web";
			ASSERT_EQ(symlink(target.c_str(), root.c_str()), 0);
		}
	}

	// The server list and the manifest of a release, fetched as the server
	// check and update search screens fetch them: from the web server
	// (pointed at rel/web_root) and then a download server, once per frame.
	void load_release(const std::string& web_root = "web")
	{
		std::string root = nginx.root(kServers);
		root.pop_back();
		qvt::remove_tree(root);
		ASSERT_EQ(symlink((rel + "/" + web_root).c_str(), root.c_str()), 0);
		server_list = UTL_server_info_list();
		sim_info.clear();
		auto start = std::chrono::steady_clock::now();
		do {
			UTL_download_directory();
			frame_clock_step(0.05f);  // a failed request is retried after a pause
			ASSERT_LT(std::chrono::steady_clock::now() - start, qvt::patience) << log() << qvt::stall_report();
		} while (server_list.servers.empty() || sim_info.format_version == -1);
		ASSERT_TRUE(sim_info.format_version == 1000 || sim_info.format_version == 1004) << log();
	}

	// local_checksum and is_current of every wanted file: the scan, once per
	// frame until it is complete.
	void scan_installation() { qvt::scan_to_end(); }

	// The install screen's first frames: plan, checks, deletions, folders,
	// reset; the engine's clock jumps to a deletion's second look. False
	// when the plan was cancelled or the run could not start.
	bool start_run()
	{
		if (!choose_files()) return false;
		const auto since = std::chrono::steady_clock::now();
		for (int first = 1;; first = 0) {
			if (qvt::out_of_patience(since, "the run's start")) return false;
			const int ready = prepare_run(first, "now we want to nuke a file: DELETING  file ");
			if (ready < 0) return false;
			if (ready > 0) break;
			engine_now = std::max(engine_now.load(), download_next_wake());
		}
		next.reset_all_streams();
		return true;
	}

	// grab_files once per frame until it reports the end; when nothing works,
	// the engine's clock jumps to the first wake-up of a stream or a file. each_frame,
	// when set, runs before every call. Returns the result; a run that has
	// not ended after wall_seconds is a failure.
	int run_frames(int wall_seconds = 600)
	{
		auto start = std::chrono::steady_clock::now();
		for (frames = 1;; ++frames) {
			if (each_frame) each_frame();
			int r = grab_files();
			if (r) return r;
			// Also while only looks wait for their second read: the streams
			// may wait for those.
			if (download_only_waits()) engine_now = std::max(engine_now.load(), download_next_wake());
			if (std::chrono::steady_clock::now() - start > std::chrono::seconds(wall_seconds)) {
				ADD_FAILURE() << "the run did not end\n" << qvt::stall_report();
				return -1;
			}
		}
	}

	// A fresh install of the web demo, as the install screens do it.
	int fresh_install()
	{
		set_install_filter(1, 0, 0);
		scan_installation();
		recalc_disk_sizes();
		if (!start_run()) return -1;
		return run_frames();
	}

	// Every file counted as installed is on disk where the scan found its
	// place (a file the release renamed by case keeps its spelling), and
	// the unpacking left nothing behind. After a failed run the streams
	// are reset first, as the screens do, which drops unfinished downloads.
	void expect_records_true()
	{
		if (stg.install_error) next.reset_all_streams();
		for (const file_history_struct& h : sim_info.files) {
			const file_version_struct& v = h.versions.back();
			if (!v.is_current || v.checksum == "GONE") continue;
			std::string digest;
			const std::string at = v.local_path.empty() ? dest_dir_path + v.path : v.local_path;
			EXPECT_EQ(calc_file_md5(at, digest), 0) << v.path;
			EXPECT_EQ(digest, v.checksum) << v.path;
		}
		for (const auto& [path, bytes] : read_tree(dest_dir_path).files)
			EXPECT_EQ(path.find(".qv-"), std::string::npos) << path;
		// The fetch's server list and manifest stay; no download does.
		Tree temp = read_tree(temp_path);
		temp.files.erase("server_list_10.txt");
		temp.files.erase("directory.txt");
		EXPECT_TRUE(temp.files.empty()) << "downloads left in " << temp_path << ": " << temp.files.begin()->first;
	}

	// Index of the history whose current path is path, or -1.
	static int history_of(const std::string& path)
	{
		for (size_t h = 0; h < sim_info.files.size(); ++h)
			if (sim_info.files[h].versions.back().path == path) return static_cast<int>(h);
		return -1;
	}

	// Replaces one server's copy of a file (its own file, not the shared link).
	void replace_on_server(int server, const std::string& download_path, const std::string& bytes)
	{
		std::string p = rel + "/srv/" + std::to_string(server) + download_path;
		ASSERT_TRUE(qvt::exists(p)) << p;
		unlink(p.c_str());
		qvt::write_file(p, bytes);
	}

	qvt::TempDir dir;
	std::string rel = dir / "rel";
	std::string log_path;
	qvt::Nginx nginx{dir / "nginx/"};
	std::optional<qvt::ScopedEnv> web_host;
	int frames = 0;
	std::function<void()> each_frame;
};

}  // namespace rig
