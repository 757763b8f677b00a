// qv-test: engine qv_installer qv_UTL qv_objects qv_Files qv_Thread qv_GenC qv_release_gen
// The installation scan on real folder trees: digests and existence on
// worker threads, the hand-out of batches, stopping a scan, reads that the
// process's own limits fail, and the query of the highest installed
// version.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_place.h"
#include "Installer-f/utils_plan.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/objects/butn.h"
#include "Installer-f/engine_wait.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_thread.h"
#include "testsupport/qvdisk.h"
#include "testsupport/qvopen.h"
#include "testsupport/qvtest.h"

namespace {

const char* const kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";
const char* const kHelloMd5 = "b1946ac92492d2347c6235b4d2611184";  // "hello\n"
const char* const kOtherMd5 = "0123456789abcdef0123456789abcdef";

file_version_struct file(const std::string& path, const std::string& checksum, int version = 1)
{
	file_version_struct v;
	v.path = path;
	v.checksum = checksum;
	v.version = version;
	return v;
}

void add_history(std::vector<file_version_struct> versions)
{
	sim_info.files.emplace_back();
	sim_info.files.back().versions = std::move(versions);
}

const file_version_struct& current(size_t h) { return sim_info.files[h].versions.back(); }

int count_of(const std::string& text, const std::string& what)
{
	int n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
	return n;
}

struct Scan : ::testing::Test {
	qvt::TempDir dir;
	std::string log_path;

