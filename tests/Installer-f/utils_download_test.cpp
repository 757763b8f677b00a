// qv-test: engine qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread
// The download scheduler against nginx and scripted servers on loopback:
// how streams take files, rest and retry, give up, delete, and unpack.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_place.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Installer-f/wizard.h"
#include "Quorvex/Files/FILE_compress.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/LIN/LIN_socket.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/http.h"
#include "Quorvex/objects/xtim.h"
#include "Installer-f/answers.h"
#include "Installer-f/engine_wait.h"
#include "testsupport/qvdisk.h"
#include "testsupport/qvlistings.h"
#include "testsupport/qvnet.h"
#include "testsupport/qvtest.h"

// Folder listings made by the window's thread (the one the tests run on)
// while a test counts them: the engine's work per file belongs to its
// workers.
namespace {
std::atomic<int> window_listings{0};
const pthread_t window_thread = pthread_self();
void count_window_listing(const char*)
{
	if (pthread_equal(pthread_self(), window_thread)) ++window_listings;
}
}  // namespace

// Writes of the staged copies that the workers unpack (their hidden names),
// while a test arms the gate: the first is held until the engine stops (or
// the test lets it go), and the bytes written after a stop are counted.
// Every other write passes.
namespace {
std::atomic<bool> unpack_gate{false};
std::atomic<bool> unpack_held{false};
std::atomic<bool> unpack_go{false};
std::atomic<long long> unpacked_after_stop{0};
// Only a write at or past this offset is held: a large file's, not a
// small one's.
std::atomic<long long> unpack_gate_from{0};
// With unpack_steps, every write at or past the offset is held until the
// test moves the offset past it (unpack_holds counts the holds), lets the
// unpacking go or the engine stops.
std::atomic<bool> unpack_steps{false};
std::atomic<int> unpack_holds{0};
// While set, the next write of a staged copy throws std::bad_alloc instead,
// as an allocation that fails in the middle of an unpacking would.
std::atomic<bool> unpack_throws{false};
bool writes_a_staged_copy(int fd)
{
	char link[64], target[PATH_MAX];
	snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
	const ssize_t n = readlink(link, target, sizeof(target) - 1);
	if (n <= 0) return false;
	target[n] = '\0';
	return strstr(target, ".qv-unpack-") != nullptr;
}
}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count)
{
	using write_fn = ssize_t (*)(int, const void*, size_t);
	static const write_fn real = reinterpret_cast<write_fn>(dlsym(RTLD_NEXT, "write"));
	if (unpack_throws && writes_a_staged_copy(fd) && unpack_throws.exchange(false)) throw std::bad_alloc();
	const long long at = unpack_gate && writes_a_staged_copy(fd) ? lseek(fd, 0, SEEK_CUR) : -1;
	if (at >= 0 && at >= unpack_gate_from) {
		if (unpack_steps) {
			unpack_held = true;
			++unpack_holds;
			qvt::wait_until([at] { return unpack_go || place_stopping() || at < unpack_gate_from; });
		} else if (!unpack_held.exchange(true)) {
			qvt::wait_until([] { return unpack_go || place_stopping(); });
		} else if (place_stopping()) {
			unpacked_after_stop += static_cast<long long>(count);
		}
	}
	return real(fd, bytes, count);
}

// Reads that fail as a limit of this process or a bad disk would fail
// them: while a test arms it, the opening of a file to read whose path
// holds fail_reads_of fails with fail_reads_errno, fail_reads_left times
// (-1: every time).
namespace {
std::mutex fail_reads_lock;
std::string fail_reads_of;
int fail_reads_errno = 0;
int fail_reads_left = 0;
std::atomic<int> failed_reads{0};
}  // namespace

extern "C" int openat(int folder, const char* name, int flags, ...)
{
	// A file's digest opens it by a descriptor that opens nothing first.
	if ((flags & O_PATH) && !(flags & O_DIRECTORY)) {
		std::lock_guard<std::mutex> hold(fail_reads_lock);
		if (fail_reads_left != 0 && !fail_reads_of.empty() && strstr(name, fail_reads_of.c_str())) {
			if (fail_reads_left > 0) --fail_reads_left;
			++failed_reads;
			errno = fail_reads_errno;
			return -1;
		}
	}
	va_list args;
	va_start(args, flags);
	const int fd = qvt::real_openat(folder, name, flags, args);
	va_end(args);
	return fd;
}

// Removals of a file by another thread than the window's, while a test
// arms the gate with its path: each is held until the test lets it go (or
// its patience runs out), as a removal of a large file held up by heavy
// writing would be.
namespace {
std::mutex unlink_gate_lock;
std::string unlink_gate_path;
std::atomic<bool> unlink_held{false};
std::atomic<bool> unlink_go{false};
std::atomic<bool> unlink_done{false};  // the held removal went on
}  // namespace

extern "C" int unlink(const char* path)
{
	using unlink_fn = int (*)(const char*);
	static const unlink_fn real = reinterpret_cast<unlink_fn>(dlsym(RTLD_NEXT, "unlink"));
	bool gated = false;
	if (!pthread_equal(pthread_self(), window_thread)) {
		std::lock_guard<std::mutex> hold(unlink_gate_lock);
		gated = !unlink_gate_path.empty() && unlink_gate_path == path;
	}
	if (gated) {
		unlink_held = true;
		qvt::wait_until([] { return unlink_go.load(); });
		unlink_done = true;
	}
	return real(path);
}

namespace {

// Arms the failing reads for one test.
struct FailingReads {
	FailingReads(const std::string& of, int error, int times)
	{
		std::lock_guard<std::mutex> hold(fail_reads_lock);
		fail_reads_of = of;
		fail_reads_errno = error;
		fail_reads_left = times;
		failed_reads = 0;
	}
	~FailingReads()
	{
		std::lock_guard<std::mutex> hold(fail_reads_lock);
		fail_reads_left = 0;
		fail_reads_of.clear();
	}
};

using testing::ContainsRegex;
using testing::HasSubstr;

// The engine's clock, moved by the test alone.
std::atomic<double> fake_now{0};
double fake_clock() { return fake_now.load(); }

class Sched : public testing::Test {
protected:
	void SetUp() override
	{
		KVRNSocket::StartupNetworking();
		xtim.real_time = 0;
		fake_now = 0;
		download_set_time_source(fake_clock);
		snprintf(mnw.platform_text, sizeof(mnw.platform_text), "LIN_64bit");
		xer.open(dir / "log.txt");
		installer_init_stg();
		installer_init_temp_path();
		stg.log_actions = 1;
		dest_dir_path = dir / "Vireld/";
		qvt::make_dirs(dest_dir_path);
		sim_info.clear();
		server_list = UTL_server_info_list();
		set_install_filter(1, 1, 1);
	}
	void TearDown() override
	{
		grab_files_reset();
		xer.close();
		download_set_time_source(nullptr);
		download_set_rest_seconds(0);
	}

	std::string log()
	{
		xer.flush();
		return qvt::read_file(dir / "log.txt");
	}

	void start_servers(int count)
	{
		if (!qvt::Nginx::available()) GTEST_SKIP() << "nginx is not installed";
		ASSERT_TRUE(nginx.start({.sites = count})) << nginx.error();
		for (int i = 0; i < count; ++i) server_list.servers.push_back({nginx.host(i), "/v/", "test"});
	}

	// The download form of bytes stored as compression (0x40 zip, 0x80 7z,
	// 0 plain) for the file path.
	std::string stored(const std::string& path, const std::string& bytes, int compression)
	{
		if (compression == 0) return bytes;
		std::string leaf = path.substr(path.rfind('/') + 1);
		qvt::TempDir t;
		qvt::write_file(t / leaf, bytes);
		if (compression == 0x40) {
			EXPECT_EQ(file_to_zip(t / leaf, t / "a.zip"), 0);
			return qvt::read_file(t / "a.zip");
		}
		std::string cmd = "cd '" + t.path() + "' && 7z a -bd -y a.7z '" + leaf + "' > /dev/null";
		EXPECT_EQ(system(cmd.c_str()), 0);
		return qvt::read_file(t / "a.7z");
	}

	// A file to install: listed in the manifest and served by the servers
	// of the mask. Returns its index.
	int add(const std::string& path, const std::string& bytes, int compression = 0, unsigned servers = ~0u)
	{
		file_version_struct v;
		v.path = path;
		v.compression = compression;
		v.download_kb = 2;
		// At least the real size: a file unpacking larger than listed is damaged.
		v.installed_kb = std::max(3.0f, std::ceil(static_cast<float>(bytes.size()) / 1024.0f));
		qvt::write_file(dir / "digest", bytes);
		calc_file_md5(dir / "digest", v.checksum);
		v.local_checksum = "NONE";
		v.install = 1;
		sim_info.files.push_back({{v}});
		std::string download = stored(path, bytes, compression);
		int index = static_cast<int>(sim_info.files.size()) - 1;
		for (size_t s = 0; s < server_list.servers.size(); ++s)
			if (servers & (1u << s)) nginx.put(static_cast<int>(s), "/v/" + path + suffix_for_file(index), download);
		return index;
	}

	file_version_struct& cur(int index) { return sim_info.files[index].versions.back(); }
	// Whether the file at index's place holds its listed bytes: while a
	// run goes on its records are the engine's, and the disk tells.
	bool in_place(int index)
	{
		std::string digest;
		return calc_file_md5(dest_dir_path + cur(index).path, digest) == 0 && digest == cur(index).checksum;
	}

	// The versions of one file, oldest first, as their bytes ("" a GONE
	// line); the last, unless GONE, is on the first server. Its index.
	int history(const std::string& path, const std::vector<std::string>& contents)
	{
		file_history_struct h;
		for (const std::string& bytes : contents) {
			file_version_struct v;
			v.path = path;
			v.version = static_cast<int>(h.versions.size()) + 1;
			v.checksum = "GONE";
			if (!bytes.empty()) {
				qvt::write_file(dir / "digest", bytes);
				calc_file_md5(dir / "digest", v.checksum);
			}
			v.download_kb = v.installed_kb = 1;
			h.versions.push_back(v);
		}
		sim_info.files.push_back(h);
		if (!contents.back().empty()) nginx.put(0, "/v/" + path, contents.back());
		return static_cast<int>(sim_info.files.size()) - 1;
	}
	// A file of the installation, and the folders it lies in.
	void put(const std::string& path, const std::string& bytes)
	{
		const std::string full = dest_dir_path + path;
		qvt::make_dirs(full.substr(0, full.rfind('/') + 1));
		qvt::write_file(full, bytes);
	}
	// The update's road from the scan on: the scan, the plan (false when
	// cancelled), the first frames and the transfers.
	// The body of AFolderIsListedAFewTimesARun, in its child.
	void listed_a_few_times();

	bool scan_and_plan() { return qvt::scan_to_end() && choose_files() == 1; }
	// A fresh run's plan for one installed file with the versions given,
	// touched since the scan with the same bytes, so that the look before
	// its write or deletion reads it. Returns its history.
	int planned_and_touched(const std::string& path, const std::string& bytes,
		const std::vector<std::string>& versions)
	{
		sim_info.clear();
		server_list = UTL_server_info_list();
		grab_files_reset();
		stg.install_error = 0;
		start_servers(1);
		put(path, bytes);
		const int f = history(path, versions);
		EXPECT_TRUE(scan_and_plan()) << log();
		const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
		EXPECT_EQ(utimensat(AT_FDCWD, (dest_dir_path + path).c_str(), long_ago, 0), 0);
		return f;
	}
	// Lines of the log that hold text.
	int log_count(const std::string& text)
	{
		const std::string l = log();
		int n = 0;
		for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
		return n;
	}

	// What the engine shows of its work: a call that leaves it as it was
	// waited for the network, and the next comes a moment later.
	static std::string engine_state()
	{
		std::string s = std::to_string(next.cursor) + " " + std::to_string(next.kb_in_flight) + " " +
			std::to_string(next.kb_done) + " " + std::to_string(next.retry_list.size()) + " " +
			std::to_string(stg.file_action) + " " + std::to_string(stg.file_fraction);
		for (const auto& st : next.streams)
			s += "|" + std::to_string(st.file_index) + " " + std::to_string(st.idle) + " " +
				std::to_string(st.kb_in_flight) + " " + std::to_string(st.retry_time);
		return s;
	}
	static void pause_unless_changed(const std::string& before)
	{
		if (engine_state() == before) usleep(1000);
	}

	// grab_files until it reports the end (its result) or done() holds (0);
	// -1, a failure, once qvt::patience has passed.
	int run(const std::function<bool()>& done = {})
	{
		const auto since = std::chrono::steady_clock::now();
		for (;;) {
			const std::string before = engine_state();
			if (int r = grab_files()) return r;
			if (done && done()) return 0;
			if (qvt::out_of_patience(since, "the run's end or where the test waits for")) return -1;
			pause_unless_changed(before);
		}
	}
	// grab_files max_calls times, or until it reports the end.
	int run(int max_calls)
	{
		for (int k = 0; k < max_calls; ++k)
			if (int r = grab_files()) return r;
		return 0;
	}
	bool failed_file_rests() const { return !next.retry_list.empty(); }

	// The update screen's frames after its plan: the checks, the deletions
	// (the engine's clock jumps to a second look), the folders, the reset.
	bool start_run()
	{
		const auto since = std::chrono::steady_clock::now();
		for (int first = 1;; first = 0) {
			if (qvt::out_of_patience(since, "the run's start")) return false;
			const int ready = prepare_run(first, "now we want to nuke a file: DELETING  file ");
			if (ready < 0) return false;
			if (ready > 0) break;
			fake_now = std::max(fake_now.load(), download_next_wake());
		}
		next.reset_all_streams();
		return true;
	}

	// grab_files once per frame until the run ends; when nothing works, the
	// engine's clock jumps to the first wake-up of a stream or a file.
	// each_frame, when set, runs before every call.
	int run_jumping(const std::function<void()>& each_frame = {})
	{
		const auto since = std::chrono::steady_clock::now();
		for (;;) {
			if (each_frame) each_frame();
			const std::string before = engine_state();
			if (int r = grab_files()) return r;
			const bool waits = download_only_waits();
			if (waits) fake_now = std::max(fake_now.load(), download_next_wake());
			if (qvt::out_of_patience(since, "the run's end")) return -1;
			if (!waits) pause_unless_changed(before);
		}
	}

	// Requests for path in nginx's log, once it holds every request served.
	int hits_for(const std::string& path)
	{
		EXPECT_TRUE(nginx.sync_log());
		int n = 0;
		for (const auto& h : nginx.hits())
			if (h.request.find(http_encode_path("/v/" + path) + " ") != std::string::npos) ++n;
		return n;
	}

	qvt::TempDir dir;
	qvt::Nginx nginx{dir / "nginx/"};
};

TEST_F(Sched, StreamsTakeFilesInTurn)
{
	start_servers(2);
	add("a.txt", "plain bytes");
	add("sub/b.dat", std::string(300000, 'b'), 0x40);
	add("sub/c d.txt", "seven zip", 0x80);
	add("e", "");
	add("sub/f.txt", "last", 0x40);
	ASSERT_EQ(make_dirs(), 0);
	next.reset_all_streams();

	EXPECT_EQ(grab_files(), 0);
	ASSERT_EQ(next.streams.size(), 2u) << "a stream for each server";
	int r = run();
	ASSERT_EQ(r, 1);
	EXPECT_EQ(stg.install_error, 0);
	EXPECT_EQ(next.cursor, 5);
	EXPECT_EQ(next.streams[0].file_index, 5);
	EXPECT_EQ(next.streams[1].file_index, 5);
	EXPECT_EQ(qvt::read_file(dest_dir_path + "a.txt"), "plain bytes");
	EXPECT_EQ(qvt::read_file(dest_dir_path + "sub/b.dat"), std::string(300000, 'b'));
	EXPECT_EQ(qvt::read_file(dest_dir_path + "sub/c d.txt"), "seven zip");
	EXPECT_TRUE(qvt::exists(dest_dir_path + "e"));
	for (int f = 0; f < 5; ++f) {
		EXPECT_EQ(cur(f).is_current, 1) << f;
		EXPECT_EQ(cur(f).local_checksum, cur(f).checksum) << f;
	}
	EXPECT_FLOAT_EQ(next.kb_done, 10);
	EXPECT_FLOAT_EQ(next.installed_kb_done, 3 + 293 + 3 + 3 + 3);
	EXPECT_FLOAT_EQ(next.streams[0].kb_done + next.streams[1].kb_done, 10);
	EXPECT_GT(next.streams[0].kb_done, 0) << "both servers served";
	EXPECT_GT(next.streams[1].kb_done, 0) << "both servers served";
	EXPECT_EQ(crnt_file_name.empty(), false);
	std::vector<std::string> left;
	std::vector<int> kinds;
	EXPECT_EQ(opensave_getitems(temp_path, 0, left, kinds), 0) << "downloads are deleted";
	EXPECT_THAT(log(), HasSubstr("EXPANDING file " + dest_dir_path + "sub/c d.txt, with result=0.\n"));
	EXPECT_EQ(hits_for("sub/c d.txt.7z"), 1);
	EXPECT_EQ(hits_for("sub/b.dat.zip"), 1);
	EXPECT_EQ(grab_files(), 1) << "a finished run stays finished";
}

// A file the server does not have rests, not the stream: it is tried again
// once its rest is over.
TEST_F(Sched, FailedDownloadRestsThenRetries)
{
	start_servers(1);
	int late = add("late.txt", "here now", 0, 0);  // on no server yet
	next.reset_all_streams();
	fake_now = 100;
	EXPECT_EQ(run([&] { return failed_file_rests(); }), 0);
	ASSERT_EQ(next.retry_list.size(), 1u);
	EXPECT_EQ(next.retry_list.front(), late);
	EXPECT_LE(next.streams[0].retry_time, fake_now) << "the server answered: its stream goes on";
	EXPECT_FLOAT_EQ(download_next_wake(), 130);
	EXPECT_EQ(next.streams[0].message, "Server is not responding normally.");
	EXPECT_EQ(stg.install_error, 0);

	nginx.put(0, "/v/late.txt", "here now");
	fake_now = 129.9;
	EXPECT_EQ(run(1000), 0);
	EXPECT_EQ(next.retry_list.size(), 1u) << "the file rests";
	EXPECT_EQ(hits_for("late.txt"), 1);
	fake_now = 130;
	EXPECT_EQ(run(), 1);
	EXPECT_EQ(stg.install_error, 0);
	EXPECT_EQ(qvt::read_file(dest_dir_path + "late.txt"), "here now");
	EXPECT_EQ(next.streams[0].message, "Server is not responding normally.") << "kept for the rest of the run";

	// The rest is the engine's to set.
	download_set_rest_seconds(5);
	cur(late).is_current = 0;
	nginx.put(0, "/v/late.txt", "gone again");
	next.reset_all_streams();
	EXPECT_EQ(run([&] { return failed_file_rests(); }), 0);
	EXPECT_FLOAT_EQ(download_next_wake(), fake_now + 5);
}

TEST_F(Sched, AnotherServerTakesAFailedFile)
{
	start_servers(2);
	for (char k = '0'; k < '6'; ++k) add(std::string("f") + k, std::string("file ") + k, 0x40, 1u);  // server 0 only
	next.reset_all_streams();
	// Server 1 fails its first file and rests for good; server 0 takes the
	// file from the retry list, also once it has passed the end.
	EXPECT_EQ(run(), 1) << "no waiting for the resting stream at the end";
	EXPECT_EQ(stg.install_error, 0);
	for (int k = 0; k < 6; ++k) EXPECT_EQ(cur(k).is_current, 1) << k;
	EXPECT_EQ(next.streams[1].message, "Server is not responding normally.");
	EXPECT_TRUE(next.retry_list.empty());
	EXPECT_THAT(log(), HasSubstr("Download of f1 from " + nginx.host(1) + " failed (transfer failed: the server answered 404), attempt 1.\n"));
}

// A download server that can be switched off: while it is down, every
// connection is reset, as when the host's server has stopped.
class Switchable {
public:
	std::atomic<bool> down{false};
	std::map<std::string, std::string> files;  // request path -> body; filled before start

	bool start()
	{
		return server.start({[this](qvt::ScriptedConn& c) {
			for (;;) {
				if (down) return c.reset();
				std::string head = c.read_request();
				if (head.empty()) return;
				if (down) return c.reset();
				std::string target = head.substr(4, head.find(' ', 4) - 4);
				if (target.rfind("http://", 0) == 0) target = target.substr(target.find('/', 7));
				auto it = files.find(target);
				c.send(it == files.end() ? qvt::http_reply(404, "Not Found", "") : qvt::http_reply(200, "OK", it->second));
			}
		}});
	}
	std::string host() const { return server.host(); }
	~Switchable() { server.stop(); }

private:
	qvt::ScriptedServer server;
};

class Outage : public Sched {
protected:
	void SetUp() override
	{
		Sched::SetUp();
		fake_now = 1000;
		for (Switchable& s : servers) {
			ASSERT_TRUE(s.start());
			server_list.servers.push_back({s.host(), "/v/", "switchable"});
		}
	}

	// Files f0 to f<count - 1>, on both servers.
	void serve_files(int count)
	{
		for (int k = 0; k < count; ++k) {
			std::string name = "f" + std::to_string(k);
			add(name, "bytes of " + name, 0x40, 0);
			for (Switchable& s : servers) s.files["/v/" + name + ".zip"] = stored(name, "bytes of " + name, 0x40);
		}
	}

	// The run, with the servers down from the first call for outage seconds
	// of the engine's clock.
	int run_through_outage(double outage)
	{
		const double up_at = fake_now + outage;
		for (Switchable& s : servers) s.down = true;
		return run_jumping([&] {
			if (fake_now >= up_at)
				for (Switchable& s : servers) s.down = false;
		});
	}

	int attempts_logged(const std::string& name)
	{
		std::string l = log();
		int n = 0;
		for (size_t at = l.find("Download of " + name + " from "); at != std::string::npos;
			 at = l.find("Download of " + name + " from ", at + 1))
			++n;
		return n;
	}

