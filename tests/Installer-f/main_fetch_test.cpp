// qv-test: engine qv_installer qv_UTL qv_objects qv_Files qv_LIN qv_GenC qv_Thread qv_release_gen
// The server list and manifest fetch against nginx on loopback, driven
// frame by frame: the maker's web site is site 0, download server i is
// site i + 1.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/wizard.h"
#include "Installer-f/utils.h"
#include "Quorvex/Files/FILE_compress.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_log.h"
#include "objects/frame_clock.h"
#include "objects/http_client_support.h"
#include "testsupport/qvnet.h"

// Sockets and reads that fail as this process's limits fail them: while
// armed, a socket() call, or the opening of a file whose path holds
// fail_opens_of, fails with fail_errno.
namespace {
std::atomic<int> fail_errno{0};
std::atomic<bool> fail_sockets{false};
std::string fail_opens_of;
}  // namespace

extern "C" int socket(int domain, int type, int protocol)
{
	using socket_fn = int (*)(int, int, int);
	static const socket_fn real = reinterpret_cast<socket_fn>(dlsym(RTLD_NEXT, "socket"));
	if (fail_sockets) {
		errno = fail_errno;
		return -1;
	}
	return real(domain, type, protocol);
}

extern "C" int openat(int folder, const char* name, int flags, ...)
{
	if (fail_errno && !fail_opens_of.empty() && !(flags & O_CREAT) && strstr(name, fail_opens_of.c_str())) {
		errno = fail_errno;
		return -1;
	}
	va_list args;
	va_start(args, flags);
	const int fd = qvt::real_openat(folder, name, flags, args);
	va_end(args);
	return fd;
}

namespace {

const std::string kListPath = "/_lookup_10_/server_list_10.txt";
const std::string kReadme = "FILE 0 1 0 0 0 0 1 1 b1946ac92492d2347c6235b4d2611184 readme.txt\n";
// Scenery of one tile, longitude index 5, latitude index 13.
const std::string kTile =
	"FILE 40 1 5 13 5 13 1 1 b1946ac92492d2347c6235b4d2611184 Global Scenery/p/Earth nav data/+40-130/+47-122.dsf\n";
const std::string kManifest = "I\n1004 version\nINSTALLER\n" + kReadme + kTile;

int count_of(const std::string& text, const std::string& what)
{
	int n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
	return n;
}

class Fetch : public ClientTest {
protected:
	// The fetch starts afresh: no list, no manifest, nothing remembered.
	void SetUp() override
	{
		ClientTest::SetUp();
		server_list = UTL_server_info_list();
		sim_info.clear();
		UTL_download_directory_reset();
	}

	// Starts nginx with the web site and `servers` download servers and
	// points the installer at it.
	void start(int servers)
	{
		if (!qvt::Nginx::available()) GTEST_SKIP() << "nginx is not installed";
		qvt::Nginx::Options o;
		o.sites = servers + 1;
		ASSERT_TRUE(web.start(o)) << web.error();
		web_host.emplace("AVIARIX_WEB_HOST", web.host(0));
		UTL_reread_settings();
		aviarix_log_start();
		temp_path = dir / "tmp/";
		qvt::make_dirs(temp_path);
		stg.server_index = 0;
		stg.get_beta = 0;
	}

	std::string server_host(int i) const { return web.host(i + 1); }

	// A server list naming the given folders (empty: no line) and servers
	// (host, path).
	std::string list(const std::string& final_folder, const std::string& beta_folder,
		const std::vector<std::pair<std::string, std::string>>& servers, const std::string& version = "1000")
	{
		std::string s = "I\n" + version + " version\nSERVERS\n";
		if (!final_folder.empty()) s += "FINAL " + final_folder + "\n";
		if (!beta_folder.empty()) s += "BETA " + beta_folder + "\n";
		for (const auto& [host, path] : servers) s += "SERVER " + host + "\n" + path + "\nServer " + host + "\n";
		return s + "ENDOFLIST\n";
	}
	// The usual list: servers 0 .. n-1 at "/s<i>/", release folder "rel".
	std::string standard_list(int n)
	{
		std::vector<std::pair<std::string, std::string>> s;
		for (int i = 0; i < n; ++i) s.push_back({server_host(i), "/s" + std::to_string(i) + "/"});
		return list("rel", "beta", s);
	}
	void put_list(const std::string& text) { web.put(0, kListPath, text); }

