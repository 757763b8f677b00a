// qv-test: files qv_Files qv_objects qv_GenC
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/xmap.h"
#include "testsupport/qvdisk.h"
#include "testsupport/qvlistings.h"
#include "testsupport/qvmounts.h"
#include "testsupport/qvtest.h"

namespace {

// Puts TMPDIR back as it was: the scratch folders of later tests in this
// process are made under it.
struct TmpdirRestored {
	const char* was = getenv("TMPDIR");
	std::string old = was ? was : "";
	~TmpdirRestored()
	{
		if (was)
			setenv("TMPDIR", old.c_str(), 1);
		else
			unsetenv("TMPDIR");
	}
};

std::string full_of(std::string path)
{
	set_path_to_full(path);
	return path;
}

// A small tree under app_path: Resources/x.png, Resources/Sub/, Data/f.
struct PathTree : ::testing::Test {
	qvt::TempDir dir;
	void SetUp() override
	{
		app_path = dir.path();
		qvt::make_dirs(dir / "Resources/Sub");
		qvt::write_file(dir / "Resources/x.png", "png");
		qvt::make_dirs(dir / "Data");
		qvt::write_file(dir / "Data/f", "f");
	}
};

// The path set_path_to_full makes of in and how the walk ended.
std::pair<std::string, int> resolved(std::string in)
{
	const int status = FILE_resolve_path(in);
	return {in, status};
}

const int FOUND = FILE_PATH_FOUND, MISSING = FILE_PATH_MISSING;

// On a disk that tells case apart, a name is there only as spelled: one in
// another case is missing, and so is everything after it, as given.
TEST_F(PathTree, MakesFullAndKeepsWhatTheDiskOpens)
{
	const std::string a = dir.path();
	const struct {
		const char* in;
		int status;
	} cases[] = {
		{"", FOUND},
		{"Resources/x.png", FOUND},
		{"Resources/Sub/", FOUND},
		{"Resources/Sub/new file", MISSING},
		{"Resources/../Data/f", FOUND},
		{"Resources//x.png", FOUND},  // doubled '/' are one separator
		{"resources/X.PNG", MISSING},
		{"Resources/X.png", MISSING},
		{"RESOURCES/", MISSING},
		{"resources/Sub/new file", MISSING},
		{"DATA/f", MISSING},
		{"Data/f/x", MISSING},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(resolved(c.in), std::make_pair(a + c.in, c.status)) << c.in;
		EXPECT_EQ(resolved(a + c.in), std::make_pair(a + c.in, c.status)) << "full: " << c.in;
	}
	EXPECT_EQ(full_of("/"), "/");
}

// Two names each other's case turned: a look at one's twin cannot tell
// whether the folder tells case apart, so the listing decides, and each
// exact name is its own; a third spelling is neither.
TEST_F(PathTree, ExactNameIsKeptBesideCaseTwin)
{
	qvt::make_dirs(dir / "data");
	qvt::write_file(dir / "data/g", "g");
	qvt::write_file(dir / "Resources/A.TXT", "upper");
	qvt::write_file(dir / "Resources/a.txt", "lower");
	qvt::count_listings_of(dir / "Resources");
	const struct {
		const char* in;
		int status;
	} cases[] = {
		{"data/g", FOUND},
		{"Data/f", FOUND},
		{"data/f", MISSING},
		{"DATA/g", MISSING},
		{"Resources/A.TXT", FOUND},
		{"Resources/a.txt", FOUND},
		{"Resources/A.txt", MISSING},
	};
	for (const auto& c : cases) EXPECT_EQ(resolved(c.in), std::make_pair(dir / c.in, c.status)) << c.in;
	EXPECT_GE(qvt::listings_counted(), 1) << "the listing decided";
	qvt::stop_counting_listings();
}

// Every pair of spellings, in both orders, is two names here. With only x
// made, y is missing, as given; with both, each is its own.
TEST_F(PathTree, EverySpellingIsItsOwnName)
{
	int n = 0;
	for (const qvt::SpellingPair& p : qvt::kSpellingPairs)
		for (const auto& [x, y] : {std::pair(p.x, p.y), std::pair(p.y, p.x)}) {
			const std::string f = dir / ("p" + std::to_string(n++) + "/");
			qvt::make_dirs(f);
			qvt::write_file(f + x, "x");
			EXPECT_EQ(resolved(f + y), std::make_pair(f + y, MISSING)) << x << " made, " << y << " asked";
			EXPECT_EQ(resolved(f + x + "/z"), std::make_pair(f + x + "/z", MISSING)) << x;
			qvt::write_file(f + y, "y");
			for (const char* name : {x, y}) EXPECT_EQ(resolved(f + name), std::make_pair(f + name, FOUND)) << name;
		}
}

// The user's file named with the Kelvin sign is never what "k.txt" or
// "K.txt" reach, nor "k.txt" what it reaches.
TEST_F(PathTree, TheKelvinSignIsNoK)
{
	const std::string kelvin = "\u212A.txt";
	qvt::make_dirs(dir / "Both");
	qvt::write_file(dir / "Both/" + kelvin, "the user's");
	qvt::write_file(dir / "Both/k.txt", "k");
	qvt::make_dirs(dir / "Kelvin");
	qvt::write_file(dir / "Kelvin/" + kelvin, "the user's");
	const struct {
		std::string in;
		int status;
	} cases[] = {
		{"Both/K.txt", MISSING},
		{"Both/" + kelvin, FOUND},
		{"Both/k.txt", FOUND},
		{"Kelvin/k.txt", MISSING},
		{"Kelvin/K.txt", MISSING},
	};
	for (const auto& c : cases) EXPECT_EQ(resolved(c.in), std::make_pair(dir / c.in, c.status)) << c.in;
}

// Names beyond ASCII are theirs as spelled too. A name that is not there
// needs no listing, nor one the disk opens in a folder known to tell case
// apart, whatever its letters.
TEST_F(PathTree, LooksNeedNoListingWhereTheDiskAnswers)
{
	qvt::make_dirs(dir / "Sounds");
	for (const char* name : {"Ä.wav", "ΣΟΦΟΣ", "1-2_3"}) qvt::write_file(dir / "Sounds/" + name, "x");
	ASSERT_EQ(symlink("nowhere", (dir / "Sounds/Link").c_str()), 0);
	qvt::count_listings_of(dir / "Sounds");
	const struct {
		const char* in;
		int status;
	} cases[] = {
		{"Sounds/ä.wav", MISSING},
		{"Sounds/σοφος", MISSING},
		{"Sounds/new.wav", MISSING},
		{"Sounds/Ä.wav/x", MISSING},
		{"Sounds/link", MISSING},
		{"Sounds/Ä.wav", FOUND},  // its A shows the folder tells case apart
		{"Sounds/ΣΟΦΟΣ", FOUND},
		{"Sounds/1-2_3", FOUND},
		// A link that leads nowhere is there, and missing.
		{"Sounds/Link", MISSING},
	};
	for (const auto& c : cases) EXPECT_EQ(resolved(c.in), std::make_pair(dir / c.in, c.status)) << c.in;
	EXPECT_EQ(qvt::listings_counted(), 0);
	qvt::stop_counting_listings();
}

// A name with no ASCII letter teaches nothing of case, but a folder whose
// file system says it tells case apart (ext4, tmpfs or f2fs without the
// folding flag, XFS, Btrfs) needs no listing for it either.
TEST_F(PathTree, AFolderItsFileSystemKeepsApartNeedsNoListing)
{
	struct statfs fs;
	ASSERT_EQ(statfs(dir.path().c_str(), &fs), 0);
	const uint32_t type = static_cast<uint32_t>(fs.f_type);
	if (type != EXT4_SUPER_MAGIC && type != TMPFS_MAGIC && type != XFS_SUPER_MAGIC && type != BTRFS_SUPER_MAGIC)
		GTEST_SKIP() << "the temporary folder's file system tells nothing of case";
	qvt::make_dirs(dir / "Москва");
	qvt::write_file(dir / "Москва/Σ", "x");
	qvt::count_listings_of(dir / "Москва");
	EXPECT_EQ(resolved("Москва/Σ"), std::make_pair(dir / "Москва/Σ", FOUND));
	EXPECT_EQ(resolved("Москва/σ"), std::make_pair(dir / "Москва/σ", MISSING));
	EXPECT_EQ(qvt::listings_counted(), 0);
	qvt::stop_counting_listings();
}

// Changes the folder at path with change(k), k = 0, 1, ..., until its change
// time is no longer the one in st: on a kernel that stamps change times by
// the timer's tick (Debian 12's), a change right after another may take
// its time.
void change_until_its_time_moves(const std::string& path, const struct stat& st, const std::function<void(int)>& change)
{
	int k = 0;
	EXPECT_TRUE(qvt::wait_until([&] {
		change(k++);
		struct stat now;
		return stat(path.c_str(), &now) == 0 &&
			(now.st_ctim.tv_sec != st.st_ctim.tv_sec || now.st_ctim.tv_nsec != st.st_ctim.tv_nsec);
	}));
}

// The program's own changes in a folder the listing decides for move its
// kept listing on with them: the next lookup there lists it not again. A
// change it did not make does.
TEST_F(PathTree, OwnChangesKeepTheListing)
{
	qvt::with_mounts_of_its_own([&] {
		qvt::make_dirs(dir / "Box");
		qvt::write_file(dir / "Box/a", "x");
		qvt::write_file(dir / "Box/A", "x");
		EXPECT_EQ(resolved("Box/a"), std::make_pair(dir / "Box/a", FOUND));
		qvt::count_listings_of(dir / "Box");
		const std::string box = dir / "Box/";
		struct stat before;
		bool begun = FILE_own_change_begin(box, before);
		EXPECT_TRUE(begun);
		qvt::write_file(box + "new", "x");
		FILE_own_change_end(box, before, begun, "new", "");
		begun = FILE_own_change_begin(box, before);
		ASSERT_EQ(rename((box + "new").c_str(), (box + "NEW2").c_str()), 0);
		FILE_own_change_end(box, before, begun, "NEW2", "new");
		EXPECT_EQ(resolved("Box/A"), std::make_pair(dir / "Box/A", FOUND));
		EXPECT_EQ(resolved("Box/NEW2"), std::make_pair(dir / "Box/NEW2", FOUND));
		EXPECT_EQ(resolved("Box/new"), std::make_pair(dir / "Box/new", MISSING));
		EXPECT_EQ(qvt::listings_counted(), 0);
		// Someone else's change since: the next lookup lists the folder.
		struct stat ours;
		ASSERT_EQ(stat(box.c_str(), &ours), 0);
		change_until_its_time_moves(box, ours, [&](int k) { qvt::write_file(box + "theirs" + std::to_string(k), "x"); });
		EXPECT_EQ(resolved("Box/A"), std::make_pair(dir / "Box/A", FOUND));
		EXPECT_EQ(qvt::listings_counted(), 1);
		qvt::stop_counting_listings();
	});
}

// A look at the folder that a change of the program's own overtook (taken
// before the change, answered after it: a busy disk answers so) shows a
// state the folder had before, not a change: the listing stays.
TEST_F(PathTree, ALookAChangeOvertookChangesNothing)
{
	qvt::with_mounts_of_its_own([&] {
		qvt::make_dirs(dir / "Box");
		qvt::write_file(dir / "Box/a", "x");
		qvt::write_file(dir / "Box/A", "x");
		const std::string box = dir / "Box/";
		EXPECT_EQ(resolved("Box/a"), std::make_pair(dir / "Box/a", FOUND));
		struct stat late;
		ASSERT_EQ(stat(box.c_str(), &late), 0);
		qvt::count_listings_of(dir / "Box");
		change_until_its_time_moves(box, late, [&](int k) {
			struct stat before;
			const bool begun = FILE_own_change_begin(box, before);
			EXPECT_TRUE(begun);
			qvt::write_file(box + "new" + std::to_string(k), "x");
			FILE_own_change_end(box, before, begun, "new" + std::to_string(k), "");
		});
		EXPECT_TRUE(FILE_entry_spelled_as_given(box, late, "a"));
		EXPECT_TRUE(FILE_entry_spelled_as_given(box, late, "new0"));
		EXPECT_EQ(resolved("Box/new0"), std::make_pair(dir / "Box/new0", FOUND));
		EXPECT_EQ(qvt::listings_counted(), 0);
		qvt::stop_counting_listings();
	});
}

// In a folder the listing decides for (it holds a name and its case
// twin), a name added or renamed since the last lookup is found as
// spelled, whether or not the folder's change time moved meanwhile (it may
// count coarse ticks): a kept listing that lacks a name the disk opens is
// read again.
TEST_F(PathTree, AChangedFolderIsListedAgain)
{
	qvt::make_dirs(dir / "Box");
	qvt::write_file(dir / "Box/a", "x");
	qvt::write_file(dir / "Box/A", "x");
	EXPECT_EQ(resolved("Box/a"), std::make_pair(dir / "Box/a", FOUND));
	qvt::write_file(dir / "Box/Notes.txt", "x");
	EXPECT_EQ(resolved("Box/Notes.txt"), std::make_pair(dir / "Box/Notes.txt", FOUND));
	ASSERT_EQ(rename((dir / "Box/a").c_str(), (dir / "Box/b").c_str()), 0);
	EXPECT_EQ(resolved("Box/b"), std::make_pair(dir / "Box/b", FOUND));
	EXPECT_EQ(resolved("Box/a"), std::make_pair(dir / "Box/a", MISSING));
}

// A forked child with a mount namespace of its own is told of the mounts
// made in it and not of those made outside it, however its parent watched
// the mount table before: a disk that another program mounts (on a busy
// machine others do all the time) makes none of the child's folders new,
// one mounted in its own namespace does.
TEST_F(PathTree, AChildOfItsOwnNamespaceHearsOnlyItsOwnMounts)
{
	if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
	qvt::make_dirs(dir / "Box");
	qvt::write_file(dir / "Box/a", "x");
	qvt::write_file(dir / "Box/A", "x");
	const std::string point = dir / "point";
	qvt::make_dirs(point);
	EXPECT_EQ(resolved("Box/a"), std::make_pair(dir / "Box/a", FOUND));  // the parent watches the table
	const pid_t parent = getpid();
	auto r = qvt::run_in_child([&] {
		if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
		// A tmpfs mounted and let go of at once in the mount namespace of the
		// process pid, by programs of their own (a process with threads, as a
		// sanitizer gives every one, cannot enter another namespace).
		auto mount_in = [&](pid_t pid) {
			const std::string command = "nsenter --mount=/proc/" + std::to_string(pid) +
				"/ns/mnt sh -c 'mount -t tmpfs -o size=64k qvtest \"$0\" && umount \"$0\"' '" + point + "'";
			return system(command.c_str()) == 0;
		};
		auto listed_for_a_look = [&] {
			qvt::count_listings_of(dir / "Box");
			const bool found = resolved("Box/A").second == FOUND;
			return found ? qvt::listings_counted() : -1;
		};
		resolved("Box/a");
		if (!mount_in(parent)) _exit(78);
		printf("outside:%d ", listed_for_a_look());
		if (!mount_in(getpid())) _exit(78);
		printf("inside:%d", listed_for_a_look());
		fflush(stdout);
		_exit(0);
	});
	if (r.exit_code == 77) GTEST_SKIP() << "no mount namespace of its own";
	ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
	EXPECT_EQ(r.out, "outside:0 inside:1");
}

// Makes permission bits bind this process, root or not: a folder's owner
// without the right to override them. False when that cannot be had.
bool bound_by_permission_bits()
{
	__user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
	__user_cap_data_struct caps[2] = {};
	if (syscall(SYS_capget, &head, caps) != 0) return false;
	for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
		caps[cap / 32].effective &= ~(1u << (cap % 32));
	return syscall(SYS_capset, &head, caps) == 0;
}

// A folder that can be passed through but not read: names spelled as on
// disk lead on through it, even one whose case twin is there too (so that
// only a listing could show it is listed so); others are missing.
TEST_F(PathTree, FolderThatCannotBeReadStillLeadsOn)
{
	qvt::make_dirs(dir / "Locked/Inner");
	qvt::make_dirs(dir / "Locked/Ab");
	qvt::make_dirs(dir / "Locked/aB");
	qvt::write_file(dir / "Locked/Inner/Name", "x");
	qvt::write_file(dir / "Locked/Ab/Name", "x");
	ASSERT_EQ(chmod((dir / "Locked").c_str(), 0100), 0);
	auto r = qvt::run_in_child([&] {
		const bool bound = bound_by_permission_bits();
		DIR* d = bound ? opendir((dir / "Locked").c_str()) : nullptr;
		if (!bound || d) {
			if (d) closedir(d);
			printf("skip");
			return;
		}
		// The twins first: the folder's rule of case is not known then.
		for (const char* in : {"Locked/Ab/Name", "Locked/aB/", "Locked/Inner/Name", "Locked/inner/Name"}) {
			std::string p = in;
			const int status = FILE_resolve_path(p);
			printf("%s %d\n", p.substr(dir.path().size()).c_str(), status);
		}
	});
	if (r.out == "skip") GTEST_SKIP() << "permission bits do not bind here";
	EXPECT_EQ(r.out, "Locked/Ab/Name 0\nLocked/aB/ 0\nLocked/Inner/Name 0\nLocked/inner/Name 1\n") << r.err;
}

TEST_F(PathTree, CaseMatchingOff)
{
	g_case_sensitive = 0;
	EXPECT_EQ(full_of("resources/X.PNG"), dir / "resources/X.PNG");
	EXPECT_EQ(resolved("resources/X.PNG"), std::make_pair(dir / "resources/X.PNG", MISSING));
	EXPECT_EQ(resolved("Resources/x.png"), std::make_pair(dir / "Resources/x.png", FOUND));
	std::string p;
	MACIBM_set_app_path(&p, 2);
	EXPECT_EQ(g_case_sensitive, 1) << "reading the application path turns it back on";
}

TEST(Paths, FolderPart)
{
	const struct {
		const char* in;
		const char* out;
	} cases[] = {
		{"/a/b/c", "/a/b/"}, {"/a/b/c/", "/a/b/"}, {"/a", "/"}, {"abc", ""}, {"/", "/"}, {"a/", "a/"},
		{"", ""}, {"/home/u/Vireld/", "/home/u/"}, {"a/b", "a/"}, {"ab/", ""},
	};
	for (const auto& c : cases) {
		std::string out = "junk";
		get_path_with_path(out, c.in);
		EXPECT_EQ(out, c.out) << c.in;
	}
}

TEST(Paths, DirCharsAndFullness)
{
	std::string p = "a:b\\c";
	set_path_to_right_dirchars(p);
	EXPECT_EQ(p, "a/b/c");
	p.clear();
	set_path_to_right_dirchars(p);
	EXPECT_EQ(p, "");
	EXPECT_TRUE(is_path_full("/x"));
	EXPECT_FALSE(is_path_full("x/"));
	EXPECT_FALSE(is_path_full(""));
	p = "Some Link";
	EXPECT_EQ(ResolveShortcut(p), 0);
	EXPECT_EQ(p, "Some Link");
}

TEST(PlatformFolders, HomeKinds)
{
	qvt::TempDir home;
	std::string h = home.path().substr(0, home.path().size() - 1);
	qvt::ScopedEnv home_env("HOME", h);
	for (os_dir_type k : {os_dir_desktop, os_dir_default_apps}) {
		std::string out;
		get_OS_abs_path(k, out);
		EXPECT_EQ(out, h + "/");
	}
	std::string prefs;
	get_OS_abs_path(os_dir_prefs, prefs);
	EXPECT_EQ(prefs, h + "/.aviarix/");
	struct stat st;
	ASSERT_EQ(stat(prefs.c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	get_OS_abs_path(os_dir_prefs, prefs);  // already there: fine
	EXPECT_EQ(prefs, h + "/.aviarix/");

	qvt::ScopedEnv no_home("HOME", nullptr);
	for (os_dir_type k : {os_dir_desktop, os_dir_default_apps, os_dir_prefs}) {
		std::string out = "kept";
		get_OS_abs_path(k, out);
		EXPECT_EQ(out, "kept");
	}
	std::string unknown = "kept";
	get_OS_abs_path(static_cast<os_dir_type>(9), unknown);
	EXPECT_EQ(unknown, "kept");
}

TEST(PlatformFolders, ExecutableKinds)
{
	char buf[4096];
	ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
	ASSERT_GT(n, 0);
	std::string exe(buf, static_cast<size_t>(n));
	std::string out;
	get_OS_abs_path(os_dir_this_exe, out);
	EXPECT_EQ(out, exe);
	get_OS_abs_path(os_dir_this_app, out);
	EXPECT_EQ(out, exe.substr(0, exe.rfind('/') + 1));
}

TEST(PlatformFolders, TempIsPrivateToTheRun)
{
	qvt::TempDir base;
	qvt::ScopedEnv tmp("TMPDIR", base.path());
	std::string t1, t2;
	get_OS_abs_path(os_dir_temp, t1);
	get_OS_abs_path(os_dir_temp, t2);
	EXPECT_EQ(t1, t2) << "one folder per run";
	ASSERT_EQ(t1.compare(0, base.path().size(), base.path()), 0) << t1;
	EXPECT_EQ(t1.back(), '/');
	EXPECT_GT(t1.size(), base.path().size() + 1);
	struct stat st;
	ASSERT_EQ(lstat(t1.c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	EXPECT_EQ(st.st_mode & 0777, 0700u);

	// Removal takes its contents, but never what a link inside points to.
	qvt::TempDir outside;
	qvt::write_file(outside / "keep", "k");
	qvt::make_dirs(t1 + "sub/deeper");
	qvt::write_file(t1 + "sub/deeper/f", "x");
	qvt::write_file(t1 + ".hidden", "x");
	ASSERT_EQ(symlink(outside.path().c_str(), (t1 + "link").c_str()), 0);
	remove_OS_temp_folder();
	EXPECT_FALSE(qvt::exists(t1));
	EXPECT_TRUE(qvt::exists(outside / "keep"));

	// Asked again, a new one is made.
	std::string t3;
	get_OS_abs_path(os_dir_temp, t3);
	EXPECT_TRUE(qvt::exists(t3));
	remove_OS_temp_folder();
}

TEST(PlatformFolders, TempIsRemovedAtShutDownAndExit)
{
	qvt::TempDir base;
	qvt::ScopedEnv tmp("TMPDIR", base.path());
	std::string made = base / "made";
	auto r = qvt::run_in_child([&] {
		std::string t;
		get_OS_abs_path(os_dir_temp, t);
		qvt::write_file(made, t);
		qvt::write_file(t + "file", "x");
		exit(0);
	});
	EXPECT_EQ(r.exit_code, 0);
	std::string t = qvt::read_file(made);
	ASSERT_FALSE(t.empty());
	EXPECT_FALSE(qvt::exists(t)) << "removed at normal exit";

	r = qvt::run_in_child([&] {
		std::string t;
		get_OS_abs_path(os_dir_temp, t);
		qvt::write_file(made, t);
		MACIBM_finishup(0);
		if (qvt::exists(t)) printf("still there");
		_exit(0);
	});
	EXPECT_EQ(r.out, "");
	EXPECT_FALSE(qvt::exists(qvt::read_file(made)));

	// A forked child that exits leaves its parent's folder alone.
	std::string mine;
	get_OS_abs_path(os_dir_temp, mine);
	r = qvt::run_in_child([&] { exit(0); });
	EXPECT_TRUE(qvt::exists(mine));
	remove_OS_temp_folder();
}

// In a mount namespace of its own, /tmp becomes dir: what a test makes in
// "/tmp" stays in its own folder. false where namespaces are not allowed.
bool tmp_is(const std::string& dir)
{
	if (unshare(CLONE_NEWNS) != 0) {
		// Without the right to: as root of a user namespace of our own.
		const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
		if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
		qvt::write_file("/proc/self/setgroups", "deny");
		qvt::write_file("/proc/self/uid_map", "0 " + uid + " 1");
		qvt::write_file("/proc/self/gid_map", "0 " + gid + " 1");
	}
	return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
		   mount(dir.c_str(), "/tmp", nullptr, MS_BIND, nullptr) == 0;
}

// A killed run leaves its folder; the next run removes it, but never a
// folder whose run goes on, another user's, or anything not made this way.
TEST(PlatformFolders, LeftoversOfGoneRunsAreRemoved)
{
	qvt::TempDir base;
	qvt::ScopedEnv tmp("TMPDIR", base.path());
	std::string made = base / "made";
	auto r = qvt::run_in_child([&] {
		std::string t;
		get_OS_abs_path(os_dir_temp, t);
		qvt::write_file(made, t);
		qvt::write_file(t + "0.zip", "partial download");
		raise(SIGKILL);
	});
	ASSERT_EQ(r.signal, SIGKILL);
	std::string killed = qvt::read_file(made);
	ASSERT_TRUE(qvt::exists(killed + "0.zip"));
	std::string mine;
	get_OS_abs_path(os_dir_temp, mine);
	qvt::write_file(mine + "in use", "x");

	// The same process id, but a process started at another time.
	std::string reused = base / ("aviarix-installer-" + std::to_string(getpid()) + "-1.aBcDeF/");
	qvt::make_dirs(reused);
	qvt::write_file(reused + "f", "x");
	// Gone, but not this user's; a link and a file of such a name; other names.
	std::string dead = killed.substr(killed.rfind("aviarix-installer-") + 18);
	dead = dead.substr(0, dead.find('.'));
	std::string foreign = base / ("aviarix-installer-" + dead + ".zzzzz1/");
	qvt::make_dirs(foreign);
	ASSERT_EQ(chown(foreign.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) == 0, geteuid() == 0);
	qvt::TempDir outside;
	qvt::write_file(outside / "keep", "k");
	std::string link = base / ("aviarix-installer-" + dead + ".zzzzz2");
	ASSERT_EQ(symlink(outside.path().c_str(), link.c_str()), 0);
	qvt::write_file(base / ("aviarix-installer-" + dead + ".zzzzz3"), "a file");
	for (const char* other : {"aviarix-installer.AbCdEf/", "aviarix-installer-x-1.AbCdEf/", "other/"})
		qvt::make_dirs(base / other);

	// The sweep looks in TMPDIR and in /tmp: here /tmp is this test's folder,
	// so that other runs' leftovers in the real one neither count nor go.
	// Without a mount namespace the real /tmp would be swept: no test.
	auto swept = qvt::run_in_child([&] {
		if (!tmp_is(base.path())) {
			printf("skip");
			return;
		}
		setenv("TMPDIR", "/tmp", 1);
		printf("swept:%d", remove_stale_OS_temp_folders());
	});
	if (swept.out == "skip") {
		remove_OS_temp_folder();
		GTEST_SKIP() << "no mount namespace of our own: the sweep would reach the real /tmp";
	}
	EXPECT_EQ(swept.out, "swept:2") << swept.err;
	EXPECT_FALSE(qvt::exists(killed));
	EXPECT_FALSE(qvt::exists(reused));
	EXPECT_TRUE(qvt::exists(mine + "in use"));
	EXPECT_EQ(qvt::exists(foreign), geteuid() == 0) << "another user's folder stays";
	EXPECT_TRUE(qvt::exists(outside / "keep"));
	EXPECT_TRUE(qvt::exists(link));
	EXPECT_TRUE(qvt::exists(base / ("aviarix-installer-" + dead + ".zzzzz3")));
	for (const char* other : {"aviarix-installer.AbCdEf/", "aviarix-installer-x-1.AbCdEf/", "other/"})
		EXPECT_TRUE(qvt::exists(base / other)) << other;
	remove_OS_temp_folder();
}

// A process id that no longer runs.
pid_t gone_pid()
{
	pid_t p = fork();
	if (p == 0) _exit(0);
	int status = 0;
	waitpid(p, &status, 0);
	return p;
}

// Run by a copy of this program started from an earlier run's temporary
// folder (below): sweeps for leftovers from elsewhere than that folder.
TEST(PlatformFolders, SweepFromACopy)
{
	if (!getenv("QV_SWEEP_FROM_COPY")) GTEST_SKIP() << "run by AFolderThisProcessRunsFromIsLive";
	ASSERT_EQ(chdir("/"), 0);
	printf("swept:%d\n", remove_stale_OS_temp_folders());
}

// The copy of the installer started off a disc runs from the first run's
// temporary folder once that run has gone: the folder holds the copy's
// executable, and its working folder, and must not be swept from under it.
// Another gone run's folder beside it still goes.
TEST(PlatformFolders, AFolderThisProcessRunsFromIsLive)
{
	for (const char* how : {"working folder", "executable"}) {
		qvt::TempDir base;
		const std::string stem = "aviarix-installer-" + std::to_string(gone_pid()) + "-1.";
		const std::string mine = base / (stem + "AbCdEf/");
		const std::string other = base / (stem + "zYxWvU/");
		qvt::make_dirs(mine);
		qvt::make_dirs(other);
		qvt::write_file(mine + "installer.log", "in use");
		auto r = qvt::run_in_child([&] {
			// The sweep looks in TMPDIR and in /tmp: /tmp is this test's
			// folder here, so that other runs' leftovers in the real one
			// neither count nor go. Without a mount namespace: no test.
			if (!tmp_is(base.path())) {
				printf("skip");
				return;
			}
			const std::string at = "/tmp/" + stem + "AbCdEf/";
			setenv("TMPDIR", "/tmp/", 1);
			if (std::string(how) == "working folder") {
				if (chdir(at.c_str()) != 0) _exit(3);
				printf("swept:%d\n", remove_stale_OS_temp_folders());
				return;
			}
			const std::string copy = at + "installer";
			qvt::write_file(copy, qvt::read_file("/proc/self/exe"));
			chmod(copy.c_str(), 0755);
			setenv("QV_SWEEP_FROM_COPY", "1", 1);
			const char* argv[] = {copy.c_str(), "--gtest_filter=PlatformFolders.SweepFromACopy", nullptr};
			execv(copy.c_str(), const_cast<char**>(argv));
			_exit(4);
		});
		if (r.out == "skip") GTEST_SKIP() << "no mount namespace of our own: the sweep would reach the real /tmp";
		EXPECT_EQ(r.exit_code, 0) << how << r.err;
		EXPECT_NE(r.out.find("swept:1\n"), std::string::npos) << how << ": " << r.out;
		EXPECT_EQ(qvt::read_file(mine + "installer.log"), "in use") << how;
		EXPECT_FALSE(qvt::exists(other)) << how;
	}
}

TEST(PlatformFolders, StartUpUsesThem)
{
	qvt::TempDir home;
	std::string h = home.path().substr(0, home.path().size() - 1);
	qvt::write_file(home / "data", std::string(8192, 'd') + "window");
	auto r = qvt::run_in_child([&] {
		setenv("HOME", h.c_str(), 1);
		const char* argv[] = {"prog", nullptr};
		g_case_sensitive = 0;
		MACIBM_init(1, argv);
		printf("case=%d ", g_case_sensitive);
		// Views at an offset need the page granularity that start-up sets.
		xmap_class v(home / "data", 8192, 6);
		printf("view=%s", v.begin ? std::string(v.cursor, v.end).c_str() : "none");
		fflush(stdout);
		MACIBM_finishup(0);
	});
	EXPECT_EQ(r.out, "case=1 view=window");
	EXPECT_NE(qvt::read_file(home / "Aviarix Installer Log.txt"), "");
}

TEST(PlatformFolders, TempFallsBackToTmp)
{
	qvt::TempDir own;
	auto r = qvt::run_in_child([&] {
		if (!tmp_is(own.path())) {
			printf("skip");
			return;
		}
		setenv("TMPDIR", "relative/dir", 1);
		std::string t;
		get_OS_abs_path(os_dir_temp, t);
		// Made under /tmp, which is the test's own folder here.
		const bool made = t.compare(0, 5, "/tmp/") == 0 && t != "/tmp/" && qvt::exists(t);
		DIR* d = opendir("/tmp");
		int entries = 0;
		while (dirent* e = d ? readdir(d) : nullptr) entries += e->d_name[0] != '.';
		if (d) closedir(d);
		remove_OS_temp_folder();
		printf("%s made=%d entries=%d gone=%d", t.c_str(), made, entries, !qvt::exists(t));
	});
	if (r.out == "skip") GTEST_SKIP() << "no mount namespace of our own";
	EXPECT_EQ(r.exit_code, 0) << r.err;
	EXPECT_NE(r.out.find(" made=1 entries=1 gone=1"), std::string::npos) << r.out;
}

}  // namespace