	Switchable servers[2];
};

// Outages shorter than the give-up time are waited out, resting between
// attempts, however many attempts that takes.
TEST_F(Outage, ShorterThanTheGiveUpTimeIsWaitedOut)
{
	for (float outage : {100.0f, DOWNLOAD_GIVE_UP_SECONDS - 40}) {
		SCOPED_TRACE(outage);
		sim_info.clear();
		for (Switchable& s : servers) s.files.clear();
		qvt::remove_tree(dest_dir_path);
		qvt::make_dirs(dest_dir_path);
		xer.close();
		xer.open(dir / "log.txt");
		serve_files(5);
		const double started = fake_now;
		next.reset_all_streams();
		ASSERT_EQ(run_through_outage(outage), 1) << log();
		EXPECT_EQ(stg.install_error, 0) << log();
		for (int k = 0; k < 5; ++k) EXPECT_EQ(cur(k).is_current, 1) << k;
		EXPECT_GE(fake_now - started, outage);
		int attempts = 0;
		for (int k = 0; k < 5; ++k) attempts += attempts_logged("f" + std::to_string(k));
		// While the servers are down each stream fails once a rest: its
		// server rests it that long, and a file always waits for it.
		const int rests = static_cast<int>(std::ceil(outage / download_rest_seconds()));
		const int streams = static_cast<int>(std::size(servers));
		EXPECT_GE(attempts, streams * rests) << "a stream waited longer than its rest";
		EXPECT_LE(attempts, streams * rests) << "a stream tried again before its rest was over";
		EXPECT_EQ(download_last_outcome().missing, 0);
		EXPECT_THAT(log(), testing::Not(HasSubstr("Giving up")));
	}
}

// Fifteen minutes without a server: the run ends once the give-up time has
// passed, and says which files are missing and why.
TEST_F(Outage, LongerThanTheGiveUpTimeEndsTheRunWithTheReason)
{
	serve_files(6);
	const double started = fake_now;
	next.reset_all_streams();
	ASSERT_EQ(run_through_outage(15 * 60), 1);
	EXPECT_EQ(stg.install_error, 1);
	EXPECT_GE(fake_now - started, DOWNLOAD_GIVE_UP_SECONDS);
	EXPECT_LT(fake_now - started, 15 * 60) << "it ended without waiting for the servers";
	const std::string l = log();
	EXPECT_THAT(l, HasSubstr("No server delivered any file in that time: the run ends.\n"));
	for (int k = 0; k < 6; ++k) {
		EXPECT_EQ(cur(k).is_current, 0) << k;
		EXPECT_THAT(l, HasSubstr("Not installed: f" + std::to_string(k) + " (")) << k;
	}
	EXPECT_THAT(l, HasSubstr("Not installed: f0 (transfer failed: the connection broke before a reply).\n"));
	EXPECT_EQ(download_stream_error(0), "The server cannot be reached.");
	// While a stream rests, the screens show why and for how long.
	next.streams[1].retry_time = fake_now + 12.5f;
	EXPECT_EQ(stream_wait_line(1), "\n\n" + servers[1].host() +
			": Server is not responding normally..  Will retry in 12 seconds.\nLast error: The server cannot be reached.");

	// The finish screen comes after the screens' reset: the outcome stays
	// until the next run starts.
	next.reset_all_streams();
	EXPECT_EQ(download_last_outcome().missing, 6);
	EXPECT_EQ(download_last_outcome().reason, "The server cannot be reached.");
	EXPECT_EQ(download_stream_error(0), "");
	EXPECT_EQ(missing_files_text(true),
		"\n\n6 files could not be installed.  The last reason: The server cannot be reached.\n\nRun this update again "
		"to install the missing files.");
	EXPECT_THAT(missing_files_text(false), HasSubstr("\n\nChoose \"Update the Aviarix Demo\" when you start"));
	stg.install_error = 0;
	grab_files();
	EXPECT_EQ(download_last_outcome().missing, 0);
	EXPECT_EQ(download_last_outcome().reason, "");
	EXPECT_EQ(missing_files_text(false), "");
}

// A server that does not answer rests its stream; one that answers that
// it lacks a file does not: its stream goes on with the other files.
TEST_F(Outage, OnlyAServerThatDoesNotAnswerRests)
{
	serve_files(4);
	servers[0].down = true;
	servers[1].files.erase("/v/f1.zip");
	next.reset_all_streams();
	auto others_in = [&] { return in_place(0) && in_place(2) && in_place(3); };
	ASSERT_EQ(run(others_in), 0) << log();
	for (int k = 0; k < 2000; ++k) ASSERT_EQ(grab_files(), 0);
	EXPECT_DOUBLE_EQ(next.streams[0].retry_time, 1030);
	EXPECT_LE(next.streams[1].retry_time, 1000);
	const std::string l = log();
	auto failures_on = [&](int i) {
		int n = 0;
		const std::string from = " from " + servers[i].host() + " failed (";
		for (size_t at = l.find(from); at != std::string::npos; at = l.find(from, at + 1)) ++n;
		return n;
	};
	EXPECT_EQ(failures_on(0), 1) << l;
	EXPECT_EQ(failures_on(1), 1) << l;
	EXPECT_THAT(l, HasSubstr("Download of f1 from " + servers[1].host() + " failed (transfer failed: the server answered 404)"));

	servers[0].down = false;
	fake_now = 1030;
	EXPECT_EQ(run_jumping(), 1);
	EXPECT_EQ(stg.install_error, 0) << log();
	EXPECT_EQ(cur(1).is_current, 1);
}

// A file that no server has while the others arrive: it is tried on every
// server until the give-up time has passed, then left out; the run goes on
// and ends as a failure naming it.
TEST_F(Sched, GivesUpOnceEveryServerFailed)
{
	start_servers(2);
	add("good", "good", 0x40);
	int bad = add("bad", "bad", 0x40, 0);
	add("after", "after", 0x40);
	next.reset_all_streams();
	const double started = fake_now;
	ASSERT_EQ(run_jumping(), 1);
	EXPECT_EQ(stg.install_error, 1);
	EXPECT_EQ(cur(bad).is_current, 0);
	EXPECT_EQ(cur(0).is_current, 1);
	EXPECT_EQ(cur(2).is_current, 1);
	EXPECT_GE(fake_now - started, DOWNLOAD_GIVE_UP_SECONDS);
	EXPECT_GT(hits_for("bad.zip"), 3);
	const std::string l = log();
	EXPECT_THAT(l, HasSubstr("Giving up on bad: no server delivered it in "));
	EXPECT_THAT(l, testing::Not(HasSubstr("the run ends")));
	EXPECT_THAT(l, HasSubstr("Not installed: bad (transfer failed: the server answered 404).\n"));
	EXPECT_EQ(download_last_outcome().missing, 1);
	EXPECT_EQ(download_last_outcome().reason, "The server answered with error 404.");
	EXPECT_EQ(grab_files(), 1);
}

// One server whose copy of one file is always damaged: every other file is
// installed, the damaged one is tried again only once its rest is over and
// the others have been tried, and the run ends naming it.
TEST_F(Sched, ADamagedFileHoldsUpNoOther)
{
	start_servers(1);
	int bad = add("f0", "listed bytes", 0x40, 0);
	nginx.put(0, "/v/f0.zip", stored("f0", "other bytes", 0x40));
	for (int k = 1; k < 10; ++k) add("f" + std::to_string(k), "bytes of f" + std::to_string(k), 0x40);
	next.reset_all_streams();
	const double started = fake_now;
	ASSERT_EQ(run_jumping(), 1);
	EXPECT_EQ(stg.install_error, 1);
	EXPECT_EQ(cur(bad).is_current, 0);
	for (int k = 1; k < 10; ++k) EXPECT_EQ(cur(k).is_current, 1) << k;
	EXPECT_GE(fake_now - started, DOWNLOAD_GIVE_UP_SECONDS);
	const std::string l = log();
	EXPECT_THAT(l, HasSubstr("Giving up on f0: no server delivered it in "));
	EXPECT_THAT(l, testing::Not(HasSubstr("the run ends")));
	ASSERT_THAT(l, HasSubstr("Download of f0 from " + nginx.host(0) + " failed (wrong digest), attempt 2.\n"));
	// Retried only after the others were fetched.
	ASSERT_TRUE(nginx.sync_log());
	std::vector<std::string> asked;
	for (const auto& h : nginx.hits()) asked.push_back(h.request);
	auto request_of = [&](const std::string& path, size_t from) {
		for (size_t k = from; k < asked.size(); ++k)
			if (asked[k].find(path + " ") != std::string::npos) return k;
		return asked.size();
	};
	const size_t f0 = request_of("/v/f0.zip", 0);
	ASSERT_LT(f0, asked.size());
	EXPECT_LT(request_of("/v/f9.zip", 0), request_of("/v/f0.zip", f0 + 1));
	EXPECT_THAT(l, HasSubstr("Not installed: f0 (wrong digest).\n"));
	EXPECT_EQ(download_last_outcome().missing, 1);
	next.reset_all_streams();
	EXPECT_THAT(missing_files_text(false), testing::StartsWith("\n\n1 file could not be installed.  The last reason: "
														  "The file that arrived is not the one listed.\nNot installed: f0\n\n"));
}

// The engine keeps a clock of its own: a time of day stepped back or
// forward, which the frame clock follows, neither ends a failed file's rest
// nor gives the file up.
std::atomic<uint64_t> wall_us{0};

TEST_F(Sched, TimeOfDayStepsChangeNothing)
{
	start_servers(1);
	add("missing", "m", 0x40, 0);  // on no server
	download_set_time_source(nullptr);
	struct Restore {
		~Restore() { xtim_class::set_time_source(nullptr, nullptr); }
	} restore;
	auto frame = [] {
		xtim.xtim_update();
		return grab_files();
	};
	for (double step : {-3600.0, 20 * 60.0}) {
		SCOPED_TRACE(step);
		wall_us = 1797206400ull * 1000000u;
		xtim_class::set_time_source([] { return wall_us.load(); },
			[] { return static_cast<time_t>(wall_us.load() / 1000000u); });
		next.reset_all_streams();
		const auto give_up = std::chrono::steady_clock::now() + qvt::patience;
		while (next.retry_list.empty()) {
			ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the file never failed\n" << qvt::stall_report();
			const std::string before = engine_state();
			ASSERT_EQ(frame(), 0);
			pause_unless_changed(before);
		}
		ASSERT_EQ(next.retry_list.size(), 1u);
		const int tried = hits_for("missing.zip");
		wall_us += static_cast<uint64_t>(std::llround(step * 1e6));
		int r = 0;
		for (int k = 0; k < 2000 && r == 0; ++k) r = frame();
		EXPECT_EQ(r, 0);
		EXPECT_EQ(hits_for("missing.zip"), tried) << "the file still rests";
		EXPECT_EQ(next.retry_list.size(), 1u);
		EXPECT_EQ(stg.install_error, 0);
		EXPECT_THAT(log(), testing::Not(HasSubstr("Giving up")));
	}
}

TEST_F(Sched, WrongOrBrokenDownloadsAreNotInstalled)
{
	start_servers(1);
	qvt::make_dirs(dest_dir_path + "dir/");
	const struct {
		const char* path;
		int compression;
		std::string served;
		const char* why;
	} cases[] = {
		{"dir/z.txt", 0x40, "PK\x03\x04 broken", "(cannot unpack: "},
		{"dir/y.txt", 0x80, stored("y.txt", "other", 0x80), "(wrong digest)"},
		{"dir/x.txt", 0x40, stored("x.txt", "other", 0x40), "(wrong digest)"},
		{"dir/v.txt", 0x80, std::string(stored("v.txt", "listed bytes", 0x80), 0, 40), "(cannot unpack: "},
		{"w.txt", 0, "other bytes", "(wrong digest)"},
		// Listed as 3 KB installed, 8 MiB when unpacked: not written out.
		{"dir/u.txt", 0x80, stored("u.txt", std::string(8 << 20, '\0'), 0x80), "(unpacks larger than its listed size)"},
		{"dir/t.txt", 0x40, stored("t.txt", std::string(8 << 20, '\0'), 0x40), "(unpacks larger than its listed size)"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.path);
		sim_info.clear();
		int f = add(c.path, "listed bytes", c.compression, 0);
		nginx.put(0, "/v/" + std::string(c.path) + suffix_for_file(f), c.served);
		qvt::write_file(dest_dir_path + c.path, "older copy");
		next.reset_all_streams();
		EXPECT_EQ(run([&] { return failed_file_rests(); }), 0);
		EXPECT_EQ(next.retry_list.size(), 1u);
		EXPECT_EQ(cur(f).is_current, 0);
		EXPECT_EQ(cur(f).local_checksum, "NONE");
		// The installed copy is replaced only by a good one, and nothing of
		// the failed one stays beside it.
		EXPECT_EQ(qvt::read_file(dest_dir_path + c.path), "older copy");
		std::vector<std::string> names;
		std::vector<int> kinds;
		opensave_getitems(dest_dir_path + std::string(c.path).substr(0, std::string(c.path).rfind('/') + 1), 0,
			names, kinds);
		for (const std::string& n : names) EXPECT_EQ(n.find(".qv-"), std::string::npos) << n;
		EXPECT_FLOAT_EQ(next.kb_done, 0);
		EXPECT_THAT(log(), HasSubstr("Download of " + std::string(c.path) + " from " + nginx.host(0) + " failed " + c.why));

		// Fixed on the server: the next attempt installs it.
		nginx.put(0, "/v/" + std::string(c.path) + suffix_for_file(f), stored(c.path, "listed bytes", c.compression));
		fake_now += 30;
		EXPECT_EQ(run(), 1);
		EXPECT_EQ(stg.install_error, 0);
		EXPECT_EQ(qvt::read_file(dest_dir_path + c.path), "listed bytes");
	}
	EXPECT_THAT(log(), testing::Not(HasSubstr("The installer cannot extract a file.")));
}

// One cause that many files meet is told once: each further file of the
// same cause goes to the log and the finish screen's count; another cause
// is told too, once.
TEST_F(Sched, OneCauseIsToldOnce)
{
	start_servers(1);
	const std::string not_a_zip = "PK\x03\x04 broken";
	std::string damaged_7z = stored("s.txt", "listed listed listed", 0x80);
	damaged_7z[33] = static_cast<char>(damaged_7z[33] ^ 0x55);
	const struct {
		const char* path;
		int compression;
		const std::string& served;
	} files[] = {{"z1.txt", 0x40, not_a_zip}, {"z2.txt", 0x40, not_a_zip}, {"s.txt", 0x80, damaged_7z},
		{"z3.txt", 0x40, not_a_zip}};
	for (const auto& c : files) {
		const int f = add(c.path, "listed", c.compression, 0);
		nginx.put(0, "/v/" + std::string(c.path) + suffix_for_file(f), c.served);
	}
	// Delivered after the others first failed: the server is in reach, and
	// the run goes on until every file was tried for the whole give-up time.
	const int good = add("good.txt", "good");
	next.reset_all_streams();
	EXPECT_EQ(run_jumping(), 1);
	EXPECT_EQ(stg.install_error, 1);
	EXPECT_EQ(download_last_outcome().missing, 4);
	const std::string l = log();
	EXPECT_EQ(log_count("Giving up on "), 4) << l;
	EXPECT_EQ(log_count("| The installer cannot extract a file."), 2) << l;
	EXPECT_EQ(log_count("Not told again (as before: "), 2) << l;
	EXPECT_THAT(l, HasSubstr("| Destination: " + dest_dir_path + "s.txt\n"));
	EXPECT_THAT(missing_files_text(false), HasSubstr("4 files could not be installed."));
	EXPECT_TRUE(in_place(good));
}

// Something in the way of one file's place (its folder gone, a folder
// where it goes) fails that file alone, named with the reason, and is not
// fetched again from another server; the other files go on.
TEST_F(Sched, BlockedPlaceFailsItsFileOnly)
{
	start_servers(2);
	const int missing_folder = add("no/such/folder/x.txt", "x", 0x40);
	qvt::make_dirs(dest_dir_path + "taken.txt/mine/");
	const int folder_in_place = add("taken.txt", "t", 0x80);
	const int later = add("later.txt", "later");
	next.reset_all_streams();
	EXPECT_EQ(run(), 1) << log();
	EXPECT_EQ(stg.install_error, 1) << "planned files are missing";
	EXPECT_EQ(cur(missing_folder).is_current, 0);
	EXPECT_EQ(cur(folder_in_place).is_current, 0);
	EXPECT_EQ(cur(later).is_current, 1);
	EXPECT_EQ(qvt::read_file(dest_dir_path + "later.txt"), "later");
	EXPECT_TRUE(dir_exists(dest_dir_path + "taken.txt/mine/"));
	const std::string l = log();
	EXPECT_THAT(l, HasSubstr("Not installed: no/such/folder/x.txt (cannot be made here: " + error_str(ENOENT) + ")"));
	EXPECT_THAT(l, HasSubstr("Not installed: taken.txt (cannot be made here: a folder is in its place)"));
	EXPECT_THAT(l, testing::Not(HasSubstr("The installer cannot extract a file.")));
	EXPECT_EQ(download_last_outcome().missing, 2);
	EXPECT_EQ(hits_for("no/such/folder/x.txt.zip"), 1) << "not fetched again";
	EXPECT_EQ(hits_for("taken.txt.7z"), 1) << "not fetched again";
}

// The plan's deletions come before the downloads, with the folders they
// empty: the downloader passes over the files the plan deletes and asks
// the servers for none of them.
TEST_F(Sched, DeletionsComeBeforeTheDownloads)
{
	start_servers(1);
	const std::string d = dest_dir_path;
	qvt::make_dirs(d + "A/B/");
	qvt::make_dirs(d + "K/");
	qvt::write_file(d + "A/B/c.txt", "c");
	qvt::write_file(d + "K/gone.txt", "g");
	qvt::write_file(d + "K/stays.txt", "s");
	for (const char* p : {"A/B/c.txt", "K/gone.txt"}) {
		file_version_struct v;
		v.path = p;
		v.checksum = "GONE";
		v.remove = 1;
		sim_info.files.push_back({{v}});
	}
	file_version_struct unchanged;
	unchanged.path = "K/stays.txt";
	unchanged.is_current = 1;
	sim_info.files.push_back({{unchanged}});
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(stg.file_action, 0);
	EXPECT_FALSE(qvt::exists(d + "A/"));
	EXPECT_FALSE(qvt::exists(d + "K/gone.txt"));
	EXPECT_TRUE(qvt::exists(d + "K/stays.txt"));
	std::string l = log();
	EXPECT_THAT(l, HasSubstr("now we want to nuke a file: DELETING  file " + d + "A/B/c.txt, with result=0.\n"));
	EXPECT_LT(l.find("cleanup: DELETING  file " + d + "A/B/, with result=0.\n"),
		l.find("cleanup: DELETING  file " + d + "A/, with result=0.\n"));
	const size_t deleted = l.size();
	EXPECT_EQ(run(), 1);
	EXPECT_EQ(stg.install_error, 0);
	EXPECT_EQ(log().find("DELETING", deleted), std::string::npos) << "deleted once";
	ASSERT_TRUE(nginx.sync_log());
	EXPECT_TRUE(nginx.hits().empty());
}

// A stopped run deleted files and left their folders: the next run, which
// has nothing to delete there, still removes every folder of the plan's
// deletions that is empty, but none reached through a link and never the
// installation folder itself.
TEST_F(Sched, FoldersAnEarlierRunEmptiedGo)
{
	const std::string d = dest_dir_path;
	qvt::make_dirs(d + "Aircraft/Jet/liveries/Blue Sky/");
	qvt::make_dirs(d + "Aircraft/Jet/liveries/Red/");
	qvt::write_file(d + "Aircraft/Jet/liveries/Red/tail.png", "r");
	qvt::make_dirs(dir / "elsewhere/empty/");
	ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (d + "Link").c_str()), 0);
	struct Gone {
		const char* path;
		int remove;
	} plan[] = {
		{"Aircraft/Jet/liveries/Blue Sky/tail.png", 0},  // deleted by the stopped run
		{"Link/empty/x.txt", 0},
		{"top.txt", 0},
		{"Aircraft/Jet/liveries/Red/old.png", 1},
	};
	for (const Gone& g : plan) {
		file_version_struct v;
		v.path = g.path;
		v.checksum = "GONE";
		v.local_checksum = "NONE";
		v.remove = g.remove;
		sim_info.files.push_back({{v}});
	}
	ASSERT_TRUE(start_run());
	EXPECT_EQ(run(), 1);
	EXPECT_EQ(stg.install_error, 0);
	EXPECT_FALSE(qvt::exists(d + "Aircraft/Jet/liveries/Blue Sky/"));
	EXPECT_TRUE(qvt::exists(d + "Aircraft/Jet/liveries/Red/tail.png"));
	EXPECT_TRUE(qvt::exists(dir / "elsewhere/empty/")) << "not through a link";
	EXPECT_TRUE(qvt::exists(d));

	// Only the installation folder and the link are left: the root stays.
	unlink((d + "Link").c_str());
	qvt::remove_tree(d + "Aircraft");
	ASSERT_TRUE(start_run());
	EXPECT_EQ(run(), 1);
	EXPECT_TRUE(qvt::exists(d));
}

// The archive's member named as the listed file is installed, wherever it
// stands in the archive; a lone member under another name still counts.
TEST_F(Sched, TheListedMemberIsInstalled)
{
	start_servers(1);
	qvt::make_dirs(dest_dir_path + "bin/");
	qvt::TempDir t;
	qvt::write_file(t / "readme.txt", "not the file");
	qvt::write_file(t / "tool.bin", "the tool");
	qvt::write_file(t / "renamed.bin", "lone");
	auto pack = [&](const std::string& cmd, const std::string& archive) {
		EXPECT_EQ(system(("cd '" + t.path() + "' && " + cmd + " > /dev/null").c_str()), 0);
		return qvt::read_file(t / archive);
	};
	int zip_second = add("bin/tool.bin", "the tool", 0x40, 0);
	nginx.put(0, "/v/bin/tool.bin.zip", pack("zip -q two.zip readme.txt tool.bin", "two.zip"));
	int seven_second = add("tool.bin", "the tool", 0x80, 0);
	nginx.put(0, "/v/tool.bin.7z", pack("7z a -bd -y two.7z readme.txt tool.bin", "two.7z"));
	int lone = add("bin/lone.bin", "lone", 0x40, 0);
	nginx.put(0, "/v/bin/lone.bin.zip", pack("zip -q lone.zip renamed.bin", "lone.zip"));
	next.reset_all_streams();
	EXPECT_EQ(run(), 1) << log();
	EXPECT_EQ(stg.install_error, 0) << log();
	for (int f : {zip_second, seven_second, lone}) EXPECT_EQ(cur(f).is_current, 1) << cur(f).path;
	EXPECT_EQ(qvt::read_file(dest_dir_path + "bin/tool.bin"), "the tool");
	EXPECT_EQ(qvt::read_file(dest_dir_path + "tool.bin"), "the tool");
	EXPECT_EQ(qvt::read_file(dest_dir_path + "bin/lone.bin"), "lone");
	EXPECT_FALSE(qvt::exists(dest_dir_path + "readme.txt"));
	EXPECT_FALSE(qvt::exists(dest_dir_path + "bin/readme.txt"));
	EXPECT_THAT(log(), testing::Not(HasSubstr("failed (")));
}