	// The zip of one file named `member` holding `text`.
	std::string zip_of(const std::string& text, const std::string& member = "directory.txt")
	{
		const std::string scratch = dir / ("zip" + std::to_string(zips++) + "/");
		qvt::make_dirs(scratch);
		qvt::write_file(scratch + member, text);
		EXPECT_EQ(file_to_zip(scratch + member, scratch + "out.zip"), 0);
		return qvt::read_file(scratch + "out.zip");
	}
	// The manifest archive of server i in folder `folder`.
	void put_manifest(int i, const std::string& bytes, const std::string& folder = "rel")
	{
		web.put(i + 1, "/s" + std::to_string(i) + "/" + folder + "/directory.txt.zip", bytes);
	}

	// One frame per call, 10 ms of frame time each, until done() holds, or
	// max_frames frames have passed (when not negative). Whether done() came
	// to hold; not coming, within max_frames or qvt::patience, is a failure.
	bool frames(const std::function<bool()>& done, int max_frames = -1)
	{
		auto start = std::chrono::steady_clock::now();
		for (int f = 1; max_frames < 0 || f <= max_frames; ++f) {
			UTL_download_directory();
			frame_clock_step(0.01f);
			if (done && done()) return true;
			if (std::chrono::steady_clock::now() - start > qvt::patience) {
				ADD_FAILURE() << "the frames never end";
				return false;
			}
			usleep(200);
		}
		if (done) ADD_FAILURE() << "what the frames wait for did not come in " << max_frames << " frames";
		return !done;
	}
	// UTL_download_server_list until it ends; 2 (not ended), a failure,
	// once qvt::patience has passed.
	int download_list(UTL_server_info_list& l)
	{
		const auto give_up = std::chrono::steady_clock::now() + qvt::patience;
		for (;;) {
			const std::string before = http_progress();
			const int r = UTL_download_server_list(l);
			if (r != 2) return r;
			if (std::chrono::steady_clock::now() > give_up) {
				ADD_FAILURE() << "the server list download never ended";
				return r;
			}
			if (http_progress() == before) usleep(1000);
		}
	}
	static bool settled() { return !server_list.servers.empty() && sim_info.format_version != -1; }

	// Manifest requests a download server has answered so far.
	size_t manifest_hits(int i)
	{
		size_t n = 0;
		for (const auto& h : web.hits_of(i + 1))
			if (h.request.find("directory.txt.zip") != std::string::npos) ++n;
		return n;
	}
	// Waits until nginx has logged every request it answered.
	void let_log_settle() { EXPECT_TRUE(web.sync_log()); }
	// The manifest requests of server i once at least `at_least` are logged
	// (or patience runs out) and the log has settled.
	size_t manifest_hits_settled(int i, size_t at_least)
	{
		auto start = std::chrono::steady_clock::now();
		while (manifest_hits(i) < at_least && std::chrono::steady_clock::now() - start < qvt::patience)
			usleep(10 * 1000);
		let_log_settle();
		return manifest_hits(i);
	}

