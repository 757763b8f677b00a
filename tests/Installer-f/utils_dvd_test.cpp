// qv-test: wizard qv_installer qv_objects qv_Files qv_UTL qv_GenC qv_Thread qv_release_gen
// The disc install with real worker threads on small discs made here: disc
// switches, plain files, damaged archives, wrong bytes, hostile checksums,
// a kill while copying, the cancel that takes back what was written, and
// the two-button question.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Installer-f/engine_wait.h"
#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_dvd.h"
#include "Installer-f/utils_place.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/Files/FILE_compress.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_dvd.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/wins.h"
#include "testsupport/qvlog.h"
#include "testsupport/qvtest.h"

namespace {

namespace fs = std::filesystem;

// Every regular file under root, relative.
std::vector<std::string> files_under(const std::string& root)
{
	std::vector<std::string> out;
	if (!fs::exists(root)) return out;
	for (auto& e : fs::recursive_directory_iterator(root))
		if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).string());
	std::sort(out.begin(), out.end());
	return out;
}

// The engine's clock in the disc tests: it moves on to a look that waits
// for its second read whenever nothing else is left to do.
std::atomic<double> disc_now{0};
double disc_clock() { return disc_now.load(); }

class DiscInstall : public testing::Test {
protected:
	void SetUp() override
	{
		disc_now = 0;
		download_set_time_source(disc_clock);
		log.open(dir / "log.txt");
		stg.log_actions = 1;
		temp_path = dir / "tmp/";
		dest_dir_path = dir / "parent/Vireld/";
		qvt::make_dirs(temp_path);
		qvt::make_dirs(dir / "parent/");
		sim_info.clear();
		sim_info.version_folder = "v1";
		set_install_filter(1, 1, 1);
		stg.install_error = 0;
		set_disc(1);
		std::string ignored;
		install_files_get_error(ignored);
	}
	void TearDown() override
	{
		install_files_kill();
		download_set_time_source(nullptr);
	}

	std::string disc_root(int disc) { return dir / ("disc" + std::to_string(disc) + "/"); }
	void set_disc(int disc) { sim_info.source_root = disc_root(disc); }

	// A file of the plan: its bytes stored on disc `disc` (plain, or zipped
	// or 7z-packed under the file's own name; stored may differ from what
	// the manifest's digest says, as on a bad disc), listed at their size.
	int add(const std::string& path, const std::string& bytes, int compression, int disc, int install = 1,
		const std::string* stored = nullptr)
	{
		std::string src = dir / ("src/" + std::to_string(sim_info.files.size()) + "/");
		std::string leaf = path.substr(path.rfind('/') + 1);
		qvt::make_dirs(src);
		qvt::write_file(src + leaf, bytes);
		file_version_struct v;
		v.path = path;
		v.compression = compression;
		v.disc = disc;
		v.install = install;
		v.local_checksum = "NONE";
		v.installed_kb = std::ceil(static_cast<float>(bytes.size()) / 1024.0f);
		calc_file_md5(src + leaf, v.checksum);
		if (stored) qvt::write_file(src + leaf, *stored);
		std::string on_disc = disc_root(disc) + "v1/" + path;
		qvt::make_dirs(on_disc.substr(0, on_disc.rfind('/') + 1));
		if (compression == 0x40) {
			EXPECT_EQ(file_to_zip(src + leaf, on_disc + ".zip"), 0);
		} else if (compression == 0x80) {
			const std::string cmd = "cd '" + src + "' && 7z a -bd -y '" + on_disc + ".7z' '" + leaf + "' >/dev/null";
			EXPECT_EQ(system(cmd.c_str()), 0);
		} else
			qvt::write_file(on_disc, qvt::read_file(src + leaf));
		sim_info.files.push_back(file_history_struct{{v}});
		return static_cast<int>(sim_info.files.size()) - 1;
	}
	file_version_struct& cur(int h) { return sim_info.files[h].versions.back(); }