// The scan's verdicts can be minutes old when a file is written: what the
// user changed or made since is asked about before it is replaced, and kept
// when the release dropped it; a file that is still what the scan saw, or
// holds the same bytes, is replaced without a question. The look before
// each write finds the file the write touches, also when only its case
// matches the manifest's, and an edit in place that keeps the size, the
// modification time and the inode is an edit all the same.
TEST_F(Sched, FilesChangedSinceTheScanAreAskedAboutOrKept)
{
	start_servers(1);
	auto digest = [&](const std::string& bytes) {
		std::string d;
		qvt::write_file(dir / "digest", bytes);
		calc_file_md5(dir / "digest", d);
		return d;
	};
	enum Edit { none, rewrite, same_bytes, swap_same_stamp, in_place_same_stamp };
	const struct {
		const char* path;    // as the manifest lists it
		const char* disk;    // as spelled on disk; nullptr: as listed
		const char* before;  // at the scan; nullptr: missing
		Edit edit;           // after the plan, before the downloads
		bool gone;           // dropped from the release
		const char* answer;  // the question's button; nullptr: no question
		const char* after;   // on disk at the end; nullptr: missing
	} cases[] = {
		{"a/edited-kept", nullptr, "old1\n", rewrite, false, "KEEP THE OLD FILE", "mine\n"},
		{"a/edited-over", nullptr, "old1\n", rewrite, false, "OVERWRITE THE OLD FILE", "new1\n"},
		{"b/made-kept", nullptr, nullptr, rewrite, false, "KEEP THE OLD FILE", "mine\n"},
		{"b/swapped-kept", nullptr, "old1\n", swap_same_stamp, false, "KEEP THE OLD FILE", "mine\n"},
		// Written again with the same bytes, its time ahead of the clock: a
		// copy of the release all the same, read twice a window apart.
		{"c/touched", nullptr, "old1\n", same_bytes, false, nullptr, "new1\n"},
		{"c/untouched", nullptr, "old1\n", none, false, nullptr, "new1\n"},
		{"d/gone-edited", nullptr, "old1\n", rewrite, true, nullptr, "mine\n"},
		{"d/gone-untouched", nullptr, "old1\n", none, true, nullptr, nullptr},
		{"f/in-place-kept", nullptr, "old1\n", in_place_same_stamp, false, "KEEP THE OLD FILE", "mine\n"},
		{"f/in-place-gone", nullptr, "old1\n", in_place_same_stamp, true, nullptr, "mine\n"},
	};
	auto on_disk = [&](const auto& c) { return dest_dir_path + (c.disk ? c.disk : c.path); };
	for (const auto& c : cases) {
		const std::string full = on_disk(c);
		qvt::make_dirs(full.substr(0, full.rfind('/') + 1));
		if (c.before) qvt::write_file(full, c.before);
		file_history_struct h;
		for (const char* bytes : {"old1\n", c.gone ? "" : "new1\n"}) {
			file_version_struct v;
			v.path = c.path;
			v.version = static_cast<int>(h.versions.size()) + 1;
			v.checksum = *bytes ? digest(bytes) : "GONE";
			v.download_kb = v.installed_kb = 1;
			h.versions.push_back(v);
		}
		sim_info.files.push_back(h);
		if (!c.gone) nginx.put(0, std::string("/v/") + c.path, "new1\n");
	}
	// Files last changed long before the scan, as an installation's are: the
	// look before each write then trusts what it sees unless anything moved.
	const int kAged = 600;
	fake_now += kAged;
	ASSERT_TRUE(qvt::scan_to_end());
	for (size_t k = 0; k < std::size(cases); ++k)
		if (cases[k].before) {
			ASSERT_EQ(cur(static_cast<int>(k)).local_seen, 2) << cases[k].path;
			ASSERT_EQ(cur(static_cast<int>(k)).local_racy, 0) << cases[k].path;
		}
	ASSERT_EQ(choose_files(), 1) << log();
	ASSERT_THAT(log(), testing::Not(HasSubstr("File: ")));

	for (const auto& c : cases) {
		const std::string full = on_disk(c);
		struct stat st = {};
		if (c.before) {
			ASSERT_EQ(stat(full.c_str(), &st), 0);
		}
		if (c.edit == rewrite || c.edit == same_bytes) {
			qvt::write_file(full, c.edit == rewrite ? "mine\n" : c.before);
			// A later time set by hand, ahead of the clock: coarse time stamps
			// cannot hide the edit.
			const timespec later[2] = {{st.st_atim.tv_sec + kAged + 60, 0}, {st.st_mtim.tv_sec + kAged + 60, 0}};
			ASSERT_EQ(utimensat(AT_FDCWD, full.c_str(), later, 0), 0);
		} else if (c.edit == swap_same_stamp) {
			// Another file of the same size and time put in its place.
			qvt::write_file(full + ".tmp", "mine\n");
			const timespec times[2] = {st.st_atim, st.st_mtim};
			ASSERT_EQ(utimensat(AT_FDCWD, (full + ".tmp").c_str(), times, 0), 0);
			ASSERT_EQ(rename((full + ".tmp").c_str(), full.c_str()), 0);
		} else if (c.edit == in_place_same_stamp) {
			// The same file rewritten where it is, its time put back.
			const int fd = open(full.c_str(), O_WRONLY);
			ASSERT_GE(fd, 0);
			ASSERT_EQ(pwrite(fd, "mine\n", 5, 0), 5);
			close(fd);
			const timespec times[2] = {st.st_atim, st.st_mtim};
			ASSERT_EQ(utimensat(AT_FDCWD, full.c_str(), times, 0), 0);
			struct stat now;
			ASSERT_EQ(stat(full.c_str(), &now), 0);
			ASSERT_EQ(now.st_ino, st.st_ino);
			ASSERT_EQ(now.st_size, st.st_size);
			ASSERT_EQ(now.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
		}
	}
	// Each question answered by the path it shows, whatever order the
	// looks end in.
	std::map<std::string, std::string> answers;
	for (const auto& c : cases)
		if (c.answer) answers[on_disk(c)] = c.answer;
	std::unique_ptr<qvt::AnswersByPath> answered = std::make_unique<qvt::AnswersByPath>(answers);
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();
	EXPECT_EQ(stg.install_error, 0) << log();
	const std::string l = log();
	for (const auto& c : cases) {
		SCOPED_TRACE(c.path);
		const std::string full = on_disk(c);
		if (c.after)
			EXPECT_EQ(qvt::read_file(full), c.after);
		else
			EXPECT_FALSE(qvt::exists(full));
		EXPECT_EQ(answered->times_asked(full), c.answer ? 1 : 0);
		EXPECT_EQ(l.find("File: " + full + "  sig_want=") != std::string::npos, c.answer != nullptr);
		EXPECT_EQ(l.find("Keeping " + full + ": it changed since the scan.") != std::string::npos,
			c.gone && c.edit != none);
	}
	EXPECT_EQ(answered->asked().size(), answers.size()) << "every question was one of these";

	// GO BACK and CONTINUE: a new plan from the same scan checks again, and
	// asks again about each file it would still replace.
	std::map<std::string, std::string> keep;
	for (const auto& c : cases)
		if (c.answer && std::string(c.after) == "mine\n") keep[on_disk(c)] = "KEEP THE OLD FILE";
	answered.reset();
	answered = std::make_unique<qvt::AnswersByPath>(keep);
	const int kept = static_cast<int>(keep.size());
	ASSERT_EQ(choose_files(), 1);
	grab_files_reset();
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();
	EXPECT_EQ(stg.install_error, 0) << log();
	for (const auto& [path, answer] : keep) EXPECT_EQ(answered->times_asked(path), 1) << path;
	const std::string again = log().substr(l.size());
	int asked = 0;
	for (size_t at = again.find("  (changed since the scan)"); at != std::string::npos;
		 at = again.find("  (changed since the scan)", at + 1))
		++asked;
	EXPECT_EQ(asked, kept) << again;
	for (const auto& c : cases) {
		if (c.after) {
			EXPECT_EQ(qvt::read_file(on_disk(c)), c.after) << c.path;
		}
	}
}

// A release may reshape its tree: a folder of files becomes a file, a file
// a folder, a file is renamed inside the folder it alone fills. One update
// run, in the update screen's order, ends with the release's tree: the
// deletions and the folders they empty go before any folder is made.
// Something of the user's in the way (a folder where a file goes, a kept
// file where a folder goes) fails those files alone, named with the
// reason; the installer's own folders stay however empty.
TEST_F(Sched, ReleaseThatReshapesItsTreeIsUpdatedInOneRun)
{
	start_servers(2);
	const std::string d = dest_dir_path;
	auto digest = [&](const std::string& bytes) {
		std::string sum;
		qvt::write_file(dir / "digest", bytes);
		calc_file_md5(dir / "digest", sum);
		return sum;
	};
	// Files of the old release, on disk, that the update drops.
	auto dropped = [&](const std::string& path, const std::string& bytes, const std::string& on_disk) {
		qvt::make_dirs(d + path.substr(0, path.rfind('/') + 1));
		qvt::write_file(d + path, on_disk);
		file_history_struct h;
		for (const std::string& sum : {digest(bytes), std::string("GONE")}) {
			file_version_struct v;
			v.path = path;
			v.checksum = sum;
			h.versions.push_back(v);
		}
		sim_info.files.push_back(h);
	};
	dropped("Data/maps/a.txt", "a", "a");
	dropped("Data/maps/b.txt", "b", "b");
	dropped("Data/chart", "chart", "chart");
	dropped("Aircraft/Jet/jet_v1.acf", "jet 1", "jet 1");
	dropped("Data/log", "log", "the user's log");  // kept when asked
	dropped("Output/logbooks/old.txt", "old", "old");
	qvt::make_dirs(d + "Data/notes/");
	qvt::write_file(d + "Data/notes/mine.txt", "the user's");
	// What the update adds.
	const int maps = add("Data/maps", "maps is a file now", 0x40);
	const int route = add("Data/chart/route.txt", "route", 0x80);
	const int jet = add("Aircraft/Jet/jet_v2.acf", "jet 2");
	const int notes = add("Data/notes", "notes", 0x40);
	const int today = add("Data/log/today.txt", "today");
	const int later = add("later.txt", "later", 0x40);
	for (file_history_struct& h : sim_info.files) h.versions.back().install = 0;
	ASSERT_TRUE(qvt::scan_to_end());
	BTN_press("KEEP THE OLD FILE");

	// The update screen's first frames, then its frames.
	ASSERT_EQ(choose_files(), 1);
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();

	EXPECT_EQ(qvt::read_file(d + "Data/maps"), "maps is a file now");
	EXPECT_EQ(qvt::read_file(d + "Data/chart/route.txt"), "route");
	EXPECT_EQ(qvt::read_file(d + "Aircraft/Jet/jet_v2.acf"), "jet 2");
	EXPECT_FALSE(qvt::exists(d + "Aircraft/Jet/jet_v1.acf"));
	EXPECT_EQ(qvt::read_file(d + "later.txt"), "later");
	for (int f : {maps, route, jet, later}) EXPECT_EQ(cur(f).is_current, 1) << cur(f).path;
	// The user's things stay; what they block is missing, with the reason.
	EXPECT_EQ(qvt::read_file(d + "Data/notes/mine.txt"), "the user's");
	EXPECT_EQ(qvt::read_file(d + "Data/log"), "the user's log");
	EXPECT_EQ(cur(notes).is_current, 0);
	EXPECT_EQ(cur(today).is_current, 0);
	EXPECT_EQ(download_last_outcome().missing, 2);
	const std::string l = log();
	EXPECT_THAT(l, HasSubstr("Not installed: Data/notes (cannot be made here: a folder is in its place)"));
	EXPECT_THAT(l, HasSubstr("Not installed: Data/log/today.txt (cannot be made here: a file is in the way of the folder Data/log)"));
	EXPECT_THAT(l, testing::Not(HasSubstr("I am unable to install")));
	EXPECT_THAT(l, testing::Not(HasSubstr("The installer cannot extract a file.")));
	EXPECT_EQ(hits_for("Data/notes.zip") + hits_for("Data/log/today.txt"), 0) << "nothing fetched that cannot go in place";
	EXPECT_THAT(l, HasSubstr("now we want to nuke a file: DELETING  file " + d + "Data/maps/a.txt, with result=0.\n"));
	EXPECT_TRUE(dir_exists(d + "Output/logbooks/")) << "the installer's own folder stays";
	EXPECT_FALSE(qvt::exists(d + "Output/logbooks/old.txt"));
}

// A relative installation folder lies under the program's folder for every
// look and every write, whatever the working folder is.
TEST_F(Sched, RelativeInstallationFolderIsLookedAtWhereItIsWritten)
{
	start_servers(1);
	const std::string saved_app = app_path, saved_dest = dest_dir_path;
	qvt::TempDir elsewhere;
	char saved_cwd[4096];
	ASSERT_NE(getcwd(saved_cwd, sizeof(saved_cwd)), nullptr);
	app_path = dir / "";
	dest_dir_path = "Vireld/";
	ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
	const std::string full = dir / "Vireld/a/edited.txt";
	qvt::make_dirs(dir / "Vireld/a/");
	qvt::write_file(full, "old1\n");
	int f = add("a/edited.txt", "new1\n");
	std::string old;
	calc_file_md5(full, old);
	file_version_struct first = cur(f);
	first.checksum = old;
	sim_info.files[f].versions.insert(sim_info.files[f].versions.begin(), first);
	ASSERT_TRUE(qvt::scan_to_end());
	ASSERT_EQ(choose_files(), 1);
	EXPECT_EQ(cur(f).local_seen, 2);
	qvt::write_file(full, "mine\n");
	BTN_press("KEEP THE OLD FILE");
	next.reset_all_streams();
	const int r = run();
	const std::string l = log();
	ASSERT_EQ(chdir(saved_cwd), 0);
	app_path = saved_app;
	dest_dir_path = saved_dest;
	EXPECT_EQ(r, 1) << l;
	EXPECT_EQ(qvt::read_file(full), "mine\n");
	EXPECT_THAT(l, HasSubstr("File: " + full + "  sig_want="));
	EXPECT_EQ(BTN_presses_left(), 0) << "the question was asked";
}

// A name longer than the file system takes fails its own file, with the
// reason; the folders are made and the rest is installed.
TEST_F(Sched, NameTooLongFailsItsFileOnly)
{
	start_servers(1);
	const std::string long_name(300, 'n');
	const std::string paths[] = {long_name + "/in-a-long-folder.txt", "sub/" + long_name, "sub/fine.txt"};
	for (const std::string& p : paths) add(p, "bytes of " + p.substr(p.size() - 8));
	ASSERT_EQ(choose_files(), 1);
	EXPECT_EQ(make_dirs(), 0) << log();
	next.reset_all_streams();
	EXPECT_EQ(run(), 1) << log();
	EXPECT_EQ(qvt::read_file(dest_dir_path + "sub/fine.txt"), "bytes of fine.txt");
	EXPECT_EQ(download_last_outcome().missing, 2);
	EXPECT_EQ(stg.install_error, 1);
	const std::string l = log();
	for (int k = 0; k < 2; ++k)
		EXPECT_THAT(l, HasSubstr("Not installed: " + paths[k] + " (cannot be made here: " + error_str(ENAMETOOLONG) + ")"));
	EXPECT_THAT(l, testing::Not(HasSubstr("I am unable to install")));
	EXPECT_EQ(hits_for(paths[0]) + hits_for(paths[1]), 0) << "nothing is fetched that cannot be put in place";
}

// Without a temporary folder of its own the installer downloads nothing
// (the files would land beside the program) and says so.
TEST_F(Sched, NoTemporaryFolderNoInstall)
{
	start_servers(1);
	add("a.txt", "a");
	put("old.txt", "old\n");
	cur(history("old.txt", {"old\n", ""})).remove = 1;
	qvt::ChildResult r = qvt::run_in_child([&] {
		// A read-only /tmp in a mount namespace of our own.
		if (unshare(CLONE_NEWNS) != 0) _exit(77);
		if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
		if (mount("qvtest", "/tmp", "tmpfs", MS_RDONLY, "size=64k") != 0) _exit(77);
		setenv("TMPDIR", (dir / "no such folder").c_str(), 1);
		app_path = dir / "app/";
		qvt::make_dirs(app_path);
		temp_path.clear();
		// The run cannot start: nothing is deleted.
		printf("%d ", prepare_run(1));
		stg.install_error = 0;
		next.reset_all_streams();
		int r = run();
		printf("%d %d ", r, stg.install_error);
		std::vector<std::string> names;
		std::vector<int> kinds;
		printf("%d", opensave_getitems(app_path, 0, names, kinds));
	});
	if (r.exit_code == 77) GTEST_SKIP() << "no private mount namespace here";
	EXPECT_EQ(r.signal, 0) << r.err;
	EXPECT_THAT(r.out, HasSubstr("The installer cannot make a temporary folder."));
	EXPECT_THAT(r.out, testing::StartsWith("Vireld Error:\nThe installer cannot make a temporary folder."));
	EXPECT_THAT(r.out, HasSubstr("\n-1 ")) << "the run did not start";
	EXPECT_THAT(r.out, testing::EndsWith("1 1 0")) << r.err;
	EXPECT_THAT(log(), testing::Not(HasSubstr("DELETING")));
	EXPECT_TRUE(qvt::exists(dest_dir_path + "old.txt"));
	EXPECT_THAT(log(), HasSubstr("No temporary folder: nothing is downloaded."));
	EXPECT_EQ(hits_for("a.txt"), 0);
}

// A download that cannot be saved (the temporary folder is full) ends the
// run as this machine's failure, at once, not as a server's; the alert and
// the finish screen's reason name the temporary folder's disk, never an
// extraction or the installation's disk.
TEST_F(Sched, FullTemporaryFolderIsALocalFailure)
{
	std::string small = dir / "small";
	qvt::SmallDisk disk(small, "size=16k");
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	start_servers(2);
	std::string big(1 << 20, 'b');
	int f = add("big.bin", big);
	temp_path = small + "/";
	next.reset_all_streams();
	EXPECT_EQ(run(), 1);
	EXPECT_EQ(stg.install_error, 1);
	EXPECT_EQ(cur(f).is_current, 0);
	const std::string said = "There is no space left on the disk of the temporary folder " + temp_path;
	const std::string l = log();
	EXPECT_THAT(l, HasSubstr("Saving big.bin failed here: " + said + ".\n"));
	EXPECT_THAT(l, HasSubstr("| The installer cannot save a download in the temporary folder.\n"));
	EXPECT_THAT(l, HasSubstr("| Error: " + said + "\n"));
	EXPECT_THAT(l, HasSubstr("| Temporary Folder: " + temp_path + "\n"));
	EXPECT_THAT(l, HasSubstr("| Downloading: " + dest_dir_path + "big.bin\n"));
	EXPECT_THAT(l, testing::Not(HasSubstr("The installer cannot extract a file.")));
	EXPECT_THAT(l, testing::Not(HasSubstr("| Error: " + error_str(ENOSPC))));
	EXPECT_EQ(download_last_outcome().reason, said);
	EXPECT_THAT(missing_files_text(false), HasSubstr("The last reason: " + said));
	EXPECT_THAT(l, testing::Not(HasSubstr("Giving up")));
	EXPECT_EQ(hits_for("big.bin"), 1) << "no other server was asked";
	installer_init_temp_path();
}

// An installation disk that fills while a download is put in place ends
// the run as this machine's failure and says the disk is full, whether the
// file comes plain, zipped or in a 7z archive: never that an archive is
// damaged, which would send the user to another server.
TEST_F(Sched, FullInstallationDiskIsNamedOnEveryRoute)
{
	const std::string small = dir / "small";
	qvt::SmallDisk disk(small, "size=256k");
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	start_servers(2);
	dest_dir_path = small + "/Vireld/";
	qvt::make_dirs(dest_dir_path);
	const std::string big(512 << 10, 'b');
	for (int compression : {0, 0x40, 0x80}) {
		const std::string path = "big" + std::to_string(compression) + ".bin";
		SCOPED_TRACE(path);
		sim_info.clear();
		const int f = add(path, big, compression);
		stg.install_error = 0;
		next.reset_all_streams();
		EXPECT_EQ(run(), 1);
		EXPECT_EQ(stg.install_error, 1);
		EXPECT_EQ(cur(f).is_current, 0);
		EXPECT_THAT(log(), HasSubstr("Installing " + path + " failed here: " + error_str(ENOSPC) + ".\n"));
		EXPECT_EQ(hits_for(path + suffix_for_file(f)), 1) << "no other server was asked";
	}
	EXPECT_EQ(log_count("Error: " + error_str(ENOSPC)), 3);
	EXPECT_THAT(log(), testing::Not(HasSubstr(error_str(ERR_ZIP_WRITE))));
	EXPECT_THAT(log(), testing::Not(HasSubstr("Giving up")));
}

// Something other than a file at a stream's download name (a FIFO, a
// folder) is never replaced: a download saved there fails here, at once,
// as this machine's failure; one small enough to be held in memory never
// goes there and is installed.
TEST_F(Sched, SpecialFileAtTheDownloadNameIsALocalFailure)
{
	start_servers(2);
	const int held = add("a.txt", "a"), saved = add("large.bin", std::string(DOWNLOAD_MEMORY_BYTES + 1, 'l'));
	const struct {
		const char* name;
		int (*make)(const char* path);
		bool folder;
	} cases[] = {
		{"fifo", [](const char* p) { return mkfifo(p, 0600); }, false},
		{"folder", [](const char* p) { return mkdir(p, 0700); }, true},
	};
	for (const auto& c : cases)
		for (const int f : {held, saved}) {
			SCOPED_TRACE(std::string(c.name) + " at the name of " + cur(f).path);
			stg.install_error = 0;
			for (const int g : {held, saved}) {
				cur(g).install = g == f;
				cur(g).is_current = 0;
			}
			next.reset_all_streams();
			// Either stream may take the file.
			const std::string names[] = {temp_path + "0", temp_path + "1"};
			for (const std::string& at : names) ASSERT_EQ(c.make(at.c_str()), 0);
			EXPECT_EQ(run(), 1);
			if (f == held) {
				EXPECT_EQ(stg.install_error, 0) << log();
				EXPECT_EQ(cur(f).is_current, 1);
			} else {
				EXPECT_EQ(stg.install_error, 1);
				EXPECT_EQ(cur(f).is_current, 0);
				EXPECT_THAT(log(), HasSubstr("Saving large.bin failed here: " + error_str(c.folder ? EISDIR : EEXIST)));
			}
			for (const std::string& at : names) {
				struct stat st;
				ASSERT_EQ(lstat(at.c_str(), &st), 0) << "what was at the name is still there";
				EXPECT_EQ(c.folder ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode), true);
				if (c.folder)
					rmdir(at.c_str());
				else
					unlink(at.c_str());
			}
		}
	EXPECT_THAT(log(), testing::Not(HasSubstr("Saving a.txt")));
	EXPECT_THAT(log(), testing::Not(HasSubstr("Giving up")));
	EXPECT_THAT(log(), testing::Not(HasSubstr("Download of large.bin from ")));
}