	void SetUp() override
	{
		log_path = dir / "log.txt";
		xer.open(log_path);
		sim_info.clear();  // each test lists its own histories
		stg.target_os = 3;
		set_install_filter(1, 1, 1);
		dest_dir_path = dir / "install/";
		qvt::make_dirs(dest_dir_path);
	}
	void TearDown() override
	{
		checksum_directory_kill();
		place_stop();
		xer.close();
	}
	std::string log()
	{
		xer.flush();
		return qvt::read_file(log_path);
	}
	// Frames until the scan reports completion, or the tests' patience runs
	// out (a failure); the number of calls.
	int run_scan(int exists_only = 0)
	{
		int cursor = 0;
		float progress = -1;
		const int calls = scan_frames(cursor, exists_only, progress);
		EXPECT_EQ(cursor, static_cast<int>(sim_info.files.size()));
		return calls;
	}
	static int scan_frames(int& cursor, int exists_only, float& progress)
	{
		const auto give_up = std::chrono::steady_clock::now() + qvt::patience;
		int calls = 1;
		while (!checksum_directory(cursor, exists_only, progress)) {
			if (std::chrono::steady_clock::now() > give_up) {
				ADD_FAILURE() << "the scan did not end\n" << qvt::stall_report();
				break;
			}
			++calls;
			usleep(100);
		}
		return calls;
	}
};

TEST_F(Scan, DigestsOfCurrentChangedMissingEmptyAndFilteredFiles)
{
	qvt::write_file(dest_dir_path + "same.txt", "hello\n");
	qvt::make_dirs(dest_dir_path + "sub dir/");
	qvt::write_file(dest_dir_path + "sub dir/old.txt", "hello\n");
	qvt::write_file(dest_dir_path + "changed.txt", "edited by the user\n");
	qvt::write_file(dest_dir_path + "empty", "");
	qvt::write_file(dest_dir_path + "gone.txt", "hello\n");
	qvt::make_dirs(dest_dir_path + "folder.txt/");
	qvt::write_file(dest_dir_path + "windows.exe", "hello\n");

	add_history({file("same.txt", kHelloMd5)});
	add_history({file("sub dir/old.txt", kHelloMd5, 3), file("sub dir/old.txt", kOtherMd5, 4)});
	add_history({file("changed.txt", kHelloMd5)});
	add_history({file("missing.txt", kHelloMd5)});
	add_history({file("empty", kEmptyMd5)});
	add_history({file("gone.txt", kHelloMd5, 1), file("gone.txt", "GONE", 2)});
	add_history({file("folder.txt", kHelloMd5)});  // a folder is no file
	add_history({file("windows.exe", kHelloMd5)});
	sim_info.files.back().versions.back().platform = 2;
	sim_info.files.back().versions.back().local_checksum = "earlier";
	sim_info.files.back().versions.back().is_current = 7;
	// Once for every platform, now for Macs only: looked at, since it goes.
	qvt::write_file(dest_dir_path + "moved.txt", "hello\n");
	add_history({file("moved.txt", kHelloMd5, 1), file("moved.txt", kOtherMd5, 2)});
	sim_info.files.back().versions.back().platform = 1;

	run_scan();

	const struct {
		std::string local;
		int is_current;
	} want[] = {
		{kHelloMd5, 1}, {kHelloMd5, 0}, {"", 0}, {"NONE", 0}, {kEmptyMd5, 1}, {kHelloMd5, 0}, {"NONE", 0},
		{"earlier", 7},  // fails the filter: left as it was
		{kHelloMd5, 0},
	};
	for (size_t h = 0; h < std::size(want); ++h) {
		SCOPED_TRACE(current(h).path);
		if (!want[h].local.empty()) {
			EXPECT_EQ(current(h).local_checksum, want[h].local);
		}
		EXPECT_EQ(current(h).is_current, want[h].is_current);
	}
	const std::string& changed = current(2).local_checksum;
	EXPECT_EQ(changed.size(), 32u);
	EXPECT_EQ(changed.find_first_not_of("0123456789abcdef"), std::string::npos);
	EXPECT_NE(changed, kHelloMd5);
	EXPECT_TRUE(sim_info.files[1].versions[0].local_checksum.empty()) << "older versions are never written";

	EXPECT_EQ(highest_known_version("sub dir/old.txt"), 3);
	EXPECT_EQ(highest_known_version("gone.txt"), 1);
	EXPECT_EQ(highest_known_version("missing.txt"), 0);
	EXPECT_EQ(highest_known_version("changed.txt"), 0);
	EXPECT_EQ(highest_known_version("not/listed"), 0);

	std::string l = log();
	EXPECT_EQ(count_of(l, " Start of MD5 at "), 1);
	EXPECT_EQ(count_of(l, " End of MD5 at "), 1);
	EXPECT_LT(l.find(" Start of MD5 at "), l.find(" End of MD5 at "));
}

TEST_F(Scan, ExistenceOnly)
{
	qvt::write_file(dest_dir_path + "here", "anything");
	qvt::write_file(dest_dir_path + "dropped", "anything");
	add_history({file("here", kHelloMd5)});
	add_history({file("dropped", "GONE")});
	add_history({file("absent", kHelloMd5)});
	run_scan(1);
	EXPECT_EQ(current(0).local_checksum, kHelloMd5);
	EXPECT_EQ(current(0).is_current, 1);
	EXPECT_EQ(current(1).local_checksum, "GONE");
	EXPECT_EQ(current(1).is_current, 1);
	EXPECT_EQ(current(2).local_checksum, "NONE");
	EXPECT_EQ(current(2).is_current, 0);
}

TEST_F(Scan, MissingInstallationFolderCompletesAtOnce)
{
	dest_dir_path = dir / "nowhere/";
	set_install_filter(1, 0, 0);
	add_history({file("a", kHelloMd5)});
	add_history({file("b", "GONE")});
	add_history({file("c", kHelloMd5)});
	add_history({file("d", "NONE")});
	sim_info.files.back().versions.back().is_scenery = 1;  // unwanted, marked all the same
	int cursor = 5;
	float progress = 0.25f;
	EXPECT_EQ(checksum_directory(cursor, 0, progress), 1);
	EXPECT_EQ(cursor, 5);
	EXPECT_EQ(progress, 0.25f);
	for (size_t h = 0; h < 4; ++h) EXPECT_EQ(current(h).local_checksum, "NONE");
	EXPECT_EQ(current(0).is_current, 0);
	EXPECT_EQ(current(1).is_current, 0) << "GONE is not NONE";
	EXPECT_EQ(current(2).is_current, 0);
	EXPECT_EQ(current(3).is_current, 1);
	EXPECT_EQ(log().find("MD5"), std::string::npos);
}

TEST_F(Scan, EmptyManifestStillLogsStartAndEnd)
{
	int cursor = 0;
	float progress = 0.5f;
	EXPECT_EQ(checksum_directory(cursor, 0, progress), 1);
	EXPECT_EQ(cursor, 0);
	EXPECT_EQ(progress, 0.0f);
	std::string l = log();
	EXPECT_EQ(count_of(l, " Start of MD5 at "), 1);
	EXPECT_EQ(count_of(l, " End of MD5 at "), 1);
}

// The workers take batches of ten as they go: the scan goes on between the
// window's turns, whose calls only report how far it got. The last batch
// holds what is left.
TEST_F(Scan, GoesOnBetweenTheTurns)
{
	const int processors = UTL_count_processors();
	const int n = 40 * processors + 25;
	for (int i = 0; i < n; ++i) add_history({file("f" + std::to_string(i), kHelloMd5)});
	for (int i = 0; i < n; i += 2) qvt::write_file(dest_dir_path + "f" + std::to_string(i), "hello\n");
	static std::atomic<int> opened;
	static std::atomic<bool> go;
	opened = 0;
	go = false;
	// Held until the first turn is over, however many workers read at once.
	FILE_md5_opened_hook = [](const std::string&) {
		qvt::wait_until([] { return go.load(); });
		++opened;
	};
	int cursor = 0;
	float progress = 0;
	ASSERT_EQ(checksum_directory(cursor, 0, progress), 0);
	EXPECT_GE(progress, 0.0f);
	go = true;
	EXPECT_TRUE(qvt::wait_until([&] { return opened == (n + 1) / 2; })) << "every file read with no further turn";
	int last = cursor;
	float seen = progress;
	const auto since = std::chrono::steady_clock::now();
	while (!checksum_directory(cursor, 0, progress) && !qvt::out_of_patience(since, "the scan's end")) {
		EXPECT_GE(cursor, last);
		EXPECT_GE(progress, seen);
		last = cursor;
		seen = progress;
	}
	FILE_md5_opened_hook = nullptr;  // the workers are gone
	EXPECT_EQ(cursor, n);
	EXPECT_EQ(progress, 1.0f);
	for (int i = 0; i < n; ++i) EXPECT_EQ(current(i).local_checksum, i % 2 ? "NONE" : kHelloMd5) << i;
}

TEST_F(Scan, KillStopsAScanAndANewOneStartsClean)
{
	EXPECT_EQ(checksum_directory_kill(), 1) << "nothing running";
	qvt::write_file(dest_dir_path + "x", "hello\n");
	const int n = 2000;
	for (int i = 0; i < n; ++i) add_history({file(i % 2 ? "x" : "y", kHelloMd5)});
	static std::atomic<int> opened;
	opened = 0;
	// Each read waits for the kill: the scan is under way when it comes,
	// however many workers read at once.
	FILE_md5_opened_hook = [](const std::string&) {
		++opened;
		qvt::wait_until([] { return scan_stopping(); });
	};
	int cursor = 0;
	float progress = 0;
	EXPECT_EQ(checksum_directory(cursor, 0, progress), 0);
	EXPECT_TRUE(qvt::wait_until([] { return opened > 0; }));
	const int at_kill = cursor;
	EXPECT_EQ(checksum_directory_kill(), 1);
	FILE_md5_opened_hook = nullptr;  // no worker reads it now
	EXPECT_EQ(cursor, at_kill) << "the caller's cursor is left alone";
	EXPECT_EQ(checksum_directory_kill(), 1);
	// Every batch begun ran to its end; none began after the kill.
	for (int b = 0; b < n; b += 10) {
		const bool begun = !current(b).local_checksum.empty();
		for (int i = b; i < b + 10; ++i) {
			EXPECT_EQ(!current(i).local_checksum.empty(), begun) << i;
			if (begun) {
				EXPECT_EQ(current(i).is_current, i % 2) << i;
			}
		}
	}

	run_scan();
	for (int i = 0; i < n; ++i) ASSERT_EQ(current(i).is_current, i % 2) << i;
	std::string l = log();
	EXPECT_EQ(count_of(l, " Start of MD5 at "), 2);
	EXPECT_EQ(count_of(l, " End of MD5 at "), 1);
}

// The program may end while a scan reads (a fatal alert, the display
// gone): its workers stop before the records they fill are gone, and no
// thread of the scan is left.
TEST_F(Scan, TheProgramsEndStopsAScanUnderWay)
{
	qvt::write_file(dest_dir_path + "x", std::string(1 << 20, 'x'));
	for (int i = 0; i < 4000; ++i) add_history({file("x", kHelloMd5)});
	static std::string report;
	report = dir / "at_end.txt";
	qvt::ChildResult r = qvt::run_in_child([] {
		// Registered before the scan's own end, so it runs after it.
		std::atexit([] { qvt::write_file(report, qvt::threads_now()); });
		static std::atomic<int> opened{0};
		FILE_md5_opened_hook = [](const std::string&) { ++opened; };
		int cursor = 0;
		float progress = 0;
		if (checksum_directory(cursor, 0, progress)) _exit(3);
		qvt::wait_until([] { return opened > 0; });
		exit(1);
	});
	ASSERT_EQ(r.exit_code, 1) << r.out << r.err;
	EXPECT_EQ(qvt::read_file(report), "1 0") << "one thread left, none of the scan's";
}

// A file the installer may not read is there all the same: its digest is
// unknown, the scan says why, and the plan asks before replacing it and
// keeps it when the release dropped it. As root every file is readable, so the scan and the plan
// run in a child as nobody; a run that is not root keeps the rows it can
// make (files of its own that it may not read) and leaves out those that
// need a file of another owner.
TEST_F(Scan, UnreadableFileIsThereAndAskedAbout)
{
	const char* const kMine = "33333333333333333333333333333333";
	struct Case {
		const char* path;  // as the manifest lists it
		const char* disk;  // as spelled on disk; nullptr: as listed
		mode_t mode;
		bool nobodys;        // owned by nobody, the child's user (else by root)
		const char* answer;  // the question's button, or nullptr: no question
		int install, remove;
	};
	const Case all[] = {
		{"a/locked.txt", nullptr, 0, true, "KEEP THE OLD FILE", 0, 0},
		{"b/locked.txt", nullptr, 0, true, "OVERWRITE THE OLD FILE", 1, 0},
		{"c/roots.txt", nullptr, 0600, false, "KEEP THE OLD FILE", 0, 0},
		{"d/roots-gone.txt", nullptr, 0600, false, nullptr, 0, 0},
		{"e/locked-gone.txt", nullptr, 0, true, nullptr, 0, 0},
	};
	const bool root = geteuid() == 0;
	std::vector<Case> cases;
	for (const Case& c : all)
		if (root || c.nobodys) cases.push_back(c);
	auto on_disk = [&](const Case& c) { return dest_dir_path + (c.disk ? c.disk : c.path); };
	qvt::write_file(dest_dir_path + "open.txt", "hello\n");
	add_history({file("open.txt", kHelloMd5)});
	for (const Case& c : cases) {
		const std::string p = on_disk(c);
		qvt::make_dirs(p.substr(0, p.rfind('/') + 1));
		chmod(p.substr(0, p.rfind('/')).c_str(), 0755);
		qvt::write_file(p, "edited by the user\n");
		if (root && c.nobodys) { ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0); }
		ASSERT_EQ(chmod(p.c_str(), c.mode), 0);
		if (std::string(c.path).find("gone") != std::string::npos)
			add_history({file(c.path, kOtherMd5, 1), file(c.path, "GONE", 2)});
		else
			add_history({file(c.path, kMine, 1), file(c.path, kHelloMd5, 2)});
	}
	// Nobody passes through this run's own folders to reach them, and reads
	// the installation's folders, as a user reads their own.
	if (root) {
		for (const std::string& d : {qvt::run_folder(), dir.path()}) chmod(d.c_str(), 0711);
		chmod(dest_dir_path.c_str(), 0755);
	}