	qvt::Nginx web{dir / "nginx"};
	std::optional<qvt::ScopedEnv> web_host;
	int zips = 0;
};

// ---------------------------------------------------------------------------

TEST_F(Fetch, ServerListDownload)
{
	start(1);
	const struct {
		std::string body;  // "-": no file on the web site
		int result;
		size_t servers;
	} cases[] = {
		{standard_list(1), 0, 1},
		{"-", 4, 0},
		{list("rel", "", {{"h", "/p/"}}, "1001"), 5, 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.result);
		if (c.body == "-")
			qvt::remove_tree(web.root(0) + "_lookup_10_");
		else
			put_list(c.body);
		UTL_server_info_list l;
		EXPECT_EQ(download_list(l), c.result) << log();
		EXPECT_EQ(l.servers.size(), c.servers);
		EXPECT_EQ(l.valid, c.result == 0 ? 1000 : 0);
	}
	EXPECT_TRUE(qvt::exists(temp_path + "server_list_10.txt")) << "the copy stays";
	ASSERT_TRUE(web.wait_hits(0, 3));
	for (const auto& h : web.hits_of(0)) EXPECT_EQ(h.request, "GET http://" + web.host(0) + kListPath + " HTTP/1.1");
}

// The server list is capped at 1 MiB: one byte more fails the download,
// which the screens report naming the web server, and nothing more than the
// cap is saved.
TEST_F(Fetch, ServerListOverItsCapFails)
{
	start(1);
	std::string full = standard_list(1);
	full += std::string(static_cast<size_t>(UTL_SERVER_LIST_MAX_BYTES) - full.size(), '\n');
	const struct {
		std::string body;
		int result;
	} cases[] = {
		{full, 0},
		{full + "\n", 4},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.body.size());
		put_list(c.body);
		server_list = UTL_server_info_list();
		sim_info.clear();
		UTL_download_directory_reset();
		UTL_server_info_list l;
		EXPECT_EQ(download_list(l), c.result) << log();
		struct stat st;
		if (stat((temp_path + "server_list_10.txt").c_str(), &st) == 0) {
			EXPECT_LE(st.st_size, UTL_SERVER_LIST_MAX_BYTES);
		}
		// Through the fetch, as the screens drive it.
		frames([] { return !server_list.servers.empty() || !UTL_download_directory_error().empty(); });
		if (c.result == 0) {
			EXPECT_EQ(server_list.servers.size(), 1u);
			EXPECT_EQ(UTL_download_directory_error(), "");
		} else {
			EXPECT_TRUE(server_list.servers.empty());
			EXPECT_EQ(UTL_download_directory_error(),
				"The server list from " + web.host(0) + " is larger than 1 MiB.");
		}
	}
}

// The manifest archive is capped at 64 MiB and its text at 256 MiB: past
// either, that server's copy fails, the screens say so naming the server,
// and another server's copy is taken.
TEST_F(Fetch, ManifestOverItsCapsFails)
{
	start(2);
	put_list(standard_list(2));
	put_manifest(1, zip_of(kManifest));
	// A member that declares 300 MiB unpacked, in a small archive.
	std::string declared = zip_of(kManifest);
	const uint32_t huge = 300u << 20;
	for (const char* sig : {"PK\x03\x04", "PK\x01\x02"}) {
		size_t at = declared.find(std::string(sig, 4));
		ASSERT_NE(at, std::string::npos);
		size_t field = at + (sig[2] == 3 ? 22 : 24);
		for (int b = 0; b < 4; ++b) declared[field + b] = static_cast<char>(huge >> (8 * b));
	}
	const struct {
		const char* what;
		std::string archive;
		const char* error;
	} cases[] = {
		{"archive", std::string(static_cast<size_t>(MANIFEST_ARCHIVE_MAX_BYTES) + 1, 'z'),
			" is larger than 64 MiB."},
		{"text", declared, " unpacks to more than 256 MiB."},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		put_manifest(0, c.archive);
		server_list = UTL_server_info_list();
		sim_info.clear();
		UTL_download_directory_reset();
		stg.server_index = 0;
		frames([] { return !UTL_download_directory_error().empty() || settled(); });
		EXPECT_EQ(UTL_download_directory_error(), "The manifest from " + server_host(0) + c.error) << log();
		frames(settled);
		EXPECT_EQ(sim_info.format_version, 1004) << log();
		EXPECT_EQ(stg.server_index, 1);
		EXPECT_EQ(UTL_download_directory_error(), "");
		EXPECT_EQ(qvt::read_file(temp_path + "directory.txt"), kManifest);
	}
	EXPECT_EQ(log().find("The installer cannot extract a file."), std::string::npos) << "not a damaged archive";
}