	// Calls once per frame until the result is not 0; -1, a failure, once
	// the tests' patience has passed.
	int run(int& cursor, int disc)
	{
		const auto give_up = std::chrono::steady_clock::now() + qvt::patience;
		for (;;) {
			int r = install_files(cursor, disc);
			if (r) return r;
			if (std::chrono::steady_clock::now() > give_up) {
				ADD_FAILURE() << "the disc install did not end\n" << qvt::stall_report();
				return -1;
			}
			disc_now = std::max(disc_now.load(), place_next_due());
			usleep(100);
		}
	}
	// The scan, once per frame; false when it did not end within the
	// tests' patience.
	static bool scan_installation() { return qvt::scan_to_end(); }
	void expect_installed(int h, const std::string& bytes)
	{
		EXPECT_EQ(qvt::read_file(dest_dir_path + cur(h).path), bytes) << cur(h).path;
		EXPECT_EQ(cur(h).is_current, 1) << cur(h).path;
		EXPECT_EQ(cur(h).local_checksum, cur(h).checksum) << cur(h).path;
	}
	// Nothing half-made is left beside the installed files.
	void expect_no_hidden_files()
	{
		for (const std::string& f : files_under(dir / "parent"))
			EXPECT_EQ(f.find(".qv-unpack"), std::string::npos) << f;
	}

	qvt::TempDir dir;
	qvt::LogFile log;
};

TEST_F(DiscInstall, TwoDiscsWithASwitch)
{
	add("a.txt", "first", 0x40, 0);
	add("docs/b.txt", "second", 0, 0);
	add("skip.txt", "not wanted", 0x40, 7, 0);  // stops a hand-out, never asks for disc 7
	add("docs/c.txt", "third", 0x40, 0);
	add("scenery/d.dsf", "fourth", 0x40, 1);
	qvt::make_dirs(dest_dir_path + "docs/");
	qvt::make_dirs(dest_dir_path + "scenery/");
	set_disc(0);
	int cursor = 0;
	ASSERT_EQ(run(cursor, 0), 2);
	EXPECT_EQ(cursor, 4);
	expect_installed(0, "first");
	expect_installed(1, "second");
	expect_installed(3, "third");
	EXPECT_FALSE(qvt::exists(dest_dir_path + "skip.txt"));
	EXPECT_FALSE(qvt::exists(dest_dir_path + "scenery/d.dsf"));
	// Asked again without the other disc: the same answer.
	EXPECT_EQ(install_files(cursor, 0), 2);

	set_disc(1);
	ASSERT_EQ(run(cursor, 1), 1);
	expect_installed(4, "fourth");
	expect_no_hidden_files();
	EXPECT_EQ(files_under(temp_path), std::vector<std::string>{});  // copies unpacked and deleted
	EXPECT_NE(log.text().find("EXPANDING file " + dest_dir_path + "scenery/d.dsf, with result=0.\n"),
		std::string::npos);
	std::string message;
	EXPECT_EQ(install_files_get_error(message), 0);
}

TEST_F(DiscInstall, NothingToInstall)
{
	int cursor = 0;
	EXPECT_EQ(install_files(cursor, 1), 1);  // no files at all
	add("a.txt", "x", 0x40, 2, 0);
	add("b.txt", "y", 0, 1, 0);
	cursor = 0;
	EXPECT_EQ(install_files(cursor, 1), 1);
	EXPECT_EQ(cursor, 2);
	EXPECT_FALSE(qvt::exists(dest_dir_path));
}

TEST_F(DiscInstall, APlainFileIsNeverUnpacked)
{
	// A zip archive stored plain under a name ending in ".zip".
	qvt::make_dirs(dir / "inner/");
	qvt::write_file(dir / "inner/member.txt", "inside");
	ASSERT_EQ(file_to_zip(dir / "inner/member.txt", dir / "pack.zip"), 0);
	const std::string bytes = qvt::read_file(dir / "pack.zip");
	int h = add("pack.zip", bytes, 0, 1);
	qvt::make_dirs(dest_dir_path);
	int cursor = 0;
	ASSERT_EQ(run(cursor, 1), 1);
	expect_installed(h, bytes);
	EXPECT_EQ(files_under(dest_dir_path), std::vector<std::string>{"pack.zip"});
}