	qvt::ChildResult r = qvt::run_in_child([&] {
		if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
			printf("skip: cannot drop privileges");
			return;
		}
		if (access(dest_dir_path.c_str(), X_OK) != 0 || access((dest_dir_path + "a/locked.txt").c_str(), R_OK) == 0) {
			printf("skip: the scratch folder is not usable as nobody");
			return;
		}
		if (!qvt::scan_to_end()) return;
		for (const Case& c : cases)
			if (c.answer) BTN_press(c.answer);
		const int made = choose_files();
		printf("plan %d|%s %d %d", made, current(0).local_checksum.c_str(), current(0).is_current,
			current(0).local_error);
		for (size_t k = 0; k < cases.size(); ++k) {
			const file_version_struct& v = current(k + 1);
			printf("|%s %d %d %d %d", v.local_checksum.c_str(), v.local_error, v.local_seen, v.install, v.remove);
		}
		fflush(stdout);
		xer.flush();
	});
	ASSERT_EQ(r.exit_code, 0) << r.err;
	if (r.out.rfind("skip", 0) == 0) GTEST_SKIP() << r.out;
	std::string want = std::string("plan 1|") + kHelloMd5 + " 1 0";
	for (const Case& c : cases)
		want += "|NONE " + std::to_string(EACCES) + " 2 " + std::to_string(c.install) + " " + std::to_string(c.remove);
	EXPECT_EQ(r.out, want);
	const std::string l = log();
	for (const Case& c : cases) {
		SCOPED_TRACE(c.path);
		const std::string full = on_disk(c);
		EXPECT_NE(l.find("File: " + full + " cannot be read: " + error_str(EACCES) + ".\n"), std::string::npos);
		EXPECT_EQ(l.find("Keeping " + full + ": what it holds is unknown.\n") != std::string::npos, !c.answer);
		EXPECT_EQ(l.find("File: " + full + "  sig_want=") != std::string::npos, c.answer != nullptr);
		if (root) {
			EXPECT_EQ(qvt::read_file(full), "edited by the user\n") << "the plan touches no file";
		}
	}
	if (!root) std::printf("Rows that need a file of another owner run only as root.\n");
}