// A release as the generator writes it, fetched end to end.
TEST_F(Fetch, GeneratedReleaseEndToEnd)
{
	start(2);
	const std::string rel = dir / "rel";
	std::string cmd = std::string(QV_RELEASE_GEN) + " --out '" + rel + "' --files 300 --size 2M --server " +
		server_host(0) + "/dl/ --server " + server_host(1) + "/ > /dev/null";
	ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
	for (int i = 0; i < 3; ++i) {
		std::string from = i == 0 ? rel + "/web/." : rel + "/srv/" + std::to_string(i - 1) + "/.";
		std::string copy = "cp -a '" + from + "' '" + web.root(i) + "'";
		ASSERT_EQ(system(copy.c_str()), 0) << copy;
	}

	frames(settled);
	ASSERT_EQ(sim_info.format_version, 1004) << log();
	sim_info_struct want;
	ASSERT_EQ(UTL_read_directory(rel + "/expected/demo_1001/directory.txt", want), 0);
	ASSERT_EQ(sim_info.files.size(), want.files.size());
	for (size_t h = 0; h < want.files.size(); ++h)
		ASSERT_EQ(sim_info.files[h].versions.back().checksum, want.files[h].versions.back().checksum);
	EXPECT_EQ(sim_info.version_folder, "demo_1001");
	ASSERT_EQ(server_list.servers.size(), 2u);
	EXPECT_EQ(server_list.servers[0].path, "/dl/demo_1001/");
	EXPECT_EQ(server_list.servers[1].path, "/demo_1001/");
	EXPECT_EQ(stg.server_index, 0);

	int tiles = 0;
	for (auto& column : stg.available_tiles)
		for (int cell : column) tiles += cell;
	EXPECT_GT(tiles, 0) << "the scenery grid was rebuilt from the new manifest";
	EXPECT_FALSE(qvt::exists(temp_path + "directory.txt.zip"));
	EXPECT_TRUE(qvt::exists(temp_path + "directory.txt"));

	// Once read, further frames ask for nothing.
	frames(nullptr, 200);
	ASSERT_TRUE(web.wait_hits(1, 1));
	let_log_settle();
	ASSERT_EQ(web.hits_of(0).size(), 1u);
	EXPECT_EQ(web.hits_of(0)[0].request, "GET http://" + web.host(0) + kListPath + " HTTP/1.1");
	ASSERT_EQ(web.hits_of(1).size(), 1u);
	EXPECT_EQ(web.hits_of(1)[0].request, "GET http://" + server_host(0) + "/dl/demo_1001/directory.txt.zip HTTP/1.1");
	EXPECT_EQ(web.hits_of(1)[0].host, server_host(0));
	EXPECT_TRUE(web.hits_of(2).empty());
}

TEST_F(Fetch, ReleaseOrBetaFolder)
{
	start(2);
	put_list(list("release_a", "beta_b", {{server_host(0), "/a/"}, {server_host(1), "/b/"}}));
	web.put(1, "/a/release_a/directory.txt.zip", zip_of(kManifest));
	web.put(1, "/a/beta_b/directory.txt.zip", zip_of("I\n1004 version\nINSTALLER\n" + kReadme));
	for (int beta : {1, 0}) {
		SCOPED_TRACE(beta);
		server_list = UTL_server_info_list();
		sim_info.clear();
		stg.get_beta = beta;
		frames(settled);
		ASSERT_EQ(sim_info.format_version, 1004) << log();
		const std::string folder = beta ? "beta_b" : "release_a";
		EXPECT_EQ(sim_info.version_folder, folder);
		EXPECT_EQ(sim_info.files.size(), beta ? 1u : 2u);
		EXPECT_EQ(server_list.servers[0].path, "/a/" + folder + "/");
		EXPECT_EQ(server_list.servers[1].path, "/b/" + folder + "/");
	}
	ASSERT_TRUE(web.wait_hits(1, 2));
	let_log_settle();
	auto hits = web.hits_of(1);
	ASSERT_EQ(hits.size(), 2u);
	EXPECT_EQ(hits[0].request, "GET http://" + server_host(0) + "/a/beta_b/directory.txt.zip HTTP/1.1");
	EXPECT_EQ(hits[1].request, "GET http://" + server_host(0) + "/a/release_a/directory.txt.zip HTTP/1.1");
	EXPECT_TRUE(web.hits_of(2).empty());
}