// A server that sends more than the manifest lists fails that file, as the
// server's fault, once the body passes the listed size by the larger of
// 1 MiB and the listed size; the temporary folder never holds more.
TEST_F(Sched, OversizeBodyIsTheServersFailure)
{
	const std::string listed_bytes(3584 * 1024, 'L');  // 3.5 MiB
	const struct {
		const char* name;
		float download_kb;
		bool announce;  // a Content-Length with the whole body
		std::string body;
		bool installed;
	} cases[] = {
		{"Announced", 2, true, std::string(8 << 20, 'x'), false},
		{"Unannounced", 2, false, std::string(8 << 20, 'x'), false},
		// 3.5 MiB listed as 2 MiB: within twice the listed size.
		{"WithinTwiceTheListedSize", 2048, true, listed_bytes, true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const std::string body = c.body;
		const bool announce = c.announce;
		qvt::ScriptedServer server;
		ASSERT_TRUE(server.start({[&](qvt::ScriptedConn& conn) {
			if (conn.read_request().empty()) return;
			std::string head = "HTTP/1.1 200 OK\r\n";
			if (announce) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
			conn.send(head + "Connection: close\r\n\r\n");
			conn.send(body);
			conn.close();
		}}));
		grab_files_reset();  // the last case's run is over before its records change
		server_list = UTL_server_info_list();
		server_list.servers.push_back({server.host(), "/v/", "scripted"});
		sim_info.clear();
		file_version_struct v;
		v.path = "big.bin";
		qvt::write_file(dir / "digest", listed_bytes);
		calc_file_md5(dir / "digest", v.checksum);
		v.local_checksum = "NONE";
		v.download_kb = c.download_kb;
		v.installed_kb = c.download_kb;
		v.install = 1;
		sim_info.files.push_back({{v}});
		stg.install_error = 0;
		next.reset_all_streams();

		const double listed = c.download_kb * 1024.0;
		const off_t limit = static_cast<off_t>(listed + std::max(1048576.0, listed));
		off_t largest = 0;
		int r = 0;
		const auto give_up = std::chrono::steady_clock::now() + qvt::patience;
		while (r == 0 && next.retry_list.empty()) {
			ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the download neither ended nor failed\n"
													 << qvt::stall_report();
			const std::string before = engine_state();
			r = grab_files();
			struct stat st;
			if (stat((temp_path + "0").c_str(), &st) == 0) largest = std::max(largest, st.st_size);
			pause_unless_changed(before);
		}
		EXPECT_LE(largest, limit);
		EXPECT_EQ(stg.install_error, 0) << log();
		EXPECT_THAT(log(), testing::Not(HasSubstr("failed here")));
		if (c.installed) {
			EXPECT_EQ(r, 1);
			EXPECT_EQ(sim_info.files[0].versions[0].is_current, 1);
		} else {
			EXPECT_EQ(r, 0);
			ASSERT_EQ(next.retry_list.size(), 1u);
			EXPECT_EQ(next.streams[0].message, "Server is not responding normally.");
			EXPECT_THAT(log(), HasSubstr("Download of big.bin from " + server.host() + " failed (transfer failed: the reply is larger than the file's listed size)"));
			EXPECT_FALSE(qvt::exists(temp_path + "0"));
			EXPECT_FALSE(qvt::exists(dest_dir_path + "big.bin"));
		}
		server.stop();
	}
}

TEST_F(Sched, PathsLeadingOutAreNotTouched)
{
	start_servers(1);
	qvt::write_file(dir / "outside.txt", "mine");
	add("../outside.txt", "theirs");
	file_version_struct v;
	v.path = dir / "outside.txt";
	v.checksum = "GONE";
	v.remove = 1;
	sim_info.files.push_back({{v}});
	next.reset_all_streams();
	EXPECT_EQ(run(), 1);
	EXPECT_EQ(stg.file_action, 3);
	EXPECT_EQ(qvt::read_file(dir / "outside.txt"), "mine");
	ASSERT_TRUE(nginx.sync_log());
	EXPECT_TRUE(nginx.hits().empty());
}

TEST_F(Sched, NoServers)
{
	file_version_struct v;
	v.path = "x";
	v.is_current = 1;
	sim_info.files.push_back({{v}});
	next.reset_all_streams();
	EXPECT_EQ(grab_files(), 1);
	EXPECT_EQ(stg.install_error, 0);
	sim_info.files[0].versions[0].install = 1;
	sim_info.files[0].versions[0].is_current = 0;
	next.reset_all_streams();
	EXPECT_EQ(grab_files(), 1);
	EXPECT_EQ(stg.install_error, 1) << "nothing planned may be left out of a success";
}

TEST_F(Sched, ProgressBeforeAndDuringTheBody)
{
	std::atomic<bool> release{false};
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start({[&](qvt::ScriptedConn& c) {
		if (c.read_request().empty()) return;
		while (!release && !c.stopped()) usleep(1000);
		c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(250, 'x'));
		c.hold();
	}}));
	server_list.servers.push_back({server.host(), "/v/", "scripted"});
	file_version_struct v;
	v.path = "slow.bin";
	v.checksum = "00000000000000000000000000000000";
	v.download_kb = 8;
	v.install = 1;
	sim_info.files.push_back({{v}});
	qvt::write_file(dest_dir_path + "slow.bin.zip", "stale copy");
	next.reset_all_streams();

	// The request is out, the reply's head is not in.
	ASSERT_EQ(run([] { return next.kb_in_flight < 0; }), 0);
	EXPECT_EQ(grab_files(), 0);
	EXPECT_FLOAT_EQ(stg.file_fraction, -0.01f);
	EXPECT_FLOAT_EQ(next.streams[0].kb_in_flight, -0.08f);
	EXPECT_FLOAT_EQ(next.kb_in_flight, -0.08f);
	release = true;
	EXPECT_EQ(run([] { return stg.file_fraction >= 0.2f; }), 0);
	EXPECT_FLOAT_EQ(stg.file_fraction, 0.25f);
	EXPECT_FLOAT_EQ(next.streams[0].kb_in_flight, 2);

	// A new run drops the unfinished request and its download in the
	// temporary folder; a file in the installation named like an archive of
	// the file is the user's and stays.
	next.reset_all_streams();
	EXPECT_TRUE(next.streams.empty());
	EXPECT_EQ(qvt::read_file(dest_dir_path + "slow.bin.zip"), "stale copy");
	std::vector<std::string> left;
	std::vector<int> kinds;
	EXPECT_EQ(opensave_getitems(temp_path, 0, left, kinds), 0);
	server.stop();
}

// An update right after an install, or of files a deduplicating tool left
// as hard links, meets files that changed moments before it looks, or
// whose change time its own writes move: their bytes are the release's, so
// nothing is asked and each is replaced or deleted. A real edit made just
// before the write is still asked about.
TEST_F(Sched, FilesNobodyChangedAreNeverAskedAbout)
{
	start_servers(1);
	const std::string d = dest_dir_path;
	// Written moments before, as an install that just ended leaves them.
	put("a/fresh.txt", "old a\n");
	put("g/fresh-gone.txt", "old g\n");
	put("e/edited.txt", "old e\n");
	// Two release files with the same bytes, linked into one long ago.
	put("h/one.bin", "same\n");
	qvt::make_dirs(d + "k/");
	ASSERT_EQ(link((d + "h/one.bin").c_str(), (d + "k/two.bin").c_str()), 0);
	const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, (d + "h/one.bin").c_str(), long_ago, 0), 0);
	const int fresh = history("a/fresh.txt", {"old a\n", "new a\n"});
	history("g/fresh-gone.txt", {"old g\n", ""});
	const int edited = history("e/edited.txt", {"old e\n", "new e\n"});
	const int one = history("h/one.bin", {"same\n", "new one\n"});
	const int two = history("k/two.bin", {"same\n", "new two\n"});
	ASSERT_TRUE(scan_and_plan()) << log();
	EXPECT_EQ(log_count("File: "), 0) << log();

	put("e/edited.txt", "mine\n");
	BTN_press("KEEP THE OLD FILE");
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();
	EXPECT_EQ(stg.install_error, 0) << log();
	EXPECT_EQ(qvt::read_file(d + "a/fresh.txt"), "new a\n");
	EXPECT_FALSE(qvt::exists(d + "g/fresh-gone.txt"));
	EXPECT_EQ(qvt::read_file(d + "h/one.bin"), "new one\n");
	EXPECT_EQ(qvt::read_file(d + "k/two.bin"), "new two\n");
	EXPECT_EQ(qvt::read_file(d + "e/edited.txt"), "mine\n");
	for (int f : {fresh, one, two}) EXPECT_EQ(cur(f).is_current, 1) << cur(f).path;
	EXPECT_EQ(cur(edited).install, 0);
	EXPECT_EQ(BTN_presses_left(), 0) << "the edit was asked about";
	EXPECT_EQ(log_count("File: "), 1) << log();
	EXPECT_EQ(log_count("File: " + d + "e/edited.txt  sig_want="), 1) << log();
}

// Links of the user's: a folder moved to another disk and linked back
// takes the release's files as the folder did; a link to a folder where a
// file now goes, and one to a folder whose disk is not there, stay, and
// fail only the files they stand for, with what they are. A link to a
// file is the place of a file of its own: a file's other spelling that
// links to it is replaced by the release's file there, and the old
// spelling goes as the release dropped it.
TEST_F(Sched, LinksAreTheUsers)
{
	start_servers(1);
	const std::string d = dest_dir_path;
	qvt::TempDir other;
	qvt::make_dirs(other / "Scenery/");
	qvt::write_file(other / "Scenery/tile.dat", "old tile\n");
	ASSERT_EQ(symlink((other / "Scenery").c_str(), (d + "Scenery").c_str()), 0);
	qvt::make_dirs(other / "maps/");
	qvt::write_file(other / "maps/mine.txt", "the user's\n");
	ASSERT_EQ(symlink((other / "maps").c_str(), (d + "maps").c_str()), 0);
	ASSERT_EQ(symlink((other / "unmounted/plugins").c_str(), (d + "plugins").c_str()), 0);
	put("Sounds/Engine.wav", "old engine\n");
	ASSERT_EQ(symlink("Engine.wav", (d + "Sounds/engine.wav").c_str()), 0);
	const int tile = history("Scenery/tile.dat", {"old tile\n", "new tile\n"});
	const int maps = history("maps", {"the maps file\n"});
	const int plugin = history("plugins/p.xpl", {"plugin\n"});
	history("Sounds/Engine.wav", {"old engine\n", ""});
	const int engine = history("Sounds/engine.wav", {"new engine\n"});
	ASSERT_TRUE(scan_and_plan()) << log();
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();

	struct stat st;
	for (const char* link : {"Scenery", "maps", "plugins"}) {
		EXPECT_EQ(lstat((d + link).c_str(), &st), 0) << link;
		EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
	}
	EXPECT_EQ(qvt::read_file(other / "Scenery/tile.dat"), "new tile\n");
	EXPECT_EQ(qvt::read_file(other / "maps/mine.txt"), "the user's\n");
	EXPECT_FALSE(qvt::exists(d + "Sounds/Engine.wav"));
	ASSERT_EQ(lstat((d + "Sounds/engine.wav").c_str(), &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	EXPECT_EQ(qvt::read_file(d + "Sounds/engine.wav"), "new engine\n");
	for (int f : {tile, engine}) EXPECT_EQ(cur(f).is_current, 1) << cur(f).path;
	for (int f : {maps, plugin}) EXPECT_EQ(cur(f).is_current, 0) << cur(f).path;
	EXPECT_EQ(download_last_outcome().missing, 2) << log();
	const std::string l = log();
	EXPECT_THAT(l, HasSubstr("Not installed: maps (cannot be made here: a link to a folder is in its place)"));
	EXPECT_THAT(l, HasSubstr("Not installed: plugins/p.xpl (cannot be made here: the folder plugins is a link to a "
							 "place that is not there)"));
	EXPECT_THAT(l, testing::Not(HasSubstr("File: ")));
	EXPECT_THAT(l, testing::Not(HasSubstr("I am unable to install")));
	EXPECT_EQ(hits_for("maps") + hits_for("plugins/p.xpl"), 0) << "nothing fetched that cannot go in place";
}

// Whatever can stop a run before its downloads is found before anything
// is deleted: a folder the update needs on a disk that is full stops it
// with the alert, and the file it replaces is still there.
TEST_F(Sched, NothingIsDeletedBeforeARunThatCannotStart)
{
	const std::string d = dest_dir_path;
	// The folder for the new jet lies on a disk with no room for one more.
	const std::string full_disk = d + "Aircraft";
	qvt::SmallDisk disk(full_disk, "size=1m,nr_inodes=8");
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	start_servers(1);
	put("Jets/jet_v1.acf", "jet 1\n");
	for (int k = 0; mkdir((full_disk + "/f" + std::to_string(k)).c_str(), 0755) == 0; ++k) {
	}
	ASSERT_EQ(errno, ENOSPC);
	// The plan as a scan made long before would leave it: the old jet a
	// copy of the release, nothing of the new one there.
	const int jet1 = history("Jets/jet_v1.acf", {"jet 1\n", ""});
	cur(jet1).local_checksum = sim_info.files[jet1].versions.front().checksum;
	cur(history("Aircraft/Jet/jet_v2.acf", {"jet 2\n"})).local_checksum = "NONE";
	ASSERT_EQ(choose_files(), 1) << log();
	ASSERT_EQ(cur(jet1).remove, 1);
	EXPECT_EQ(prepare_run(1, "now we want to nuke a file: DELETING  file "), -1);
	EXPECT_EQ(qvt::read_file(d + "Jets/jet_v1.acf"), "jet 1\n");
	const std::string l = log();
	EXPECT_THAT(l, HasSubstr("I am unable to install or update Aviarix."));
	EXPECT_THAT(l, HasSubstr("Error: " + error_str(ENOSPC)));
	EXPECT_THAT(l, HasSubstr("Install Path:" + d + "Aircraft/Jet"));
	EXPECT_THAT(l, testing::Not(HasSubstr("DELETING")));
}

// On an exFAT disk every spelling of a name is found and the change time
// is the modification time: a release that renames files by case alone
// deletes nothing and asks nothing, an edit at the same size whose time
// was put back is still asked about (or kept, where the release drops the
// file), and a time ahead of the clock is settled by the bytes.
TEST_F(Sched, OnExfatTheBytesDecide)
{
	qvt::ExfatDisk disk(dir / "disk/");
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	start_servers(1);
	dest_dir_path = disk.path() + "Vireld/";
	const std::string d = dest_dir_path;
	put("Sounds/Engine.wav", "engine\n");
	put("Sounds/Horn.wav", "old horn\n");
	put("edited.txt", "old e\n");
	put("edited-gone.txt", "old g\n");
	// Written long ago: the scan's look would be trusted where the disk
	// kept a change time of its own.
	const timespec long_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
	for (const char* path : {"edited.txt", "edited-gone.txt"})
		ASSERT_EQ(utimensat(AT_FDCWD, (d + path).c_str(), long_ago, 0), 0);
	put("ahead.txt", "old a\n");
	const timespec ahead[2] = {{time(nullptr) + 3600, 0}, {time(nullptr) + 3600, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, (d + "ahead.txt").c_str(), ahead, 0), 0);
	history("Sounds/Engine.wav", {"engine\n", ""});
	const int engine = history("sounds/engine.wav", {"engine\n"});
	history("Sounds/Horn.wav", {"old horn\n", ""});
	const int horn = history("sounds/horn.wav", {"new horn\n"});
	const int edited = history("edited.txt", {"old e\n", "new e\n"});
	history("edited-gone.txt", {"old g\n", ""});
	const int later = history("ahead.txt", {"old a\n", "new a\n"});
	ASSERT_TRUE(scan_and_plan()) << log();
	EXPECT_EQ(log_count("File: "), 0) << log();
	for (const char* path : {"edited.txt", "edited-gone.txt"}) {
		struct stat st;
		ASSERT_EQ(stat((d + path).c_str(), &st), 0);
		put(path, "mine!\n");
		const timespec back[2] = {st.st_atim, st.st_mtim};
		ASSERT_EQ(utimensat(AT_FDCWD, (d + path).c_str(), back, 0), 0);
		struct stat now;
		ASSERT_EQ(stat((d + path).c_str(), &now), 0);
		ASSERT_EQ(now.st_size, st.st_size);
		ASSERT_EQ(now.st_ctim.tv_sec, st.st_ctim.tv_sec) << "no change time of its own";
	}
	BTN_press("KEEP THE OLD FILE");
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();
	EXPECT_EQ(stg.install_error, 0) << log();
	std::vector<std::string> names;
	std::vector<int> kinds;
	opensave_getitems(d + "Sounds/", 0, names, kinds);
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"Engine.wav", "Horn.wav"}));
	EXPECT_EQ(qvt::read_file(d + "Sounds/Engine.wav"), "engine\n");
	EXPECT_EQ(qvt::read_file(d + "Sounds/Horn.wav"), "new horn\n");
	EXPECT_EQ(qvt::read_file(d + "edited.txt"), "mine!\n");
	EXPECT_EQ(qvt::read_file(d + "edited-gone.txt"), "mine!\n");
	EXPECT_EQ(qvt::read_file(d + "ahead.txt"), "new a\n");
	for (int f : {engine, horn, later}) EXPECT_EQ(cur(f).is_current, 1) << cur(f).path;
	EXPECT_EQ(cur(edited).install, 0);
	EXPECT_EQ(BTN_presses_left(), 0) << "the edit was asked about";
	EXPECT_EQ(log_count("File: "), 1) << log();
	EXPECT_EQ(log_count("File: " + d + "edited.txt  sig_want="), 1) << log();
	EXPECT_THAT(log(), HasSubstr("Keeping " + d + "edited-gone.txt: it changed since the scan."));
}

TEST(Extract, OnlyTheListedMemberIsWritten)
{
	qvt::TempDir dir;
	xer.open(dir / "log.txt");
	qvt::make_dirs(dir / "dest/");
	qvt::write_file(dir / "member.txt", "listed");
	qvt::write_file(dir / "extra.txt", "not listed");
	std::string cmd = "cd '" + dir.path() + "' && zip -q two.zip member.txt extra.txt";
	ASSERT_EQ(system(cmd.c_str()), 0);
	EXPECT_EQ(extract_and_delete_file(dir / "two.zip", dir / "dest/member.txt"), 0);
	EXPECT_EQ(qvt::read_file(dir / "dest/member.txt"), "listed");
	EXPECT_FALSE(qvt::exists(dir / "dest/extra.txt"));
	EXPECT_FALSE(qvt::exists(dir / "two.zip"));

	EXPECT_EQ(extract_and_delete_file(dir / "extra.txt", dir / "dest/copied"), 0);
	EXPECT_EQ(qvt::read_file(dir / "dest/copied"), "not listed");
	EXPECT_FALSE(qvt::exists(dir / "extra.txt"));

	qvt::write_file(dir / "bad.7z", "7z?");
	EXPECT_NE(extract_and_delete_file(dir / "bad.7z", dir / "dest/member.txt"), 0);
	EXPECT_EQ(qvt::read_file(dir / "dest/member.txt"), "listed") << "a failed unpacking costs nothing";
	EXPECT_FALSE(qvt::exists(dir / "bad.7z"));
	xer.close();
}

// The uncompressed size the central record of a member shows in its own
// 32-bit field (0xffffffff: look in its zip64 field), 0 when not found.
uint32_t central_record_size(const std::string& archive, const std::string& member)
{
	for (size_t at = archive.find("PK\x01\x02"); at != std::string::npos; at = archive.find("PK\x01\x02", at + 4)) {
		if (at + 46 > archive.size()) break;
		auto byte = [&](size_t o) { return static_cast<uint32_t>(static_cast<unsigned char>(archive[at + o])); };
		auto u16 = [&](size_t o) { return byte(o) | byte(o + 1) << 8; };
		if (archive.compare(at + 46, u16(28), member) != 0) continue;
		return u16(24) | u16(26) << 16;
	}
	return 0;
}

// A download whose archive keeps its member's size in a zip64 field goes
// through the engine's unpacking and installs exactly, under the bound the
// manifest's size sets.
TEST(Zip64Install, MemberSizedInAZip64FieldInstallsExactly)
{
	qvt::TempDir dir;
	xer.open(dir / "log.txt");
	qvt::make_dirs(dir / "dest/");
	std::string data;
	for (int i = 0; data.size() < 200000; ++i) data += "line " + std::to_string(i * 7919 % 100003) + "\n";
	qvt::write_file(dir / "tool.bin", data);
	qvt::write_file(dir / "readme.txt", "read me");
	// Info-ZIP's -fz keeps each size in the central record's zip64 field.
	ASSERT_EQ(system(("cd '" + dir.path() + "' && zip -q -fz a.zip readme.txt tool.bin").c_str()), 0);
	const std::string archive = qvt::read_file(dir / "a.zip");
	ASSERT_EQ(central_record_size(archive, "tool.bin"), 0xffffffffu) << "the size is only in the zip64 field";
	// The manifest lists the file by its size in kilobytes.
	const uint64_t bound = unpack_limit(static_cast<float>(data.size()) / 1024.0f);

	qvt::write_file(dir / "dest/tool.bin", "the installed file");
	EXPECT_EQ(extract_and_delete_file(dir / "a.zip", dir / "dest/tool.bin", data.size() - 1), ERR_ZIP_TOO_LARGE);
	EXPECT_EQ(qvt::read_file(dir / "dest/tool.bin"), "the installed file") << "a refused member costs nothing";

	qvt::write_file(dir / "a.zip", archive);
	ASSERT_EQ(extract_and_delete_file(dir / "a.zip", dir / "dest/tool.bin", bound), 0);
	EXPECT_TRUE(qvt::read_file(dir / "dest/tool.bin") == data);
	EXPECT_FALSE(qvt::exists(dir / "dest/readme.txt"));
	EXPECT_FALSE(qvt::exists(dir / "a.zip"));

	// A small download held in memory, staged beside the file it replaces.
	const std::vector<char> held(archive.begin(), archive.end());
	std::string staged;
	ASSERT_EQ(stage_download(dir / "b.zip", dir / "dest/tool.bin", "tool.bin", staged, bound, nullptr, &held), 0);
	EXPECT_EQ(staged.substr(0, (dir / "dest/").size()), dir / "dest/");
	EXPECT_TRUE(qvt::read_file(staged) == data);
	unlink(staged.c_str());
	staged.clear();
	EXPECT_EQ(stage_download(dir / "b.zip", dir / "dest/tool.bin", "tool.bin", staged, data.size() - 1, nullptr, &held),
		ERR_ZIP_TOO_LARGE);
	EXPECT_TRUE(staged.empty());
	xer.close();
}

// A reply with no length (chunked) shows what arrived against the listed
// size: above nothing once bytes come, never below nothing nor at the
// whole file while the last chunk is missing; the file goes in once it is
// there.
TEST_F(Sched, ChunkedReplyShowsProgressAgainstTheListedSize)
{
	const std::string body(4096, 'c');  // listed as 4 KiB
	std::atomic<int> step{0};           // how far the test lets the server go
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start({[&](qvt::ScriptedConn& conn) {
		if (conn.read_request().empty()) return;
		auto chunk = [](const std::string& bytes) {
			char size[32];
			snprintf(size, sizeof(size), "%zx\r\n", bytes.size());
			return size + bytes + "\r\n";
		};
		conn.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(body.substr(0, 1024)));
		while (step < 1 && !conn.stopped()) usleep(1000);
		conn.send(chunk(body.substr(1024)));  // every byte, but not the end
		while (step < 2 && !conn.stopped()) usleep(1000);
		conn.send("0\r\n\r\n");
		conn.hold();
	}}));
	server_list.servers.push_back({server.host(), "/v/", "scripted"});
	file_version_struct v;
	v.path = "chunked.bin";
	qvt::write_file(dir / "digest", body);
	calc_file_md5(dir / "digest", v.checksum);
	v.local_checksum = "NONE";
	v.download_kb = v.installed_kb = 4;
	v.install = 1;
	sim_info.files.push_back({{v}});
	next.reset_all_streams();

	// Frames until done() or patience; the stream's kilobytes in flight are
	// watched from the reply's head on.
	float least = 0, most = 0;
	bool began = false;
	int result = 0;
	auto frames_until = [&](const std::function<bool()>& done) {
		const auto start = std::chrono::steady_clock::now();
		for (;;) {
			result = grab_files();
			// From the first bytes of the body on.
			began = began || (result == 0 && next.streams[0].kb_in_flight > 0);
			if (began && result == 0) {
				least = std::min(least, next.streams[0].kb_in_flight);
				most = std::max(most, next.streams[0].kb_in_flight);
			}
			if (done()) return true;
			if (result) return false;
			if (std::chrono::steady_clock::now() - start > qvt::patience) {
				ADD_FAILURE() << qvt::stall_report();
				return false;
			}
			usleep(200);
		}
	};
	// What arrived, as the stream shows it against the listed 4 KiB.
	auto received = [](float kb) {
		return [kb] { return !next.streams.empty() && next.streams[0].kb_in_flight >= kb; };
	};

	ASSERT_TRUE(frames_until(received(1))) << log();
	EXPECT_FLOAT_EQ(next.streams[0].kb_in_flight, 1);
	EXPECT_FLOAT_EQ(next.kb_in_flight, 1);
	EXPECT_FLOAT_EQ(stg.file_fraction, 0.25f);
	step = 1;
	ASSERT_TRUE(frames_until(received(3.9f))) << log();
	EXPECT_GT(next.streams[0].kb_in_flight, 3.9f);
	EXPECT_LT(next.streams[0].kb_in_flight, 4);
	EXPECT_LT(stg.file_fraction, 1);
	step = 2;
	ASSERT_TRUE(frames_until([&] { return result != 0; })) << log();
	EXPECT_EQ(result, 1);
	EXPECT_EQ(stg.install_error, 0) << log();
	EXPECT_EQ(qvt::read_file(dest_dir_path + "chunked.bin"), body);
	EXPECT_GE(least, 0);
	EXPECT_LT(most, 4);
	server.stop();
}