TEST_F(DiscInstall, DamagedArchive)
{
	add("good.txt", "fine", 0x40, 1);
	int h = add("bad.txt", "lost", 0x40, 1);
	qvt::write_file(disc_root(1) + "v1/bad.txt.zip", "PK\x03\x04 this is no archive");
	qvt::make_dirs(dest_dir_path);
	int cursor = 0;
	ASSERT_EQ(run(cursor, 1), 3);
	std::string message;
	int code = install_files_get_error(message);
	EXPECT_NE(code, 0);
	const std::string temp = temp_path + cur(h).checksum + "_1.zip";
	EXPECT_EQ(message, "I was unable to unzip the file " + temp + " to the folder " + dest_dir_path + ".");
	// The text is handed out once.
	EXPECT_EQ(install_files_get_error(message), 0);
	EXPECT_EQ(message, "");
	EXPECT_EQ(install_files_kill(), 1);
	EXPECT_FALSE(qvt::exists(dest_dir_path + "bad.txt"));
	EXPECT_EQ(cur(h).is_current, 0);
	expect_no_hidden_files();
}

TEST_F(DiscInstall, WrongBytesAreDeleted)
{
	const std::string other = "not what the manifest says";
	for (int compression : {0x40, 0}) {
		sim_info.files.clear();
		qvt::remove_tree(dir / "parent/Vireld");
		qvt::make_dirs(dest_dir_path);
		int h = add("data/f.bin", "the real bytes", compression, 1, 1, &other);
		qvt::make_dirs(dest_dir_path + "data/");
		int cursor = 0;
		ASSERT_EQ(run(cursor, 1), 3) << compression;
		std::string message;
		EXPECT_NE(install_files_get_error(message), 0);
		EXPECT_NE(message.find(dest_dir_path + "data/f.bin"), std::string::npos) << message;
		EXPECT_NE(message.find("does not match its checksum"), std::string::npos) << message;
		install_files_kill();
		EXPECT_FALSE(qvt::exists(dest_dir_path + "data/f.bin")) << compression;
		EXPECT_EQ(cur(h).is_current, 0);
		expect_no_hidden_files();
	}
}

// A member that unpacks larger than the listed size is a damaged copy, as
// on the downloads: nothing is written and the file in place stays; one
// within the listed size goes in.
TEST_F(DiscInstall, MemberLargerThanListedIsNotInstalled)
{
	const std::string bytes(8000, 'b');  // listed as 8 KiB when listed right
	const struct {
		int compression;
		float listed_kb;
		bool installed;
	} cases[] = {{0x40, 2, false}, {0x80, 2, false}, {0x40, 8, true}, {0x80, 8, true}};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(c.compression) + " listed " + std::to_string(c.listed_kb));
		sim_info.files.clear();
		qvt::remove_tree(disc_root(1));
		qvt::remove_tree(dir / "parent/Vireld");
		qvt::make_dirs(dest_dir_path + "data/");
		qvt::write_file(dest_dir_path + "data/f.bin", "old\n");
		int h = add("data/f.bin", bytes, c.compression, 1);
		cur(h).installed_kb = c.listed_kb;
		int cursor = 0;
		if (c.installed) {
			ASSERT_EQ(run(cursor, 1), 1);
			expect_installed(h, bytes);
		} else {
			ASSERT_EQ(run(cursor, 1), 3);
			std::string message;
			EXPECT_EQ(install_files_get_error(message), ERR_ZIP_TOO_LARGE);
			EXPECT_EQ(message, "The file " + dest_dir_path +
					"data/f.bin read from the DVD unpacks larger than its listed size; it is not installed.");
			install_files_kill();
			EXPECT_EQ(qvt::read_file(dest_dir_path + "data/f.bin"), "old\n");
		}
		EXPECT_EQ(files_under(temp_path), std::vector<std::string>{});
		expect_no_hidden_files();
	}
}

