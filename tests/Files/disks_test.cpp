// qv-test: files qv_Files qv_objects
// Paths and space on disks other than the scratch folder's: an exFAT disk
// through exfat-fuse, where every spelling of a name exists, and a small
// tmpfs reached through a link or as a mount point. Both need root.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "testsupport/qvdisk.h"
#include "testsupport/qvlistings.h"
#include "testsupport/qvmounts.h"
#include "testsupport/qvtest.h"

namespace {

std::string full_of(std::string path)
{
	set_path_to_full(path);
	return path;
}

// The path set_path_to_full makes of in and how the walk ended.
std::pair<std::string, int> resolved(std::string in)
{
	const int status = FILE_resolve_path(in);
	return {in, status};
}

const int FOUND = FILE_PATH_FOUND, MISSING = FILE_PATH_MISSING, UNKNOWN = FILE_PATH_UNKNOWN;

std::vector<std::string> listed(const std::string& folder)
{
	std::vector<std::string> out;
	if (DIR* d = opendir(folder.c_str())) {
		while (dirent* e = readdir(d))
			if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
		closedir(d);
	}
	std::sort(out.begin(), out.end());
	return out;
}

struct OnExfat : ::testing::Test {
	qvt::TempDir scratch;
	qvt::ExfatDisk disk{scratch.path()};
	void SetUp() override
	{
		if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
		app_path = disk.path();
	}
	// The body of AFolderIsListedOnceForAllItsFiles, in its child.
	void listed_once_for_all_its_files();
};

TEST_F(OnExfat, NamesTakeTheSpellingTheFolderLists)
{
	const std::string d = disk.path();
	qvt::make_dirs(d + "Sounds");
	qvt::write_file(d + "Sounds/Engine.wav", "riff");
	// The trap: any spelling stats, and the folders list only one.
	struct stat st;
	ASSERT_EQ(stat((d + "sounds/engine.wav").c_str(), &st), 0);
	ASSERT_EQ(listed(d), std::vector<std::string>{"Sounds"});
	ASSERT_EQ(listed(d + "sounds"), std::vector<std::string>{"Engine.wav"});
	const struct {
		const char* in;
		const char* out;
	} cases[] = {
		{"sounds/engine.wav", "Sounds/Engine.wav"},
		{"SOUNDS/ENGINE.WAV", "Sounds/Engine.wav"},
		{"Sounds/Engine.wav", "Sounds/Engine.wav"},
		{"sounds/", "Sounds/"},
		// The disk's root, met above as spelled, is reached here by another way.
		{"SOUNDS/../New.wav", "Sounds/../New.wav"},
		// What is still to come keeps its own spelling, in the folder's.
		{"sounds/New.wav", "Sounds/New.wav"},
		{"SOUNDS/more/Deeper.wav", "Sounds/more/Deeper.wav"},
		{"Music/engine.wav", "Music/engine.wav"},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(full_of(c.in), d + c.out) << c.in;
		EXPECT_EQ(full_of(d + c.in), d + c.out) << "full: " << c.in;
	}
}

// exFAT folds letters beyond ASCII too. exfat-fuse also reads an overlong
// UTF-8 form as the character it names, a fold of its own that no well-kept
// library shares: such a name stats, yet nothing listed folds as it does.
TEST_F(OnExfat, UnicodeNamesAndNamesTheDiskAloneFolds)
{
	const std::string d = disk.path();
	qvt::make_dirs(d + "Sounds");
	for (const char* name : {"Ä.wav", "ö.wav", "ΣΟΦΟΣ.txt", "engine.wav", "1", "\U00010428.txt"})
		qvt::write_file(d + "Sounds/" + name, "x");
	struct stat st;
	ASSERT_EQ(stat((d + "Sounds/ä.WAV").c_str(), &st), 0) << "the disk folds case beyond ASCII";
	ASSERT_EQ(stat((d + "Sounds/\xC1\x85ngine.wav").c_str(), &st), 0) << "an overlong E reaches engine.wav";
	ASSERT_EQ(stat((d + "Sounds/\xC0\xB1").c_str(), &st), 0) << "an overlong 1 reaches 1";
	ASSERT_NE(stat((d + "Sounds/\U00010400.txt").c_str(), &st), 0) << "the disk folds no letter past 16 bits";
	const struct {
		const char* in;
		const char* out;
		int status;
	} cases[] = {
		{"sounds/ä.wav", "Sounds/Ä.wav", FOUND},
		{"SOUNDS/Ä.WAV", "Sounds/Ä.wav", FOUND},
		{"sounds/Ö.wav", "Sounds/ö.wav", FOUND},
		{"Sounds/ö.WAV", "Sounds/ö.wav", FOUND},
		{"sounds/σοφος.txt", "Sounds/ΣΟΦΟΣ.txt", FOUND},
		{"sounds/1", "Sounds/1", FOUND},
		// Ours folds it where the disk does not: not there.
		{"sounds/\U00010400.txt", "Sounds/\U00010400.txt", MISSING},
		{"sounds/ä.wav.new", "Sounds/ä.wav.new", MISSING},
		// Not known, not taken for the file the disk reaches: as given.
		{"sounds/\xC1\x85ngine.wav", "Sounds/\xC1\x85ngine.wav", UNKNOWN},
		{"sounds/\xC0\xB1", "Sounds/\xC0\xB1", UNKNOWN},  // no letter, yet not as spelled
		// The surrogate pair of U+10428 written as two UTF-8 characters.
		{"sounds/\xED\xA0\x81\xED\xB0\xA8.txt", "Sounds/\xED\xA0\x81\xED\xB0\xA8.txt", UNKNOWN},
		{"\xC1\x93ounds/Engine.wav", "\xC1\x93ounds/Engine.wav", UNKNOWN},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(resolved(c.in), std::make_pair(d + c.out, c.status)) << c.in;
		EXPECT_EQ(resolved(d + c.in), std::make_pair(d + c.out, c.status)) << "full: " << c.in;
	}
}

// Every pair of spellings, in both orders: with only x made, y reaches it
// where the disk takes the two for one name, spelled as listed; else y is
// missing, as given. With both made where the disk holds two, each is its
// own.
TEST_F(OnExfat, EachSpellingIsWhatTheDiskMakesOfIt)
{
	const std::string d = disk.path();
	int n = 0;
	for (const qvt::SpellingPair& p : qvt::kSpellingPairs)
		for (const auto& [x, y] : {std::pair(p.x, p.y), std::pair(p.y, p.x)}) {
			const std::string f = d + "p" + std::to_string(n++) + "/";
			qvt::make_dirs(f);
			qvt::write_file(f + x, "x");
			const std::string as = p.one_on_exfat ? x : y;
			const std::string what = std::string(x) + " made, " + y + " asked";
			EXPECT_EQ(resolved(f + y), std::make_pair(f + as, p.one_on_exfat ? FOUND : MISSING)) << what;
			EXPECT_EQ(resolved(f + y + "/z"), std::make_pair(f + as + "/z", MISSING)) << what;
			if (p.one_on_exfat) continue;
			qvt::write_file(f + y, "y");
			for (const char* name : {x, y}) EXPECT_EQ(resolved(f + name), std::make_pair(f + name, FOUND)) << name;
		}
}

// The user's file named with the Kelvin sign beside "k.txt": "K.txt", which
// the disk opens as "k.txt", is that one, never the user's, though both fold
// alike; "k.txt" with only the user's file there is missing.
TEST_F(OnExfat, TheKelvinSignIsNoK)
{
	const std::string d = disk.path(), kelvin = "\u212A.txt";
	qvt::make_dirs(d + "Both");
	qvt::write_file(d + "Both/" + kelvin, "the user's");
	qvt::write_file(d + "Both/k.txt", "k");
	qvt::make_dirs(d + "Kelvin");
	qvt::write_file(d + "Kelvin/" + kelvin, "the user's");
	const struct {
		std::string in, out;
		int status;
	} cases[] = {
		{"Both/K.txt", "Both/k.txt", FOUND},
		{"Both/" + kelvin, "Both/" + kelvin, FOUND},
		{"Both/k.txt", "Both/k.txt", FOUND},
		{"Kelvin/k.txt", "Kelvin/k.txt", MISSING},
		{"Kelvin/K.txt", "Kelvin/K.txt", MISSING},
	};
	for (const auto& c : cases) EXPECT_EQ(resolved(d + c.in), std::make_pair(d + c.out, c.status)) << c.in;
}

// This disk numbers the names looked up, not its entries: which of two
// listed spellings that fold alike it opened shows only in what it tells of
// them. Two it cannot tell apart leave the entry unknown, never the first
// listed taken.
TEST_F(OnExfat, AnEntryTheDiskCannotTellIsUnknown)
{
	const std::string d = disk.path();
	qvt::make_dirs(d + "Same");
	const timespec long_ago[2] = {{1577836800, 0}, {1577836800, 0}};
	for (const char* name : {"k.txt", "\u212A.txt"}) {
		qvt::write_file(d + "Same/" + name, "same");
		ASSERT_EQ(utimensat(AT_FDCWD, (d + "Same/" + name).c_str(), long_ago, 0), 0);
	}
	struct stat a, b;
	ASSERT_EQ(lstat((d + "Same/k.txt").c_str(), &a), 0);
	ASSERT_EQ(lstat((d + "Same/K.txt").c_str(), &b), 0);
	if (a.st_ino == b.st_ino) GTEST_SKIP() << "this disk numbers entries, not names: it can tell them apart";
	EXPECT_EQ(resolved(d + "Same/K.txt/x"), std::make_pair(d + "Same/K.txt/x", UNKNOWN));
	EXPECT_EQ(resolved(d + "Same/k.txt"), std::make_pair(d + "Same/k.txt", FOUND));
}

// A folder is not taken to tell case apart because the disk opens no other
// case of a letter beyond ASCII (exFAT does not fold Georgian): a name of
// ASCII letters added there later is still found in the folder's spelling.
// The folder's time is set alike before each look, so that it is the same
// folder state to the lookups (exfat-fuse's change time is its write time).
TEST_F(OnExfat, ALetterTheDiskDoesNotFoldTeachesNothing)
{
	const std::string d = disk.path(), georgian = "\u10D0";
	qvt::make_dirs(d + "Geo");
	const timespec long_ago[2] = {{1577836800, 0}, {1577836800, 0}};
	qvt::write_file(d + "Geo/" + georgian, "x");
	ASSERT_EQ(utimensat(AT_FDCWD, (d + "Geo").c_str(), long_ago, 0), 0);
	EXPECT_EQ(resolved(d + "Geo/" + georgian), std::make_pair(d + "Geo/" + georgian, FOUND));
	EXPECT_EQ(resolved(d + "Geo/\u1C90"), std::make_pair(d + "Geo/\u1C90", MISSING));
	qvt::write_file(d + "Geo/E.wav", "x");
	ASSERT_EQ(utimensat(AT_FDCWD, (d + "Geo").c_str(), long_ago, 0), 0);
	EXPECT_EQ(resolved(d + "Geo/e.wav"), std::make_pair(d + "Geo/E.wav", FOUND));
}

// A path longer than any one component, every folder in another case, is
// spelled as listed from start to end.
TEST_F(OnExfat, LongPathIsSpelledWhole)
{
	std::string rel;
	for (int i = 0; i < 6; ++i) rel += std::string(100, static_cast<char>('a' + i)) + "/";
	qvt::make_dirs(disk.path() + rel);
	std::string upper = rel;
	for (char& c : upper) c = static_cast<char>(toupper(c));
	EXPECT_EQ(resolved(upper + "New"), std::make_pair(disk.path() + rel + "New", MISSING));
	EXPECT_EQ(resolved(upper), std::make_pair(disk.path() + rel, FOUND));
}

// A spelling renamed or added after a lookup wins, however coarse the
// folder's change time (exfat-fuse counts whole seconds): a kept listing
// that lacks a name that stats is read again.
TEST_F(OnExfat, AChangedFolderIsListedAgain)
{
	const std::string d = disk.path();
	qvt::make_dirs(d + "Box");
	qvt::write_file(d + "Box/Other.txt", "x");
	EXPECT_EQ(full_of("box/other.txt"), d + "Box/Other.txt");
	qvt::write_file(d + "Box/ReadMe.txt", "x");
	EXPECT_EQ(resolved("box/README.TXT"), std::make_pair(d + "Box/ReadMe.txt", FOUND));
	ASSERT_EQ(rename((d + "Box/Other.txt").c_str(), (d + "Box/Moved.txt").c_str()), 0);
	EXPECT_EQ(resolved("box/moved.txt"), std::make_pair(d + "Box/Moved.txt", FOUND));
	// The kernel may still hold the old spelling's alias for a while, so it
	// may stat: never taken for the moved file.
	const auto gone = resolved("box/other.txt");
	EXPECT_EQ(gone.first, d + "Box/other.txt");
	EXPECT_NE(gone.second, FOUND);
}

// Resolving every file of a big folder, on several threads at once as the
// scan does, in the folder's spelling and in another, lists that folder
// once: never once per file. With mounts of its own: a disk mounted or
// unmounted meanwhile by another program (other tests do, many on a busy
// machine) makes everything be looked at anew.
TEST_F(OnExfat, AFolderIsListedOnceForAllItsFiles)
{
	qvt::with_mounts_of_its_own([&] { listed_once_for_all_its_files(); });
}

void OnExfat::listed_once_for_all_its_files()
{
	const std::string d = disk.path();
	constexpr int kFiles = 2000, kThreads = 4;
	qvt::make_dirs(d + "Objects");
	std::vector<std::string> names;
	for (int i = 0; i < kFiles; ++i) {
		names.push_back("Part_" + std::to_string(i) + ".dat");
		qvt::write_file(d + "Objects/" + names.back(), "x");
	}
	qvt::count_listings_of(d + "Objects");
	std::atomic<int> wrong{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t)
		threads.emplace_back([&, t] {
			for (int i = t; i < kFiles; i += kThreads) {
				const std::string& name = names[static_cast<size_t>(i)];
				std::string upper = name;
				for (char& c : upper) c = static_cast<char>(toupper(c));
				for (const std::string& in : {d + "Objects/" + name, d + "objects/" + upper})
					if (resolved(in) != std::make_pair(d + "Objects/" + name, FOUND)) ++wrong;
			}
		});
	for (std::thread& t : threads) t.join();
	qvt::stop_counting_listings();
	EXPECT_EQ(wrong, 0);
	EXPECT_GE(qvt::listings_counted(), 1);
	EXPECT_LT(qvt::listings_counted(), 10) << "listed per file";
}

// What is known of a folder is known of the folder, not of its path: a disk
// mounted there since is looked at anew.
TEST(ExfatCase, ADiskMountedOverAKnownFolderIsLookedAtAnew)
{
	qvt::TempDir scratch;
	const std::string point = scratch / "exfat/";  // where the disk goes
	qvt::make_dirs(point);
	qvt::write_file(point + "Known", "x");
	EXPECT_EQ(full_of(point + "Known"), point + "Known");
	qvt::remove_tree(point + "Known");  // a mount point must be empty
	qvt::ExfatDisk disk(scratch.path());
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	ASSERT_EQ(disk.path(), point);
	qvt::write_file(point + "Known", "x");
	EXPECT_EQ(full_of(point + "KNOWN"), point + "Known");
}

// A disk swapped for another at the same place may show its folders under
// the numbers and times of the first one's: the same loop device, inodes
// numbered in the order they are met, times in whole seconds (here set
// alike). Nothing known of the first holds for the second.
TEST(ExfatCase, ADiskSwappedForAnotherIsLookedAtAnew)
{
	qvt::TempDir scratch;
	for (const char* name : {"engine.wav", "Engine.wav"}) {
		qvt::ExfatDisk disk(scratch.path());
		if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
		const std::string d = disk.path();
		qvt::make_dirs(d + "Sounds");
		qvt::write_file(d + "Sounds/" + name, "x");
		const timespec long_ago[2] = {{1577836800, 0}, {1577836800, 0}};
		ASSERT_EQ(utimensat(AT_FDCWD, (d + "Sounds").c_str(), long_ago, 0), 0);
		EXPECT_EQ(full_of(d + "SOUNDS/ENGINE.WAV"), d + "Sounds/" + name);
	}
}

// Asked before each look at a file that an update replaces or drops: it
// takes the disk's word, and looks nothing up in the file's folder.
TEST_F(OnExfat, KeepsNoChangeTime)
{
	qvt::write_file(disk.path() + "f", "x");
	qvt::make_dirs(disk.path() + "Tiles");
	qvt::write_file(disk.path() + "Tiles/t.dat", "x");
	qvt::count_listings_of(disk.path() + "Tiles");
	EXPECT_FALSE(FILE_keeps_change_time(disk.path() + "f"));
	EXPECT_FALSE(FILE_keeps_change_time(disk.path()));
	EXPECT_FALSE(FILE_keeps_change_time("f")) << "relative to the application folder";
	EXPECT_FALSE(FILE_keeps_change_time(disk.path() + "Tiles/t.dat"));
	EXPECT_FALSE(FILE_keeps_change_time(disk.path() + "tiles/T.DAT"));
	EXPECT_EQ(qvt::listings_counted(), 0);
	qvt::stop_counting_listings();
	EXPECT_TRUE(FILE_keeps_change_time(scratch.path())) << "the disk the image lies on";
}

TEST(ChangeTime, KeptByTheScratchDiskUnknownForNothing)
{
	qvt::TempDir dir;
	qvt::write_file(dir / "f", "x");
	EXPECT_TRUE(FILE_keeps_change_time(dir / "f"));
	EXPECT_TRUE(FILE_keeps_change_time(dir.path()));
	EXPECT_FALSE(FILE_keeps_change_time(dir / "missing/f")) << "unknown: the bytes must be read";
}

// Whether the mount table holds a mount at folder (ending in '/').
bool mounted_at(const std::string& folder)
{
	char real[PATH_MAX];
	const std::string at = realpath(folder.c_str(), real) ? real : folder.substr(0, folder.size() - 1);
	std::istringstream in(qvt::read_file("/proc/self/mountinfo"));
	std::string line;
	while (std::getline(in, line)) {
		std::istringstream fields(line);
		std::string id, parent, dev, root, point;
		fields >> id >> parent >> dev >> root >> point;
		if (point == at) return true;
	}
	return false;
}

// Whether loop device dev (/dev/loopN) holds a file in folder.
bool holds_file_in(const std::string& dev, const std::string& folder)
{
	char real[PATH_MAX];
	if (dev.empty() || !realpath(folder.c_str(), real)) return false;
	const std::string held = qvt::read_file("/sys/block/" + dev.substr(5) + "/loop/backing_file");
	return held.compare(0, strlen(real) + 1, std::string(real) + "/") == 0;
}

TEST(ExfatDiskHelper, LeavesNothingMountedOrAttached)
{
	qvt::TempDir scratch;
	std::string point, dev;
	int open_fd = -1;
	for (bool busy : {false, true}) {
		{
			qvt::ExfatDisk disk(scratch.path());
			if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
			point = disk.path();
			dev = disk.device();
			ASSERT_TRUE(mounted_at(point));
			ASSERT_TRUE(disk.attached());
			ASSERT_TRUE(holds_file_in(dev, scratch.path()));
			qvt::write_file(point + "f", "x");
			// A file the test left open: the disk goes from the tree all the
			// same, and the device once the file closes.
			if (busy) open_fd = open((point + "f").c_str(), O_RDONLY | O_CLOEXEC);
		}
		EXPECT_FALSE(mounted_at(point)) << (busy ? "busy" : "idle");
		if (open_fd >= 0) close(open_fd);
		EXPECT_TRUE(qvt::wait_until([&] { return !holds_file_in(dev, scratch.path()); }))
			<< dev << (busy ? " busy" : " idle");
		qvt::remove_tree(scratch.path() + "exfat.img");
	}
}

// A tmpfs of 1 MiB at dir/small, unmounted when the test ends.
struct SmallDisk : ::testing::Test {
	qvt::TempDir dir;
	std::string point;
	bool mounted = false;
	void SetUp() override
	{
		point = dir / "small/";
		qvt::make_dirs(point);
		if (mount("qvtest", point.c_str(), "tmpfs", 0, "size=1m") != 0)
			GTEST_SKIP() << "cannot mount a tmpfs: " << strerror(errno);
		mounted = true;
		app_path = dir.path();
	}
	void TearDown() override
	{
		if (mounted) umount2(point.c_str(), MNT_DETACH);
	}
};

uint64_t total_of(const std::string& path)
{
	struct statvfs vs;
	return statvfs(path.c_str(), &vs) == 0 ? static_cast<uint64_t>(vs.f_frsize) * vs.f_blocks : 0;
}

// The installation folder may be a link to another disk, or that disk's
// mount point, or not made yet: its own disk is measured, not its parent's.
TEST_F(SmallDisk, FreeSpaceIsTheFolderOwnDisk)
{
	const uint64_t small = total_of(point);
	ASSERT_NE(small, 0u);
	ASSERT_NE(small, total_of(dir.path())) << "the two disks must be told apart";
	ASSERT_EQ(symlink(point.c_str(), (dir / "install").c_str()), 0);
	qvt::write_file(point + "taken", std::string(256 << 10, 'x'));
	struct statvfs vs;
	ASSERT_EQ(statvfs(point.c_str(), &vs), 0);
	const uint64_t avail = static_cast<uint64_t>(vs.f_frsize) * vs.f_bavail;
	ASSERT_LT(avail, small);
	for (const char* path : {"small", "small/", "install", "install/", "small/new/deeper/", "install/new/deeper",
			 "small/taken"}) {
		for (const std::string& as : {dir / path, std::string(path)}) {
			uint64_t total = 0, free = 0;
			EXPECT_EQ(get_free_space(as, &total, &free), 0) << as;
			EXPECT_EQ(total, small) << as;
			EXPECT_EQ(free, avail) << as;
		}
	}
	uint64_t total = 0;
	EXPECT_EQ(get_free_space(dir / "beside/", &total, nullptr), 0);
	EXPECT_EQ(total, total_of(dir.path())) << "beside the link and the mount point";
	EXPECT_TRUE(FILE_keeps_change_time(point + "taken"));
}

}  // namespace
