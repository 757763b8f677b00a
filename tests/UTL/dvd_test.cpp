// qv-test: wizard qv_UTL qv_installer qv_objects qv_Files qv_GenC
// Finding a mounted disc through a fake mount table and fixed folders, and
// reading a disc's version file and the manifest behind it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Installer-f/main.h"
#include "Quorvex/Files/FILE_compress.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_dvd.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "testsupport/qvlog.h"
#include "testsupport/qvtest.h"

namespace {

std::vector<std::string> asked;  // every folder the recording probe saw
int record_never(const std::string& folder)
{
	asked.push_back(folder);
	return 0;
}

int count(const std::string& text, const std::string& what)
{
	int n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
	return n;
}

class Disc : public testing::Test {
protected:
	void SetUp() override
	{
		log.open(dir / "log.txt");
		table = dir / "mtab";
		UTL_dvd_set_mount_table(table);
		UTL_dvd_set_fixed_folders({dir / "fixed/"});
		UTL_dvd_reset_warning();
		key_file = "dvd_version.txt";
		temp_path = dir / "tmp/";
		qvt::make_dirs(temp_path);
		sim_info.clear();
		asked.clear();
	}
	// A mount-table line for a folder (blanks as the table escapes them).
	static std::string entry(std::string folder)
	{
		std::string escaped;
		for (char c : folder) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
		return "/dev/sr0 " + escaped + " iso9660 ro 0 0\n";
	}
	// A disc at root: its version file, and the zipped manifest in folder.
	void make_disc(const std::string& root, const std::string& version_text, const std::string& folder = "",
		const std::string& manifest = "")
	{
		qvt::make_dirs(root);
		qvt::write_file(root + "dvd_version.txt", version_text);
		if (folder.empty()) return;
		qvt::make_dirs(root + folder + "/");
		qvt::make_dirs(dir / "src/");
		qvt::write_file(dir / "src/directory.txt", manifest);
		ASSERT_EQ(file_to_zip(dir / "src/directory.txt", root + folder + "/directory.txt.zip"), 0);
	}
	qvt::TempDir dir;
	qvt::LogFile log;
	std::string table;
};

const std::string kManifest = "I\n1004 version\nINSTALLER\nDISK 1\nFILE 64 1 0 0 0 0 1 1 "
							  "0123456789abcdef0123456789abcdef a.txt\n";

TEST_F(Disc, TableInOrderThenFixedFolders)
{
	qvt::write_file(table, entry(dir / "none") + entry(dir / "one") + entry(dir / "two"));
	EXPECT_EQ(UTL_locate_dvd(record_never), "");
	EXPECT_EQ(asked, (std::vector<std::string>{dir / "none/", dir / "one/", dir / "two/", dir / "fixed/"}));

	// The first acceptance wins, even over a fixed folder that holds a disc.
	make_disc(dir / "fixed/", "I\n1000\nDVD\n");
	make_disc(dir / "two/", "I\n1000\nDVD\n");
	make_disc(dir / "one/", "");  // empty, but there: a disc all the same
	EXPECT_EQ(UTL_locate_dvd(dvd_has_file), dir / "one/");
	qvt::remove_tree(dir / "one");
	EXPECT_EQ(UTL_locate_dvd(dvd_has_file), dir / "two/");
	qvt::remove_tree(dir / "two");
	EXPECT_EQ(UTL_locate_dvd(dvd_has_file), dir / "fixed/");
	EXPECT_EQ(count(log.text(), "could not open"), 0);
}

TEST_F(Disc, EscapedBlankInTheTable)
{
	make_disc(dir / "my disc/", "I\n1000\nDVD\n");
	qvt::write_file(table, entry(dir / "my disc"));
	EXPECT_EQ(UTL_locate_dvd(dvd_has_file), dir / "my disc/");
}

TEST_F(Disc, UnreadableTableWarnsOnceAndTriesTheFixedFolders)
{
	UTL_dvd_set_mount_table(dir / "no-such-table");
	make_disc(dir / "fixed/", "I\n1000\nDVD\n");
	for (int i = 0; i < 5; ++i) EXPECT_EQ(UTL_locate_dvd(dvd_has_file), dir / "fixed/");
	std::string text = log.text();
	EXPECT_EQ(count(text, "I could not open " + dir / "no-such-table"), 1) << text;
	EXPECT_EQ(count(text, "I will try some predefined places"), 1);
}

TEST_F(Disc, NoDisc)
{
	qvt::write_file(table, entry(dir / "empty"));
	EXPECT_EQ(UTL_locate_dvd(dvd_has_file), "");
	key_file.clear();
	EXPECT_EQ(UTL_read_dvd_directory(sim_info), 6);
	EXPECT_EQ(sim_info.source_root, "");
	EXPECT_EQ(key_file, "dvd_version.txt");
}

TEST_F(Disc, AKnownDiscIsNotSearchedAgain)
{
	UTL_dvd_set_mount_table(dir / "no-such-table");
	sim_info.source_root = dir / "somewhere/";
	sim_info.version_folder = "v1";
	EXPECT_EQ(UTL_read_dvd_directory(sim_info), 1);
	EXPECT_EQ(count(log.text(), "could not open"), 0);
	EXPECT_EQ(sim_info.source_root, dir / "somewhere/");
}

TEST_F(Disc, ReadsTheVersionFileAndTheManifest)
{
	make_disc(dir / "d/", "I\n1000\nDVD\nLANG en\n   \n  VERSION disc_v1\nNAME Disc 1\n", "disc_v1", kManifest);
	qvt::write_file(table, entry(dir / "d"));
	ASSERT_EQ(UTL_read_dvd_directory(sim_info), 0);
	EXPECT_EQ(sim_info.source_root, dir / "d/");
	EXPECT_EQ(sim_info.version_folder, "disc_v1");
	EXPECT_EQ(sim_info.disc_lines, (std::vector<std::string>{"LANG en", "NAME Disc 1"}));
	EXPECT_EQ(sim_info.product_kind, 1);
	EXPECT_EQ(sim_info.format_version, 1004);
	ASSERT_EQ(sim_info.files.size(), 1u);
	EXPECT_EQ(sim_info.files[0].versions[0].path, "a.txt");
	EXPECT_EQ(sim_info.files[0].versions[0].disc, 1);
	// Only the manifest reaches the temporary folder; the archive stays on
	// the disc.
	EXPECT_TRUE(qvt::exists(temp_path + "directory.txt"));
	EXPECT_FALSE(qvt::exists(temp_path + "directory.txt.zip"));

	// Read once: the next call returns at once, whatever the disc holds now.
	qvt::remove_tree(dir / "d");
	EXPECT_EQ(UTL_read_dvd_directory(sim_info), 1);
	EXPECT_EQ(sim_info.files.size(), 1u);
}

TEST_F(Disc, SceneryDiscAndAManifestFromAnotherDisc)
{
	make_disc(dir / "d/", "I\n1000\nDVD\nVERSION scenery_1\n", "scenery_1",
		"I\n1004 version\nINSTALLER\nPRODUCT_KEY 2\n");
	sim_info.source_root = dir / "d/";
	// A manifest left in the temporary folder by an earlier read is not
	// taken for this disc's.
	qvt::write_file(temp_path + "directory.txt", kManifest);
	ASSERT_EQ(UTL_read_dvd_directory(sim_info), 0);
	EXPECT_EQ(sim_info.product_kind, 2);
	EXPECT_TRUE(sim_info.files.empty());
}

TEST_F(Disc, VersionFileCases)
{
	const struct {
		const char* text;
		int result;
		const char* version_folder;
		std::vector<std::string> lines;
	} cases[] = {
		{"I\n1000\nDVD\nLANG en\nNAME x\n", 1, "", {"LANG en", "NAME x"}},     // no VERSION
		{"I\n1000\nINSTALLER\nVERSION v\n", 7, "", {}},                        // not a disc's
		{"I\n1001\nDVD\nVERSION v\n", 7, "", {}},                              // unknown version
		{"", 7, "", {}},                                                       // empty
		{"I\n1000\nDVD\nVERSION\n", 1, "", {}},                                // no name
		{"I\n1000\nDVD\nVERSION .\n", 1, "", {}},
		{"I\n1000\nDVD\nVERSION ..\n", 1, "", {}},
		{"I\n1000\nDVD\nVERSION ../v\n", 1, "", {}},
		{"I\n1000\nDVD\nVERSION a/b\n", 1, "", {}},
		{"I\n1000\nDVD\nVERSION /abs\n", 1, "", {}},
		{"I\n1000\nDVD\nVERSION a\x01" "b\n", 1, "", {}},
		{"I\n1000\nDVD\nVERSION good\nVERSION ..\n", 1, "", {}},               // the last one counts
		{"I\n1000\nDVD\nVERSIONS x\n", 1, "", {"VERSIONS x"}},                 // another word
	};
	for (const auto& c : cases) {
		sim_info.clear();
		make_disc(dir / "d/", c.text);
		sim_info.source_root = dir / "d/";
		EXPECT_EQ(UTL_read_dvd_directory(sim_info), c.result) << c.text;
		EXPECT_EQ(sim_info.version_folder, c.version_folder) << c.text;
		EXPECT_EQ(sim_info.disc_lines, c.lines) << c.text;
	}
	// No disc version file at all.
	sim_info.clear();
	sim_info.source_root = dir / "elsewhere/";
	EXPECT_EQ(UTL_read_dvd_directory(sim_info), 7);
}

// Nothing a local user can put at a mount point or in place of the table
// stops the search: each case runs in a child whose watchdog is the
// failure, and prints what it found.
TEST_F(Disc, SpecialFilesNeverBlockTheSearchOrTheRead)
{
	make_disc(dir / "good/", "I\n1000\nDVD\n");
	qvt::make_dirs(dir / "fifo/");
	ASSERT_EQ(mkfifo((dir / "fifo/dvd_version.txt").c_str(), 0644), 0);
	qvt::make_dirs(dir / "zero/");
	ASSERT_EQ(symlink("/dev/zero", (dir / "zero/dvd_version.txt").c_str()), 0);
	ASSERT_EQ(mkfifo((dir / "fifo-table").c_str(), 0644), 0);
	// A disc whose version file is fine but whose manifest archive is a FIFO.
	make_disc(dir / "fifo-zip/", "I\n1000\nDVD\nVERSION v1\n");
	qvt::make_dirs(dir / "fifo-zip/v1/");
	ASSERT_EQ(mkfifo((dir / "fifo-zip/v1/directory.txt.zip").c_str(), 0644), 0);

	const struct {
		const char* name;
		std::function<std::string()> run;
		std::string want;
	} cases[] = {
		{"FIFO and /dev/zero as version files are no disc",
			[&] {
				qvt::write_file(table, entry(dir / "fifo") + entry(dir / "zero") + entry(dir / "good"));
				return UTL_locate_dvd(dvd_has_file);
			},
			dir / "good/"},
		{"a FIFO as the table is an unreadable table",
			[&] {
				UTL_dvd_set_mount_table(dir / "fifo-table");
				UTL_dvd_set_fixed_folders({dir / "good/"});
				return UTL_locate_dvd(dvd_has_file);
			},
			dir / "good/"},
		{"reading a FIFO version file",
			[&] {
				sim_info.source_root = dir / "fifo/";
				return std::to_string(UTL_read_dvd_directory(sim_info));
			},
			"7"},
		{"reading a /dev/zero version file",
			[&] {
				sim_info.source_root = dir / "zero/";
				return std::to_string(UTL_read_dvd_directory(sim_info));
			},
			"7"},
		{"a FIFO as the manifest archive is one that cannot be unpacked",
			[&] {
				std::string name = "directory.txt";
				return std::to_string(zip_to_file(dir / "fifo-zip/v1/directory.txt.zip", temp_path, &name, 2));
			},
			std::to_string(ERR_ZIP_OPEN)},
	};
	for (const auto& c : cases) {
		qvt::ChildResult r = qvt::run_in_child([&] { printf("[%s]", c.run().c_str()); });
		EXPECT_EQ(r.signal, 0) << c.name << ": hung (watchdog) or crashed";
		// An alert's text may come first.
		const std::string found = r.out.substr(std::min(r.out.rfind('['), r.out.size()));
		EXPECT_EQ(found, "[" + c.want + "]") << c.name << ": " << r.out;
	}
}

// A folder that anyone may write to, or another user's, is never asked
// whether it holds a disc: a version file there is anybody's.
int foreign_owner_stat(const char* path, struct stat* st)
{
	int r = stat(path, st);
	if (r == 0 && std::string(path).find("/foreign") != std::string::npos) st->st_uid = geteuid() + 1;
	return r;
}

TEST_F(Disc, UntrustedMountPointsArePassedOver)
{
	UTL_dvd_set_stat(foreign_owner_stat);
	const struct {
		const char* folder;
		mode_t mode;
		bool asked;
	} cases[] = {
		{"shm", 01777, false},      // as /dev/shm and /run/lock
		{"open", 0777, false},
		{"group", 0775, true},      // a group may write to its own discs
		{"foreign", 0755, false},   // another user's
		{"mine", 0755, true},
		{"readonly", 0555, true},
	};
	std::string lines;
	std::vector<std::string> want;
	for (const auto& c : cases) {
		const std::string folder = dir / (std::string(c.folder) + "/");
		make_disc(folder, "I\n1000\nDVD\n");
		ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
		lines += entry(dir / c.folder);
		if (c.asked) want.push_back(folder);
	}
	qvt::write_file(table, lines);
	// Fixed folders are held to the same rule.
	qvt::make_dirs(dir / "fixed/");
	ASSERT_EQ(chmod((dir / "fixed/").c_str(), 01777), 0);
	EXPECT_EQ(UTL_locate_dvd(record_never), "");
	EXPECT_EQ(asked, want);
	// The first trusted disc wins, though the world-writable ones come first.
	EXPECT_EQ(UTL_locate_dvd(dvd_has_file), dir / "group/");
	UTL_dvd_set_stat(nullptr);
	for (const auto& c : cases) chmod((dir / c.folder).c_str(), 0755);
}

TEST_F(Disc, FolderNames)
{
	for (const char* good : {"v1", "demo 1001", "a.b", "...", "é"}) EXPECT_TRUE(UTL_is_folder_name(good)) << good;
	for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "/", "a\tb", std::string("a\0b", 3), std::string("\x1f")})
		EXPECT_FALSE(UTL_is_folder_name(bad)) << bad;
}

TEST_F(Disc, ManifestArchiveMissingEndsTheProgram)
{
	make_disc(dir / "d/", "I\n1000\nDVD\nVERSION v1\n");
	sim_info.source_root = dir / "d/";
	qvt::ChildResult r = qvt::run_in_child([&] { UTL_read_dvd_directory(sim_info); });
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE((r.out + r.err + log.text()).find("DVD scan: The installer cannot extract a file."), std::string::npos);
}

}  // namespace