// The first server fails in one of several ways; the second has the
// manifest.
TEST_F(Fetch, FailsOverToAnotherServer)
{
	start(2);
	const struct {
		const char* what;
		std::string first;  // server 0's archive; empty: none
		int warnings;
	} cases[] = {
		{"missing", "", 0},
		{"damaged", "PK\3\4 this is no zip archive", 1},
		{"empty", "-", 1},
	};
	put_list(standard_list(2));
	put_manifest(1, zip_of(kManifest));
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		qvt::remove_tree(web.root(1) + "s0");
		if (!c.first.empty()) put_manifest(0, c.first == "-" ? "" : c.first);
		server_list = UTL_server_info_list();
		sim_info.clear();
		stg.server_index = 0;
		size_t before0 = manifest_hits(0), before1 = manifest_hits(1);
		std::string log_before = log();

		frames(settled);
		ASSERT_EQ(sim_info.format_version, 1004) << log();
		EXPECT_EQ(sim_info.files.size(), 2u);
		EXPECT_EQ(stg.server_index, 1);
		EXPECT_FALSE(qvt::exists(temp_path + "directory.txt.zip"));
		EXPECT_EQ(manifest_hits_settled(0, before0 + 1) - before0, 1u);
		EXPECT_EQ(manifest_hits_settled(1, before1 + 1) - before1, 1u);
		std::string l = log().substr(log_before.size());
		EXPECT_EQ(count_of(l, "The installer cannot extract a file."), c.warnings) << l;
		if (c.warnings) {
			EXPECT_NE(l.find("Compressed File  " + temp_path + "directory.txt.zip."), std::string::npos) << l;
			EXPECT_NE(l.find("Destination Path: " + temp_path + "."), std::string::npos) << l;
			EXPECT_NE(l.find("(main:597)"), std::string::npos) << l;
		}
	}
}

// No server can give the manifest: every server has its tries, then the
// fetch ends as failed, once, and asks for nothing more.
TEST_F(Fetch, EveryServerFailingEndsTheFetch)
{
	start(2);
	put_list(standard_list(2));
	const struct {
		const char* what;
		bool damaged;
		size_t tries;  // requests each server gets
	} cases[] = {
		{"missing everywhere", false, 3},
		{"damaged everywhere", true, 1},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		for (int i = 0; i < 2; ++i) {
			qvt::remove_tree(web.root(i + 1) + "s" + std::to_string(i));
			if (c.damaged) put_manifest(i, "not a zip archive " + std::to_string(i));
		}
		server_list = UTL_server_info_list();
		sim_info.clear();
		size_t before0 = manifest_hits(0), before1 = manifest_hits(1);
		std::string log_before = log();

		frames(settled);
		EXPECT_EQ(sim_info.format_version, 0) << log();
		EXPECT_TRUE(sim_info.files.empty());
		EXPECT_FALSE(server_list.servers.empty());
		frames(nullptr, 300);  // three seconds of frames more
		EXPECT_EQ(sim_info.format_version, 0);
		EXPECT_EQ(manifest_hits_settled(0, before0 + c.tries) - before0, c.tries);
		EXPECT_EQ(manifest_hits_settled(1, before1 + c.tries) - before1, c.tries);
		std::string l = log().substr(log_before.size());
		EXPECT_EQ(count_of(l, "| The installer cannot extract a file."), c.damaged ? 1 : 0) << "one warning box";
		EXPECT_EQ(count_of(l, "The installer cannot extract a file."), c.damaged ? 2 : 0) << l;
		EXPECT_EQ(count_of(l, "could not be fetched from any of the 2 servers"), 1) << l;
		if (c.damaged) {
			EXPECT_FALSE(qvt::exists(temp_path + "directory.txt.zip"));
		}
	}
}

// A failed server is asked again only after a pause, not every frame.
TEST_F(Fetch, RetriesAreSpacedOut)
{
	start(1);
	put_list(standard_list(1));
	auto failures = [&] { return count_of(log(), "HTTP Error for " + temp_path + "directory.txt.zip"); };
	frames([&] { return failures() >= 1; });
	ASSERT_EQ(sim_info.format_version, -1);
	const float failed_at = xtim.real_time;
	frames(nullptr, 50);  // half a second
	EXPECT_EQ(failures(), 1);
	frames([&] { return failures() >= 2; });
	EXPECT_GE(xtim.real_time - failed_at, 0.98f);
	EXPECT_EQ(sim_info.format_version, -1) << "a server has three tries";
	EXPECT_EQ(stg.server_index, 0) << "the only server";
	EXPECT_EQ(manifest_hits_settled(0, 2), 2u);
}