// The scan's verdicts can be minutes old when a disc file is put in place:
// a file the user changed since is asked about and kept or replaced as
// answered, also while a stop collects the last copies; CANCEL ends the
// run there with nothing more written. A file as the scan saw it is
// replaced without a question. A cancel afterwards takes back only what
// this install wrote.
TEST_F(DiscInstall, FilesChangedSinceTheScanAreAskedAbout)
{
	const std::string mine = "my own edit\n";
	const struct {
		const char* name;
		int compression;
		bool edit;           // after the scan
		const char* answer;  // the question's button; nullptr: no question
		bool stop;           // collected by install_files_kill
		int result;          // of the run on disc 1
		bool replaced;
	} cases[] = {
		{"kept", 0x40, true, "KEEP THE OLD FILE", false, 2, false},
		{"kept plain", 0, true, "KEEP THE OLD FILE", false, 2, false},
		{"replaced", 0x40, true, "OVERWRITE THE OLD FILE", false, 2, true},
		{"replaced plain", 0, true, "OVERWRITE THE OLD FILE", false, 2, true},
		{"untouched", 0x40, false, nullptr, false, 2, true},
		{"kept while stopping", 0x40, true, "KEEP THE OLD FILE", true, 0, false},
		{"cancelled", 0x40, true, "CANCEL THE WHOLE INSTALLATION!", false, 1, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		sim_info.files.clear();
		stg.install_error = 0;
		qvt::remove_tree(disc_root(1));
		qvt::remove_tree(disc_root(2));
		qvt::remove_tree(dir / "parent/Vireld");
		const std::string folder = dest_dir_path + c.name + "/";
		const std::string full = folder + "f.txt";
		qvt::make_dirs(folder);
		qvt::write_file(full, "old\n");
		int h = add(std::string(c.name) + "/f.txt", "new\n", c.compression, 1);
		add("later.txt", "on the next disc", 0x40, 2);

		ASSERT_TRUE(scan_installation()) << "the scan did not end";
		ASSERT_EQ(cur(h).local_seen, 2);
		if (c.edit) {
			// Another size than the old file's: no time stamp needs to move.
			qvt::write_file(full, mine);
		}
		install_files_begin();
		const size_t logged = log.text().size();
		if (c.answer) BTN_press(c.answer);
		int cursor = 0;
		if (c.stop) {
			install_files(cursor, 1);  // hands the file out
			EXPECT_EQ(install_files_kill(), 1);
		} else {
			EXPECT_EQ(run(cursor, 1), c.result);
		}
		const std::string l = log.text().substr(logged);
		EXPECT_EQ(l.find("File: " + full + "  sig_want=") != std::string::npos, c.answer != nullptr) << l;
		if (c.answer) {
			EXPECT_EQ(BTN_presses_left(), 0) << "the question was asked";
		}
		EXPECT_EQ(qvt::read_file(full), c.replaced ? "new\n" : c.edit ? mine : "old\n");
		EXPECT_EQ(cur(h).is_current, c.replaced ? 1 : 0);
		EXPECT_EQ(stg.install_error, c.result == 1 ? 1 : 0);
		std::string message;
		EXPECT_EQ(install_files_get_error(message), 0) << message;
		install_files_kill();
		expect_no_hidden_files();
		EXPECT_EQ(files_under(temp_path), std::vector<std::string>{});
		EXPECT_FALSE(qvt::exists(dest_dir_path + "later.txt"));

		EXPECT_EQ(install_files_remove_made(), c.replaced ? 1 : 0);
		EXPECT_EQ(qvt::exists(full), !c.replaced);
	}
}

// A disc update whose release reshapes the tree: the deletions and the
// folders they empty go before folders are made, so a file renamed inside
// the folder it alone fills, a folder become a file and a file become a
// folder all end in place. A folder of the user's where a file goes fails
// that file, named with the reason, and the rest goes on.
TEST_F(DiscInstall, ReleaseThatReshapesItsTreeInOneRun)
{
	const std::string d = dest_dir_path;
	auto dropped = [&](const std::string& path, const std::string& bytes) {
		qvt::make_dirs(d + path.substr(0, path.rfind('/') + 1));
		qvt::write_file(d + path, bytes);
		file_history_struct h;
		for (std::string sum : {std::string(), std::string("GONE")}) {
			file_version_struct v;
			v.path = path;
			if (sum.empty()) calc_file_md5(d + path, sum);
			v.checksum = sum;
			v.disc = 1;
			h.versions.push_back(v);
		}
		sim_info.files.push_back(h);
	};
	dropped("Aircraft/Jet/jet_v1.acf", "jet 1");
	dropped("Data/maps/a.txt", "a");
	dropped("Data/chart", "chart");
	qvt::make_dirs(d + "Data/notes/");
	qvt::write_file(d + "Data/notes/mine.txt", "the user's");
	const int jet = add("Aircraft/Jet/jet_v2.acf", "jet 2", 0x40, 1);
	const int maps = add("Data/maps", "maps is a file now", 0, 1);
	const int route = add("Data/chart/route.txt", "route", 0x80, 1);
	const int notes = add("Data/notes", "notes", 0x40, 1);
	const int later = add("later.txt", "later", 0x40, 1);
	for (file_history_struct& h : sim_info.files) h.versions.back().install = 0;
	ASSERT_TRUE(scan_installation()) << "the scan did not end";

	// The disc update screen's first frame, then its frames; a failed file
	// is passed over as its Continue does.
	ASSERT_EQ(choose_files(), 1);
	install_files_begin();
	const auto since = std::chrono::steady_clock::now();
	for (int first = 1, ready = 0; ready != 1; first = 0) {
		ASSERT_FALSE(qvt::out_of_patience(since, "the run's start"));
		ready = prepare_run(first);
		ASSERT_GE(ready, 0) << log.text();
		disc_now = std::max(disc_now.load(), place_next_due());
	}
	int cursor = 0, failures = 0, r;
	std::string message;
	while ((r = run(cursor, 1)) == 3) {
		++failures;
		EXPECT_EQ(install_files_get_error(message), EISDIR);
		EXPECT_EQ(message, "The file " + d + "Data/notes cannot be made here: a folder is in its place; it is not installed.");
	}
	EXPECT_EQ(r, 1);
	EXPECT_EQ(failures, 1);
	expect_installed(jet, "jet 2");
	expect_installed(maps, "maps is a file now");
	expect_installed(route, "route");
	expect_installed(later, "later");
	EXPECT_EQ(cur(notes).is_current, 0);
	EXPECT_EQ(qvt::read_file(d + "Data/notes/mine.txt"), "the user's");
	EXPECT_FALSE(qvt::exists(d + "Aircraft/Jet/jet_v1.acf"));
	expect_no_hidden_files();
}

TEST_F(DiscInstall, HostileChecksumsAndPathsWriteNothing)
{
	const struct {
		std::string path, checksum;
	} cases[] = {
		{"a.txt", "../x"},
		{"a.txt", "/tmp/x"},
		{"a.txt", "0123456789abcdef0123456789abcde"},     // 31 digits
		{"a.txt", "0123456789abcdef0123456789abcdeg"},     // not hex
		{"a.txt", "0123456789abcdef0123456789abcdef/."},   // more behind a digest
		{"../a.txt", ""},                                  // outside the installation
	};
	for (const auto& c : cases) {
		sim_info.files.clear();
		qvt::make_dirs(dest_dir_path);
		int h = add(c.path, "bytes", 0x40, 1);
		if (!c.checksum.empty()) cur(h).checksum = c.checksum;
		const std::vector<std::string> before = files_under(dir.path());
		int cursor = 0;
		ASSERT_EQ(run(cursor, 1), 3) << c.path << " " << c.checksum;
		std::string message;
		EXPECT_EQ(install_files_get_error(message), EINVAL);
		EXPECT_NE(message.find("not installed"), std::string::npos) << message;
		install_files_kill();
		std::vector<std::string> after = files_under(dir.path());
		std::erase(after, "log.txt");
		std::vector<std::string> want = before;
		std::erase(want, "log.txt");
		EXPECT_EQ(after, want) << c.path << " " << c.checksum;
	}
}

TEST_F(DiscInstall, KillWhileCopyingFinishesWhatWasHandedOut)
{
	const int n = 45;  // more than the copy group's 30 slots
	qvt::make_dirs(dest_dir_path);
	for (int i = 0; i < n; ++i)
		add("f" + std::to_string(i) + ".txt", std::string(20000 + i, static_cast<char>('a' + i % 26)), i % 2 ? 0x40 : 0,
			1);
	int cursor = 0;
	EXPECT_EQ(install_files(cursor, 1), 0);
	EXPECT_EQ(cursor, 30);
	EXPECT_EQ(install_files_kill(), 1);
	for (int i = 0; i < n; ++i) {
		const std::string f = dest_dir_path + cur(i).path;
		if (i < cursor)
			EXPECT_EQ(cur(i).is_current, 1) << f;
		else
			EXPECT_FALSE(qvt::exists(f)) << f;
	}
	expect_no_hidden_files();
	EXPECT_EQ(files_under(temp_path), std::vector<std::string>{});
	// A second kill, and a new run from where the first stopped.
	EXPECT_EQ(install_files_kill(), 1);
	ASSERT_EQ(run(cursor, 1), 1);
	for (int i = 0; i < n; ++i) EXPECT_EQ(cur(i).is_current, 1) << i;
}

TEST_F(DiscInstall, CancelTakesBackOnlyWhatThisInstallMade)
{
	dest_dir_path = dir / "parent/new/Vireld/";
	qvt::make_dirs(dir / "parent/old/");
	add("a.txt", "a", 0x40, 1);
	add("docs/b.txt", "b", 0, 1);
	add("docs/deep/c.txt", "c", 0x40, 1);
	add("later/d.txt", "d", 0x40, 2);
	install_files_begin();
	ASSERT_EQ(make_dirs(), 0);
	qvt::write_file(dir / "parent/old/keep.txt", "before");
	int cursor = 0;
	ASSERT_EQ(run(cursor, 1), 2);
	// The user puts a file of their own into a folder the install made.
	qvt::write_file(dest_dir_path + "docs/mine.txt", "mine");
	EXPECT_EQ(install_files_kill(), 1);
	EXPECT_EQ(install_files_remove_made(), 3);
	EXPECT_EQ(files_under(dir / "parent"), (std::vector<std::string>{"new/Vireld/docs/mine.txt", "old/keep.txt"}));
	EXPECT_TRUE(fs::is_directory(dir / "parent/new/Vireld/docs"));
	EXPECT_FALSE(fs::exists(dest_dir_path + "docs/deep"));
	EXPECT_FALSE(fs::exists(dest_dir_path + "Output"));
	EXPECT_FALSE(fs::exists(dest_dir_path + "later"));
	EXPECT_TRUE(fs::is_directory(dir.path()));

	// Into a folder that existed: the folder and what was in it stay.
	qvt::remove_tree(dir / "parent/new");
	dest_dir_path = dir / "parent/old/";
	for (auto& h : sim_info.files) h.versions.back().is_current = 0;
	install_files_begin();
	ASSERT_EQ(make_dirs(), 0);
	cursor = 0;
	ASSERT_EQ(run(cursor, 1), 2);
	install_files_kill();
	EXPECT_EQ(install_files_remove_made(), 3);
	EXPECT_EQ(files_under(dir / "parent"), std::vector<std::string>{"old/keep.txt"});
}

// A listed file on the disc that is a FIFO, a link to /dev/zero, or far
// larger than listed: the copy fails at once with its own error, nothing
// is written, and the kill (Cancel, QUIT) returns. Each case runs in a
// child whose watchdog, or a write limit far above what the copy may take,
// is the failure.
TEST_F(DiscInstall, SpecialListedFilesFailWithoutBlockingOrFillingTheDisk)
{
	const struct {
		const char* name;
		int compression;
		std::function<void(const std::string&)> make;
		int want;
	} cases[] = {
		{"fifo", 0, [](const std::string& f) { mkfifo(f.c_str(), 0644); }, EINVAL},
		{"fifo archive", 0x40, [](const std::string& f) { mkfifo(f.c_str(), 0644); }, EINVAL},
		{"zero", 0, [](const std::string& f) { symlink("/dev/zero", f.c_str()); }, EINVAL},
		{"zero archive", 0x40, [](const std::string& f) { symlink("/dev/zero", f.c_str()); }, EINVAL},
		{"larger than listed", 0,
			[](const std::string& f) {
				FILE* out = fopen(f.c_str(), "w");
				if (out && ftruncate(fileno(out), 256 << 20) != 0) perror("ftruncate");
				if (out) fclose(out);
			},
			EFBIG},
	};
	for (const auto& c : cases) {
		sim_info.files.clear();
		qvt::remove_tree(disc_root(1));
		qvt::remove_tree(dir / "parent/Vireld");
		qvt::make_dirs(dest_dir_path);
		add("good.txt", "fine", 0, 1);
		int h = add("data.bin", "the listed bytes", c.compression, 1);
		cur(h).download_kb = 1;
		const std::string on_disc = disc_root(1) + "v1/data.bin" + (c.compression ? ".zip" : "");
		fs::remove(on_disc);
		c.make(on_disc);
		qvt::ChildResult r = qvt::run_in_child(
			[&] {
				struct rlimit lim = {64 << 20, 64 << 20};
				setrlimit(RLIMIT_FSIZE, &lim);
				int cursor = 0;
				int result = run(cursor, 1);
				std::string message;
				int code = install_files_get_error(message);
				printf("%d %d %d", result, code, install_files_kill());
				fprintf(stderr, "%s", message.c_str());
			});
		EXPECT_EQ(r.signal, 0) << c.name << ": hung (watchdog) or wrote without end";
		EXPECT_EQ(r.out, "3 " + std::to_string(c.want) + " 1") << c.name;
		EXPECT_NE(r.err.find("I was unable to copy the file " + on_disc + " from the DVD to the hard drive."),
			std::string::npos)
			<< c.name << ": " << r.err;
		EXPECT_FALSE(qvt::exists(dest_dir_path + "data.bin")) << c.name;
		EXPECT_EQ(files_under(temp_path), std::vector<std::string>{}) << c.name;
		expect_no_hidden_files();
	}
}

// The finding of the next disc as the disc screens do it: the mount point
// that holds the next file.
std::string find_disc_with(int h)
{
	const file_version_struct& v = sim_info.files[h].versions.back();
	key_file = sim_info.version_folder + "/" + v.path + suffix_for_file(h);
	std::string root = UTL_locate_dvd(dvd_has_file);
	key_file = "dvd_version.txt";
	return root;
}

TEST_F(DiscInstall, GeneratedDiscSetInstallsWhole)
{
	const std::string rel = dir / "rel";
	const std::string cmd = std::string(QV_RELEASE_GEN) + " --out '" + rel + "' --files 60 --size 400K --discs --threads 2 >/dev/null";
	ASSERT_EQ(system(cmd.c_str()), 0);
	const std::string table = dir / "mtab";
	UTL_dvd_set_mount_table(table);
	UTL_dvd_set_fixed_folders({});
	qvt::write_file(table, "/dev/sr0 " + rel + "/dvd/1 iso9660 ro 0 0\n");
	sim_info.clear();
	ASSERT_EQ(UTL_read_dvd_directory(sim_info), 0);
	EXPECT_EQ(sim_info.source_root, rel + "/dvd/1/");
	EXPECT_EQ(sim_info.version_folder, "demo_1001");
	init_directory();
	stg.target_os = 3;
	set_install_filter(1, 1, 1);
	scenery_take_all();
	for (auto& h : sim_info.files) h.versions.back().local_checksum = "NONE";
	ASSERT_EQ(choose_files(), 1);
	dest_dir_path = dir / "inst/";
	install_files_begin();
	ASSERT_EQ(make_dirs(), 0);

	int cursor = 0;
	ASSERT_EQ(run(cursor, 0), 2);
	ASSERT_LT(cursor, static_cast<int>(sim_info.files.size()));
	EXPECT_EQ(cur(cursor).disc, 1);  // the second disc: numbers count from 0
	// Disc 2 goes in where disc 1 was.
	qvt::write_file(table, "/dev/sr0 " + rel + "/dvd/2 iso9660 ro 0 0\n");
	sim_info.source_root = find_disc_with(cursor);
	ASSERT_EQ(sim_info.source_root, rel + "/dvd/2/");
	ASSERT_EQ(run(cursor, 1), 1);

	int planned = 0, on_disc[2] = {};
	for (size_t h = 0; h < sim_info.files.size(); ++h) {
		const file_version_struct& v = cur(static_cast<int>(h));
		if (!v.install) continue;
		++planned;
		if (v.disc >= 0 && v.disc <= 1) ++on_disc[v.disc];
		std::string digest;
		EXPECT_EQ(calc_file_md5(dest_dir_path + v.path, digest), 0) << v.path;
		EXPECT_EQ(digest, v.checksum) << v.path;
		EXPECT_EQ(v.is_current, 1) << v.path;
	}
	EXPECT_GT(on_disc[0], 0);
	EXPECT_GT(on_disc[1], 0);
	EXPECT_EQ(planned, on_disc[0] + on_disc[1]);
	expect_no_hidden_files();

	// The scenery-only disc.
	qvt::write_file(table, "/dev/sr0 " + rel + "/dvd/scenery iso9660 ro 0 0\n");
	sim_info.clear();
	ASSERT_EQ(UTL_read_dvd_directory(sim_info), 0);
	EXPECT_EQ(sim_info.product_kind, 2);
	ASSERT_FALSE(sim_info.files.empty());
	for (auto& h : sim_info.files)
		EXPECT_TRUE(h.versions.back().is_scenery || h.versions.back().class_bits) << h.versions.back().path;
}

// The disc's road that adds and removes scenery only looks whether each
// file is there. A file it deletes, as scenery outside the selection or as
// a file this platform no longer gets, is read first and goes only when
// its bytes are a copy of the release; the user's edit stays.
TEST_F(DiscInstall, SceneryRoadDeletesOnlyReleaseCopies)
{
	stg.target_os = 3;
	set_install_filter(0, 1, 1);
	for (auto& column : stg.selected_tiles)
		for (int& cell : column) cell = 0;
	stg.selected_tiles[5][12] = 1;
	const struct {
		const char* path;
		bool edited;
		bool moved;  // now for Macs only; else outside the selection
	} cases[] = {
		{"Scenery/moved.dat", false, true},
		{"Scenery/moved-edited.dat", true, true},
		{"Scenery/off.dat", false, false},
		{"Scenery/off-edited.dat", true, false},
	};
	// An installation written just before the scan, and one made long
	// before it, whose unread files look the same to a later look.
	for (const bool made_long_before : {false, true}) {
		SCOPED_TRACE(made_long_before ? "made long before" : "just written");
		dest_dir_path = dir / (made_long_before ? "old/" : "new/");
		const std::string d = dest_dir_path;
		sim_info.files.clear();
		qvt::make_dirs(d + "Scenery/");
		for (const auto& c : cases) {
			qvt::write_file(d + c.path, c.edited ? "the user's tile" : "the release's tile");
			file_history_struct h;
			for (const char* bytes : {"the release's tile", "the Mac tile"}) {
				file_version_struct v;
				v.path = c.path;
				v.is_scenery = 1;
				v.lon_lo = v.lon_hi = c.moved ? 5 : 6;
				v.lat_lo = v.lat_hi = 12;
				v.platform = h.versions.empty() ? 0 : 1;
				qvt::write_file(dir / "digest", bytes);
				calc_file_md5(dir / "digest", v.checksum);
				h.versions.push_back(v);
				if (!c.moved) break;
			}
			sim_info.files.push_back(h);
		}
		if (made_long_before) disc_now += 600;
		const size_t before = log.text().size();
		ASSERT_TRUE(qvt::scan_to_end(1));
		ASSERT_EQ(choose_files(), 1);
		const auto since = std::chrono::steady_clock::now();
		for (int first = 1, ready = 0; ready != 1; first = 0) {
			ASSERT_FALSE(qvt::out_of_patience(since, "the run's start"));
			ready = prepare_run(first);
			ASSERT_GE(ready, 0) << log.text();
			disc_now = std::max(disc_now.load(), place_next_due());
		}
		const std::string l = log.text().substr(before);
		for (const auto& c : cases) {
			SCOPED_TRACE(c.path);
			EXPECT_EQ(qvt::exists(d + c.path), c.edited);
			EXPECT_EQ(l.find("Keeping " + d + c.path + ": it is not a copy of the release.") != std::string::npos,
				c.edited);
		}
		EXPECT_EQ(l.find("File: "), std::string::npos) << "nothing asked";
	}
}

TEST_F(DiscInstall, AbortAlertAnswers)
{
	const struct {
		const char* press;  // null: nobody answers
		int result;
	} cases[] = {{"Cancel", 1}, {"Continue", 0}, {nullptr, 3}, {"Elsewhere", 3}};
	for (const auto& c : cases) {
		wins.start_win(0);
		if (c.press) BTN_press(c.press);
		int r = abort_alert("Are you sure?", "Cancel", "the installation.", "Continue", "the installation process.");
		EXPECT_EQ(r, c.result) << (c.press ? c.press : "(none)");
		if (r != 3) {
			EXPECT_EQ(wins.cur_win, 0);
		}
	}
}

}  // namespace