// The looks before writes and deletions read files on the workers: on a
// disk that keeps no change time of its own every file the update replaces
// or deletes is read again, none of it on the window's thread, and no
// folder is listed there once per file.
TEST_F(Sched, TheWindowNeverWaitsForAFile)
{
	qvt::ExfatDisk disk(dir / "disk/");
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	start_servers(1);
	dest_dir_path = disk.path() + "Vireld/";
	const std::string d = dest_dir_path;
	const int kEach = 40;
	std::vector<int> replaced, dropped, kept;
	for (int k = 0; k < kEach; ++k) {
		const std::string n = std::to_string(k);
		put("Scenery/r" + n + ".dat", "old r" + n);
		put("Scenery/g" + n + ".dat", "old g" + n);
		put("Scenery/k" + n + ".dat", "k" + n);
		replaced.push_back(history("Scenery/r" + n + ".dat", {"old r" + n, "new r" + n}));
		dropped.push_back(history("Scenery/g" + n + ".dat", {"old g" + n, ""}));
		kept.push_back(history("Scenery/k" + n + ".dat", {"k" + n}));
	}
	fake_now += 600;  // an installation made long before
	static std::atomic<int> reads, window_reads;
	reads = 0;
	window_reads = 0;
	FILE_md5_opened_hook = [](const std::string&) {
		++reads;
		if (pthread_equal(pthread_self(), window_thread)) ++window_reads;
	};
	window_listings = 0;
	qvt::listing_seen = count_window_listing;
	const bool planned = scan_and_plan();
	const bool started = planned && start_run();
	const int result = started ? run_jumping() : -1;
	qvt::listing_seen = nullptr;
	FILE_md5_opened_hook = nullptr;
	ASSERT_TRUE(started) << log();
	EXPECT_EQ(result, 1) << log();
	EXPECT_EQ(stg.install_error, 0) << log();
	for (int k = 0; k < kEach; ++k) {
		const std::string n = std::to_string(k);
		EXPECT_EQ(qvt::read_file(d + "Scenery/r" + n + ".dat"), "new r" + n);
		EXPECT_FALSE(qvt::exists(d + "Scenery/g" + n + ".dat"));
		EXPECT_EQ(qvt::read_file(d + "Scenery/k" + n + ".dat"), "k" + n);
	}
	EXPECT_EQ(log_count("File: "), 0) << log();
	EXPECT_GE(reads, 5 * kEach) << "the scan, then each replaced or deleted file again, and each new copy";
	EXPECT_EQ(window_reads, 0);
	EXPECT_LT(window_listings, kEach / 2) << "listings of folders on the window's thread";
}