TEST_F(Fetch, ListWithoutServersOrMissing)
{
	start(1);
	// No SERVER line: nothing to fetch from; the list is asked for again
	// after a pause.
	const std::string copy = temp_path + "server_list_10.txt";
	put_list(list("rel", "beta", {}));
	frames([] { return server_list.valid == 1000; });
	const float read_at = xtim.real_time;
	EXPECT_TRUE(server_list.servers.empty());
	EXPECT_EQ(sim_info.format_version, -1);
	ASSERT_EQ(unlink(copy.c_str()), 0);
	frames(nullptr, 50);
	EXPECT_FALSE(qvt::exists(copy)) << "asked again too soon";
	frames([&] { return qvt::exists(copy); });
	EXPECT_GE(xtim.real_time - read_at, 0.98f);
	ASSERT_TRUE(web.wait_hits(0, 2));
	let_log_settle();
	EXPECT_EQ(web.hits_of(0).size(), 2u);

	// Missing on the web site: asked for again and again, a pause apart.
	qvt::remove_tree(web.root(0) + "_lookup_10_");
	auto failures = [&] { return count_of(log(), "HTTP Error for " + copy); };
	frames([&] { return failures() >= 2; });
	EXPECT_EQ(failures(), 2);
	EXPECT_TRUE(server_list.servers.empty());
}

// While the server list does not come, the server check tells why the
// last attempt failed and when the next one comes.
TEST_F(Fetch, ServerCheckTellsWhyTheListDoesNotCome)
{
	start(1);
	// A failed request names the web server, then says how it failed.
	const std::string failed = "The download from " + web.host(0) + " failed. ";
	const struct {
		const char* name;
		std::function<void()> make;
		std::string reason;
	} cases[] = {
		{"missing", [&] { qvt::remove_tree(web.root(0) + "_lookup_10_"); },
			failed + "The server answered with error 404."},
		{"no servers", [&] { put_list(list("rel", "beta", {})); },
			"There was a problem reading information from the servers."},
		{"refused", [&] { web.stop(); }, failed + "The server cannot be reached."},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		server_list = UTL_server_info_list();
		sim_info.clear();
		UTL_download_directory_reset();
		c.make();
		EXPECT_EQ(server_list_wait_text(), "");
		ASSERT_TRUE(frames([] { return !server_list_wait_text().empty(); }));
		wizard_screen s;
		demo_get_updates(0, s);
		EXPECT_EQ(s.text.rfind("I am contacting " + web.host(0), 0), 0u) << s.text;
		EXPECT_NE(s.text.find("...\n\nLast error: " + c.reason + "\nNext attempt in 1 second."), std::string::npos)
			<< s.text;
		// The attempt under way says so, and the reason stays.
		ASSERT_TRUE(frames([] { return server_list_wait_text().find("\nTrying again now.") != std::string::npos; }));
		EXPECT_NE(server_list_wait_text().find("Last error: " + c.reason), std::string::npos);
	}
}

