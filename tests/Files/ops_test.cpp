// qv-test: files qv_Files qv_objects
#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "testsupport/qvopen.h"
#include "testsupport/qvtest.h"

namespace {

// Tests the file operations and the folder listing against real files in a temporary folder made
// afresh for each test. SetUp makes that folder the application folder, so relative names passed
// to the tested functions land in it, while the checks use full paths from p() and plain system
// calls. Cases that need a resource limit, fewer privileges or may hang or exit run in a child,
// which reports through its output and exit code. Listing builds on the same fixture, and the last
// test covers files left by a killed process.
struct Ops : ::testing::Test {
	qvt::TempDir dir;
	void SetUp() override { app_path = dir.path(); }

	std::string p(const std::string& rel) const { return dir / rel; }
	// Uses lstat, so for a link it gives the link's own bits. A missing entry gives 0, which no
	// expected mode here equals.
	mode_t mode_of(const std::string& rel) const
	{
		struct stat st;
		return lstat(p(rel).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
	}
	bool is_link(const std::string& rel) const
	{
		struct stat st;
		return lstat(p(rel).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
	}
	// Names in a folder, hidden ones included, sorted.
	std::vector<std::string> raw_list(const std::string& rel) const
	{
		// readdir gives names in no set order, so they are sorted to compare with a literal list.
		// Hidden names are kept because a temporary file left behind may start with a dot. A
		// folder that cannot be opened gives an empty list.
		std::vector<std::string> out;
		DIR* d = opendir(p(rel).c_str());
		if (!d) return out;
		while (dirent* e = readdir(d))
			if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
		closedir(d);
		std::sort(out.begin(), out.end());
		return out;
	}
	// The target is stored as given and need not exist, which is how the tests make dangling
	// links.
	void link(const std::string& target, const std::string& rel) const
	{
		ASSERT_EQ(symlink(target.c_str(), p(rel).c_str()), 0);
	}
	// Runs fn in a child for which permission bits count: as root the child
	// first becomes nobody. False when that cannot be arranged.
	bool unprivileged(const std::function<void()>& fn, qvt::ChildResult& r) const
	{
		// The child may run as another user, who must be able to enter and list the test folder.
		chmod(dir.path().c_str(), 0755);
		r = qvt::run_in_child([&] {
			// Groups go first and the user last: once the user is no longer root, the process may
			// not change its groups. Exit code 77 marks a setup that failed, apart from any result
			// of fn.
			if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
			// Folders above the test folder can still bar the new user, and then each result would
			// be a permission error for the wrong reason.
			if (access(dir.path().c_str(), R_OK | X_OK) != 0) _exit(77);
			fn();
		});
		return r.exit_code != 77;
	}
};

TEST_F(Ops, ExistenceTests)
{
	qvt::make_dirs(p("Folder"));
	qvt::write_file(p("file"), "x");
	link(p("file"), "to_file");
	link(p("Folder"), "to_folder");
	// Both tests follow links, so a link to nothing is neither a file nor a folder, although the
	// link itself is there.
	link(p("missing"), "dangling");
	const struct {
		const char* rel;
		bool file, folder;
	} cases[] = {
		{"file", true, false}, {"Folder", false, true}, {"Folder/", false, true},
		// Another case is another name, missing on a disk that tells case apart.
		{"folder/", false, false}, {"FILE", false, false},
		{"to_file", true, false}, {"to_folder", false, true}, {"to_folder/", false, true},
		{"dangling", false, false}, {"missing", false, false},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(file_exists(c.rel), c.file) << c.rel;
		EXPECT_EQ(dir_exists(c.rel), c.folder) << c.rel;
	}
	EXPECT_TRUE(dir_exists("")) << "the application folder";
	EXPECT_TRUE(file_exists(p("file")));
}

TEST_F(Ops, MakeAndDeleteFolders)
{
	EXPECT_EQ(make_folder("new/"), 0);
	EXPECT_TRUE(dir_exists("new"));
	// Only the owner's bits are checked, since the umask may take away those of the group and
	// others.
	EXPECT_EQ(mode_of("new") & 0700, 0700u);
	// 17 is EEXIST. The next line gives 2, ENOENT, because one level is made and missing parents
	// are not.
	EXPECT_EQ(make_folder("new"), 17);
	EXPECT_EQ(make_folder("no/parent/"), 2);

	qvt::write_file(p("new/f"), "x");
	EXPECT_EQ(delete_file(""), 2);
	// One function deletes files and folders alike. 39 is ENOTEMPTY: a folder with contents is
	// refused, and the same call succeeds further down once the file is gone.
	EXPECT_EQ(delete_file("new/"), 39);
	EXPECT_EQ(delete_file("NEW/F"), 2) << "another case is another, missing name";
	EXPECT_TRUE(qvt::exists(p("new/f")));
	EXPECT_EQ(delete_file("new/f"), 0);
	EXPECT_FALSE(qvt::exists(p("new/f")));
	EXPECT_EQ(delete_file("new/f"), 2);
	EXPECT_EQ(delete_file("new/"), 0);
	EXPECT_FALSE(qvt::exists(p("new")));

	qvt::write_file(p("target"), "t");
	link(p("target"), "l");
	EXPECT_EQ(delete_file("l"), 0);
	EXPECT_TRUE(qvt::exists(p("target"))) << "a link goes, never its target";
}

TEST_F(Ops, RenameMoves)
{
	qvt::make_dirs(p("a/sub"));
	qvt::write_file(p("a/one"), "1");
	EXPECT_EQ(rename_file("a/", "one", "two"), 0);
	EXPECT_EQ(qvt::read_file(p("a/two")), "1");
	// Both names are taken below the folder in the first argument, so a new name with a subfolder
	// moves the file from a/two to a/sub/three.
	EXPECT_EQ(rename_file("a/", "two", "sub/three"), 0);
	EXPECT_EQ(qvt::read_file(p("a/sub/three")), "1");
	EXPECT_FALSE(qvt::exists(p("a/two")));
	EXPECT_EQ(rename_file("a/", "gone", "x"), 2);
}

TEST_F(Ops, CopyFileSizesAndModes)
{
	const size_t mib = 1048576;
	const struct {
		size_t size;
		mode_t mode;
	} cases[] = {{0, 0644}, {1, 0600}, {mib - 1, 0640}, {2 * mib, 0755}, {2 * mib + 3, 0604}};
	for (const auto& c : cases) {
		std::string bytes(c.size, '\0');
		// i * 7 alone repeats every 256 bytes, so i / 4096 shifts the pattern from one 4 KiB page
		// to the next: byte 0 is 0 and byte 4096 is 1. Neighbouring pages swapped or written twice
		// then show as a difference.
		for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
		qvt::write_file(p("src"), bytes);
		chmod(p("src").c_str(), c.mode);
		// The old file is longer than the copies of 0 and 1 bytes, so old bytes left at the end
		// would be noticed.
		qvt::write_file(p("dst"), "old contents that are longer than some of the copies");
		EXPECT_EQ(copy_file("src", "dst"), 0) << c.size;
		// Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
		EXPECT_TRUE(qvt::read_file(p("dst")) == bytes) << c.size;
		EXPECT_EQ(mode_of("dst"), c.mode) << c.size;
		EXPECT_EQ(raw_list(""), (std::vector<std::string>{"dst", "src"})) << "nothing left beside it";
	}
	// Another case of the name is a new file beside the old one.
	qvt::write_file(p("dst"), "old");
	EXPECT_EQ(copy_file("src", "DST"), 0);
	EXPECT_TRUE(qvt::read_file(p("DST")) == qvt::read_file(p("src")));
	EXPECT_TRUE(qvt::read_file(p("dst")) == "old");
	EXPECT_EQ(raw_list(""), (std::vector<std::string>{"DST", "dst", "src"}));
	// Onto itself: the file stays whole.
	EXPECT_EQ(copy_file("src", "src"), 0);
	// The size is that of the last case above. Emptying the target before reading the source would
	// leave 0 bytes here.
	EXPECT_EQ(qvt::read_file(p("src")).size(), 2 * mib + 3);
}

TEST_F(Ops, CopyFileFailuresReportTheirCause)
{
	qvt::write_file(p("src"), "new");
	qvt::write_file(p("dst"), "old");
	qvt::make_dirs(p("folder"));
	// The codes are the system's own: 2 for a missing source or target folder, 21 for a folder
	// where a file is needed, 20 for a path that runs through a file.
	EXPECT_EQ(copy_file("missing", "dst"), 2);
	EXPECT_EQ(qvt::read_file(p("dst")), "old");
	EXPECT_EQ(copy_file("folder", "dst"), 21) << "a folder is no file to copy";
	EXPECT_EQ(qvt::read_file(p("dst")), "old");
	EXPECT_EQ(copy_file("src", "no/such/place"), 2);
	EXPECT_EQ(copy_file("src", "dst/below"), 20);
	EXPECT_EQ(copy_file("src", "folder"), 21);
	// The failed copies must also leave no temporary file, neither here nor inside the folder.
	EXPECT_EQ(raw_list(""), (std::vector<std::string>{"dst", "folder", "src"}));
	EXPECT_TRUE(raw_list("folder").empty());
}

TEST_F(Ops, CopyFileThatFailsHalfWayKeepsTheOldFile)
{
	qvt::write_file(p("big"), std::string(3 * 1048576, 'n'));
	qvt::write_file(p("dst"), "old");
	auto r = qvt::run_in_child([&] {
		// Writes past 1 MiB fail with EFBIG.
		signal(SIGXFSZ, SIG_IGN);
		// With its signal ignored, a write over the limit returns an error instead of killing the
		// process. The limit is set in a child because a lowered hard limit cannot be raised again
		// without privilege, and it would hamper later tests.
		struct rlimit lim = {1048576, 1048576};
		setrlimit(RLIMIT_FSIZE, &lim);
		printf("%d", copy_file("big", "dst"));
	});
	// 27 is EFBIG. The 3 MiB source gets about a third of the way, so the old file can only
	// survive if the new bytes were written somewhere else first.
	EXPECT_EQ(r.out, "27");
	EXPECT_EQ(qvt::read_file(p("dst")), "old");
	EXPECT_EQ(raw_list(""), (std::vector<std::string>{"big", "dst"}));
}

// Only a regular file is copied, and never more of it than allowed: a FIFO
// would block for ever and /dev/zero would fill the disk. Each case runs in
// a child whose watchdog, or a write limit far above the bound, is the
// failure.
TEST_F(Ops, CopyFileReadsOnlyRegularFilesWithinTheBound)
{
	ASSERT_EQ(mkfifo(p("fifo").c_str(), 0644), 0);
	ASSERT_EQ(symlink("/dev/zero", p("zero").c_str()), 0);
	qvt::write_file(p("mib"), std::string(1048576, 'm'));
	{
		// 256 MiB that take no room: a regular file larger than it says.
		FILE* f = fopen(p("sparse").c_str(), "w");
		ASSERT_NE(f, nullptr);
		// Extending an empty file this way leaves a hole that reads as zeros, so 268435456 bytes
		// cost almost no disk space.
		ASSERT_EQ(ftruncate(fileno(f), 256 << 20), 0);
		fclose(f);
	}
	const struct {
		const char* src;
		// Largest number of bytes the copy may have. UINT64_MAX is in effect no bound, so those
		// rows fail on the kind of file alone.
		uint64_t max;
		int want;
	} cases[] = {
		{"fifo", UINT64_MAX, EINVAL},
		{"zero", UINT64_MAX, EINVAL},
		{"zero", 1 << 20, EINVAL},
		{"sparse", 1 << 20, EFBIG},
		{"mib", (1 << 20) - 1, EFBIG},
		{"mib", 1 << 20, 0},  // exactly the bound
	};
	for (const auto& c : cases) {
		qvt::write_file(p("dst"), "old");
		auto r = qvt::run_in_child(
			[&] {
				// 64 MiB lies between the largest allowed copy, 1 MiB, and the 256 MiB source. A
				// copy that ignored its bound would be killed by the file-size signal, which
				// r.signal shows.
				struct rlimit lim = {64 << 20, 64 << 20};
				setrlimit(RLIMIT_FSIZE, &lim);
				printf("%d", copy_file(c.src, "dst", c.max));
			});
		EXPECT_EQ(r.signal, 0) << c.src << ": hung (watchdog) or wrote without end";
		EXPECT_EQ(r.out, std::to_string(c.want)) << c.src << " " << c.max;
		// A refused copy leaves the old text; the one allowed case must bring all 1048576 bytes,
		// so a bound that is off by one fails in one of the two mib rows.
		EXPECT_EQ(qvt::read_file(p("dst")), c.want ? "old" : std::string(1048576, 'm')) << c.src;
		EXPECT_EQ(raw_list(""), (std::vector<std::string>{"dst", "fifo", "mib", "sparse", "zero"})) << c.src;
	}
}

// The opener looks at what a path is before opening it: a FIFO or a device
// node (opening a tape rewinds it) is never opened, not even through a
// link, while a regular file is opened through a link as before. A FIFO's
// blocked writer tells of any open of it; for the device, inotify does where
// it does not report the opener's path-only look as an open too.
TEST_F(Ops, OpenRegularNeverOpensASpecialFile)
{
	ASSERT_EQ(mkfifo(p("fifo").c_str(), 0644), 0);
	link(p("fifo"), "to_fifo");
	// Making a device node takes root, and some systems refuse it even then. Without it the name
	// is missing, and the table below expects -ENOENT for it.
	bool device = geteuid() == 0 && mknod(p("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
	qvt::write_file(p("plain"), "plain");
	link(p("plain"), "to_plain");
	qvt::make_dirs(p("folder"));

	const bool watch_device = device && !qvt::inotify_reports_path_opens();
	// Non-blocking, because the loop reads it after each case and in a good run there is no event
	// to wait for.
	int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	ASSERT_GE(watch, 0);
	if (watch_device) {
		ASSERT_GE(inotify_add_watch(watch, p("null").c_str(), IN_OPEN), 0);
	}
	const struct {
		const char* path;
		int want;  // -errno, or 1 for a descriptor reading "plain"
	} cases[] = {
		{"fifo", -EINVAL},
		{"to_fifo", -EINVAL},
		{"null", device ? -EINVAL : -ENOENT},
		{"folder", -EISDIR},
		{"missing", -ENOENT},
		{"plain", 1},
		{"to_plain", 1},
	};
	for (const auto& c : cases) {
		int fd = -1;
		// The result is a descriptor or a negative error number in the same int. The FIFO is
		// watched during every case, not only in its own two.
		EXPECT_FALSE(qvt::fifo_opened_during(p("fifo"), [&] { fd = FILE_open_regular(p(c.path)); }))
			<< c.path << " opened the FIFO";
		if (c.want == 1) {
			ASSERT_GE(fd, 0) << c.path;
			char buf[16] = {};
			EXPECT_EQ(read(fd, buf, sizeof(buf)), 5) << c.path;
			EXPECT_STREQ(buf, "plain");
			// A descriptor left non-blocking would behave differently for its later readers, so
			// the flag must be off when it is handed over.
			EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.path;
			close(fd);
		} else {
			EXPECT_EQ(fd, c.want) << c.path;
			// An open that should have failed is closed again so that it does not carry into the
			// next case.
			if (fd >= 0) close(fd);
		}
		char events[4096];
		// With no event the read gives -1; a positive count means the device was opened. If no
		// watch was added, this holds in any case.
		EXPECT_LE(read(watch, events, sizeof(events)), 0) << c.path << " opened the device";
	}
	close(watch);
	// The skip comes last so that the checks on results and on the FIFO have already run.
	if (device && !watch_device) GTEST_SKIP() << "not checked whether the device was opened: this kernel reports "
		"path-only opens to inotify as opens";
}

TEST_F(Ops, CopyFileOntoALinkReplacesItsTarget)
{
	qvt::write_file(p("src"), "new");
	qvt::write_file(p("real"), "old");
	link(p("real"), "dst");
	EXPECT_EQ(copy_file("src", "dst"), 0);
	// Renaming a finished copy over the name dst would replace the link itself, so the copy has to
	// find the link's target first.
	EXPECT_TRUE(is_link("dst"));
	EXPECT_EQ(qvt::read_file(p("real")), "new");
}

TEST_F(Ops, CopyTreeFollowsLinksAndSkipsHidden)
{
	// A second temporary folder stands outside the tree, so the links lead to places the copy
	// would not reach by walking src.
	qvt::TempDir outside;
	qvt::make_dirs(outside / "inner");
	qvt::write_file(outside / "inner/deep", "deep");
	qvt::write_file(outside / "single", "single");
	qvt::make_dirs(p("src/a/b"));
	qvt::write_file(p("src/top"), "top");
	qvt::write_file(p("src/a/b/leaf"), "leaf");
	qvt::write_file(p("src/.hidden"), "h");
	qvt::make_dirs(p("src/empty"));
	link(outside / "single", "src/file_link");
	link(outside.path(), "src/folder_link");
	link(p("nothing"), "src/dangling");

	EXPECT_EQ(copy_file_recursive("src", "dst"), 0);
	// The hidden file and the dangling link are missing without an error, while the empty folder
	// is made.
	EXPECT_EQ(raw_list("dst"), (std::vector<std::string>{"a", "empty", "file_link", "folder_link", "top"}));
	EXPECT_EQ(qvt::read_file(p("dst/a/b/leaf")), "leaf");
	// What links pointed to arrives as real files and folders, so the copy does not depend on the
	// outside folder.
	EXPECT_FALSE(is_link("dst/file_link"));
	EXPECT_EQ(qvt::read_file(p("dst/file_link")), "single");
	EXPECT_FALSE(is_link("dst/folder_link"));
	EXPECT_EQ(qvt::read_file(p("dst/folder_link/inner/deep")), "deep");
	// Into an existing folder, and a single file.
	EXPECT_EQ(copy_file_recursive("src/", "dst/"), 0);
	EXPECT_EQ(copy_file_recursive("src/top", "one"), 0);
	EXPECT_EQ(qvt::read_file(p("one")), "top");
	EXPECT_EQ(copy_file_recursive("missing", "x"), 2);
}

TEST_F(Ops, RecursiveDeleteLeavesWhatLinksPointTo)
{
	qvt::TempDir outside;
	qvt::make_dirs(outside / "inner");
	qvt::write_file(outside / "inner/keep", "k");
	qvt::write_file(outside / "file", "f");
	qvt::make_dirs(p("gone/a/b"));
	qvt::write_file(p("gone/a/b/leaf"), "x");
	qvt::write_file(p("gone/top"), "x");
	// A delete that followed this link would empty the outside folder, and the one below would
	// cost its target file.
	link(outside.path(), "gone/folder_link");
	link(outside / "file", "gone/a/file_link");

	EXPECT_EQ(recursive_delete_folder("gone/"), 0);
	EXPECT_FALSE(qvt::exists(p("gone")));
	EXPECT_EQ(qvt::read_file(outside / "inner/keep"), "k");
	EXPECT_EQ(qvt::read_file(outside / "file"), "f");
}

TEST_F(Ops, RecursiveDeleteStopsAtHiddenFiles)
{
	qvt::make_dirs(p("gone/sub"));
	qvt::write_file(p("gone/sub/f"), "x");
	qvt::write_file(p("gone/.keep"), "x");
	qvt::write_file(p("gone/z"), "x");
	// Hidden names are not deleted, so .keep makes the final removal of the folder fail with 39,
	// ENOTEMPTY. The visible entries, the subfolder included, are gone by then.
	EXPECT_EQ(recursive_delete_folder("gone/"), 39);
	EXPECT_EQ(raw_list("gone"), (std::vector<std::string>{".keep"}));
	EXPECT_EQ(recursive_delete_folder("missing/"), 2);
}

TEST_F(Ops, UnreadableEntries)
{
	qvt::make_dirs(p("tree/locked"));
	qvt::write_file(p("tree/locked/f"), "x");
	qvt::write_file(p("tree/secret"), "s");
	qvt::write_file(p("tree/a_plain"), "p");
	qvt::make_dirs(p("ro"));
	qvt::make_dirs(p("out"));
	// The child may be a user who owns nothing here: it needs write access to out to create the
	// copy and to tree to delete from it. The bits are taken from locked only after its file was
	// written.
	chmod(p("out").c_str(), 0777);
	chmod(p("tree").c_str(), 0777);
	chmod(p("tree/locked").c_str(), 0);
	chmod(p("tree/secret").c_str(), 0);
	chmod(p("ro").c_str(), 0555);
	qvt::ChildResult r;
	// The calls share one output line and run in this order on purpose: the delete comes last
	// because it removes a_plain, which the earlier calls list and copy.
	bool ran = unprivileged(
		[&] {
			std::vector<std::string> names;
			std::vector<int> kinds;
			printf("list:%d ", opensave_getitems("tree/locked/", 0, names, kinds));
			printf("listed:%d ", opensave_getitems("tree/", 0, names, kinds));
			printf("copy:%d ", copy_file("tree/secret", "tree/copy"));
			printf("into_ro:%d ", copy_file("tree/a_plain", "ro/x"));
			printf("tree:%d ", copy_file_recursive("tree", "out/tree"));
			printf("delete:%d", recursive_delete_folder("tree/"));
		},
		r);
	if (!ran) GTEST_SKIP() << "cannot drop privileges";
	// The copy stops at the locked folder, which lists as empty and so
	// copies as an empty folder; the unreadable file then fails. Deleting
	// cannot empty the locked folder.
	EXPECT_EQ(r.out, "list:0 listed:3 copy:13 into_ro:13 tree:13 delete:39");
	EXPECT_TRUE(qvt::exists(p("tree/locked/f")));
	EXPECT_TRUE(qvt::exists(p("tree/secret")));
	EXPECT_FALSE(qvt::exists(p("tree/a_plain"))) << "deleted before the locked folder stopped it";
	EXPECT_TRUE(raw_list("ro").empty());
	// Entries are taken in sorted order: a_plain and locked are done before secret fails, and what
	// was copied until then stays.
	EXPECT_EQ(raw_list("out/tree"), (std::vector<std::string>{"a_plain", "locked"}));
}

// A folder still to be made, a chain of them, or a file, is measured at the
// nearest folder above it that exists (other disks: disks_test).
TEST_F(Ops, FreeSpaceMeasuresTheNearestFolderThatExists)
{
	uint64_t total = 0, free = 0;
	qvt::write_file(p("file"), "f");
	ASSERT_EQ(get_free_space(p("not_made_yet/"), &total, &free), 0);
	struct statvfs vs;
	ASSERT_EQ(statvfs(dir.path().c_str(), &vs), 0);
	EXPECT_EQ(total, static_cast<uint64_t>(vs.f_frsize) * vs.f_blocks);
	// f_bavail counts the blocks an ordinary user may still fill, without those kept for root, so
	// this is the figure the function must report.
	uint64_t avail = static_cast<uint64_t>(vs.f_frsize) * vs.f_bavail;
	const uint64_t slack = 256ull << 20;  // other tests write meanwhile
	EXPECT_LE(free, avail + slack);
	// The slack is added on the left rather than taken from avail, since an unsigned difference
	// would wrap on a disk with less than 256 MiB free.
	EXPECT_GE(free + slack, avail);
	EXPECT_LE(free, total);
	// Either result pointer may be null when the caller does not want that figure.
	EXPECT_EQ(get_free_space("not_made_yet/", nullptr, nullptr), 0) << "relative to the application folder";
	// A path that leads through an ordinary file is accepted too: the search goes on upwards to
	// the folder that holds it. An equal total shows that the same disk was measured.
	for (const char* below : {"no/such/", "no/such", "file/", "file/sub/"}) {
		uint64_t t = 0;
		EXPECT_EQ(get_free_space(p(below), &t, nullptr), 0) << below;
		EXPECT_EQ(t, total) << below;
	}
	eject_dvd(p(""));
}

TEST_F(Ops, LargeAddressAwareFlag)
{
	// A minimal executable: MZ header pointing at a PE header at 0x80.
	std::string exe(0x80 + 24 + 16, '\0');
	exe[0] = 'M';
	exe[1] = 'Z';
	// Offset 60 of the MZ header holds the position of the PE header, low byte first; the bytes
	// above it stay 0, which gives 0x80.
	exe[60] = '\x80';
	exe.replace(0x80, 4, std::string("PE\0\0", 4));
	exe[0x80 + 22] = '\x02';  // executable image
	exe[0x80 + 23] = '\x01';
	qvt::write_file(p("app.exe"), exe);
	// The second run finds the flag already set and must leave it so: 0x02 with 0x20 added is
	// 0x22, and setting the bit again changes nothing.
	for (int run = 0; run < 2; ++run) {
		EXPECT_EQ(make_file_large_address_aware("app.exe"), 0);
		std::string after = qvt::read_file(p("app.exe"));
		EXPECT_EQ(after[0x80 + 22], '\x22');
		EXPECT_EQ(after[0x80 + 23], '\x01');
		// With the one changed byte put back, the whole file must equal the original, so no other
		// byte was touched.
		after[0x80 + 22] = '\x02';
		EXPECT_EQ(after, exe);
	}

	std::string no_pe = exe;
	no_pe[0x81] = 'X';
	qvt::write_file(p("no_pe.exe"), no_pe);
	qvt::write_file(p("text.txt"), std::string(100, 't'));
	qvt::write_file(p("short.exe"), "MZ");
	// 64 bytes hold a complete MZ header and nothing more. Its offset field reads 0x1000, or 4096,
	// far beyond the end.
	std::string far = exe.substr(0, 64);
	far[60] = '\x00';
	far[61] = '\x10';  // header offset past the end
	qvt::write_file(p("far.exe"), far);
	// Each code tells where the check stopped: 20013 for no MZ mark, 20014 for no PE mark, and 5,
	// EIO, when the file ends before the bytes that are needed.
	EXPECT_EQ(make_file_large_address_aware("text.txt"), 20013);
	EXPECT_EQ(make_file_large_address_aware("no_pe.exe"), 20014);
	EXPECT_EQ(make_file_large_address_aware("short.exe"), 5);
	EXPECT_EQ(make_file_large_address_aware("far.exe"), 5);
	EXPECT_EQ(make_file_large_address_aware("missing.exe"), 2);
	EXPECT_EQ(qvt::read_file(p("text.txt")), std::string(100, 't'));
}

// ---------------------------------------------------------------------------
// Listing

struct Listing : Ops {
	std::vector<std::string> names;
	std::vector<int> kinds;
	// Joins names and kinds into one string such as "A:1 b:0 ", so one comparison covers content,
	// order and kind. The vectors are kept between calls, so the size checks also show that each
	// listing replaces the last one.
	std::string list(const std::string& folder, int kind)
	{
		int n = opensave_getitems(folder, kind, names, kinds);
		EXPECT_EQ(static_cast<size_t>(n), names.size());
		EXPECT_EQ(names.size(), kinds.size());
		std::string s;
		for (size_t i = 0; i < names.size(); ++i) s += names[i] + ":" + std::to_string(kinds[i]) + " ";
		return s;
	}
	void make(const std::vector<std::string>& entries)
	{
		for (const std::string& e : entries) {
			// Makes the parent folder first. The search starts at the second-last character to
			// pass over a closing slash: "l/A/" and "l/b" both give "l/", while "Output/" gives an
			// empty string, the test folder itself.
			qvt::make_dirs(p(e.substr(0, e.rfind('/', e.size() - 2) + 1)));
			if (e.back() == '/')
				qvt::make_dirs(p(e));
			else
				qvt::write_file(p(e), "x");
		}
	}
};

TEST_F(Listing, EverythingButHiddenSorted)
{
	make({"l/b", "l/A/", "l/.hidden", "l/a.txt", "l/.dir/"});
	link(p("l/A"), "l/link_to_A");
	link(p("l/none"), "l/dangling");
	// The number after a name is 1 for a folder and 0 for a plain file in this listing. The link
	// counts as the folder it leads to, and the dangling one is dropped.
	EXPECT_EQ(list("l/", 0), "A:1 a.txt:0 b:0 link_to_A:1 ");
	EXPECT_EQ(list("L/", 0), "") << "another case is another, missing folder";
	EXPECT_EQ(list(p("l/"), 0), "A:1 a.txt:0 b:0 link_to_A:1 ");
	EXPECT_EQ(list("missing/", 0), "");
}

TEST_F(Listing, SortOrder)
{
	make({"s/zz", "s/Z_", "s/b", "s/ab", "s/A", "s/_x", "s/1", "s/\xC3\xA9t\xC3\xA9", "s/abc"});
	// Case is ignored as if all were lower case: '_' (0x5F) comes before 'a' (0x61), so _x
	// precedes A and Z_ precedes zz. The accented name comes first, which fits bytes compared as
	// signed, where 0xC3 is -61.
	EXPECT_EQ(list("s/", 0), "\xC3\xA9t\xC3\xA9:0 1:0 _x:0 A:0 ab:0 abc:0 b:0 Z_:0 zz:0 ");
}

TEST_F(Listing, FolderKinds)
{
	make({"f/sub/", "f/resources/", "f/RESOURCES2/", "f/Plugins/", "f/liveries/", "f/Cockpit/", "f/notes.TXT/",
		"f/Global Scenery/", "f/global scenery/", "f/custom scenery x/", "f/Custom Scenery/", "f/file",
		"f/plane.acf"});
	// Kind 1 gives folders only and leaves some out by name. Case can matter: "Global Scenery" is
	// dropped while "global scenery" stays. Having both side by side needs a disk that tells case
	// apart.
	EXPECT_EQ(list("f/", 1), "Custom Scenery:1 global scenery:1 RESOURCES2:1 sub:1 ");
}

TEST_F(Listing, FileKinds)
{
	make({"k/plane.ACF", "k/b.acf", "k/x.afl", "k/readme.txt", "k/pic.PNG", "k/pic.bmp", "k/a.inst", "k/B.INST",
		"k/noext", "k/sub/", "k/.acf", "k/x.inst.txt"});
	// Extensions match in either case, and folders are listed along with the files so that a user
	// can go down into them. Kind 9 is an exception and gives no folders.
	EXPECT_EQ(list("k/", 2), "b.acf:2 plane.ACF:2 sub:1 ");
	// The last extension decides, so x.inst.txt is a text file.
	EXPECT_EQ(list("k/", 9), "readme.txt:9 x.inst.txt:9 ");
	EXPECT_EQ(list("k/", 12), "pic.bmp:12 pic.PNG:12 sub:1 ");
	// One request can take in several file types, and each entry then carries its own kind: 15 for
	// .inst but 2 for .acf.
	EXPECT_EQ(list("k/", 15), "a.inst:15 b.acf:2 B.INST:15 plane.ACF:2 sub:1 ");
	EXPECT_EQ(list("k/", 5), "");
	EXPECT_EQ(list("k/", 16), "");
	EXPECT_EQ(list("k/", 17), "");
	EXPECT_EQ(list("k/", 99), "");
}

TEST_F(Listing, PackageMarkersHideTheFolder)
{
	make({"p1/plane.acf", "p1/sub/", "p1/Library.TXT"});
	make({"p2/plane.acf", "p2/sub/", "p2/Earth Nav Data/"});
	make({"p3/plane.acf", "p3/sub/", "p3/dont_search_here.txt"});
	// Each folder holds one marker, and with it the kind 2 and 12 listings come out empty,
	// plane.acf and sub included. Kinds 0 and 13 pay no heed to markers.
	for (const char* f : {"p1/", "p2/", "p3/"}) {
		EXPECT_EQ(list(f, 2), "") << f;
		EXPECT_EQ(list(f, 12), "") << f;
		EXPECT_NE(list(f, 0), "") << f;
		EXPECT_NE(list(f, 13), "") << f;
	}
	int kind = 0;
	EXPECT_EQ(opensave_takeit("", "library.txt", 2, kind), 0) << "no folder: no marker";
	// Reset so that both direct calls start from the same value.
	kind = 0;
	EXPECT_EQ(opensave_takeit("x/", "earth nav data", 2, kind), 0) << "a file of that name is no marker";
}

TEST_F(Listing, FoldersOnTheWayToAKindsFolder)
{
	make({"Output/situations/s.sit", "Output/replays/", "Output/other/", "Airfoils/wing/", "Weapons/w/",
		"Others/"});
	// For these kinds a folder is shown only if it leads to the one that holds such files: from
	// the top just Output, inside it just situations, and there the files themselves. Kind 8 takes
	// the replays branch instead.
	EXPECT_EQ(list("", 7), "Output:1 ");
	EXPECT_EQ(list("Output/", 7), "situations:1 ");
	EXPECT_EQ(list("Output/situations/", 7), "s.sit:7 ");
	EXPECT_EQ(list("Output/", 8), "replays:1 ");
	EXPECT_EQ(list("Output/", 9), "");
	EXPECT_EQ(list("", 3), "Airfoils:1 ");
	EXPECT_EQ(list("Airfoils/", 3), "wing:1 ");
	EXPECT_EQ(list("", 4), "Weapons:1 ");
	EXPECT_EQ(list("", 6), "");
}

// Needs no fixture, since this kind takes its entries from a table in the program and the path is
// a prefix of command names, not a folder on disk.
TEST(CommandListing, KindSeventeenListsTheCommandTable)
{
	std::vector<std::string> names;
	std::vector<int> kinds;
	int n = opensave_getitems("sim/", 17, names, kinds);
	ASSERT_GT(n, 0);
	EXPECT_EQ(n, static_cast<int>(names.size()));
	EXPECT_EQ(names[0], "none");  // "sim/none/" as a group, without its '/'
	EXPECT_EQ(kinds[0], 1);
	// At the end of a command's path the entry is the command itself, with kind 17 instead of the
	// 1 that marks a group.
	EXPECT_EQ(opensave_getitems("sim/none/", 17, names, kinds), 1);
	EXPECT_EQ(names, std::vector<std::string>{"none"});
	EXPECT_EQ(kinds, std::vector<int>{17});
	EXPECT_EQ(opensave_getitems("sim/", 16, names, kinds), 0);
}

TEST_F(Listing, FolderWithoutSlashIsAnInternalError)
{
	make({"x/f"});
	// The internal error ends the process with code 1, so the call is made in a child; "returned"
	// would show up only if it came back.
	auto r = qvt::run_in_child([&] {
		std::vector<std::string> names;
		std::vector<int> kinds;
		opensave_getitems("x", 0, names, kinds);
		printf("returned");
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.out.find("Working path does not appear to be a directory!"), std::string::npos) << r.out;
	EXPECT_EQ(r.out.find("returned"), std::string::npos);
}

std::vector<std::string> names_in(const std::string& folder)
{
	std::vector<std::string> out;
	if (DIR* d = opendir(folder.c_str())) {
		while (dirent* e = readdir(d)) out.push_back(e->d_name);
		closedir(d);
	}
	return out;
}

// Files a killed process was writing beside their targets, and the empty
// folders it made to try a place, are removed; those of a process that
// still runs, and everything else, stay.
TEST(Beside, LeftoversOfGoneProcessesAreRemoved)
{
	qvt::TempDir dir;
	qvt::ChildResult r = qvt::run_in_child([&] {
		printf("%d", static_cast<int>(getpid()));
		// SIGKILL discards whatever is still buffered, and without the process number the test
		// could not tell which files to look for.
		fflush(stdout);
		std::string temp, final_path;
		int fd = FILE_create_beside(dir / "target", temp, final_path);
		if (fd >= 0) FILE_write_all(fd, "partial", 7);
		// This signal cannot be caught, so no clean-up runs and the half-written file stays, as
		// after a crash.
		raise(SIGKILL);
	});
	ASSERT_EQ(r.signal, SIGKILL);
	// The name carries the number of the process that wrote it, which is how the removal can tell
	// a dead writer's file from a live one's.
	std::string dead = ".qv-unpack-" + r.out + "-";
	std::vector<std::string> left;
	for (const std::string& n : names_in(dir.path()))
		if (n.rfind(dead, 0) == 0) left.push_back(n);
	ASSERT_EQ(left.size(), 1u) << "the killed write left its file";

	qvt::TempDir outside;
	qvt::write_file(outside / "keep", "k");
	// A link under a dead process's name: the link must go and the file it points to must stay.
	ASSERT_EQ(symlink((outside / "keep").c_str(), (dir / (dead + "7")).c_str()), 0);
	// Carries the number of this test process, which is still running, so the file must be kept.
	std::string live = FILE_beside_name();
	qvt::write_file(dir / live, "being written");
	// An empty folder is a check whether a folder could be made there; one
	// that holds anything is not the killed run's to lose.
	qvt::make_dirs(dir / (dead + "8/"));
	qvt::make_dirs(dir / (dead + "9/"));
	qvt::write_file(dir / (dead + "9/inside"), "i");
	// Names that only resemble the pattern: no numbers at all, or letters where the process number
	// belongs. The one after the loop has the dead process's number but a letter at the end.
	for (const char* other : {"target", ".qv-unpack-", ".qv-unpack-x-1", "plain"})
		qvt::write_file(dir / other, "x");
	qvt::write_file(dir / (dead + "y"), "x");

	// The three are the half-written file, the link ending in 7 and the empty folder ending in 8.
	// The folder ending in 9 is not counted because it holds a file.
	EXPECT_EQ(FILE_remove_stale_beside(dir.path()), 3);
	EXPECT_FALSE(qvt::exists(dir / left[0]));
	EXPECT_FALSE(qvt::exists(dir / (dead + "7")));
	EXPECT_EQ(qvt::read_file(outside / "keep"), "k");
	EXPECT_TRUE(qvt::exists(dir / live));
	EXPECT_FALSE(qvt::exists(dir / (dead + "8/")));
	EXPECT_EQ(qvt::read_file(dir / (dead + "9/inside")), "i");
	EXPECT_TRUE(qvt::exists(dir / (dead + "y")));
	for (const char* other : {"target", ".qv-unpack-", ".qv-unpack-x-1", "plain"})
		EXPECT_TRUE(qvt::exists(dir / other)) << other;
}

}  // namespace