// A special file where the manifest lists a file is never opened, neither
// for its digest nor to tell why it cannot be read; it is there, and not
// readable. A FIFO's blocked writer tells of any open of it; for the device,
// inotify does where it does not report a path-only look as an open too.
TEST_F(Scan, SpecialFilesAreNeverOpened)
{
	ASSERT_EQ(mkfifo((dest_dir_path + "fifo").c_str(), 0644), 0);
	const bool device = geteuid() == 0 && mknod((dest_dir_path + "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
	add_history({file("fifo", kHelloMd5)});
	add_history({file("null", kHelloMd5)});
	const bool watch_device = device && !qvt::inotify_reports_path_opens();
	int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	ASSERT_GE(watch, 0);
	if (watch_device) {
		ASSERT_GE(inotify_add_watch(watch, (dest_dir_path + "null").c_str(), IN_OPEN), 0);
	}
	EXPECT_FALSE(qvt::fifo_opened_during(dest_dir_path + "fifo", [&] { run_scan(); })) << "the FIFO was opened";
	char events[4096];
	EXPECT_LE(read(watch, events, sizeof(events)), 0) << "the device was opened";
	close(watch);
	EXPECT_EQ(current(0).local_error, EINVAL);
	if (device) {
		EXPECT_EQ(current(1).local_error, EINVAL);
	}
	if (device && !watch_device) GTEST_SKIP() << "not checked whether the device was opened: this kernel reports "
		"path-only opens to inotify as opens";
}

// The window of recent changes is counted from when a look at the file
// began, not from when its long read ended: a change just before the open
// may hide an edit after it, on a file system with coarse time stamps,
// however long the read takes. The look before a write settles a file
// written just before it by reading it again a window later: the release's
// bytes on both reads go ahead without a question, an edit between the
// reads is asked about; a file written long before is trusted at once.
// Every time here is the engine's clock, which the test moves.
TEST_F(Scan, RecentChangeWindowStartsWhereTheLookBegins)
{
	static std::atomic<double> now;
	now = 100;
	download_set_time_source([] { return now.load(); });
	struct Restore {
		~Restore() { download_set_time_source(nullptr); }
	} restore;
	const std::string full = dest_dir_path + "slow.txt";
	const std::string kNewMd5 = "9a0364b9e99bb480dd25e1f0284c8555";  // "content"
	qvt::write_file(full, "hello\n");
	add_history({file("slow.txt", kHelloMd5, 1), file("slow.txt", kNewMd5, 2)});
	sim_info.files[0].versions.back().install = 1;
	// Every read lasts far beyond the window after the change.
	FILE_md5_opened_hook = [](const std::string&) { now = now + 60; };
	run_scan();
	FILE_md5_opened_hook = nullptr;
	EXPECT_EQ(current(0).local_racy, 1);
	EXPECT_EQ(current(0).local_checksum, kHelloMd5);

	// The clock starts again where the file times are, at each case of a
	// file written just before its look: a clock a window ahead of them
	// would take a file written now, stamped a tick behind, for one written
	// a window before.
	auto clock_from_here = [] {
		now = 100;
		download_set_time_source([] { return now.load(); });
	};
	clock_from_here();
	const std::string staged = dest_dir_path + ".staged";
	// The look and the write of the new version: its outcome, or
	// WRITE_WAIT once the look waits for its second read.
	auto write_new = [&] {
		qvt::write_file(staged, "content");
		place_begin(0, PLACE_WRITE, staged);
	};
	place_outcome out;
	auto settle = [&out] {
		int verdict = WRITE_WAIT;
		EXPECT_TRUE(qvt::wait_until([&] {
			verdict = place_collect(0, out);
			return verdict != WRITE_WAIT || place_waiting(0);
		}));
		return verdict;
	};

	// The old version's bytes written again right before the write.
	qvt::write_file(full, "hello\n");
	write_new();
	EXPECT_EQ(settle(), WRITE_WAIT);
	EXPECT_EQ(place_next_due(), 100 + SCAN_RACY_SECONDS);
	EXPECT_EQ(settle(), WRITE_WAIT) << "not before the window has passed";
	EXPECT_EQ(qvt::read_file(full), "hello\n") << "not written before the second read";
	now = place_next_due();
	EXPECT_EQ(settle(), WRITE_GO);
	EXPECT_EQ(qvt::read_file(full), "content");
	EXPECT_EQ(place_next_due(), 0);
	EXPECT_FALSE(out.kept_at_word);
	EXPECT_EQ(log().find("File: "), std::string::npos) << "no question";

	// An edit between the two reads is the user's.
	clock_from_here();
	qvt::write_file(full, "hello\n");
	write_new();
	EXPECT_EQ(settle(), WRITE_WAIT);
	qvt::write_file(full, "hello, mine\n");
	now = place_next_due();
	BTN_press("KEEP THE OLD FILE");
	EXPECT_EQ(settle(), WRITE_KEEP);
	EXPECT_EQ(BTN_presses_left(), 0) << "asked";
	EXPECT_TRUE(out.kept_at_word);
	EXPECT_EQ(qvt::read_file(full), "hello, mine\n");
	EXPECT_FALSE(qvt::exists(staged)) << "the new copy is not left beside";

	// Once the last write is older than the window, the same bytes are
	// trusted at once.
	sim_info.files[0].versions.back().install = 1;
	qvt::write_file(full, "hello\n");
	const timespec old[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(download_wall_ns() / 1000000000LL) - 3600, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, full.c_str(), old, 0), 0);
	const size_t before = log().size();
	write_new();
	EXPECT_EQ(settle(), WRITE_GO);
	EXPECT_EQ(place_next_due(), 0);
	EXPECT_EQ(log().find("File: ", before), std::string::npos);
	EXPECT_EQ(qvt::read_file(full), "content");
}

TEST(HighestKnownVersion, LatestMatchingVersionOfThePath)
{
	sim_info.files.clear();
	add_history({file("a", "m3", 3), file("a", "m5", 5), file("a", "m3", 7)});
	add_history({file("b", "x", 2)});
	EXPECT_EQ(highest_known_version("a"), 0) << "never scanned";
	sim_info.files[0].versions.back().local_checksum = "m3";
	EXPECT_EQ(highest_known_version("a"), 7);
	sim_info.files[0].versions.back().checksum = "m9";  // a newer current version
	EXPECT_EQ(highest_known_version("a"), 3);
	sim_info.files[0].versions[1].checksum = "m3";
	EXPECT_EQ(highest_known_version("a"), 5);
	sim_info.files[0].versions.back().local_checksum = "NONE";
	EXPECT_EQ(highest_known_version("a"), 0);
	// A later history of the same path counts too.
	add_history({file("a", "n1", 1), file("a", "n2", 2)});
	sim_info.files[2].versions.back().local_checksum = "n1";
	EXPECT_EQ(highest_known_version("a"), 1);
	EXPECT_EQ(highest_known_version("A"), 0);
}

// ---------------------------------------------------------------------------
// A generated installation of a release, scanned against the manifest of
// its update: unchanged, outdated, new and dropped files, plus files the
// user changed, emptied or removed. Large enough to keep every worker busy.

TEST_F(Scan, GeneratedInstallationAgainstItsUpdate)
{
	const std::string rel = dir / "rel";
	std::string cmd = std::string(QV_RELEASE_GEN) + " --out '" + rel + "' --files 3000 --size 40M --update --tree > /dev/null";
	ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
	sim_info.files.clear();
	ASSERT_EQ(UTL_read_directory(rel + "/expected/demo_1002/directory.txt", sim_info), 0);
	dest_dir_path = rel + "/expected/demo_1001/linux/";
	std::map<std::string, std::string> installed = qvt::read_release_digests(rel + "/expected/demo_1001/linux.txt");
	ASSERT_GT(installed.size(), 1000u);

	// The user's own changes.
	std::vector<std::string> paths;
	for (const auto& [path, md5] : installed)
		if (md5 != kEmptyMd5) paths.push_back(path);
	const std::string edited = paths[10], emptied = paths[20], removed = paths[30];
	qvt::write_file(dest_dir_path + edited, "hello\n");
	qvt::write_file(dest_dir_path + emptied, "");
	ASSERT_EQ(unlink((dest_dir_path + removed).c_str()), 0);
	installed[edited] = kHelloMd5;
	installed[emptied] = kEmptyMd5;
	installed.erase(removed);

	set_install_filter(1, 1, 1);
	run_scan();

	int current_files = 0, outdated = 0, missing = 0, gone = 0;
	for (size_t h = 0; h < sim_info.files.size(); ++h) {
		const auto& versions = sim_info.files[h].versions;
		const file_version_struct& v = versions.back();
		SCOPED_TRACE(v.path);
		if (!want_this_f(static_cast<int>(h), static_cast<int>(versions.size()) - 1)) {
			EXPECT_TRUE(v.local_checksum.empty());
			continue;
		}
		auto it = installed.find(v.path);
		const std::string want = it == installed.end() ? "NONE" : it->second;
		ASSERT_EQ(v.local_checksum, want);
		ASSERT_EQ(v.is_current, v.checksum == want ? 1 : 0);
		if (v.checksum == "GONE") ++gone;
		if (v.is_current) ++current_files;
		if (want == "NONE") ++missing;
		if (!v.is_current && want != "NONE" && highest_known_version(v.path) > 0) {
			EXPECT_LT(highest_known_version(v.path), v.version);
			++outdated;
		}
	}
	EXPECT_GT(current_files, 1000);
	EXPECT_GE(outdated, 2) << "files the update changed";
	EXPECT_GE(missing, 3) << "new files and the removed one";
	EXPECT_GE(gone, 1);
	EXPECT_EQ(highest_known_version(edited), 0);
	EXPECT_EQ(highest_known_version(removed), 0);

	// Empty files, the release's and the one the user emptied, are no fault
	// of the file view's.
	const std::string l = log();
	const size_t note = l.find("remaining file space");
	EXPECT_EQ(note, std::string::npos) << l.substr(note == std::string::npos ? 0 : note, 200);
}

}  // namespace