// A link is a place of its own: where the release puts a file, a link to a
// file is replaced and what it leads to stays; a dropped file's link goes,
// never its target; bytes the user changed behind a link are asked about,
// and KEEP keeps the link. Two of the release's files that a link makes one
// stay two; through a link to a folder, one entry takes only one of them,
// and the other fails, unasked.
TEST_F(Sched, ALinkNeverMakesTwoFilesOne)
{
	start_servers(1);
	const std::string d = dest_dir_path;
	qvt::TempDir home;
	qvt::write_file(home / "notes.txt", "my notes\n");
	qvt::write_file(home / "kept.txt", "my kept\n");
	qvt::make_dirs(d + "Resources/");
	ASSERT_EQ(symlink((home / "notes.txt").c_str(), (d + "Resources/notes.txt").c_str()), 0);
	ASSERT_EQ(symlink((home / "kept.txt").c_str(), (d + "Resources/kept.txt").c_str()), 0);
	// Copies a tool made links of: in one folder, and across two.
	put("Resources/textures/a.dds", "same\n");
	ASSERT_EQ(symlink("a.dds", (d + "Resources/textures/b.dds").c_str()), 0);
	put("Resources/a/x.dat", "same x\n");
	qvt::make_dirs(d + "Resources/b/");
	ASSERT_EQ(symlink("../a/x.dat", (d + "Resources/b/x.dat").c_str()), 0);
	ASSERT_EQ(symlink("textures/a.dds", (d + "Resources/old.dds").c_str()), 0);
	// A folder linked into another.
	put("Data/a/y.dat", "old y\n");
	ASSERT_EQ(symlink("a", (d + "Data/b").c_str()), 0);
	const int notes = history("Resources/notes.txt", {"release notes\n"});
	const int kept = history("Resources/kept.txt", {"release kept\n"});
	const int ta = history("Resources/textures/a.dds", {"same\n", "new a\n"});
	const int tb = history("Resources/textures/b.dds", {"same\n", "new b\n"});
	const int xa = history("Resources/a/x.dat", {"same x\n", "new xa\n"});
	const int xb = history("Resources/b/x.dat", {"same x\n", "new xb\n"});
	history("Resources/old.dds", {"same\n", ""});
	const int ya = history("Data/a/y.dat", {"old y\n", "new ya\n"});
	const int yb = history("Data/b/y.dat", {"old y\n", "new yb\n"});
	BTN_press("OVERWRITE THE OLD FILE");
	BTN_press("KEEP THE OLD FILE");
	ASSERT_TRUE(scan_and_plan()) << log();
	EXPECT_EQ(BTN_presses_left(), 0) << "both user's files were asked about";
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();

	struct stat st;
	auto plain_file = [&](const std::string& path, const std::string& bytes) {
		SCOPED_TRACE(path);
		ASSERT_EQ(lstat((d + path).c_str(), &st), 0);
		EXPECT_TRUE(S_ISREG(st.st_mode));
		EXPECT_EQ(qvt::read_file(d + path), bytes);
	};
	plain_file("Resources/notes.txt", "release notes\n");
	EXPECT_EQ(qvt::read_file(home / "notes.txt"), "my notes\n");
	ASSERT_EQ(lstat((d + "Resources/kept.txt").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_EQ(qvt::read_file(home / "kept.txt"), "my kept\n");
	plain_file("Resources/textures/a.dds", "new a\n");
	plain_file("Resources/textures/b.dds", "new b\n");
	plain_file("Resources/a/x.dat", "new xa\n");
	plain_file("Resources/b/x.dat", "new xb\n");
	EXPECT_NE(lstat((d + "Resources/old.dds").c_str(), &st), 0);
	plain_file("Data/a/y.dat", "new ya\n");
	for (int f : {notes, ta, tb, xa, xb, ya}) EXPECT_EQ(cur(f).is_current, 1) << cur(f).path;
	EXPECT_EQ(cur(kept).install, 0);
	EXPECT_EQ(cur(yb).is_current, 0);
	EXPECT_EQ(stg.install_error, 1) << "a file is missing";
	EXPECT_EQ(download_last_outcome().missing, 1);
	const std::string l = log();
	EXPECT_THAT(l, HasSubstr("Not installed: Data/b/y.dat (cannot be made here: it is one file with Data/a/y.dat on "
							 "this disk, which the release gives other bytes)"));
	EXPECT_EQ(log_count("File: "), 2) << l;
	EXPECT_EQ(hits_for("Data/b/y.dat"), 0) << "not fetched";
}

// As root, a link on the way into the installation leads on only when root
// or the owner of the folder holding it owns it, as the kernel's rule for
// protected links has it: another user's link aims nowhere, and the files
// behind it are neither written, deleted nor read; they fail with why.
TEST_F(Sched, AsRootALinkAnotherUserOwnsLeadsNowhere)
{
	if (geteuid() != 0) GTEST_SKIP() << "needs root";
	const passwd* nobody = getpwnam("nobody");
	if (!nobody) GTEST_SKIP() << "no user nobody";
	start_servers(1);
	const std::string d = dest_dir_path;
	qvt::TempDir theirs, ours;
	qvt::write_file(theirs / "old.dat", "old\n");
	ASSERT_EQ(symlink(theirs.path().c_str(), (d + "Res").c_str()), 0);
	ASSERT_EQ(lchown((d + "Res").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
	ASSERT_EQ(symlink(ours.path().c_str(), (d + "Mine").c_str()), 0);
	const int blocked = history("Res/new.dat", {"new\n"});
	history("Res/old.dat", {"old\n", ""});
	const int fine = history("Mine/ok.dat", {"ok\n"});
	ASSERT_TRUE(scan_and_plan()) << log();
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();
	EXPECT_FALSE(qvt::exists(theirs / "new.dat"));
	EXPECT_EQ(qvt::read_file(theirs / "old.dat"), "old\n");
	EXPECT_EQ(qvt::read_file(ours / "ok.dat"), "ok\n");
	EXPECT_EQ(cur(fine).is_current, 1);
	EXPECT_EQ(cur(blocked).is_current, 0);
	EXPECT_THAT(log(), HasSubstr("Not installed: Res/new.dat (cannot be made here: the folder Res is a link that "
								 "another user owns)"));
	EXPECT_EQ(hits_for("Res/new.dat"), 0);
}

// Before anything is deleted, a folder is made and removed beside a file
// whose place a folder of the release takes: under a name nothing else
// has (a killed run's leftover, or an entry that happens to bear the
// name, stops nothing), and leaving nothing; a killed run's leftover goes
// with the stale files.
TEST_F(Sched, TheCheckBesideADeletionStopsNothingFalsely)
{
	start_servers(1);
	const std::string d = dest_dir_path;
	put("Data/chart", "chart\n");
	history("Data/chart", {"chart\n", ""});
	const int route = history("Data/chart/route.txt", {"route\n"});
	qvt::ChildResult gone = qvt::run_in_child([] { printf("%d", getpid()); });
	const std::string killed = ".qv-unpack-" + gone.out + "-0";
	qvt::make_dirs(d + "Data/" + killed + "/");
	// The names this process gives next, taken already.
	const std::string name = FILE_beside_name();
	const std::string stem = name.substr(0, name.rfind('-') + 1);
	const int number = std::stoi(name.substr(stem.size()));
	std::set<std::string> taken;
	for (int k = 1; k <= 20; ++k) {
		taken.insert(stem + std::to_string(number + k));
		qvt::make_dirs(d + "Data/" + stem + std::to_string(number + k) + "/");
	}
	ASSERT_TRUE(scan_and_plan()) << log();
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();
	EXPECT_EQ(stg.install_error, 0) << log();
	EXPECT_EQ(qvt::read_file(d + "Data/chart/route.txt"), "route\n");
	EXPECT_EQ(cur(route).is_current, 1);
	EXPECT_THAT(log(), testing::Not(HasSubstr("I am unable to install")));
	std::set<std::string> beside;
	DIR* folder = opendir((d + "Data/").c_str());
	ASSERT_NE(folder, nullptr);
	while (dirent* e = readdir(folder))
		if (std::string(e->d_name).rfind(".qv-unpack-", 0) == 0) beside.insert(e->d_name);
	closedir(folder);
	EXPECT_EQ(beside, taken) << "the killed run's leftover goes, the check leaves nothing";
}

// A folder that cannot be made where a file the run deletes stands: the
// run stops before anything is deleted.
TEST_F(Sched, NoRoomBesideADeletionDeletesNothing)
{
	const std::string d = dest_dir_path;
	qvt::SmallDisk disk(d + "Aircraft", "size=1m,nr_inodes=8");
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	start_servers(1);
	put("Aircraft/Jet", "jet 1\n");
	for (int k = 0; mkdir((d + "Aircraft/f" + std::to_string(k)).c_str(), 0755) == 0; ++k) {
	}
	ASSERT_EQ(errno, ENOSPC);
	history("Aircraft/Jet", {"jet 1\n", ""});
	history("Aircraft/Jet/jet_v2.acf", {"jet 2\n"});
	ASSERT_TRUE(scan_and_plan()) << log();
	EXPECT_EQ(prepare_run(1), -1);
	EXPECT_EQ(qvt::read_file(d + "Aircraft/Jet"), "jet 1\n");
	const std::string l = log();
	EXPECT_THAT(l, HasSubstr("Error: " + error_str(ENOSPC)));
	EXPECT_THAT(l, HasSubstr("Install Path:" + d + "Aircraft/Jet"));
	EXPECT_THAT(l, testing::Not(HasSubstr("DELETING")));
}

// A file written just before the look waits for a second read a window
// after the first, on the engine's clock, while the run goes on: it is not
// touched before, and an edit between the two reads (its size and time put
// back) is asked about.
TEST_F(Sched, AFileWrittenJustBeforeWaitsForItsSecondRead)
{
	start_servers(1);
	const std::string d = dest_dir_path;
	put("a/settles.txt", "old a\n");
	put("b/edited.txt", "old b\n");
	const int a = history("a/settles.txt", {"old a\n", "new a\n"});
	const int b = history("b/edited.txt", {"old b\n", "new b\n"});
	// A reading of the engine's clock at which a window after it, as a sum,
	// comes out a hair short of the window: a clock stopped at that sum
	// (as the test's is) must still see the window passed.
	fake_now += 1021.004;
	ASSERT_LT((fake_now + SCAN_RACY_SECONDS) - fake_now, SCAN_RACY_SECONDS);
	ASSERT_TRUE(scan_and_plan()) << log();
	// Written again with the same bytes, their times ahead of the clock.
	const timespec ahead[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(download_wall_ns() / 1000000000) + 60, 0}};
	for (const char* path : {"a/settles.txt", "b/edited.txt"}) {
		put(path, std::string("old ") + path[0] + "\n");
		ASSERT_EQ(utimensat(AT_FDCWD, (d + path).c_str(), ahead, 0), 0);
	}
	ASSERT_TRUE(start_run()) << log();
	const double started = fake_now;
	int result = 0;
	ASSERT_TRUE(qvt::wait_until([&] {
		result = grab_files();
		return result || (place_waiting(a) && place_waiting(b)) || qvt::read_file(d + "a/settles.txt") != "old a\n";
	}));
	EXPECT_EQ(result, 0);
	EXPECT_TRUE(place_waiting(a) && place_waiting(b)) << "both wait for a second read";
	EXPECT_EQ(qvt::read_file(d + "a/settles.txt"), "old a\n") << "not written before it";
	EXPECT_EQ(place_next_due(), started + SCAN_RACY_SECONDS);
	struct stat st;
	ASSERT_EQ(stat((d + "b/edited.txt").c_str(), &st), 0);
	put("b/edited.txt", "MINE!\n");
	const timespec back[2] = {st.st_atim, st.st_mtim};
	ASSERT_EQ(utimensat(AT_FDCWD, (d + "b/edited.txt").c_str(), back, 0), 0);
	BTN_press("KEEP THE OLD FILE");
	EXPECT_EQ(run_jumping(), 1) << log();
	EXPECT_EQ(stg.install_error, 0) << log();
	EXPECT_EQ(qvt::read_file(d + "a/settles.txt"), "new a\n");
	EXPECT_EQ(qvt::read_file(d + "b/edited.txt"), "MINE!\n");
	EXPECT_EQ(BTN_presses_left(), 0) << "the edit was asked about";
	EXPECT_EQ(log_count("File: "), 1) << log();
	EXPECT_EQ(cur(a).is_current, 1);
	EXPECT_EQ(cur(b).install, 0);
}

// A file turned, since the plan, into a copy of another of its release's
// versions is still the release's: replaced, or deleted, unasked.
TEST_F(Sched, AnotherVersionOfTheReleaseIsNoEdit)
{
	start_servers(1);
	const std::string d = dest_dir_path;
	put("a/x.txt", "v2\n");
	put("g/y.txt", "y2\n");
	const int x = history("a/x.txt", {"v1\n", "v2\n", "v3\n"});
	history("g/y.txt", {"y1\n", "y2\n", ""});
	fake_now += 600;
	ASSERT_TRUE(scan_and_plan()) << log();
	const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
	for (const auto& [path, bytes] : {std::pair{"a/x.txt", "v1\n"}, std::pair{"g/y.txt", "y1\n"}}) {
		put(path, bytes);
		ASSERT_EQ(utimensat(AT_FDCWD, (d + path).c_str(), long_ago, 0), 0);
	}
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();
	EXPECT_EQ(stg.install_error, 0) << log();
	EXPECT_EQ(qvt::read_file(d + "a/x.txt"), "v3\n");
	EXPECT_FALSE(qvt::exists(d + "g/y.txt"));
	EXPECT_EQ(cur(x).is_current, 1);
	EXPECT_EQ(log_count("File: "), 0) << log();
	EXPECT_EQ(log_count("Keeping "), 0) << log();
}

// Something of the user's that takes a file's place after the plan is
// found right before the write: a link to a folder stays, and its file
// fails with what it is.
TEST_F(Sched, ALinkMadeAfterThePlanStays)
{
	start_servers(1);
	const std::string d = dest_dir_path;
	put("a/x.txt", "old\n");
	const int x = history("a/x.txt", {"old\n", "new\n"});
	fake_now += 600;
	ASSERT_TRUE(scan_and_plan()) << log();
	qvt::TempDir elsewhere;
	ASSERT_EQ(unlink((d + "a/x.txt").c_str()), 0);
	ASSERT_EQ(symlink(elsewhere.path().c_str(), (d + "a/x.txt").c_str()), 0);
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();
	struct stat st;
	ASSERT_EQ(lstat((d + "a/x.txt").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	std::vector<std::string> names;
	std::vector<int> kinds;
	EXPECT_EQ(opensave_getitems(elsewhere.path() + "/", 0, names, kinds), 0);
	EXPECT_EQ(cur(x).is_current, 0);
	EXPECT_EQ(stg.install_error, 1);
	EXPECT_THAT(log(), HasSubstr("Not installed: a/x.txt (cannot be made here: a link to a folder is in its place)"));
}

// exFAT folds every letter that has another case: a release that renames
// files by the case of accented letters updates them in place, asking
// nothing and losing nothing.
TEST_F(Sched, OnExfatCaseIsFoldedAsUnicodeFoldsIt)
{
	qvt::ExfatDisk disk(dir / "disk/");
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	start_servers(1);
	dest_dir_path = disk.path() + "Vireld/";
	const std::string d = dest_dir_path;
	put("Sounds/\xc3\x84.wav", "a umlaut\n");
	put("Sounds/\xc3\x96.wav", "o umlaut\n");
	history("Sounds/\xc3\x84.wav", {"a umlaut\n", ""});
	const int ae = history("Sounds/\xc3\xa4.wav", {"a umlaut\n"});
	history("Sounds/\xc3\x96.wav", {"o umlaut\n", ""});
	const int oe = history("Sounds/\xc3\xb6.wav", {"new o\n"});
	fake_now += 600;
	ASSERT_TRUE(scan_and_plan()) << log();
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();
	EXPECT_EQ(stg.install_error, 0) << log();
	std::vector<std::string> names;
	std::vector<int> kinds;
	EXPECT_EQ(opensave_getitems(d + "Sounds/", 0, names, kinds), 2);
	EXPECT_EQ(qvt::read_file(d + "Sounds/\xc3\xa4.wav"), "a umlaut\n");
	EXPECT_EQ(qvt::read_file(d + "Sounds/\xc3\xb6.wav"), "new o\n");
	for (int f : {ae, oe}) EXPECT_EQ(cur(f).is_current, 1) << cur(f).path;
	EXPECT_EQ(log_count("File: "), 0) << log();
	EXPECT_EQ(log_count("DELETING"), 0) << log();
}

}  // namespace

namespace {

// Names the release lists apart are two files wherever the disk holds two:
// each is placed with its own bytes. Where the disk takes two of them for
// one, one is placed and the other fails with the reason, and the run is
// no success. A file of the user's that the release does not name is
// neither asked about nor touched, whatever name it folds alike with. On
// an ordinary disk and on exFAT.
TEST_F(Sched, NamesTheReleaseListsApartAreTwoFilesWhereTheDiskHoldsTwo)
{
	start_servers(1);
	for (const bool exfat : {false, true}) {
		SCOPED_TRACE(exfat ? "exFAT" : "ordinary disk");
		std::unique_ptr<qvt::ExfatDisk> disk;
		if (exfat) {
			disk = std::make_unique<qvt::ExfatDisk>(dir / "disk/");
			if (!disk->skip_reason().empty()) GTEST_SKIP() << disk->skip_reason();
			dest_dir_path = disk->path() + "Vireld/";
		} else {
			dest_dir_path = dir / "Ordinary/";
		}
		const std::string d = dest_dir_path;
		qvt::make_dirs(d);
		sim_info.clear();
		// An installed file, and the user's own with the Kelvin sign.
		put("Q/a.txt", "installed a\n");
		put("U1/\u212A.txt", "the user's kelvin\n");
		const int qa = history("Q/a.txt", {"installed a\n"});
		const int qA = history("Q/A.txt", {"new capital A\n"});
		const int uk = history("U1/k.txt", {"release k\n"});
		// Pairs of names a fresh folder gets both of.
		std::vector<std::pair<int, int>> pairs;
		int k = 0;
		for (const qvt::SpellingPair& p : qvt::kSpellingPairs) {
			const std::string folder = "P" + std::to_string(++k) + "/";
			const int x = history(folder + p.x + ".txt", {folder + "x\n"});
			const int y = history(folder + p.y + ".txt", {folder + "y\n"});
			pairs.emplace_back(x, y);
		}
		fake_now += 600;
		ASSERT_TRUE(scan_and_plan()) << log();
		ASSERT_TRUE(start_run()) << log();
		EXPECT_EQ(run_jumping(), 1) << log();
		const std::string l = log();
		EXPECT_EQ(log_count("File: "), 0) << "nothing asked";

		EXPECT_EQ(qvt::read_file(d + "U1/\u212A.txt"), "the user's kelvin\n");
		EXPECT_EQ(qvt::read_file(d + "U1/k.txt"), "release k\n");
		EXPECT_EQ(cur(uk).is_current, 1);
		int failed = 0;
		auto one_of_two = [&](int kept, int refused, const std::string& folder) {
			std::vector<std::string> names;
			std::vector<int> kinds;
			EXPECT_EQ(opensave_getitems(d + folder, 0, names, kinds), 1) << folder;
			EXPECT_EQ(cur(kept).is_current, 1) << cur(kept).path;
			EXPECT_EQ(cur(refused).is_current, 0) << cur(refused).path;
			EXPECT_EQ(qvt::read_file(d + cur(kept).path), folder == "Q/" ? "installed a\n" : folder + "x\n");
			EXPECT_THAT(l, HasSubstr("Not installed: " + cur(refused).path + " (cannot be made here: it is one file with " +
								   cur(kept).path + " on this disk, which the release gives other bytes)"));
			++failed;
		};
		if (exfat) {
			one_of_two(qa, qA, "Q/");
		} else {
			EXPECT_EQ(qvt::read_file(d + "Q/a.txt"), "installed a\n");
			EXPECT_EQ(qvt::read_file(d + "Q/A.txt"), "new capital A\n");
			EXPECT_EQ(cur(qA).is_current, 1);
		}
		for (size_t i = 0; i < pairs.size(); ++i) {
			const auto [x, y] = pairs[i];
			const std::string folder = "P" + std::to_string(i + 1) + "/";
			SCOPED_TRACE(cur(y).path);
			if (exfat && qvt::kSpellingPairs[i].one_on_exfat) {
				one_of_two(x, y, folder);
				continue;
			}
			EXPECT_EQ(qvt::read_file(d + cur(x).path), folder + "x\n");
			EXPECT_EQ(qvt::read_file(d + cur(y).path), folder + "y\n");
			EXPECT_EQ(cur(x).is_current, 1);
			EXPECT_EQ(cur(y).is_current, 1);
		}
		EXPECT_EQ(failed, exfat ? 5 : 0) << "the pairs exFAT takes for one name, and Q";
		EXPECT_EQ(stg.install_error, failed ? 1 : 0);
		EXPECT_EQ(download_last_outcome().missing, failed);
		grab_files_reset();
		disk.reset();
	}
}

// On exFAT a letter whose capital the disk does not fold teaches nothing
// about the folder: renames by case alone keep the files where they are,
// the new bytes go there, and an answer to keep a changed file holds.
TEST_F(Sched, OnExfatALetterTheDiskDoesNotFoldMisleadsNothing)
{
	qvt::ExfatDisk disk(dir / "disk/");
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	start_servers(1);
	dest_dir_path = disk.path() + "Vireld/";
	const std::string d = dest_dir_path;
	put("Sounds/\u10D0", "georgian\n");
	put("Sounds/\u00C4.wav", "a umlaut\n");
	put("Sounds/\u00D6.wav", "o umlaut\n");
	put("Sounds/E.wav", "e\n");
	put("Sounds/K.wav", "k\n");
	history("Sounds/\u10D0", {"georgian\n"});
	history("Sounds/\u00C4.wav", {"a umlaut\n", ""});
	const int ae = history("Sounds/\u00E4.wav", {"a umlaut\n"});
	history("Sounds/\u00D6.wav", {"o umlaut\n", ""});
	const int oe = history("Sounds/\u00F6.wav", {"new o\n"});
	history("Sounds/E.wav", {"e\n", ""});
	const int e = history("Sounds/e.wav", {"e\n"});
	history("Sounds/K.wav", {"k\n", ""});
	const int kw = history("Sounds/k.wav", {"new k\n"});
	// The user changed one of them: asked, and kept.
	put("Sounds/K.wav", "mine\n");
	fake_now += 600;
	qvt::AnswersByPath answers({{d + "Sounds/K.wav", "KEEP THE OLD FILE"}});
	ASSERT_TRUE(scan_and_plan()) << log();
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();
	EXPECT_EQ(stg.install_error, 0) << log();
	EXPECT_EQ(answers.times_asked(d + "Sounds/K.wav"), 1);
	std::vector<std::string> names;
	std::vector<int> kinds;
	EXPECT_EQ(opensave_getitems(d + "Sounds/", 0, names, kinds), 5);
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string>{"E.wav", "K.wav", "\u00C4.wav", "\u00D6.wav", "\u10D0"}));
	EXPECT_EQ(qvt::read_file(d + "Sounds/\u00C4.wav"), "a umlaut\n");
	EXPECT_EQ(qvt::read_file(d + "Sounds/\u00D6.wav"), "new o\n");
	EXPECT_EQ(qvt::read_file(d + "Sounds/E.wav"), "e\n");
	EXPECT_EQ(qvt::read_file(d + "Sounds/K.wav"), "mine\n");
	for (int f : {ae, oe, e}) EXPECT_EQ(cur(f).is_current, 1) << cur(f).path;
	EXPECT_EQ(cur(kw).install, 0) << "kept at the user's word";
	EXPECT_EQ(log_count("DELETING"), 0) << log();
}

}  // namespace

namespace {

// The gate on the workers' unpacking, armed for one test.
struct UnpackGate {
	UnpackGate()
	{
		unpack_held = false;
		unpack_go = false;
		unpacked_after_stop = 0;
		unpack_gate_from = 0;
		unpack_steps = false;
		unpack_holds = 0;
		unpack_gate = true;
	}
	~UnpackGate() { unpack_gate = false; }
};

// Cancel, Back and quit stop an unpacking under way at once, however large
// its member: it writes next to nothing more, and leaves nothing behind.
TEST_F(Sched, AStopEndsAnUnpackUnderWay)
{
	start_servers(1);
	const std::string big(64 << 20, 'z');
	add("big.bin", big, 0x40);
	ASSERT_EQ(make_dirs(), 0);
	next.reset_all_streams();
	UnpackGate gate;
	EXPECT_EQ(run([] { return unpack_held.load(); }), 0) << log();
	grab_files_reset();
	EXPECT_LT(unpacked_after_stop, 4 << 20) << "the unpacking went on after the stop";
	EXPECT_FALSE(qvt::exists(dest_dir_path + "big.bin"));
	DIR* folder = opendir(dest_dir_path.c_str());
	ASSERT_NE(folder, nullptr);
	while (const dirent* e = readdir(folder)) EXPECT_EQ(strstr(e->d_name, ".qv-"), nullptr) << e->d_name;
	closedir(folder);
}

// A new copy that cannot be read is no fault of the server that sent it:
// a limit of this process (descriptors, memory) met while other work goes
// on is met again only with nothing else at the workers, and then the file
// goes in; met even then, or a disk that cannot read it back, ends the run
// with the true reason and the file, once, never retried on the other
// server as a bad copy.
TEST_F(Sched, ANewCopyThatCannotBeReadIsThisMachinesFault)
{
	const struct {
		int error, times;
		bool installed;
	} cases[] = {{EMFILE, 1, true}, {ENFILE, 1, true}, {EMFILE, -1, false}, {ENOMEM, -1, false}, {EIO, 1, false}};
	start_servers(2);
	for (const auto& c : cases) {
		SCOPED_TRACE(std::string(strerror(c.error)) + (c.times < 0 ? ", every time" : ", once"));
		sim_info.clear();
		grab_files_reset();
		stg.install_error = 0;
		const std::string name = "c" + std::to_string(&c - cases) + ".dat";
		const int f = add(name, "the listed bytes", 0x40);
		ASSERT_EQ(make_dirs(), 0);
		next.reset_all_streams();
		FailingReads failing(".qv-unpack-", c.error, c.times);
		const int r = run();
		EXPECT_GT(failed_reads, 0);
		const std::string l = log();
		EXPECT_THAT(l, testing::Not(HasSubstr("wrong digest")));
		EXPECT_EQ(hits_for(name + ".zip"), 1) << "fetched once, from one server";
		for (const auto& st : next.streams) EXPECT_NE(st.message, "Server is not responding normally.");
		if (c.installed) {
			EXPECT_EQ(r, 1);
			EXPECT_EQ(stg.install_error, 0) << l;
			EXPECT_TRUE(in_place(f));
			continue;
		}
		const std::string reason = error_str(c.error);
		EXPECT_EQ(stg.install_error, 1);
		EXPECT_FALSE(qvt::exists(dest_dir_path + name));
		EXPECT_EQ(download_last_outcome().reason, reason);
		EXPECT_THAT(l, HasSubstr("Installing " + name + " failed here: " + reason));
		EXPECT_THAT(l, HasSubstr("| Error: " + reason));
	}
}

int files_named(const std::string& folder, const char* text);
int finished_downloads();

// A 7z archive of one member, LZMA, with its header stored plain so that
// its coder's properties can be reached.
std::string plain_header_7z(const std::string& leaf, const std::string& bytes)
{
	qvt::TempDir t;
	qvt::write_file(t / leaf, bytes);
	const std::string cmd = "cd '" + t.path() + "' && 7z a -bd -y -mhc=off -m0=LZMA a.7z '" + leaf + "' > /dev/null";
	EXPECT_EQ(system(cmd.c_str()), 0);
	return qvt::read_file(t / "a.7z");
}

uint32_t crc32_of(const std::string& bytes, size_t from, size_t count)
{
	uint32_t c = 0xFFFFFFFFu;
	for (size_t i = from; i < from + count; ++i) {
		c ^= static_cast<unsigned char>(bytes[i]);
		for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
	}
	return ~c;
}

// The same archive asking for a dictionary of 4 GiB: its LZMA properties
// patched, both header checksums made right again. Nothing is damaged; it
// only needs more memory than a limited process has.
std::string asks_4_gib(std::string a)
{
	auto le = [&](size_t at, int n) {
		uint64_t v = 0;
		for (int k = n - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(a[at + k]);
		return v;
	};
	auto put = [&](size_t at, uint32_t v) {
		for (int k = 0; k < 4; ++k) a[at + k] = static_cast<char>(v >> (8 * k));
	};
	const size_t header = 32 + le(12, 8), size = le(20, 8);
	const size_t coder = a.find(std::string("\x23\x03\x01\x01\x05", 5), header);
	EXPECT_NE(coder, std::string::npos) << "no LZMA coder in the header";
	if (coder == std::string::npos) return a;
	put(coder + 6, 0xFFFFFFFFu);
	put(28, crc32_of(a, header, size));
	put(8, crc32_of(a, 12, 20));
	return a;
}

// The requests for path a scripted server read so far.
int requests_read(const qvt::ScriptedServer& server, const std::string& path)
{
	int n = 0;
	for (const std::string& head : server.requests()) n += head.find(path + " ") != std::string::npos;
	return n;
}

// A download server for the memory rows. The servers run in a process of
// their own and the engine in a child of the test's, forked while the test
// runs no thread (a thread checker refuses a fork beside running threads):
// the child's clock reaches the servers through shared memory, and so does
// the child's wish to move it while a reply is held back; the servers'
// ports and request counts come back the same way.
struct ChildClock {
	std::atomic<double> now{0};
	std::atomic<int> holding{0};
	std::atomic<int> ready{0};  // 1: listening; 2: counted and stopping
	std::atomic<bool> done{false};
	int ports[2] = {0, 0};
	int requests[2] = {0, 0};
};

class MemoryRowServer {
public:
	struct Way {
		std::map<std::string, std::string> files;  // request path -> body; any other: 404
		bool reset_first = false;                  // its first connection is reset
		double down_for = 0;                       // it resets every connection for this long
		double send_at = -1;                       // replies are held until this time
	};

	bool start(const Way& way, ChildClock* clock)
	{
		way_ = way;
		return server_.start({[this, clock](qvt::ScriptedConn& c) {
			const bool first = connections_.fetch_add(1) == 0;
			if ((first && way_.reset_first) || clock->now < way_.down_for) return c.reset();
			for (;;) {
				std::string head = c.read_request();
				if (head.empty()) return;
				std::string target = head.substr(4, head.find(' ', 4) - 4);
				if (target.rfind("http://", 0) == 0) target = target.substr(target.find('/', 7));
				if (clock->now < way_.down_for) return c.reset();
				// Held back: the child moves its clock on meanwhile, until
				// the time comes or it has gone.
				clock->holding += 1;
				while (clock->now < way_.send_at && !c.stopped()) {
					pollfd p{c.descriptor(), POLLIN, 0};
					char byte;
					if (poll(&p, 1, 1) > 0 && recv(c.descriptor(), &byte, 1, MSG_PEEK) <= 0) break;
				}
				clock->holding -= 1;
				auto it = way_.files.find(target);
				if (!c.send(it == way_.files.end() ? qvt::http_reply(404, "Not Found", "") : qvt::http_reply(200, "OK", it->second)))
					return;
			}
		}});
	}
	int port() const { return server_.port(); }
	int requests_for(const std::string& path) const { return requests_read(server_, path); }
	~MemoryRowServer() { server_.stop(); }

private:
	Way way_;
	std::atomic<int> connections_{0};
	qvt::ScriptedServer server_;
};

// A copy that asks for more memory than this process has when it is
// unpacked is that copy's fault while another server's copy may fit: the
// other server's is installed, and the server of the copy that asked too
// much is not given the file again. A server that failed to answer is
// tried again after its rest, as in any outage, however it failed and
// whichever failed first. Only once no other server may send a copy (each
// one's asked too much, or it failed the file for the whole give-up time)
// is it this machine's limit: the run ends naming the file and memory. A
// copy damaged inside is a server's fault whatever number the decoder gives
// it (never taken for a system error), so the other server's goes in too.
TEST_F(Sched, ACopyThatAsksTooMuchMemoryIsThatCopysFault)
{
	const std::string bytes = std::string(200000, 'm') + "the listed bytes";
	const std::string sane = plain_header_7z("big.dat", bytes), greedy = asks_4_gib(sane);
	std::string damaged = sane;
	damaged[40] = static_cast<char>(damaged[40] ^ 0x55);
	ASSERT_NE(greedy, sane);
	const std::string other = "the other file";
	const std::string nobody = "127.0.0.1:" + std::to_string(qvt::free_port());  // nothing listens
	void* shared = mmap(nullptr, sizeof(ChildClock), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(shared, MAP_FAILED);
	ChildClock* clock = new (shared) ChildClock;
	enum { INSTALLED, ENDS_AT_ONCE, ENDS_AT_GIVE_UP };
	using Way = MemoryRowServer::Way;
	auto resets_first = [] { Way w; w.reset_first = true; return w; };
	auto down_for = [](double seconds) { Way w; w.down_for = seconds; return w; };
	auto sends_at = [](double time) { Way w; w.send_at = time; return w; };
	const struct {
		const char* name;
		std::string first, second;  // what each server sends for the file ("": 404)
		Way first_way, second_way;  // and how it answers
		int second_is_nobody;       // 1: nothing listens at the second server, 0 at the first, -1 none
		bool other_file;            // a second file, served by both, comes first on the second server
		int outcome;
	} cases[] = {
		{"one server's copy asks 4 GiB", greedy, sane, {}, {}, -1, false, INSTALLED},
		{"one server's copy is damaged inside", damaged, sane, {}, {}, -1, false, INSTALLED},
		{"every server's copy asks 4 GiB", greedy, greedy, {}, {}, -1, false, ENDS_AT_ONCE},
		{"the other server resets its first connection, for another file", greedy, sane, {}, resets_first(), -1, true,
			INSTALLED},
		{"the other server is down for 75 s", greedy, sane, {}, down_for(75), -1, false, INSTALLED},
		{"the other server resets once, then idles while the bad copy arrives 40 s later", greedy, sane,
			sends_at(40), resets_first(), -1, false, INSTALLED},
		{"the other server is down for good", greedy, sane, {}, down_for(1e9), -1, false, ENDS_AT_GIVE_UP},
		{"the other server cannot be reached", greedy, "", {}, {}, 1, false, ENDS_AT_GIVE_UP},
		{"the server tried first cannot be reached", "", greedy, {}, {}, 0, false, ENDS_AT_GIVE_UP},
		{"the other server does not have the file", greedy, "", {}, {}, -1, false, ENDS_AT_GIVE_UP},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		sim_info.clear();
		server_list = UTL_server_info_list();
		grab_files_reset();
		stg.install_error = 0;
		xer.close();
		xer.open(dir / "log.txt");
		const std::string name = "m" + std::to_string(&c - cases) + ".dat";
		const std::string path = "/v/" + name + ".7z", other_path = "/v/other.txt";
		clock->now = 0;
		clock->holding = 0;
		clock->ready = 0;
		clock->done = false;
		const pid_t serving = fork();
		ASSERT_GE(serving, 0);
		if (serving == 0) {
			{
				MemoryRowServer servers[2];
				for (int s = 0; s < 2; ++s) {
					Way way = s ? c.second_way : c.first_way;
					const std::string& copy = s ? c.second : c.first;
					if (!copy.empty()) way.files[path] = copy;
					way.files[other_path] = other;
					if (s != c.second_is_nobody && !servers[s].start(way, clock)) _exit(1);
					clock->ports[s] = s == c.second_is_nobody ? 0 : servers[s].port();
				}
				clock->ready = 1;
				qvt::wait_until([&] { return clock->done.load(); });
				for (int s = 0; s < 2; ++s) clock->requests[s] = servers[s].requests_for(path);
				clock->ready = 2;
			}
			_exit(0);
		}
		ASSERT_TRUE(qvt::wait_until([&] { return clock->ready == 1; })) << "the servers did not start";
		std::string hosts[2];
		for (int s = 0; s < 2; ++s) {
			hosts[s] = s == c.second_is_nobody ? nobody : "127.0.0.1:" + std::to_string(clock->ports[s]);
			server_list.servers.push_back({hosts[s], "/v/", "test"});
		}
		add(name, bytes, 0x80, 0);
		if (c.other_file) add("other.txt", other, 0, 0);
		ASSERT_EQ(make_dirs(), 0);
		next.reset_all_streams();
		fake_now = 0;
		qvt::ChildResult r = qvt::run_in_child([&] {
			const rlimit limit{qvt::address_space_now() + (512u << 20), RLIM_INFINITY};
			if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
			const int ended = run_jumping([&] {
				if (clock->holding) fake_now = fake_now + 0.5;
				clock->now = fake_now.load();
			});
			xer.flush();
			printf("%d %d %d %s|%.0f", ended, stg.install_error, download_last_outcome().missing,
				download_last_outcome().reason.c_str(), fake_now.load());
			fflush(stdout);
			_exit(0);
		});
		EXPECT_EQ(r.signal, 0) << r.err;
		EXPECT_EQ(r.exit_code, 0) << r.err;
		clock->done = true;
		int served = -1;
		EXPECT_EQ(waitpid(serving, &served, 0), serving);
		EXPECT_EQ(served, 0) << "the servers' process";
		const std::string l = log();
		// Each server's copy was fetched once, but where a server reset the
		// connection before it could send one.
		const int greedy_server = c.first == greedy ? 0 : 1;
		EXPECT_EQ(clock->requests[greedy_server], 1) << "the copy that asked too much, once";
		if (c.outcome == INSTALLED && c.first == greedy && c.second == sane) {
			EXPECT_GE(clock->requests[1], 1) << "the other server sent its copy";
		}
		EXPECT_EQ(files_named(dest_dir_path, ".qv-"), 0);
		const size_t bar = r.out.rfind('|');
		ASSERT_NE(bar, std::string::npos) << r.out;
		const std::string said = r.out.substr(0, bar);
		const double took = std::stod(r.out.substr(bar + 1));
		if (c.outcome == INSTALLED) {
			EXPECT_EQ(said, "1 0 0 ") << l;
			EXPECT_EQ(qvt::read_file(dest_dir_path + name), bytes);
			if (c.other_file) {
				EXPECT_EQ(qvt::read_file(dest_dir_path + "other.txt"), other);
			}
			// Unpacked and failed, unless the other copy was in place first.
			if (c.first_way.send_at < 0) {
				EXPECT_THAT(l, HasSubstr("Download of " + name + " from " + hosts[0] + " failed (cannot "));
			}
			EXPECT_THAT(l, testing::Not(HasSubstr(name + " failed here")));
			if (c.second_way.down_for > 0) {
				EXPECT_GE(took, c.second_way.down_for) << "installed once it was back";
			}
			continue;
		}
		// The end: at once when every copy asked too much; otherwise once
		// the other server failed the file for the whole give-up time,
		// tried again after each rest (its first failure may come a rest
		// after the start).
		const int out = 1 - greedy_server;
		if (c.outcome == ENDS_AT_ONCE) {
			EXPECT_LE(took, download_rest_seconds()) << l;
		} else {
			EXPECT_GE(took, DOWNLOAD_GIVE_UP_SECONDS) << l;
			EXPECT_LE(took, DOWNLOAD_GIVE_UP_SECONDS + 2 * download_rest_seconds()) << l;
			EXPECT_GE(log_count("Download of " + name + " from " + hosts[out] + " failed"),
				static_cast<int>(DOWNLOAD_GIVE_UP_SECONDS / download_rest_seconds()))
				<< "tried again after each rest" << l;
		}
		EXPECT_THAT(l, testing::Not(HasSubstr("No server delivered")));
		// The alert, once, then the run's end; it names the copy that
		// asked too much last.
		const std::string last_greedy = c.outcome == ENDS_AT_ONCE ? "[01]" : std::to_string(greedy_server);
		EXPECT_THAT(said, ContainsRegex("\nError: " + error_str(ENOMEM) + "\nCompressed File: " + temp_path +
							  last_greedy + "\\.7z\nDestination: " + dest_dir_path + name +
							  "\nSorry.\n1 1 1 " + error_str(ENOMEM) + "$"));
		EXPECT_FALSE(qvt::exists(dest_dir_path + name));
		EXPECT_THAT(l, HasSubstr("Installing " + name + " failed here: " + error_str(ENOMEM) + ", as the copy of " +
						   (c.outcome == ENDS_AT_ONCE
								   ? "every server asked for more memory.\n"
								   : hosts[greedy_server] + " asked for more memory and no other server may send one: " +
									   hosts[out] + " sent no copy that could be put in place in the give-up time.\n")));
		EXPECT_THAT(l, HasSubstr("Not installed: " + name + " (failed here: " + error_str(ENOMEM)));
		EXPECT_THAT(l, HasSubstr("| Destination: " + dest_dir_path + name));
		EXPECT_THAT(l, HasSubstr("| Error: " + error_str(ENOMEM)));
	}
	clock->~ChildClock();
	munmap(shared, sizeof(ChildClock));
}

// Work on a file that ends by an exception (an allocation that fails
// while it is unpacked) leaves nothing it staged: no hidden copy beside the
// place, no download in the temporary folder. The file is named with that
// reason, and the run ends as this machine's failure, whatever the route.
TEST_F(Sched, AnUnpackThatBreaksOffLeavesNothingStaged)
{
	start_servers(1);
	const std::string big(DOWNLOAD_MEMORY_BYTES * 2, 'e');
	for (const int compression : {0x40, 0x80, 0}) {
		for (const bool saved : {false, true}) {
			const std::string name = "e" + std::to_string(compression) + (saved ? "big" : "small") + ".dat";
			SCOPED_TRACE(name);
			sim_info.clear();
			grab_files_reset();
			stg.install_error = 0;
			qvt::make_dirs(dest_dir_path + "sub/");
			add("sub/" + name, saved ? big : "small bytes", compression);
			ASSERT_EQ(make_dirs(), 0);
			next.reset_all_streams();
			unpack_throws = true;
			EXPECT_EQ(run(), 1);
			EXPECT_FALSE(unpack_throws) << "the unpacking wrote nothing";
			unpack_throws = false;
			EXPECT_EQ(stg.install_error, 1);
			EXPECT_EQ(files_named(dest_dir_path, ".qv-"), 0);
			EXPECT_FALSE(qvt::exists(dest_dir_path + "sub/" + name));
			EXPECT_EQ(finished_downloads(), 0);
			const std::string l = log();
			EXPECT_THAT(l, HasSubstr("The work on " + dest_dir_path + "sub/" + name +
							   " broke off: A task stopped on an unhandled standard exception. std::bad_alloc"));
			EXPECT_THAT(l, HasSubstr("Installing sub/" + name + " failed here: " + error_str(ENOMEM) +
							   " (A task stopped on an unhandled standard exception. std::bad_alloc)"));
		}
	}
}

// A look before a write that cannot read the installed file for a limit
// of this process asks nothing: it reads again once nothing else is at
// the workers, and met even then it ends the run with the reason, with
// the file as it was.
TEST_F(Sched, OurOwnLimitsAreNoEditOfTheUsers)
{
	for (const int times : {1, -1}) {
		SCOPED_TRACE(times < 0 ? "every time" : "once");
		const int f = planned_and_touched("x/old.dat", "old\n", {"old\n", "new\n"});
		if (HasFailure()) return;
		qvt::AnswersByPath answers({});
		FailingReads failing("x/old.dat", EMFILE, times);
		ASSERT_TRUE(start_run()) << log();
		run_jumping();
		EXPECT_GT(failed_reads, 0);
		EXPECT_TRUE(answers.asked().empty()) << answers.asked().front();
		if (times > 0) {
			EXPECT_EQ(stg.install_error, 0) << log();
			EXPECT_EQ(qvt::read_file(dest_dir_path + "x/old.dat"), "new\n");
			EXPECT_EQ(cur(f).is_current, 1);
			continue;
		}
		EXPECT_EQ(stg.install_error, 1);
		EXPECT_EQ(qvt::read_file(dest_dir_path + "x/old.dat"), "old\n");
		EXPECT_EQ(download_last_outcome().reason, "Too many open files");
		EXPECT_THAT(log(), HasSubstr("File: " + dest_dir_path + "x/old.dat cannot be read: Too many open files."));
	}
}

// A planned deletion whose look cannot read the file for a limit of this
// process, even with nothing else at the workers, keeps the file (it is
// not known to be ours) and fails the run, named with its path and
// reason: the finish screen says it, never that the update is done. Met
// once only, the file goes.
TEST_F(Sched, ADeletionALimitKeptFromReadingFailsTheRun)
{
	for (const int times : {1, -1}) {
		SCOPED_TRACE(times < 0 ? "every time" : "once");
		planned_and_touched("x/gone.dat", "dropped\n", {"dropped\n", ""});
		if (HasFailure()) return;
		FailingReads failing("x/gone.dat", EMFILE, times);
		ASSERT_TRUE(start_run()) << log();
		EXPECT_EQ(run_jumping(), 1);
		EXPECT_GT(failed_reads, 0);
		const download_outcome& o = download_last_outcome();
		if (times > 0) {
			EXPECT_EQ(stg.install_error, 0) << log();
			EXPECT_FALSE(qvt::exists(dest_dir_path + "x/gone.dat"));
			EXPECT_TRUE(o.not_deleted.empty());
			EXPECT_EQ(missing_files_text(true), "");
			continue;
		}
		EXPECT_EQ(stg.install_error, 1);
		EXPECT_EQ(qvt::read_file(dest_dir_path + "x/gone.dat"), "dropped\n");
		EXPECT_THAT(o.not_deleted, testing::ElementsAre("x/gone.dat"));
		EXPECT_EQ(o.reason, "it cannot be read here: Too many open files");
		EXPECT_THAT(log(), HasSubstr("Not deleted: x/gone.dat (it cannot be read here: Too many open files).\n"));
		const std::string finish = missing_files_text(true);
		EXPECT_THAT(finish, HasSubstr("1 file that this version no longer has could not be deleted."));
		EXPECT_THAT(finish, HasSubstr("Not deleted: x/gone.dat"));
	}
}

// A download counts as moved once it arrived, while the workers still put
// it in place, and once only: the figures never drop by a file being
// unpacked. The unpacking's own progress reaches the figures as it goes,
// and the time left is what it still takes at the pace it keeps.
TEST_F(Sched, AFileInTheWorkersHandsCountsAsArrived)
{
	start_servers(1);
	const int big = add("big.bin", std::string(8 << 20, 'z'), 0x40);
	const int small = add("small.txt", "small", 0x40);
	cur(big).download_kb = 8000;
	cur(small).download_kb = 2;
	ASSERT_EQ(make_dirs(), 0);
	next.reset_all_streams();
	stg.kb_to_download = 8002;
	stg.kb_to_install = cur(big).installed_kb + cur(small).installed_kb;
	UnpackGate gate;
	// The member's writes of 1 MiB each, held from its second on.
	unpack_steps = true;
	unpack_gate_from = 1 << 20;
	// Until the small file is counted as placed (on disk is not yet counted).
	ASSERT_EQ(run([&] { return unpack_held && next.installed_kb_done >= cur(small).installed_kb; }), 0) << log();
	// Later than the pace's window: what the figures saw of the member
	// before it was held is past.
	fake_now = 100;
	EXPECT_EQ(grab_files(), 0);
	EXPECT_FLOAT_EQ(next.kb_done, 8002) << "both arrived";
	EXPECT_FLOAT_EQ(next.kb_in_flight, 0);
	EXPECT_FLOAT_EQ(next.streams[0].kb_done, 8002);
	EXPECT_FLOAT_EQ(next.installed_kb_done, cur(small).installed_kb);
	EXPECT_FLOAT_EQ(next.installed_kb_placing, cur(big).installed_kb);
	ASSERT_EQ(next.placing.size(), 1u);
	EXPECT_EQ(next.placing[0].step, PLACE_STEP_WRITING);
	EXPECT_FLOAT_EQ(next.placing[0].installed_kb, 8192);
	EXPECT_FLOAT_EQ(next.placing[0].written_kb, 1024);
	EXPECT_FLOAT_EQ(next.placing[0].write_pace, 0) << "not yet known";
	// A second on, 2 MiB more are written.
	const int holds = unpack_holds;
	unpack_gate_from = 3 << 20;
	ASSERT_TRUE(qvt::wait_until([&] { return unpack_holds > holds; }));
	fake_now = 101;
	EXPECT_EQ(grab_files(), 0);
	ASSERT_EQ(next.placing.size(), 1u);
	EXPECT_FLOAT_EQ(next.placing[0].written_kb, 3072);
	EXPECT_FLOAT_EQ(next.placing[0].write_pace, 2048);
	xtim.real_time = next.start_time + 10;
	float elapsed = 0;
	// 5 MiB still to write at 2 MiB/s; its check, with none seen yet, at
	// that pace too: 6.5 s.
	EXPECT_EQ(transfer_time_left(elapsed).find("About 6 seconds left in the install, downloading at 800 "
											   "kilobytes/second"),
		0u)
		<< transfer_time_left(elapsed);
	unpack_go = true;
	EXPECT_EQ(run(), 1) << log();
	EXPECT_EQ(stg.install_error, 0) << log();
	EXPECT_TRUE(in_place(big));
	EXPECT_FLOAT_EQ(next.kb_done, 8002) << "counted once";
	EXPECT_FLOAT_EQ(next.installed_kb_placing, 0);
	EXPECT_TRUE(next.placing.empty());
	EXPECT_FLOAT_EQ(next.installed_kb_done, stg.kb_to_install);
}

// A run that a cancel ends: what the workers put in place meanwhile is
// counted, so the report and the records say what is on disk.
TEST_F(Sched, ARunThatACancelEndsReportsWhatIsOnDisk)
{
	start_servers(1);
	add("big.bin", std::string(64 << 20, 'z'), 0x40);
	std::vector<int> small;
	for (int i = 0; i < 20; ++i) small.push_back(add("s/" + std::to_string(i) + ".txt", "small " + std::to_string(i)));
	put("asked.txt", "old\n");
	const int asked = history("asked.txt", {"old\n", "new\n"});
	fake_now += 600;
	ASSERT_TRUE(scan_and_plan()) << log();
	put("asked.txt", "mine\n");
	// The big file's unpacking goes on once the question is answered, as
	// the run ends.
	UnpackGate gate;
	qvt::AnswersByPath answers(
		{{dest_dir_path + "asked.txt", "CANCEL THE WHOLE INSTALLATION!"}}, [] { unpack_go = true; });
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();
	EXPECT_EQ(answers.times_asked(dest_dir_path + "asked.txt"), 1);
	EXPECT_EQ(stg.install_error, 1);
	EXPECT_EQ(qvt::read_file(dest_dir_path + "asked.txt"), "mine\n");
	const std::string l = log();
	int missing = 0;
	for (int f = 0; f < static_cast<int>(sim_info.files.size()); ++f) {
		if (f == asked) continue;
		const file_version_struct& v = cur(f);
		std::string digest;
		const bool there = calc_file_md5(dest_dir_path + v.path, digest) == 0 && digest == v.checksum;
		EXPECT_EQ(v.is_current, there ? 1 : 0) << v.path;
		EXPECT_EQ(l.find("Not installed: " + v.path + " (") != std::string::npos, !there) << v.path;
		missing += !there;
	}
	EXPECT_EQ(download_last_outcome().missing, missing + 1) << "the kept file too";
}

}  // namespace

namespace {

// A name the disk opens as an entry that its folder lists under no
// spelling alike (exFAT reads an overlong form as the letter it stands
// for): which file it is cannot be told, so none is written there, and
// the user's file the disk took for it stays.
TEST_F(Sched, OnExfatANameNoListedSpellingAnswersIsRefused)
{
	qvt::ExfatDisk disk(dir / "disk/");
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	start_servers(1);
	dest_dir_path = disk.path() + "Vireld/";
	const std::string d = dest_dir_path;
	put("Sounds/a", "the user's\n");
	const std::string overlong = "Sounds/\xC1\xA1";  // 'a' in two bytes
	struct stat st;
	if (stat((d + overlong).c_str(), &st) != 0) GTEST_SKIP() << "this disk does not open the overlong form";
	const int f = history(overlong, {"the release's\n"});
	fake_now += 600;
	ASSERT_TRUE(scan_and_plan()) << log();
	EXPECT_EQ(cur(f).local_checksum, "NONE") << "never read as the file";
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();
	EXPECT_EQ(qvt::read_file(d + "Sounds/a"), "the user's\n");
	EXPECT_EQ(log_count("File: "), 0) << log();
	EXPECT_EQ(cur(f).is_current, 0);
	EXPECT_THAT(log(), HasSubstr("Not installed: " + overlong +
							   " (cannot be made here: its folder holds an entry that the disk takes for it under "
							   "another name)"));
}

}  // namespace

namespace {

// Whole listings of folders by path, counted while a test looks.
std::mutex listed_lock;
std::map<std::string, int> listed_by_path;
void count_listing_by_path(const char* path)
{
	std::string p = path;
	while (p.size() > 1 && p.back() == '/') p.pop_back();
	std::lock_guard<std::mutex> hold(listed_lock);
	++listed_by_path[p];
}
int listings_of(std::string folder)
{
	while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
	std::lock_guard<std::mutex> hold(listed_lock);
	return listed_by_path[folder];
}

// A folder is listed a few times a run, whatever its number of files and
// the machine's load: a fresh install of two thousand files into one
// folder, and an update that changes and drops some of them, each list it
// (and the temporary folder) at most three times, on an ordinary disk and
// on exFAT (there the update's scan, and the sweep for what an interrupted
// run left; a look at the folder that a busy disk answers late shows a
// state it had before, no change). In a child with a view of the mounts of
// its own: a disk another program mounts meanwhile (other tests do) makes
// every folder a new one to the program.
TEST_F(Sched, AFolderIsListedAFewTimesARun)
{
	start_servers(1);
	qvt::ChildResult r = qvt::run_in_child([&] {
		if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
		listed_a_few_times();
		_exit(::testing::Test::HasFailure() ? 1 : 0);
	});
	if (r.exit_code == 77) GTEST_SKIP() << "no mount namespace of its own";
	if (r.exit_code == 78) GTEST_SKIP() << r.out;
	EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

void Sched::listed_a_few_times()
{
	for (const bool exfat : {false, true}) {
		SCOPED_TRACE(exfat ? "exFAT" : "ordinary disk");
		std::unique_ptr<qvt::ExfatDisk> disk;
		if (exfat) {
			disk = std::make_unique<qvt::ExfatDisk>(dir / "disk/");
			if (!disk->skip_reason().empty()) {
				printf("%s", disk->skip_reason().c_str());
				_exit(78);
			}
			dest_dir_path = disk->path() + "Vireld/";
		} else {
			dest_dir_path = dir / "Ordinary/";
		}
		const int n = 2000;
		sim_info.clear();
		for (int i = 0; i < n; ++i) {
			const std::string name = "Tiles/t" + std::to_string(i) + ".dat";
			add(name, "tile " + std::to_string(i) + "\n", i % 3 == 0 ? 0x40 : 0);
		}
		qvt::remove_tree(dest_dir_path);
		// A run of the plan with its folder listings counted.
		auto counted_run = [&] {
			{
				std::lock_guard<std::mutex> hold(listed_lock);
				listed_by_path.clear();
			}
			qvt::listing_seen = count_listing_by_path;
			ASSERT_TRUE(scan_and_plan()) << log();
			ASSERT_TRUE(start_run()) << log();
			EXPECT_EQ(run_jumping(), 1) << log();
			next.reset_all_streams();  // as the screens end a run
			qvt::listing_seen = nullptr;
			EXPECT_EQ(stg.install_error, 0) << log();
		};
		counted_run();
		if (HasFatalFailure()) return;
		EXPECT_LE(listings_of(dest_dir_path + "Tiles"), 3) << "a fresh install";
		EXPECT_LE(listings_of(temp_path), 3) << "a fresh install";
		grab_files_reset();

		// The update: a new version of every fiftieth file, and every
		// fiftieth file from the tenth on dropped.
		for (int i = 0; i < n; ++i) {
			file_history_struct& h = sim_info.files[i];
			file_version_struct v = h.versions.back();
			if (i % 50 == 0) {
				const std::string bytes = "new tile " + std::to_string(i) + "\n";
				qvt::write_file(dir / "digest", bytes);
				calc_file_md5(dir / "digest", v.checksum);
				nginx.put(0, "/v/" + v.path + suffix_for_file(i), stored(v.path, bytes, v.compression));
			} else if (i % 50 == 10) {
				v.checksum = "GONE";
			} else {
				continue;
			}
			v.version += 1;
			h.versions.push_back(v);
		}
		fake_now += 600;
		counted_run();
		if (HasFatalFailure()) return;
		EXPECT_EQ(qvt::read_file(dest_dir_path + "Tiles/t50.dat"), "new tile 50\n");
		EXPECT_FALSE(qvt::exists(dest_dir_path + "Tiles/t60.dat"));
		EXPECT_LE(listings_of(dest_dir_path + "Tiles"), 3) << "an update";
		EXPECT_LE(listings_of(temp_path), 3) << "an update";
		grab_files_reset();
		disk.reset();
	}
}

}  // namespace

namespace {

// A child whose run stops making progress says, once its patience is out,
// where the engine stood: here its one stream waits for the reply of a
// server that took the connection and never answers, and the engine's
// clock, which the test alone moves, never reaches the silence limit.
TEST_F(Sched, AChildOutOfPatienceSaysWhereTheEngineStood)
{
	// Listening, never accepting: the kernel completes the connection.
	const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in at{};
	at.sin_family = AF_INET;
	at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t length = sizeof(at);
	ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
	ASSERT_EQ(listen(listener, 4), 0);
	ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
	const std::string host = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));
	server_list.servers.push_back({host, "/v/", "silent"});
	add("Silent/never.bin", "never sent", 0, 0);
	// Its patience runs out on purpose; the transfers' thread goes on alone.
	qvt::ChildResult r = qvt::run_in_child([] {
		grab_files();
		for (;;) pause();
	}, 5);
	close(listener);
	EXPECT_EQ(r.signal, SIGALRM) << r.out << r.err;
	for (const std::string& said : {std::string("ran out of patience"), std::string("threads: main R running"),
			 std::string("; qv-transfers "), std::string("engine clock 0.000"),
			 "stream 0 (" + host + "): file 0 Silent/never.bin, fetching: waiting for the reply, 0 of -1 bytes",
			 std::string("run: 1 of 1 files taken"), std::string("workers: running; 0 at work")})
		EXPECT_THAT(r.err, HasSubstr(said));
}

// A short stall limit for a test of the disk watch, and the stop of a
// daemon that takes effect before it returns.
struct ShortStallLimit {
	int was = qvt::disk_stall_seconds;
	ShortStallLimit() { qvt::disk_stall_seconds = 2; }
	~ShortStallLimit() { qvt::disk_stall_seconds = was; }
};
bool stop_daemon(pid_t daemon)
{
	const std::string stat = "/proc/" + std::to_string(daemon) + "/stat";
	return kill(daemon, SIGSTOP) == 0 &&
		qvt::wait_until([&] { return qvt::read_file(stat).find(") T ") != std::string::npos; });
}

// A child whose scan waits on a disk whose daemon has stopped says, once
// its patience is out, the daemon's side too: the process and the state it
// is in, the calls its own threads wait in, and the requests that wait on
// the disk's connection. The daemon is stopped while nothing asks it
// anything, so that every request waits unsent and the child can end; the
// scan runs beside the thread that tells.
TEST_F(Sched, AChildOutOfPatienceSaysWhereTheDiskStood)
{
	qvt::ExfatDisk disk(dir / "disk/");
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	const pid_t daemon = disk.daemon_pid();
	ASSERT_GT(daemon, 0) << "the disk's daemon is this process's child";
	dest_dir_path = disk.path() + "Vireld/";
	for (int i = 0; i < 3; ++i) {
		const std::string name = "Stopped/s" + std::to_string(i) + ".txt";
		put(name, "on disk\n");
		history(name, {"on disk\n"});
	}
	ASSERT_TRUE(stop_daemon(daemon));
	qvt::ChildResult r = qvt::run_in_child([&] {
		std::thread([&] { scan_and_plan(); }).detach();
		for (;;) pause();
	}, 3);
	kill(daemon, SIGCONT);
	EXPECT_EQ(r.signal, SIGALRM) << r.out << r.err;
	std::string point = disk.path();
	point.pop_back();
	EXPECT_THAT(r.err, HasSubstr("ran out of patience"));
	EXPECT_THAT(r.err, HasSubstr("process " + std::to_string(daemon) + " mount.exfat-fuse (parent " +
								   std::to_string(getpid()) + "): main T "));
	EXPECT_THAT(r.err, ContainsRegex("S request_wait_answer in [a-z0-9]+\\("));
	EXPECT_THAT(r.err, ContainsRegex("fuse connection [0-9]+ \\(" + point + "\\): [1-9][0-9]* waiting"));
}

// A disk whose daemon stops answering under a child is found by the watch
// long before the child's patience is out: the daemon's side is told, the
// connection aborted, the daemon killed and reaped, and the child ended.
// Rows: the child's own disk under its scan, as the listing tests have it
// (the child's wait or its parent's may find it first: both tell alike);
// the parent's disk with the child's one thread waiting on it (only the
// parent can see it); and the same with the daemon gone while another
// process holds its end of the connection, which so stays open.
TEST_F(Sched, ADiskWhoseDaemonStopsAnsweringIsCutOffAndTold)
{
	ShortStallLimit limit;
	// A copy of the daemon's end of its connection, for this process to hold.
	auto connection_of = [](pid_t daemon) {
		const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, daemon, 0));
		const std::string fds = "/proc/" + std::to_string(daemon) + "/fd/";
		int held = -1;
		if (DIR* d = opendir(fds.c_str())) {
			while (const dirent* e = readdir(d)) {
				char target[64] = "";
				if (readlink((fds + e->d_name).c_str(), target, sizeof(target) - 1) > 0 &&
					strcmp(target, "/dev/fuse") == 0)
					held = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, atoi(e->d_name), 0));
			}
			closedir(d);
		}
		close(pidfd);
		return held;
	};
	enum Disk { kChilds, kStopped, kGone };
	const struct {
		Disk disk;
		const char* name;
		const char* state;
	} rows[] = {
		{kChilds, "the child's disk under its scan", "(stopped)"},
		{kStopped, "the parent's disk, stopped, the child's thread on it", "(stopped)"},
		{kGone, "the parent's disk, its daemon gone, its connection held", "(ended)"},
	};
	for (const auto& row : rows) {
		SCOPED_TRACE(row.name);
		std::unique_ptr<qvt::ExfatDisk> disk;
		pid_t daemon = 0;
		int held = -1;
		if (row.disk != kChilds) {
			disk = std::make_unique<qvt::ExfatDisk>(dir / "disk/");
			if (!disk->skip_reason().empty()) GTEST_SKIP() << disk->skip_reason();
			daemon = disk->daemon_pid();
			if (row.disk == kStopped) {
				ASSERT_TRUE(stop_daemon(daemon));
			} else {
				held = connection_of(daemon);
				ASSERT_GE(held, 0) << strerror(errno);
				ASSERT_EQ(kill(daemon, SIGKILL), 0);
			}
		}
		qvt::ChildResult r = qvt::run_in_child([&] {
			if (row.disk != kChilds) {
				struct stat st;
				stat((disk->path() + "anything").c_str(), &st);
				_exit(0);
			}
			// Its mount goes with the child, however that ends.
			if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
			qvt::ExfatDisk own(dir / "disk/");
			if (!own.skip_reason().empty()) {
				printf("%s", own.skip_reason().c_str());
				_exit(78);
			}
			dest_dir_path = own.path() + "Vireld/";
			for (int i = 0; i < 3; ++i) {
				const std::string name = "Stopped/s" + std::to_string(i) + ".txt";
				put(name, "on disk\n");
				history(name, {"on disk\n"});
			}
			printf("daemon %d\n", own.daemon_pid());
			fflush(stdout);
			if (!stop_daemon(own.daemon_pid())) _exit(79);
			EXPECT_FALSE(scan_and_plan());
			_exit(::testing::Test::HasFailure() ? 1 : 0);
		});
		if (held >= 0) close(held);
		if (r.exit_code == 77) GTEST_SKIP() << "no mount namespace of its own";
		if (r.exit_code == 78) GTEST_SKIP() << r.out;
		if (row.disk == kChilds) {
			ASSERT_EQ(sscanf(r.out.c_str(), "daemon %d", &daemon), 1) << r.out << r.err;
		}
		EXPECT_TRUE(r.signal == SIGALRM || (row.disk == kChilds && r.exit_code == 1)) << r.exit_code << r.out << r.err;
		EXPECT_THAT(r.err, HasSubstr("The disk's daemon " + std::to_string(daemon) + " stopped answering: "));
		EXPECT_THAT(r.err, HasSubstr(std::string(row.state) + ". Its connection is aborted and the daemon killed."));
		if (row.disk != kGone) {
			EXPECT_THAT(r.err, ContainsRegex("process " + std::to_string(daemon) +
										   " mount.exfat-fuse \\(parent [0-9]+\\): main T "));
		}
		EXPECT_THAT(r.err, ContainsRegex("fuse connection [0-9]+[^\n]*: [1-9][0-9]* waiting"));
		EXPECT_THAT(r.err, testing::Not(HasSubstr("ran out of patience")));
		if (row.disk != kChilds) {
			EXPECT_THAT(r.err, HasSubstr("(the end of the child's report)")) << "the child told after the cut";
			EXPECT_TRUE(qvt::disk_cut_off(daemon));
			struct stat st;
			EXPECT_NE(stat(disk->path().c_str(), &st), 0);
			EXPECT_EQ(errno, ENOTCONN) << "what comes to the disk now fails at once";
		}
		errno = 0;
		EXPECT_TRUE(kill(daemon, 0) != 0 && errno == ESRCH) << "the daemon is killed and reaped";
	}
}