// No descriptor or memory left on this machine, for the socket or to read
// back what arrived: the screens name that reason, never a server's
// failure, and no server's tries are spent on it; once the limit is gone
// the same server delivers.
TEST_F(Fetch, ThisMachinesLimitsAreNoServersFailure)
{
	start(2);
	put_list(standard_list(2));
	put_manifest(0, zip_of(kManifest));
	put_manifest(1, zip_of(kManifest));
	const struct {
		const char* name;
		int error;
		bool sockets;
		const char* opens;
		bool list;  // the server list fails, else the manifest
	} cases[] = {
		{"no socket for the list", EMFILE, true, "", true},
		{"the list cannot be read back", ENFILE, false, "server_list_10.txt", true},
		{"no socket for the manifest", EMFILE, true, "", false},
		{"the manifest's archive cannot be read", ENOMEM, false, "directory.txt.zip", false},
		{"the manifest cannot be read back", EMFILE, false, "tmp/directory.txt", false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		server_list = UTL_server_info_list();
		sim_info.clear();
		UTL_download_directory_reset();
		// A server not asked before: no kept connection spares the socket.
		const int server = c.sockets && !c.list ? 1 : 0;
		stg.server_index = server;
		if (!c.list) {
			ASSERT_TRUE(frames([] { return !server_list.servers.empty(); }));
		}
		fail_opens_of = c.opens;
		fail_sockets = c.sockets;
		fail_errno = c.error;
		const std::string reason = error_str(c.error);
		const bool told = frames([&] {
			float next_attempt = 0;
			return (c.list ? UTL_server_list_error(&next_attempt) : UTL_download_directory_error()).find(reason) !=
				std::string::npos;
		});
		const std::string shown = c.list ? UTL_server_list_error(nullptr) : UTL_download_directory_error();
		fail_errno = 0;
		fail_sockets = false;
		fail_opens_of.clear();
		ASSERT_TRUE(told) << log();
		EXPECT_EQ(shown.find("problem reading information"), std::string::npos) << shown;
		EXPECT_EQ(shown.find("cannot be reached"), std::string::npos) << shown;
		EXPECT_EQ(stg.server_index, server) << "no other server asked";
		ASSERT_TRUE(frames([] { return sim_info.format_version == 1004; })) << log();
		EXPECT_EQ(stg.server_index, server);
	}
}

// A limit of this machine that lasts: the fetch goes on asking, a pause
// apart, and the screen keeps the reason and its way back; the log tells
// the reason, with its request, once, and again only when it changes.
TEST_F(Fetch, ALastingLimitIsLoggedOncePerReason)
{
	start(2);
	put_list(standard_list(2));
	put_manifest(0, zip_of(kManifest));
	put_manifest(1, zip_of(kManifest));
	const struct {
		const char* name;
		bool sockets;
		const char* opens;
		bool list;
	} cases[] = {
		{"no socket for the list", true, "", true},
		{"no socket for the manifest", true, "", false},
		{"the manifest cannot be read back", false, "tmp/directory.txt", false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		server_list = UTL_server_info_list();
		sim_info.clear();
		UTL_download_directory_reset();
		// A server not asked before: no kept connection spares the socket.
		stg.server_index = c.sockets && !c.list ? 1 : 0;
		if (!c.list) {
			ASSERT_TRUE(frames([] { return !server_list.servers.empty(); }));
		}
		const size_t logged = log().size();
		auto since = [&] { return log().substr(std::min(logged, log().size())); };
		fail_opens_of = c.opens;
		fail_sockets = c.sockets;
		// Tries a second apart: a few seconds of them, then another reason
		// for as long.
		for (int error : {EMFILE, ENOMEM}) {
			fail_errno = error;
			frames(nullptr, 450);
			wizard_screen s;
			demo_get_updates(0, s);
			EXPECT_NE(s.text.find("Last error: "), std::string::npos) << s.text;
			EXPECT_NE(s.text.find(error_str(error)), std::string::npos) << s.text;
			EXPECT_EQ(s.back, see_eula);
			EXPECT_EQ(s.next, nullptr);
		}
		fail_errno = 0;
		fail_sockets = false;
		fail_opens_of.clear();
		const std::string l = since();
		for (int error : {EMFILE, ENOMEM}) {
			if (!c.list) {
				EXPECT_EQ(count_of(l, "Fetching the manifest failed here: " + error_str(error) + ".\n"), 1) << l;
			}
		}
		// Each reason's request once at most: a read back that fails
		// follows a request that went well.
		EXPECT_LE(count_of(l, "HTTP Error for "), 2) << l;
		EXPECT_LE(count_of(l, "GetOSErr   =" + std::to_string(EMFILE) + "\n"), 1) << l;
		EXPECT_LE(count_of(l, "GetOSErr   =" + std::to_string(ENOMEM) + "\n"), 1) << l;
		ASSERT_TRUE(frames([] { return sim_info.format_version == 1004; })) << log();
	}
}

// A list with servers but no folder for the chosen release: failed at
// once, nothing asked of any server.
TEST_F(Fetch, ListWithoutTheReleaseFolder)
{
	start(1);
	put_list(list("", "beta", {{server_host(0), "/s0/"}}));
	frames(settled);
	ASSERT_EQ(server_list.servers.size(), 1u);
	EXPECT_EQ(sim_info.format_version, 0);
	EXPECT_EQ(server_list.servers[0].path, "/s0/");
	frames(nullptr, 200);
	let_log_settle();
	EXPECT_EQ(manifest_hits(0), 0u);
	EXPECT_NE(log().find("The server list names no folder for the regular release."), std::string::npos);
}

// A manifest without a single FILE line is read (the screens move on), and
// a later call asks for it again.
TEST_F(Fetch, EmptyManifestIsAskedForAgain)
{
	start(1);
	put_list(standard_list(1));
	put_manifest(0, zip_of("I\n1000 version\nINSTALLER\n"));
	frames(settled);
	EXPECT_EQ(sim_info.format_version, 1000);
	EXPECT_TRUE(sim_info.files.empty());
	frames([&] { return manifest_hits(0) >= 2; });
	EXPECT_GE(manifest_hits(0), 2u);
}

// ---------------------------------------------------------------------------
// Outcomes that end the program, in a child.

class FetchEnds : public Fetch {
protected:
	// A stand-in for the desktop's browser launcher that records its argument.
	void stub_browser()
	{
		qvt::make_dirs(dir / "bin/");
		qvt::write_file(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + dir / "opened.txt" + "'\n");
		chmod((dir / "bin/xdg-open").c_str(), 0755);
	}
	// Frames until the program is asked to quit; prints what happened.
	qvt::ChildResult run()
	{
		return qvt::run_in_child([&] {
			setenv("PATH", (dir / "bin").c_str(), 1);
			frames([] { return WIN_is_app_done() != 0; });
			// Were the loop to go on, nothing would be shown or asked again.
			frames(nullptr, 300);
			xer.flush();
			printf("quit=%d servers=%zu format=%d\n", WIN_is_app_done(), server_list.servers.size(),
				sim_info.format_version);
		});
	}
	std::string opened() { return qvt::read_file(dir / "opened.txt"); }
};

TEST_F(FetchEnds, ServerListTooNew)
{
	start(1);
	stub_browser();
	put_list(list("rel", "", {{server_host(0), "/s0/"}}, "1001"));
	qvt::ChildResult r = run();
	ASSERT_EQ(r.exit_code, 0) << r.err;
	EXPECT_NE(r.out.find("quit=1 servers=0 format=0"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("you need to get a new installer!\nNo problem... grab it at the download section of " +
			web.host(0) + ".\n\n"),
		std::string::npos)
		<< r.out;
	EXPECT_EQ(opened(), "http://" + web.host(0) + "/download/\n");
	EXPECT_EQ(count_of(log(), "| OK I am checking the Corvanth servers"), 1);
	let_log_settle();
	EXPECT_EQ(web.hits_of(0).size(), 1u);
	EXPECT_EQ(manifest_hits(0), 0u);
}

TEST_F(FetchEnds, ManifestTooNew)
{
	start(1);
	stub_browser();
	put_list(standard_list(1));
	put_manifest(0, zip_of("I\n1005 version\nINSTALLER\n" + kReadme));
	qvt::ChildResult r = run();
	ASSERT_EQ(r.exit_code, 0) << r.err;
	EXPECT_NE(r.out.find("quit=1 servers=1 format=0"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find(".\n" + temp_path + "directory.txt\n"), std::string::npos) << r.out;
	EXPECT_EQ(opened(), "http://" + web.host(0) + "/download/\n");
	EXPECT_FALSE(qvt::exists(temp_path + "directory.txt.zip"));
	EXPECT_EQ(manifest_hits_settled(0, 1), 1u);
}

// An archive that unpacks but holds no manifest is the server's fault: the
// fetch moves on to a server with a good copy, or ends as failed when there
// is none; a manifest left over from an earlier fetch is not taken for it.
TEST_F(Fetch, ArchiveWithoutManifest)
{
	start(2);
	put_list(standard_list(2));
	put_manifest(0, zip_of(kManifest, "other.txt"));
	put_manifest(1, zip_of(kManifest));
	qvt::write_file(temp_path + "directory.txt", kManifest);
	stg.server_index = 0;
	frames(settled);
	ASSERT_EQ(sim_info.format_version, 1004) << log();
	EXPECT_EQ(stg.server_index, 1);
	EXPECT_NE(log().find("I tried to read a directory file that does not exist! The file is: " + temp_path +
			"directory.txt (server " + server_host(0) + ")"),
		std::string::npos);

	put_manifest(1, zip_of(kManifest, "other.txt"));
	server_list = UTL_server_info_list();
	sim_info.clear();
	frames(settled);
	EXPECT_EQ(sim_info.format_version, 0) << log();
	EXPECT_TRUE(sim_info.files.empty());
	EXPECT_EQ(log().find("(main:582)"), std::string::npos) << "no fatal alert";
}

}  // namespace