namespace {

// A look that waits for its second read and breaks off there (out of
// memory, say) fails its file with the reason, once: it is not handed out
// again for good.
TEST_F(Scan, ALookThatBreaksOffFailsItsFile)
{
	static std::atomic<double> now;
	now = 100;
	download_set_time_source([] { return now.load(); });
	struct Restore {
		~Restore()
		{
			FILE_md5_opened_hook = nullptr;
			download_set_time_source(nullptr);
		}
	} restore;
	const std::string full = dest_dir_path + "fresh.txt";
	qvt::write_file(full, "hello\n");
	add_history({file("fresh.txt", kHelloMd5, 1), file("fresh.txt", kOtherMd5, 2)});
	run_scan();
	// Written again just now: the look reads it, then waits a window.
	qvt::write_file(full, "hello\n");
	qvt::write_file(dest_dir_path + ".staged", "new");
	place_begin(0, PLACE_WRITE, dest_dir_path + ".staged");
	place_outcome out;
	ASSERT_TRUE(qvt::wait_until([&] { return place_collect(0, out) != WRITE_WAIT || place_waiting(0); }));
	ASSERT_TRUE(place_waiting(0));
	FILE_md5_opened_hook = [](const std::string&) { throw std::bad_alloc(); };
	now = place_next_due();
	int verdict = WRITE_WAIT;
	EXPECT_TRUE(qvt::wait_until([&] { return (verdict = place_collect(0, out)) != WRITE_WAIT; }));
	EXPECT_EQ(verdict, WRITE_FAILED);
	EXPECT_EQ(out.code, ENOMEM);
	EXPECT_FALSE(place_waiting(0));
	EXPECT_EQ(place_next_due(), 0);
	EXPECT_EQ(qvt::read_file(full), "hello\n");
	EXPECT_NE(log().find("The work on " + full + " broke off"), std::string::npos) << log();
	EXPECT_FALSE(qvt::exists(dest_dir_path + ".staged")) << "the new copy is not left beside";
}

// A stop asked for while a look has let a write or a deletion go, right
// before the rename or unlink: nothing is written or deleted.
TEST_F(Scan, AStopRightBeforeTheWriteWritesNothing)
{
	for (const int kind : {PLACE_WRITE, PLACE_DELETE}) {
		SCOPED_TRACE(kind);
		sim_info.clear();
		const std::string full = dest_dir_path + "old.txt";
		qvt::write_file(full, "hello\n");
		// Written long ago, as an installation's files are: the look lets it go.
		const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
		ASSERT_EQ(utimensat(AT_FDCWD, full.c_str(), long_ago, 0), 0);
		add_history({file("old.txt", kHelloMd5, 1), file("old.txt", kind == PLACE_WRITE ? kOtherMd5 : "GONE", 2)});
		run_scan();
		if (kind == PLACE_WRITE) qvt::write_file(dest_dir_path + ".staged", "new");
		static std::atomic<bool> reached;
		reached = false;
		place_step_hook = [](int, int step) {
			if (step != 1) return;
			reached = true;
			qvt::wait_until([] { return place_stopping(); });
		};
		place_begin(0, kind, kind == PLACE_WRITE ? dest_dir_path + ".staged" : std::string());
		ASSERT_TRUE(qvt::wait_until([] { return reached.load(); })) << log();
		place_stop();
		place_step_hook = nullptr;
		EXPECT_EQ(qvt::read_file(full), "hello\n");
		EXPECT_FALSE(qvt::exists(dest_dir_path + ".staged"));
	}
}

// As root, a link at the file itself that another user owns leads nowhere
// for the scan: what it points at is never read as the file, nor deleted
// for it. One that root owns is read through.
TEST_F(Scan, AsRootALinkAtTheFileThatAnotherUserOwnsIsNotRead)
{
	if (geteuid() != 0) GTEST_SKIP() << "needs root";
	qvt::write_file(dir / "target.txt", "hello\n");
	for (const char* name : {"theirs.txt", "roots.txt"}) {
		ASSERT_EQ(symlink((dir / "target.txt").c_str(), (dest_dir_path + name).c_str()), 0);
		add_history({file(name, kHelloMd5, 1), file(name, "GONE", 2)});
	}
	ASSERT_EQ(lchown((dest_dir_path + "theirs.txt").c_str(), 65534, 65534), 0);
	run_scan();
	EXPECT_EQ(current(0).local_checksum, "NONE");
	EXPECT_EQ(current(0).local_read, 0);
	EXPECT_EQ(current(1).local_checksum, kHelloMd5);
}

}  // namespace