// A test whose only thread waits on a disk that stopped answering cannot
// look at it itself: the watchdog of the process that mounted the disk
// cuts it off, and the call comes back failed. In a child that no wait of
// the harness watches, so that nothing else looks.
TEST_F(Sched, ADiskIsCutOffUnderTheTestsOwnWait)
{
	ShortStallLimit limit;
	const int said = open(dir.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
	ASSERT_GE(said, 0) << strerror(errno);
	fflush(stdout);
	fflush(stderr);
	const pid_t child = fork();
	if (child == 0) {
		dup2(said, 2);
		int end = 1;
		{
			qvt::ExfatDisk disk(dir / "disk/");
			if (!disk.skip_reason().empty()) {
				fprintf(stderr, "%s", disk.skip_reason().c_str());
				_exit(78);
			}
			fprintf(stderr, "daemon %d\n", disk.daemon_pid());
			if (!stop_daemon(disk.daemon_pid())) _exit(79);
			struct stat st;
			const int r = stat((disk.path() + "anything").c_str(), &st);
			fprintf(stderr, "stat %d: %s\n", r, strerror(errno));
			end = r != 0 && qvt::disk_cut_off(disk.daemon_pid()) ? 0 : 1;
		}
		_exit(end);
	}
	ASSERT_GT(child, 0) << strerror(errno);
	const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
	pollfd p{pidfd, POLLIN, 0};
	const bool ended = pidfd >= 0 && poll(&p, 1, static_cast<int>(qvt::patience.count()) * 1000) > 0;
	if (!ended) kill(child, SIGKILL);
	int status = 0;
	waitpid(child, &status, 0);
	if (pidfd >= 0) close(pidfd);
	const std::string err = qvt::read_file("/proc/self/fd/" + std::to_string(said));
	close(said);
	if (WIFEXITED(status) && WEXITSTATUS(status) == 78) GTEST_SKIP() << err;
	ASSERT_TRUE(ended) << "the child still waited on its disk after the tests' patience\n" << err;
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << err;
	int daemon = 0;
	ASSERT_EQ(sscanf(err.c_str(), "daemon %d", &daemon), 1) << err;
	EXPECT_THAT(err, HasSubstr("The disk's daemon " + std::to_string(daemon) + " stopped answering: "));
	EXPECT_THAT(err, HasSubstr("(stopped). Its connection is aborted and the daemon killed."));
	EXPECT_THAT(err, ContainsRegex("process " + std::to_string(daemon) + " mount.exfat-fuse \\(parent [0-9]+\\): main T "));
	EXPECT_THAT(err, ContainsRegex("process " + std::to_string(child) + " [^\n]*: main S request_wait_answer"))
		<< "the thread that waited, told with the processes";
	EXPECT_THAT(err, ContainsRegex("fuse connection [0-9]+[^\n]*: [1-9][0-9]* waiting"));
	EXPECT_THAT(err, ContainsRegex("stat -1: (Software caused connection abort|Transport endpoint is not connected)"));
	errno = 0;
	EXPECT_TRUE(kill(daemon, 0) != 0 && errno == ESRCH) << "the daemon is killed and reaped";
}

// Files under folder whose names hold text (recursively).
int files_named(const std::string& folder, const char* text)
{
	int n = 0;
	DIR* d = opendir(folder.c_str());
	if (!d) return 0;
	while (const dirent* e = readdir(d)) {
		const std::string name = e->d_name;
		if (name == "." || name == "..") continue;
		if (e->d_type == DT_DIR)
			n += files_named(folder + name + "/", text);
		else if (name.find(text) != std::string::npos)
			++n;
	}
	closedir(d);
	return n;
}

// A file-size limit below a release file ends the run with the file and
// the reason, on every route: the download saved, or the file unpacked,
// past the limit fails with EFBIG, never by the signal that would end the
// program unexplained. Nothing partial is left.
TEST_F(Sched, AFileSizeLimitIsNamedWithItsFile)
{
	start_servers(2);
	const std::string big(1 << 20, 'b');
	const struct {
		const char* path;
		int compression;
	} cases[] = {{"plain.bin", 0}, {"zipped.bin", 0x40}, {"packed.bin", 0x80}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.path);
		sim_info.clear();
		const int f = add(c.path, big, c.compression);
		stg.install_error = 0;
		next.reset_all_streams();
		qvt::ChildResult r = qvt::run_in_child([&] {
			const rlimit limit{512 << 10, 512 << 10};
			setrlimit(RLIMIT_FSIZE, &limit);
			const int ended = run();
			xer.flush();
			_exit(ended == 1 && stg.install_error == 1 && cur(f).is_current == 0 ? 0 : 1);
		});
		EXPECT_EQ(r.signal, 0) << r.out << r.err;
		EXPECT_EQ(r.exit_code, 0) << log();
		const std::string l = log();
		EXPECT_THAT(l, HasSubstr(std::string(c.path) + " failed here: " + error_str(EFBIG) + ".\n"));
		EXPECT_THAT(l, HasSubstr("| Error: " + error_str(EFBIG)));
		EXPECT_EQ(hits_for(c.path + suffix_for_file(f)), 1) << "no other server was asked";
		EXPECT_FALSE(qvt::exists(dest_dir_path + c.path));
		EXPECT_EQ(files_named(dest_dir_path, ".qv-"), 0);
	}
}

// The downloads handed to the workers (or kept as second copies) that
// wait in the temporary folder.
int finished_downloads()
{
	int n = 0;
	DIR* d = opendir(temp_path.c_str());
	if (!d) return 0;
	while (const dirent* e = readdir(d)) n += e->d_name[0] == 'f' || e->d_name[0] == 'p';
	closedir(d);
	return n;
}

// What a question left open saw: the most staged copies beside their
// places and finished downloads at any moment, and the staged copies once
// nothing more moved.
struct HeldQuestion {
	int most_staged = 0, most_downloads = 0, staged_at_rest = -1;
	bool first = true;
};
HeldQuestion held_question;

// A question left open holds the downloads, not the disk: while the user
// has not answered, at most the delivery cap's number of staged copies and
// finished downloads exist, however many files wait to be asked about.
TEST_F(Sched, AQuestionLeftOpenHoldsTheDownloadsNotTheDisk)
{
	start_servers(1);
	const int cap = download_delivery_cap();
	const int n = 3 * cap;
	for (int i = 0; i < n; ++i) {
		const std::string path = "q/" + std::to_string(i) + ".bin";
		put(path, "old\n");
		history(path, {"old\n", std::string(64 << 10, static_cast<char>('a' + i % 26))});
	}
	fake_now += 600;
	ASSERT_TRUE(scan_and_plan()) << log();
	// Every file edited after the plan: each is asked about before it is
	// replaced.
	for (int i = 0; i < n; ++i) put("q/" + std::to_string(i) + ".bin", "mine\n");

	held_question = HeldQuestion();
	void (*was)() = BTN_fillwin_hook;
	BTN_fillwin_hook = [] {
		if (select_alert_path().empty()) return;
		HeldQuestion& h = held_question;
		if (h.first) {
			h.first = false;
			const int limit = download_delivery_cap();
			// Left open until the engine can do nothing more without an
			// answer, or has gone past the cap.
			EXPECT_TRUE(qvt::wait_until([&] {
				const bool rest = place_in_flight() == 0 && download_transfers_under_way() == 0;
				const int staged = files_named(dest_dir_path, ".qv-");
				h.most_staged = std::max(h.most_staged, staged);
				h.most_downloads = std::max(h.most_downloads, finished_downloads());
				if (rest) h.staged_at_rest = staged;
				if (!rest) usleep(200);
				return (rest && staged >= limit) || staged > limit;
			}));
		}
		BTN_press("OVERWRITE THE OLD FILE");
	};
	ASSERT_TRUE(start_run()) << log();
	EXPECT_EQ(run_jumping(), 1) << log();
	BTN_fillwin_hook = was;
	EXPECT_FALSE(held_question.first) << "asked";
	EXPECT_LE(held_question.most_staged, cap);
	EXPECT_LE(held_question.most_downloads, cap);
	EXPECT_EQ(held_question.staged_at_rest, cap) << "the deliveries went on up to the cap";
	EXPECT_EQ(stg.install_error, 0) << log();
	for (int i = 0; i < n; ++i)
		EXPECT_EQ(qvt::read_file(dest_dir_path + "q/" + std::to_string(i) + ".bin"),
			std::string(64 << 10, static_cast<char>('a' + i % 26)))
			<< i;
	EXPECT_EQ(files_named(dest_dir_path, ".qv-"), 0);
}

// The program may end at any moment of a run (a fatal alert, the display
// gone): the streams stop first, then the workers; nothing is put in
// place after, and no thread of the engine is left.
std::string end_report;
TEST_F(Sched, TheProgramsEndStopsTheStreamsThenTheWorkers)
{
	start_servers(1);
	const int n = 600;
	for (int i = 0; i < n; ++i) add("e/" + std::to_string(i) + ".txt", "file " + std::to_string(i), i % 2 ? 0x40 : 0);
	ASSERT_EQ(make_dirs(), 0);
	end_report = dir / "at_end.txt";
	qvt::ChildResult r = qvt::run_in_child([] {
		// Registered before anything of the engine's in this process, so it
		// runs after the engine's end: what is left then (the engine's
		// threads go by its names; a sanitizer may run threads of its own).
		std::atexit([] {
			std::vector<std::string> names;
			if (DIR* d = opendir((dest_dir_path + "e/").c_str())) {
				while (const dirent* e = readdir(d))
					if (e->d_name[0] != '.') names.push_back(e->d_name);
				closedir(d);
			}
			std::sort(names.begin(), names.end());
			std::string out = qvt::threads_now() + "\n";
			for (const std::string& name : names) out += name + "\n";
			qvt::write_file(end_report, out);
		});
		static std::atomic<int> placed{0};
		grab_files_wrote = [](const std::string&) { ++placed; };
		next.reset_all_streams();
		while (placed < 29)
			if (grab_files()) _exit(3);
		exit(1);
	});
	grab_files_wrote = nullptr;
	ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
	const std::string report = qvt::read_file(end_report);
	std::vector<std::string> now;
	DIR* d = opendir((dest_dir_path + "e/").c_str());
	ASSERT_NE(d, nullptr);
	while (const dirent* e = readdir(d))
		if (e->d_name[0] != '.') now.push_back(e->d_name);
	closedir(d);
	std::sort(now.begin(), now.end());
	std::string expected = "1 0\n";
	for (const std::string& name : now) expected += name + "\n";
	EXPECT_EQ(report, expected) << "no thread of the engine left, and nothing put in place after the end";
	EXPECT_GE(now.size(), 29u);
	EXPECT_LT(now.size(), static_cast<size_t>(n));
}

// GO BACK while the workers put files in place, then CONTINUE: what they
// put in place counts, so the new plan neither fetches those files again
// nor asks again about one the user said to replace.
TEST_F(Sched, BackKeepsWhatTheWorkersPutInPlace)
{
	start_servers(1);
	const int n = 40;
	std::vector<int> files;
	for (int i = 0; i < n; ++i) {
		const std::string path = "b/" + std::to_string(i) + ".txt";
		put(path, "old\n");
		files.push_back(history(path, {"old\n", "new " + std::to_string(i) + "\n"}));
	}
	const std::string mine = dest_dir_path + "mine.txt";
	put("mine.txt", "mine\n");
	const int edited = history("mine.txt", {"old\n", "new mine\n"});
	fake_now += 600;
	{
		qvt::AnswersByPath answers({{mine, "OVERWRITE THE OLD FILE"}});
		ASSERT_TRUE(scan_and_plan()) << log();
		EXPECT_EQ(answers.times_asked(mine), 1);
	}
	ASSERT_TRUE(start_run()) << log();
	// One turn starts the transfers; the workers go on without the window.
	EXPECT_EQ(grab_files(), 0);
	ASSERT_TRUE(qvt::wait_until([&] {
		for (int f : files)
			if (!in_place(f)) return false;
		return in_place(edited);
	}));
	grab_files_reset();  // GO BACK
	files.push_back(edited);
	for (int f : files) {
		EXPECT_EQ(cur(f).is_current, 1) << cur(f).path;
		EXPECT_EQ(cur(f).local_checksum, cur(f).checksum) << cur(f).path;
	}
	// CONTINUE: the plan again, from the same scan.
	qvt::AnswersByPath answers({{mine, "KEEP THE OLD FILE"}});
	ASSERT_EQ(choose_files(), 1);
	EXPECT_EQ(answers.times_asked(mine), 0);
	for (int f : files) EXPECT_EQ(cur(f).install, 0) << cur(f).path;
	EXPECT_EQ(qvt::read_file(mine), "new mine\n");
}

// The end of an install waits for the faster server: once a stream has
// nothing left to take, it fetches the file a slower stream still holds;
// the first copy in place is kept and the slower transfer dropped, its
// partial download removed without holding up the window's turns. Until
// then the time left waits for the join the rule will make.
TEST_F(Sched, TheEndWaitsForTheFasterServer)
{
	if (!qvt::Nginx::available()) GTEST_SKIP() << "nginx is not installed";
	ASSERT_TRUE(nginx.start({.sites = 1})) << nginx.error();
	for (const bool silent : {false, true}) {
		SCOPED_TRACE(silent ? "a server that goes silent" : "a server that trickles");
		const std::string held = "big.bin";
		std::map<std::string, std::string> bodies;  // request path -> bytes
		sim_info.clear();
		dest_dir_path = dir / (silent ? "Silent/" : "Trickle/");
		qvt::make_dirs(dest_dir_path);
		auto listed = [&](const std::string& path, const std::string& bytes) {
			file_version_struct v;
			v.path = path;
			v.download_kb = v.installed_kb = std::ceil(static_cast<float>(bytes.size()) / 1024.0f) + 1;
			qvt::write_file(dir / "digest", bytes);
			calc_file_md5(dir / "digest", v.checksum);
			v.local_checksum = "NONE";
			v.install = 1;
			sim_info.files.push_back({{v}});
			bodies["/v/" + path] = bytes;
			nginx.put(0, "/v/" + path, bytes);
		};
		listed(held, std::string(400 << 10, 'h'));
		const int fetched_fast = hits_for(held);  // in an earlier round
		for (int i = 0; i < 30; ++i) listed("s/" + std::to_string(i) + ".txt", "small " + std::to_string(i));

		// The slow server: every file at once, but the first, which it
		// trickles at 10 KB/s or leaves half sent.
		std::atomic<bool> dropped{false};
		qvt::ScriptedServer slow;
		ASSERT_TRUE(slow.start({[&](qvt::ScriptedConn& c) {
			for (;;) {
				const std::string head = c.read_request();
				if (head.empty()) return;
				const size_t at = head.find(' ') + 1;
				std::string path = head.substr(at, head.find(' ', at) - at);
				path.erase(0, path.find("/v/"));  // the request names the whole address
				const std::string& body = bodies.at(path);
				if (path != "/v/" + held) {
					if (!c.send(qvt::http_reply(200, "OK", body))) return;
					continue;
				}
				c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
					body.substr(0, 16 << 10));
				if (silent) {
					c.hold();
					dropped = !c.stopped();
				} else {
					dropped = !c.send_slowly(body.substr(16 << 10), 1024, 100) && !c.stopped();
				}
				return;
			}
		}}));
		server_list.servers = {{slow.host(), "/v/", "slow"}, {nginx.host(0), "/v/", "fast"}};
		ASSERT_EQ(make_dirs(), 0);
		next.reset_all_streams();

		// The fast server takes every other file; the slow one still holds
		// the first.
		ASSERT_EQ(run([&] {
			for (int f = 1; f < static_cast<int>(sim_info.files.size()); ++f)
				if (!in_place(f)) return false;
			return true;
		}), 0) << log();
		ASSERT_EQ(next.streams[0].file_index, 0);
		EXPECT_FALSE(in_place(0));
		// A second on: the other server may join it only a second later, so
		// no time left under a second is told (nor any, while no pace of
		// the slow transfer is trusted).
		fake_now += 1;
		EXPECT_EQ(run(200), 0);
		EXPECT_TRUE(next.time_left < 0 || next.time_left >= 1) << next.time_left;
		EXPECT_EQ(hits_for(held), fetched_fast) << "not yet: the slow server has held it only a second";

		fake_now += 10;
		{
			std::lock_guard<std::mutex> hold(unlink_gate_lock);
			unlink_gate_path = temp_path + "0";
		}
		unlink_held = unlink_go = unlink_done = false;
		ASSERT_EQ(run([] { return unlink_held.load(); }), 0) << log();
		EXPECT_EQ(grab_files(), 0);
		EXPECT_FALSE(unlink_done) << "the window's turn waited for the removal";
		unlink_go = true;
		{
			std::lock_guard<std::mutex> hold(unlink_gate_lock);
			unlink_gate_path.clear();
		}
		EXPECT_EQ(run(), 1) << log();
		EXPECT_EQ(stg.install_error, 0) << log();
		EXPECT_EQ(hits_for(held), fetched_fast + 1) << "the fast server sent it";
		for (size_t f = 0; f < sim_info.files.size(); ++f)
			EXPECT_EQ(qvt::read_file(dest_dir_path + cur(static_cast<int>(f)).path), bodies["/v/" + cur(static_cast<int>(f)).path]);
		EXPECT_TRUE(qvt::wait_until([&] { return dropped.load(); })) << "the slow transfer was dropped";
		EXPECT_FALSE(qvt::exists(temp_path + "0")) << "and its partial download";
		EXPECT_EQ(next.streams[0].file_index, static_cast<int>(sim_info.files.size()));
		grab_files_reset();
		slow.stop();
	}
}

// A download server whose files' bytes go out only as far as the test
// lets them (by its count of bytes per path), or only up to a point
// before the connection is reset; any other path is not there.
class GatedServer {
public:
	struct File {
		std::string body;
		std::atomic<size_t>* allowed = nullptr;  // null: all at once
		size_t reset_after = std::string::npos;  // reset the connection once this much is sent
	};
	std::map<std::string, File> files;  // request path -> file; filled before start

	bool start()
	{
		return server.start({[this](qvt::ScriptedConn& c) {
			for (;;) {
				const std::string head = c.read_request();
				if (head.empty()) return;
				std::string target = head.substr(4, head.find(' ', 4) - 4);
				if (target.rfind("http://", 0) == 0) target = target.substr(target.find('/', 7));
				auto it = files.find(target);
				if (it == files.end()) {
					if (!c.send(qvt::http_reply(404, "Not Found", ""))) return;
					continue;
				}
				const File& f = it->second;
				if (!f.allowed && f.reset_after == std::string::npos) {
					if (!c.send(qvt::http_reply(200, "OK", f.body))) return;
					continue;
				}
				if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(f.body.size()) + "\r\n\r\n")) return;
				size_t sent = 0;
				while (sent < f.body.size()) {
					if (sent >= f.reset_after) return c.reset();
					const size_t may = std::min({f.body.size(), f.reset_after, f.allowed ? f.allowed->load() : f.body.size()});
					if (may > sent) {
						if (!c.send(f.body.substr(sent, may - sent))) return;
						sent = may;
						continue;
					}
					if (c.stopped()) return;
					pollfd p{c.descriptor(), POLLIN, 0};
					char byte;
					if (poll(&p, 1, 1) > 0 && recv(c.descriptor(), &byte, 1, MSG_PEEK) <= 0) return;
				}
			}
		}});
	}
	void stop() { server.stop(); }
	std::string host() const { return server.host(); }
	int requests_for(const std::string& path) const { return requests_read(server, path); }
	~GatedServer() { server.stop(); }

private:
	qvt::ScriptedServer server;
};

// The time left counts only what the rules will let happen: a server that
// answered that it lacks the file, or that broke off its transfer of it and
// now cannot be reached, never counts as one that will fetch it beside the
// slow server that has it, even once its rest is over; the slow transfer's
// own pace counts once trusted. The file line names the file still being
// fetched, as far as the furthest of its transfers came, and no file's
// share goes back while its transfer goes on.
TEST_F(Sched, TheTimeLeftCountsOnlyWhatTheRulesLetHappen)
{
	constexpr size_t step = 64 << 10;  // the slow server's bytes a second
	const struct {
		const char* name;
		bool fast_breaks_off;  // the fast server has the file, sends a part and dies; else it answers 404
	} scenes[] = {{"the fast server does not have the file", false}, {"the fast server breaks off and dies", true}};
	for (const auto& scene : scenes) {
		SCOPED_TRACE(scene.name);
		sim_info.clear();
		grab_files_reset();
		stg.install_error = 0;
		fake_now = 0;
		dest_dir_path = dir / ("Scene" + std::to_string(&scene - scenes) + "/");
		qvt::make_dirs(dest_dir_path);
		const std::string big(4 << 20, 'y');
		auto listed = [&](const std::string& path, const std::string& bytes) {
			file_version_struct v;
			v.path = path;
			v.download_kb = v.installed_kb = static_cast<float>(bytes.size()) / 1024.0f;
			qvt::write_file(dir / "digest", bytes);
			calc_file_md5(dir / "digest", v.checksum);
			v.local_checksum = "NONE";
			v.install = 1;
			sim_info.files.push_back({{v}});
		};
		listed("big.bin", big);
		listed("small.txt", "small");
		// Two files of 2 MiB, each server sends one at once: their checks
		// tell the workers' pace.
		const std::string early(2 << 20, 'e');
		listed("early1.bin", early);
		listed("early2.bin", early);
		std::atomic<size_t> slow_allowed{0};
		GatedServer slow, fast;
		slow.files["/v/big.bin"] = {big, &slow_allowed};
		for (GatedServer* server : {&slow, &fast}) {
			server->files["/v/small.txt"] = {"small"};
			server->files["/v/early1.bin"] = {early};
			server->files["/v/early2.bin"] = {early};
		}
		if (scene.fast_breaks_off) fast.files["/v/big.bin"] = {big, nullptr, 256 << 10};
		ASSERT_TRUE(slow.start());
		ASSERT_TRUE(fast.start());
		// The fast server's stream takes the large file first where it has it.
		server_list.servers = scene.fast_breaks_off
			? std::vector<UTL_server_info>{{fast.host(), "/v/", "fast"}, {slow.host(), "/v/", "slow"}}
			: std::vector<UTL_server_info>{{slow.host(), "/v/", "slow"}, {fast.host(), "/v/", "fast"}};
		const int slow_i = scene.fast_breaks_off ? 1 : 0;
		ASSERT_EQ(make_dirs(), 0);
		next.reset_all_streams();
		// The other files first, while the engine's clock stands.
		ASSERT_EQ(run([&] { return in_place(1) && in_place(2) && in_place(3); }), 0) << log();
		float fraction = -1;
		int ended = 0;
		// Second k of the run: the slow server sends k steps of the file.
		for (int k = 1; k <= 64 && !ended; ++k) {
			SCOPED_TRACE("second " + std::to_string(k));
			fake_now = k;
			slow_allowed = std::min(big.size(), k * step);
			if (k == 3 && scene.fast_breaks_off) fast.stop();
			const float want_kb = static_cast<float>(slow_allowed.load()) / 1024.0f - 1;
			ended = run([&] { return next.streams.size() == 2 && next.streams[slow_i].kb_in_flight >= want_kb; });
			ASSERT_EQ(ended, k < 64 ? 0 : ended) << log();
			if (stg.file_action == 1 && crnt_file_name == "big.bin") {
				EXPECT_GE(stg.file_fraction, fraction) << "the file line went back";
				fraction = stg.file_fraction;
			}
			// Once the slow transfer's pace is trusted: the rest of it at that
			// pace, and the file's copy and check.
			const double left = static_cast<double>(big.size() - slow_allowed.load()) / step;
			if (k >= 10 && k < 64) {
				EXPECT_GE(next.time_left, left - 2) << "a server that cannot deliver the file counted";
				EXPECT_LE(next.time_left, left + 5);
			}
		}
		EXPECT_EQ(slow_allowed.load(), big.size());
		if (!ended) ended = run_jumping();
		ASSERT_EQ(ended, 1) << log();
		EXPECT_EQ(stg.install_error, 0) << log();
		EXPECT_TRUE(in_place(0));
		EXPECT_GE(fast.requests_for("/v/big.bin"), 1) << "it was tried";
		if (scene.fast_breaks_off) {
			EXPECT_THAT(log(), HasSubstr("Download of big.bin from " + fast.host() + " failed (transfer failed: the reply ended early)"));
			EXPECT_GE(log_count("Download of big.bin from " + fast.host() + " failed"), 2)
				<< "tried again beside the slow server once its rest was over";
		} else {
			EXPECT_EQ(fast.requests_for("/v/big.bin"), 1) << "a server that lacks the file is asked once";
		}
		grab_files_reset();
	}
}

// The file line names a file still being fetched or put in place: once a
// slow transfer is dropped because the faster server's copy is in place, it
// names the large file the workers still put in place, not that transfer.
TEST_F(Sched, TheFileLineNamesWhatIsStillFetchedOrPutInPlace)
{
	const std::string member(8 << 20, 'm'), small(512 << 10, 's');
	const int big = add("big.dat", member, 0x40, 0);
	const int x = add("x.bin", small, 0, 0);
	std::atomic<size_t> trickle{16 << 10};
	GatedServer slow, fast;
	fast.files["/v/big.dat.zip"] = {stored("big.dat", member, 0x40)};
	fast.files["/v/x.bin"] = {small};
	slow.files["/v/x.bin"] = {small, &trickle};
	ASSERT_TRUE(fast.start());
	ASSERT_TRUE(slow.start());
	server_list.servers = {{fast.host(), "/v/", "fast"}, {slow.host(), "/v/", "slow"}};
	cur(big).download_kb = 16;
	cur(x).download_kb = cur(x).installed_kb = 512;
	ASSERT_EQ(make_dirs(), 0);
	UnpackGate gate;
	unpack_gate_from = 1 << 20;
	next.reset_all_streams();
	// The member is held at the workers; the slow server has sent a part.
	ASSERT_EQ(run([&] { return unpack_held && next.streams.size() == 2 && next.streams[1].kb_in_flight >= 15; }), 0)
		<< log();
	EXPECT_EQ(stg.file_action, 1);
	EXPECT_EQ(crnt_file_name, "x.bin") << "the transfer still under way";
	// The fast server fetches it too and its copy goes in; the slow
	// transfer is dropped.
	fake_now = 3;
	ASSERT_EQ(run([&] { return in_place(x) && next.streams[1].file_index == 2; }), 0) << log();
	for (int turn = 0; turn < 20; ++turn) EXPECT_EQ(grab_files(), 0);
	EXPECT_EQ(stg.file_action, 1);
	EXPECT_EQ(crnt_file_name, "big.dat.zip") << "the file the workers put in place";
	EXPECT_FLOAT_EQ(stg.file_fraction, 1);
	EXPECT_EQ(demo_file_line(), "Downloading and installing big.dat.zip, currently 100% done with that file.");
	unpack_go = true;
	EXPECT_EQ(run(), 1) << log();
	EXPECT_EQ(stg.install_error, 0) << log();
	EXPECT_TRUE(in_place(big));
}

}  // namespace