namespace {

// A folder whose place another takes while its files are read (moved out
// of the installation, a link put where it was) is never read where it
// went: each file shows what was there before, or what a look at its path
// after the swap finds (as root, nothing behind another user's link). The
// link leads to another folder, or to the moved folder itself.
TEST_F(Scan, AFolderSwappedForALinkMidScanIsNotReadWhereItWent)
{
	const std::string kMovedMd5 = "8eb563719298a20c2df97b2ea1a558fa";  // "moved\n"
	const std::string kOtherMd5 = "ba7790b1708b71cb2b61b1a30d824712";  // "other\n"
	const bool root = geteuid() == 0;
	static std::string folder, outside;
	static bool to_moved;
	static std::atomic<bool> swapped;
	struct Restore {
		~Restore() { FILE_md5_opened_hook = nullptr; }
	} restore;
	for (const bool link_to_moved : {false, true}) {
		SCOPED_TRACE(link_to_moved ? "a link to the moved folder" : "a link to another folder");
		sim_info.clear();
		const std::string name = link_to_moved ? "B" : "A";
		folder = dest_dir_path + name;
		outside = dir / ("outside-" + name + "/");
		to_moved = link_to_moved;
		swapped = false;
		qvt::make_dirs(folder + "/");
		qvt::make_dirs(outside + "other/");
		// Two batches' worth, so that files of one folder are read after the
		// swap by a batch that began before it.
		for (int k = 0; k < 20; ++k) {
			const std::string file_name = "f" + std::to_string(k);
			qvt::write_file(folder + "/" + file_name, "hello\n");
			qvt::write_file(outside + "other/" + file_name, "other\n");
			add_history({file(name + "/" + file_name, kHelloMd5)});
		}
		// At the first open of one of its files: the folder goes, its files
		// are replaced by new ones there, and a link takes its place.
		FILE_md5_opened_hook = [](const std::string& path) {
			if (path.rfind(folder + "/", 0) != 0 || swapped.exchange(true)) return;
			const std::string moved = outside + "moved/";
			ASSERT_EQ(rename(folder.c_str(), moved.c_str()), 0);
			for (int k = 0; k < 20; ++k) {
				const std::string f = moved + "f" + std::to_string(k);
				qvt::write_file(moved + "new", "moved\n");
				ASSERT_EQ(rename((moved + "new").c_str(), f.c_str()), 0);
			}
			ASSERT_EQ(symlink((to_moved ? moved : outside + "other/").c_str(), folder.c_str()), 0);
			if (geteuid() == 0) {
				ASSERT_EQ(lchown(folder.c_str(), 65534, 65534), 0);
			}
		};
		run_scan();
		FILE_md5_opened_hook = nullptr;
		ASSERT_TRUE(swapped);
		// What a look at the path finds after the swap.
		const std::string after = root ? "NONE" : link_to_moved ? kMovedMd5 : kOtherMd5;
		int found_after = 0;
		for (size_t h = 0; h < sim_info.files.size(); ++h) {
			const file_version_struct& v = current(h);
			SCOPED_TRACE(v.path);
			EXPECT_EQ(v.local_path, dest_dir_path + v.path);
			EXPECT_TRUE(v.local_checksum == kHelloMd5 || v.local_checksum == after) << v.local_checksum;
			if (v.local_checksum == after) ++found_after;
			if (v.local_checksum == "NONE") {
				EXPECT_EQ(v.local_read, 0);
			}
		}
		EXPECT_GE(found_after, 1) << "the files read after the swap";
	}
}

// Links on the way to a file: the file is read through them, spelled as
// the manifest leads to it, and its entry is its real place. A link above
// the installation folder, or one inside it that root owns.
TEST_F(Scan, LinksOnTheWayLeadToTheRealEntry)
{
	const std::string real = dir / "real/";
	qvt::make_dirs(real + "install/Data/");
	qvt::make_dirs(real + "elsewhere/");
	ASSERT_EQ(symlink((real + "install").c_str(), (dir / "via").c_str()), 0);
	dest_dir_path = dir / "via/";
	ASSERT_EQ(symlink((real + "elsewhere").c_str(), (dest_dir_path + "Linked").c_str()), 0);
	qvt::write_file(real + "install/Data/a.txt", "hello\n");
	qvt::write_file(real + "elsewhere/b.txt", "hello\n");
	add_history({file("Data/a.txt", kHelloMd5)});
	add_history({file("Linked/b.txt", kHelloMd5)});
	add_history({file("Data/missing.txt", kHelloMd5)});
	run_scan();
	const struct {
		const char* entry;
		const char* local;
	} want[] = {
		{"=install/Data/a.txt", kHelloMd5},
		{"=elsewhere/b.txt", kHelloMd5},
		{"?install/Data/missing.txt", "NONE"},
	};
	for (size_t h = 0; h < std::size(want); ++h) {
		SCOPED_TRACE(current(h).path);
		EXPECT_EQ(current(h).local_path, dest_dir_path + current(h).path);
		EXPECT_EQ(current(h).local_entry, want[h].entry[0] + real + (want[h].entry + 1));
		EXPECT_EQ(current(h).local_checksum, want[h].local);
	}
}

// On exFAT a folder opens under every spelling: the files of each spelling
// of a folder that the manifest uses are spelled as the disk lists the
// folder, and the spellings of one file are one entry.
TEST_F(Scan, OnExfatEverySpellingOfAFolderIsTheDisksOwn)
{
	qvt::ExfatDisk disk(dir / "disk/");
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	dest_dir_path = disk.path() + "Vireld/";
	qvt::make_dirs(dest_dir_path + "Sounds/");
	qvt::write_file(dest_dir_path + "Sounds/a.wav", "hello\n");
	qvt::write_file(dest_dir_path + "Sounds/b.wav", "hello\n");
	const struct {
		const char* listed;
		const char* on_disk;
		const char* local;
		int found;
	} cases[] = {
		{"Sounds/a.wav", "Sounds/a.wav", kHelloMd5, FILE_PATH_FOUND},
		{"SOUNDS/b.wav", "Sounds/b.wav", kHelloMd5, FILE_PATH_FOUND},
		{"sounds/a.wav", "Sounds/a.wav", kHelloMd5, FILE_PATH_FOUND},
		{"sOUNDS/c.wav", "Sounds/c.wav", "NONE", FILE_PATH_MISSING},
	};
	for (const auto& c : cases) add_history({file(c.listed, kHelloMd5)});
	run_scan();
	for (size_t h = 0; h < std::size(cases); ++h) {
		SCOPED_TRACE(cases[h].listed);
		EXPECT_EQ(current(h).local_path, dest_dir_path + cases[h].on_disk);
		EXPECT_EQ(current(h).local_checksum, cases[h].local);
		EXPECT_EQ(current(h).local_found, cases[h].found);
	}
	EXPECT_EQ(current(0).local_entry, current(2).local_entry);
	EXPECT_NE(current(0).local_entry, current(1).local_entry);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reads that fail for the process's own limits: such a file is read again
// once the scan's other reads are done, never taken for the user's; when
// it still cannot be read, the scan and the plan stop with the reason.

namespace {

// A scan with descriptors to spare, before any runs short: the
// undefined-behaviour sanitizer checks each class's type once, through a
// pipe of its own.
bool scan_while_descriptors_spare() { return qvt::scan_to_end(); }

// The soft limit of open descriptors: those in use now and free more.
// The limit it had goes to was, when asked for.
bool limit_descriptors(int free, rlim_t* was = nullptr)
{
	if (!scan_while_descriptors_spare()) return false;
	rlimit lim;
	if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
	if (was) *was = lim.rlim_cur;
	lim.rlim_cur = static_cast<rlim_t>(scan_descriptors_in_use() + free);
	return setrlimit(RLIMIT_NOFILE, &lim) == 0;
}

// An installation of folders of files each, every file as the release
// has it (the last of each folder empty, which the read takes through the
// file view).
void many_folders(int folders = 40, int files = 6)
{
	for (int f = 0; f < folders; ++f) {
		const std::string folder = "f" + std::to_string(f) + "/";
		qvt::make_dirs(dest_dir_path + folder);
		for (int i = 0; i < files; ++i) {
			const std::string path = folder + std::to_string(i) + ".txt";
			const bool empty = i == files - 1;
			qvt::write_file(dest_dir_path + path, empty ? "" : "hello\n");
			add_history({file(path, empty ? kEmptyMd5 : kHelloMd5)});
		}
	}
}

// After a scan: every file that does not read as the release's, with
// why; then the scan's failure.
std::string scan_outcome()
{
	std::string out;
	for (size_t h = 0; h < sim_info.files.size(); ++h)
		if (!current(h).is_current)
			out += current(h).path + ": " + error_str(current(h).local_error) + " (" + current(h).local_checksum + "); ";
	std::string path;
	const int failed = scan_limit_failure(&path);
	return out + "failure " + std::to_string(failed) + " " + path;
}

}  // namespace

// The limit bites while the workers read (more of them than descriptors
// for all); every file is read in the end, as long as one read alone can
// get its descriptors.
TEST_F(Scan, UnderALowDescriptorLimitEveryFileReadsAsItIs)
{
	many_folders();
	for (const int free : {3, 5, 8, 16, 32}) {
		SCOPED_TRACE("descriptors free: " + std::to_string(free));
		qvt::ChildResult r = qvt::run_in_child([&] {
			if (!limit_descriptors(free)) _exit(3);
			if (!qvt::scan_to_end()) _exit(4);
			printf("%s", scan_outcome().c_str());
		});
		ASSERT_EQ(r.exit_code, 0) << r.err;
		EXPECT_EQ(r.out, "failure 0 ");
	}
}

// Folders kept open never take the descriptors that the workers' reads
// need: with room for each worker's reads and the program's, and not for
// many folders more, no read fails and none is read again.
TEST_F(Scan, KeptFoldersLeaveTheReadsTheirDescriptors)
{
	many_folders(60, 3);
	const int workers = UTL_count_processors();
	qvt::ChildResult r = qvt::run_in_child([&] {
		if (!limit_descriptors(4 * workers + 16 + 2)) _exit(3);
		if (!qvt::scan_to_end()) _exit(4);
		printf("%s", scan_outcome().c_str());
		xer.flush();
	});
	ASSERT_EQ(r.exit_code, 0) << r.err;
	EXPECT_EQ(r.out, "failure 0 ");
	EXPECT_THAT(log(), testing::Not(testing::HasSubstr("Reading again")));
}

// No descriptor is left while the workers read: every read fails for the
// limit. With the limit raised by the time the files are read again, each
// reads as the release's; still at it, the scan fails with the reason and
// the first such file, and the plan refuses with them and asks nothing.
TEST_F(Scan, FilesALimitKeptFromBeingReadAreReadAgainOrStopThePlan)
{
	many_folders();
	const int files = static_cast<int>(sim_info.files.size());
	for (const bool freed : {true, false}) {
		SCOPED_TRACE(freed ? "raised" : "still at it");
		const size_t logged = log().size();
		qvt::ChildResult r = qvt::run_in_child([&] {
			static rlim_t was;
			static void (*let_go)() = [] {
				rlimit lim;
				getrlimit(RLIMIT_NOFILE, &lim);
				lim.rlim_cur = was;
				setrlimit(RLIMIT_NOFILE, &lim);
			};
			if (!limit_descriptors(0, &was)) _exit(3);
			if (freed) scan_reread_hook = let_go;
			if (!qvt::scan_to_end()) _exit(4);
			static std::string outcome;
			outcome = scan_outcome();
			BTN_fillwin_hook = [] {
				if (!select_alert_path().empty()) outcome += "; asked about " + select_alert_path();
			};
			const int made = choose_files();
			std::string path;
			const int failed = plan_failure(&path);
			outcome += "; plan " + std::to_string(made) + " " + std::to_string(failed) + " " + path;
			let_go();
			xer.flush();
			// After what the plan's alert printed.
			printf("\nOUTCOME %s", outcome.c_str());
		});
		ASSERT_EQ(r.exit_code, 0) << r.err;
		const std::string out = r.out.substr(r.out.rfind("\nOUTCOME ") + 9);
		const std::string first = dest_dir_path + "f0/0.txt";
		if (freed) {
			EXPECT_EQ(out, "failure 0 ; plan 1 0 ");
		} else {
			// Each file keeps the limit's own reason: none reads as changed.
			std::string unread;
			for (int h = 0; h < files; ++h)
				unread += current(h).path + ": " + error_str(EMFILE) + " (NONE); ";
			EXPECT_EQ(out, unread + "failure " + std::to_string(EMFILE) + " " + first + "; plan 0 " +
					std::to_string(EMFILE) + " " + first);
			EXPECT_THAT(r.out, testing::HasSubstr(plan_unreadable_text(EMFILE, first))) << "the user is told";
		}
		const std::string l = log().substr(logged);
		EXPECT_THAT(l, testing::HasSubstr("Reading again " + std::to_string(files) + " files"));
		EXPECT_EQ(l.find("sig_want="), std::string::npos) << l;
		EXPECT_EQ(l.find(error_str(EIO)), std::string::npos) << l;
		if (!freed) {
			EXPECT_THAT(l, testing::HasSubstr("File: " + first + " cannot be read: " + error_str(EMFILE) + ".\n"));
		}
	}
}
