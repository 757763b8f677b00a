// qv-test: engine qv_installer qv_objects qv_Files qv_UTL qv_GenC
// The install plan's decisions and questions, its progress weights, the
// size totals, the folders an installation needs, and the deletions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_plan.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/wins.h"
#include "testsupport/qvtest.h"

namespace {

using testing::HasSubstr;

const std::string kNew = "11111111111111111111111111111111";
const std::string kOld = "22222222222222222222222222222222";
const std::string kMine = "33333333333333333333333333333333";

// A history: older versions' digests first, the current one last.
file_history_struct history(const std::string& path, std::vector<std::string> digests, const std::string& local,
	int is_scenery = 0, int platform = 0)
{
	file_history_struct h;
	for (size_t k = 0; k < digests.size(); ++k) {
		file_version_struct v;
		v.path = path;
		v.checksum = digests[k];
		v.version = static_cast<int>(k) + 1;
		v.is_scenery = is_scenery;
		v.platform = platform;
		v.installed_kb = 10;
		v.download_kb = 4;
		if (is_scenery) v.lon_lo = v.lon_hi = 5, v.lat_lo = v.lat_hi = 12;
		h.versions.push_back(v);
	}
	h.versions.back().local_checksum = local;
	h.versions.back().is_current = local == digests.back();
	return h;
}

file_version_struct& cur(int h) { return sim_info.files[h].versions.back(); }

class Plan : public testing::Test {
protected:
	void SetUp() override
	{
		xer.open(dir / "log.txt");
		dest_dir_path = dir / "Vireld/";
		stg.target_os = 3;
		set_install_filter(1, 1, 1);
		for (auto& column : stg.selected_tiles)
			for (int& cell : column) cell = 0;
		sim_info.clear();
	}
	void TearDown() override { xer.close(); }
	std::string log()
	{
		xer.flush();
		return qvt::read_file(dir / "log.txt");
	}
	qvt::TempDir dir;
};

TEST_F(Plan, DecisionsThatNeedNoQuestion)
{
	const struct {
		file_history_struct h;
		int install, remove;
	} cases[] = {
		{history("a/missing", {kNew}, "NONE"), 1, 0},
		{history("a/same", {kNew}, kNew), 0, 0},
		{history("a/gone-missing", {kOld, "GONE"}, "NONE"), 0, 0},
		{history("a/older", {kOld, kNew}, kOld), 1, 0},
		{history("a/older-gone", {kOld, "GONE"}, kOld), 0, 1},
		{history("a/gone-listed-word", {"GONE"}, "GONE"), 0, 0},  // existence-only scan
		{history("s/no-tile-missing", {kNew}, "NONE", 1), 0, 0},
		{history("s/no-tile-same", {kNew}, kNew, 1), 0, 1},
		{history("s/no-tile-older", {kOld, kNew}, kOld, 1), 0, 1},
		{history("w/other-platform", {kOld, kNew}, kOld, 0, 2), 0, 0},
		{history("../x", {kNew}, "NONE"), 0, 0},
		{history("/etc/x", {kOld, "GONE"}, kOld), 0, 0},
		{history("a/../../x", {kNew}, kMine), 0, 0},
		{history("a/\tx", {kNew}, "NONE"), 0, 0},
		{history("a/..x/ok", {kNew}, "NONE"), 1, 0},
	};
	for (const auto& c : cases) sim_info.files.push_back(c.h);
	for (auto& h : sim_info.files) h.versions.back().install = h.versions.back().remove = 1;  // stale plan
	ASSERT_EQ(choose_files(), 1);
	for (size_t k = 0; k < std::size(cases); ++k) {
		EXPECT_EQ(cur(static_cast<int>(k)).install, cases[k].install) << cases[k].h.versions.back().path;
		EXPECT_EQ(cur(static_cast<int>(k)).remove, cases[k].remove) << cases[k].h.versions.back().path;
	}
	EXPECT_THAT(log(), testing::Not(HasSubstr("File: ")));

	// Scenery with a selected tile is wanted; with scenery filtered out it
	// is left alone.
	stg.selected_tiles[5][12] = 1;
	sim_info.files = {history("s/tile-missing", {kNew}, "NONE", 1), history("s/tile-older", {kOld, kNew}, kOld, 1)};
	ASSERT_EQ(choose_files(), 1);
	EXPECT_EQ(cur(0).install, 1);
	EXPECT_EQ(cur(1).install, 1);
	stg.selected_tiles[5][12] = 0;
	set_install_filter(1, 0, 0);
	sim_info.files = {history("s/no-tile-same", {kNew}, kNew, 1)};
	ASSERT_EQ(choose_files(), 1);
	EXPECT_EQ(cur(0).remove, 0);
}

TEST_F(Plan, FilesTheUserChangedAreAskedAbout)
{
	sim_info.files = {
		history("a/mine", {kNew}, kMine),
		history("b/mine-gone", {kOld, "GONE"}, kMine),
		history("c/mine-kept", {kNew}, kMine),
		history("s/mine-no-tile", {kNew}, kMine, 1),
		history("d/unscanned", {kNew}, ""),  // no scan: reads as changed
	};
	// Each answer is a button of the question it meets: one about a file
	// to delete offers no OVERWRITE, so a wrong kind would cancel the plan.
	for (const char* press : {"OVERWRITE THE OLD FILE", "DELETE THE OLD FILE", "KEEP THE OLD FILE", "DELETE THE OLD FILE",
			 "OVERWRITE THE OLD FILE"})
		BTN_press(press);
	ASSERT_EQ(choose_files(), 1);
	EXPECT_EQ(cur(0).install, 1);
	EXPECT_EQ(cur(1).remove, 1);
	EXPECT_EQ(cur(2).install + cur(2).remove, 0);
	EXPECT_EQ(cur(3).remove, 1);
	EXPECT_EQ(cur(4).install, 1);
	EXPECT_EQ(wins.cur_win, 0);
	std::string l = log();
	EXPECT_THAT(l, HasSubstr("File: " + dest_dir_path + "a/mine  sig_want=" + kNew + "  sig_have=" + kMine + "\n"));
	EXPECT_THAT(l, HasSubstr("File: " + dest_dir_path + "b/mine-gone  sig_want=GONE  sig_have=" + kMine + "\n"));
}

// A file the scan could not read: one it may not read is there and may be
// the user's (asked about; kept when the release dropped it). One that a
// limit of this process kept unread is nobody's change: no plan is made,
// its reason and path are told, and nothing is asked.
TEST_F(Plan, UnreadableFilesByTheirReason)
{
	const struct {
		int error;
		bool gone;
		int made;  // choose_files
		bool asked;
	} cases[] = {
		{EACCES, false, 1, true},
		{EACCES, true, 1, false},
		{EMFILE, false, 0, false},
		{ENFILE, true, 0, false},
		{ENOMEM, false, 0, false},
	};
	const std::string unread = dest_dir_path + "b/unread";
	for (const auto& c : cases) {
		SCOPED_TRACE(error_str(c.error) + (c.gone ? ", dropped" : ""));
		const size_t logged = log().size();
		sim_info.files = {history("a/older", {kOld, kNew}, kOld),
			c.gone ? history("b/unread", {kOld, "GONE"}, "NONE") : history("b/unread", {kNew}, "NONE")};
		cur(1).local_error = c.error;
		if (c.asked) BTN_press("KEEP THE OLD FILE");
		EXPECT_EQ(choose_files(), c.made);
		std::string failed_path;
		EXPECT_EQ(plan_failure(&failed_path), c.made ? 0 : c.error);
		EXPECT_EQ(failed_path, c.made ? "" : unread);
		EXPECT_EQ(BTN_presses_left(), 0);
		const std::string l = log().substr(logged);
		EXPECT_THAT(l, HasSubstr("File: " + unread + " cannot be read: " + error_str(c.error) + ".\n"));
		EXPECT_EQ(l.find(unread + "  sig_want=") != std::string::npos, c.asked) << l;
		if (c.made) {
			EXPECT_EQ(cur(0).install, 1);
			EXPECT_EQ(cur(1).install + cur(1).remove, 0);
		}
	}
}

TEST_F(Plan, FolderWideAnswers)
{
	sim_info.files = {
		history("A/one", {kNew}, kMine),
		history("A/two", {kNew}, kMine),
		history("B/other", {kNew}, kMine),
		history("A/three", {kOld, "GONE"}, kMine),
		history("C/one", {kNew}, kMine),
		history("C/two", {kNew}, kMine),
		history("A/sub/deeper", {kNew}, kMine),
	};
	BTN_press("OVERWRITE EVERY OLD FILE IN THIS DIRECTORY");
	BTN_press("KEEP THE OLD FILE");
	BTN_press("KEEP EVERY OLD FILE IN THIS DIRECTORY");
	BTN_press("OVERWRITE THE OLD FILE");
	ASSERT_EQ(choose_files(), 1);
	EXPECT_EQ(cur(0).install, 1);
	EXPECT_EQ(cur(1).install, 1);
	EXPECT_EQ(cur(2).install, 0);
	EXPECT_EQ(cur(3).remove, 1) << "the folder's answer covers deletions too";
	EXPECT_EQ(cur(4).install + cur(5).install, 0);
	EXPECT_EQ(cur(6).install, 1) << "a sub-folder is another folder";
	std::string l = log();
	EXPECT_THAT(l, HasSubstr("A/one  sig_want"));
	for (const char* silent : {"A/two", "A/three", "C/two"}) EXPECT_THAT(l, testing::Not(HasSubstr(silent)));
	EXPECT_THAT(l, HasSubstr("C/one  sig_want"));
}

// The question names the file that is there as its folder spells it: the
// exact name, whatever names alike but for case the folder lists beside it.
TEST_F(Plan, QuestionNamesTheFileAsSpelledOnDisk)
{
	const struct {
		const char* on_disk;  // written before the plan
		const char* listed;   // the manifest's spelling
		const char* shown;
	} cases[] = {
		{"x/same.txt", "x/same.txt", "x/same.txt"},
		{"n/Other.txt", "n/none.txt", "n/none.txt"},
	};
	for (const auto& c : cases) {
		const std::string full = dest_dir_path + c.on_disk;
		qvt::make_dirs(full.substr(0, full.rfind('/') + 1));
		qvt::write_file(full, "mine");
		sim_info.files.push_back(history(c.listed, {kNew}, kMine));
		BTN_press("KEEP THE OLD FILE");
	}
	// The exact name wins over names the same but for case. The listed one
	// is the last of them the folder lists, so that taking the first match
	// would show another, whatever order this file system lists them in.
	qvt::make_dirs(dest_dir_path + "v/");
	for (const char* name : {"same.txt", "Same.txt", "SAME.TXT"}) qvt::write_file(dest_dir_path + "v/" + name, "mine");
	std::string exact;
	DIR* d = opendir((dest_dir_path + "v/").c_str());
	ASSERT_NE(d, nullptr);
	while (dirent* e = readdir(d))
		if (e->d_name[0] != '.') exact = std::string("v/") + e->d_name;
	closedir(d);
	sim_info.files.push_back(history(exact, {kNew}, kMine));
	BTN_press("KEEP THE OLD FILE");

	ASSERT_EQ(choose_files(), 1);
	const std::string l = log();
	for (const auto& c : cases)
		EXPECT_THAT(l, HasSubstr("File: " + dest_dir_path + c.shown + "  sig_want=")) << c.listed;
	EXPECT_THAT(l, HasSubstr("File: " + dest_dir_path + exact + "  sig_want=")) << "the exact name wins";
}

TEST_F(Plan, CancelStopsAtOnce)
{
	sim_info.files = {history("a/one", {kNew}, kMine), history("a/two", {kNew}, kMine), history("b/x", {kNew}, "NONE")};
	cur(2).install = 0;
	cur(2).remove = 1;  // left from before
	cur(2).progress_start = 0.25f;
	BTN_press("OVERWRITE THE OLD FILE");
	BTN_press("CANCEL THE WHOLE INSTALLATION!");
	EXPECT_EQ(choose_files(), 0);
	EXPECT_EQ(cur(0).install, 1);
	EXPECT_EQ(cur(1).install + cur(1).remove, 0);
	EXPECT_EQ(cur(2).remove, 1);
	EXPECT_EQ(cur(2).progress_start, 0.25f) << "no weights after a cancel";
}

TEST_F(Plan, QuestionClosedWithoutAnAnswer)
{
	wins.start_win(0);
	EXPECT_EQ(select_alert(dest_dir_path + "x", 0), 3);
	BTN_press("NO SUCH BUTTON");
	EXPECT_EQ(select_alert(dest_dir_path + "x", 1), 3);
	sim_info.files = {history("a/one", {kNew}, kMine)};
	EXPECT_EQ(choose_files(), 0);
}

TEST_F(Plan, ProgressWeights)
{
	auto sized = [](const std::string& path, const std::string& local, float kb) {
		file_history_struct h = history(path, {kNew}, local);
		h.versions.back().installed_kb = kb;
		return h;
	};
	sim_info.files = {sized("a", "NONE", 100), sized("b", kNew, 5000), sized("c", "NONE", 300),
		sized("d", "NONE", 600), history("w/x", {kNew}, "NONE", 0, 1)};
	ASSERT_EQ(choose_files(), 1);
	const float want[] = {0, 0.1f, 0.1f, 0.4f, 1.0f};
	for (int h = 0; h < 5; ++h) EXPECT_FLOAT_EQ(cur(h).progress_start, want[h]) << h;

	sim_info.files = {sized("a", kNew, 100), sized("b", kNew, 300)};
	ASSERT_EQ(choose_files(), 1);
	EXPECT_EQ(cur(0).progress_start, 0.5f);
	EXPECT_EQ(cur(1).progress_start, 0.5f);

	sim_info.files.clear();
	EXPECT_EQ(choose_files(), 1);
}

TEST_F(Plan, SizeTotals)
{
	auto with_sizes = [](file_history_struct h, float download, float installed) {
		h.versions.back().download_kb = download;
		h.versions.back().installed_kb = installed;
		return h;
	};
	stg.selected_tiles[5][12] = 0;
	sim_info.files = {
		with_sizes(history("a", {kNew}, "NONE"), 1.5f, 3),
		with_sizes(history("b", {kOld, kNew}, kOld), 2, 5),
		history("c", {kNew}, kNew),
		history("d", {kOld, "GONE"}, "NONE"),
		history("e", {kOld, "GONE"}, kOld),         // present after a digest scan
		history("f", {"GONE"}, "GONE"),             // present after an existence-only scan
		history("s/missing", {kNew}, "NONE", 1),    // scenery outside the selection
		history("s/present", {kNew}, kNew, 1),
		history("w/x", {kNew}, "NONE", 0, 2),       // another platform
		history("w/y", {kOld, "GONE"}, kOld, 0, 1),
		history("../z", {kNew}, "NONE"),
	};
	recalc_disk_sizes();
	EXPECT_EQ(stg.files_to_fetch, 2);
	EXPECT_FLOAT_EQ(stg.kb_to_download, 3.5f);
	EXPECT_FLOAT_EQ(stg.kb_to_install, 8);
	EXPECT_EQ(stg.files_to_delete, 3);

	sim_info.files = {history("c", {kNew}, kNew)};
	recalc_disk_sizes();
	EXPECT_EQ(stg.files_to_fetch + stg.files_to_delete, 0);
	EXPECT_EQ(stg.kb_to_download + stg.kb_to_install, 0.0f);
}

// Histories whose paths lead to one file are one file: a release that
// renames a file by case alone, or lists a path twice, neither deletes
// the file it still installs nor asks about its own older copy. Spellings
// the disk holds as files of their own stay apart.
TEST_F(Plan, HistoriesOfOneFileAreOneFile)
{
	const std::string d = dest_dir_path;
	for (const char* f : {"r1/Sounds/Engine.wav", "r2/Sounds/Horn.wav", "r3/Sounds/Bell.wav", "t/x", "s/A.txt",
			 "s/a.txt", "g/A.txt", "l/Sounds/Siren.wav", "h/Hard.txt"}) {
		qvt::make_dirs(d + std::string(f).substr(0, std::string(f).rfind('/') + 1));
		qvt::write_file(d + f, f);
	}
	// One spelling a link to the other: one file. Two hard links: two.
	ASSERT_EQ(symlink("Siren.wav", (d + "l/Sounds/siren.wav").c_str()), 0);
	ASSERT_EQ(link((d + "h/Hard.txt").c_str(), (d + "h/hard.txt").c_str()), 0);
	// Both folders there, the file in neither: a file in each.
	qvt::make_dirs(d + "f/Data/");
	qvt::make_dirs(d + "f/data/");
	const struct {
		file_history_struct h;
		int install, remove;
	} cases[] = {
		// Renamed by case, the same bytes.
		{history("r1/Sounds/Engine.wav", {kOld, "GONE"}, kOld), 0, 0},
		{history("r1/sounds/engine.wav", {kOld}, kOld), 0, 0},
		// Renamed by case, new bytes: the old copy is the release's.
		{history("r2/Sounds/Horn.wav", {kOld, "GONE"}, kOld), 0, 0},
		{history("r2/sounds/horn.wav", {kNew}, kOld), 1, 0},
		// Renamed by case and changed by the user: asked to overwrite, kept.
		{history("r3/Sounds/Bell.wav", {kOld, "GONE"}, kMine), 0, 0},
		{history("r3/sounds/bell.wav", {kNew}, kMine), 0, 0},
		// One path listed twice, dropped and back.
		{history("t/x", {kOld, "GONE"}, kOld), 0, 0},
		{history("t/y", {kNew}, "NONE"), 1, 0},
		{history("t/x", {kNew}, kOld), 1, 0},
		// Both spellings are files of their own: each history has its file.
		{history("s/A.txt", {kOld, "GONE"}, kOld), 0, 1},
		{history("s/a.txt", {kOld}, kOld), 0, 0},
		// Neither there: two names of the release, each installed; whether
		// the disk takes them for one shows once one is there.
		{history("m/A.txt", {kNew}, "NONE"), 1, 0},
		{history("m/a.txt", {kOld}, "NONE"), 1, 0},
		// Dropped under both spellings, one there: that one is deleted.
		{history("g/A.txt", {kOld, "GONE"}, kOld), 0, 1},
		{history("g/a.txt", {kNew, "GONE"}, "NONE"), 0, 0},
		// Renamed to the spelling of a link to the file: the link is the
		// place of a file of its own, which the new file replaces, and the
		// old file goes; what the link leads to is the release's, so no
		// question.
		{history("l/Sounds/Siren.wav", {kOld, "GONE"}, kOld), 0, 1},
		{history("l/Sounds/siren.wav", {kNew}, kOld), 1, 0},
		// Hard links are files of their own.
		{history("h/Hard.txt", {kOld, "GONE"}, kOld), 0, 1},
		{history("h/hard.txt", {kOld}, kOld), 0, 0},
		// Folders of both spellings: a file in each.
		{history("f/Data/x", {kNew}, "NONE"), 1, 0},
		{history("f/data/x", {kNew}, "NONE"), 1, 0},
	};
	for (const auto& c : cases) sim_info.files.push_back(c.h);
	recalc_disk_sizes();
	EXPECT_EQ(stg.files_to_fetch, 9);
	EXPECT_EQ(stg.files_to_delete, 4);
	BTN_press("KEEP THE OLD FILE");
	ASSERT_EQ(choose_files(), 1) << log();
	EXPECT_EQ(BTN_presses_left(), 0) << "asked";
	for (size_t k = 0; k < std::size(cases); ++k) {
		SCOPED_TRACE(k);
		EXPECT_EQ(cur(static_cast<int>(k)).install, cases[k].install) << cases[k].h.versions.back().path;
		EXPECT_EQ(cur(static_cast<int>(k)).remove, cases[k].remove) << cases[k].h.versions.back().path;
	}
	const std::string l = log();
	EXPECT_EQ(l.find("File: "), l.rfind("File: ")) << "one question: " << l;
	EXPECT_THAT(l, HasSubstr("File: " + d + "r3/Sounds/Bell.wav  sig_want=" + kNew));
}

// A file that an earlier version put here and the current one gives only
// to other platforms goes as a dropped one does: deleted, or asked about
// when the user changed it. A file now given to every platform comes.
TEST_F(Plan, FilesThatLeaveThisPlatformGo)
{
	const struct {
		const char* path;
		std::vector<std::pair<std::string, int>> versions;  // digest, platform
		std::string local;
		const char* answer;  // the question's button; nullptr: no question
		int install, remove;
	} cases[] = {
		{"p/all-to-mac", {{kOld, 0}, {kNew, 1}}, kOld, nullptr, 0, 1},
		{"p/linux-to-windows", {{kOld, 3}, {kNew, 2}}, kNew, nullptr, 0, 1},
		{"p/gone-for-windows", {{kOld, 0}, {"GONE", 2}}, kOld, nullptr, 0, 1},
		{"p/moved-missing", {{kOld, 0}, {kNew, 1}}, "NONE", nullptr, 0, 0},
		{"p/moved-edited-kept", {{kOld, 0}, {kNew, 1}}, kMine, "KEEP THE OLD FILE", 0, 0},
		{"p/moved-edited-deleted", {{kOld, 3}, {kNew, 1}}, kMine, "DELETE THE OLD FILE", 0, 1},
		{"p/now-everywhere", {{kOld, 2}, {kNew, 0}}, "NONE", nullptr, 1, 0},
		{"p/never-here", {{kOld, 2}, {kNew, 1}}, kOld, nullptr, 0, 0},
	};
	for (const auto& c : cases) {
		file_history_struct h;
		for (const auto& [digest, platform] : c.versions) {
			file_version_struct v;
			v.path = c.path;
			v.checksum = digest;
			v.platform = platform;
			v.installed_kb = 10;
			h.versions.push_back(v);
		}
		h.versions.back().local_checksum = c.local;
		h.versions.back().is_current = c.local == h.versions.back().checksum;
		sim_info.files.push_back(h);
		if (c.answer) BTN_press(c.answer);
	}
	recalc_disk_sizes();
	EXPECT_EQ(stg.files_to_delete, 5);
	EXPECT_EQ(stg.files_to_fetch, 1);
	ASSERT_EQ(choose_files(), 1);
	const std::string l = log();
	for (size_t k = 0; k < std::size(cases); ++k) {
		SCOPED_TRACE(cases[k].path);
		EXPECT_EQ(cur(static_cast<int>(k)).install, cases[k].install);
		EXPECT_EQ(cur(static_cast<int>(k)).remove, cases[k].remove);
		EXPECT_EQ(l.find(std::string("File: ") + dest_dir_path + cases[k].path + "  sig_want=GONE") != std::string::npos,
			cases[k].answer != nullptr);
	}
	EXPECT_EQ(BTN_presses_left(), 0) << "every answer was asked for";
}

TEST_F(Plan, MakeDirs)
{
	sim_info.files = {history("A/b.txt", {kNew}, "NONE"), history("A/B/c.txt", {kNew}, "NONE"),
		history("top.txt", {kNew}, "NONE"), history("W/d.exe", {kNew}, "NONE", 0, 2)};
	ASSERT_EQ(choose_files(), 1);
	dest_dir_path = dir / "deep/er/Vireld/";
	EXPECT_EQ(make_dirs(), 0);
	for (const char* f : {"", "A/", "A/B/", "Output/", "Output/FMS plans/", "Output/logbooks/", "Output/replays/",
			 "Output/situations/", "Output/preferences/", "Resources/"})
		EXPECT_TRUE(dir_exists(dest_dir_path + f)) << f;
	EXPECT_FALSE(dir_exists(dest_dir_path + "W/"));
	EXPECT_EQ(make_dirs(), 0) << "folders that exist are fine";

	// A file where a folder belongs: the first folder that cannot be made
	// stops it, named in the alert.
	qvt::write_file(dir / "blocker", "x");
	dest_dir_path = dir / "blocker/Vireld/";
	EXPECT_EQ(make_dirs(), ENOTDIR);
	std::string l = log();
	EXPECT_THAT(l, HasSubstr("I am unable to install or update Aviarix."));
	EXPECT_THAT(l, HasSubstr("Error: " + error_str(ENOTDIR)));
	EXPECT_THAT(l, HasSubstr("Install Location: " + dest_dir_path));
	EXPECT_THAT(l, HasSubstr("Install Path:" + dir / "blocker/Vireld"));

	// Inside the installation, something of the user's in the way of a
	// folder fails only the files it blocks, each with its reason: a file
	// where a folder goes (or above it). A folder where a file goes is the
	// look's to find, right before the write.
	dest_dir_path = dir / "V2/";
	qvt::make_dirs(dest_dir_path + "top.txt/mine/");
	qvt::write_file(dest_dir_path + "A", "x");
	const std::string before = log();
	EXPECT_EQ(make_dirs(), 0);
	EXPECT_EQ(log().find("I am unable to install", before.size()), std::string::npos) << "no alert";
	int code = 0;
	EXPECT_EQ(plan_refusal(0, &code), "cannot be made here: a file is in the way of the folder A");
	EXPECT_EQ(code, ENOTDIR);
	EXPECT_EQ(plan_refusal(1), "cannot be made here: a file is in the way of the folder A");
	EXPECT_EQ(plan_refusal(2), "");
	EXPECT_TRUE(dir_exists(dest_dir_path + "Output/"));
	EXPECT_EQ(qvt::read_file(dest_dir_path + "A"), "x");
	EXPECT_TRUE(dir_exists(dest_dir_path + "top.txt/mine/"));

	// The user's links stay, and fail the files they stand for with what
	// they are: one to a folder that is not there (its disk not mounted)
	// where a folder goes. (One where a file goes is the look's.)
	dest_dir_path = dir / "V4/";
	qvt::make_dirs(dest_dir_path);
	qvt::make_dirs(dir / "elsewhere/");
	ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dest_dir_path + "top.txt").c_str()), 0);
	ASSERT_EQ(symlink((dir / "unmounted/disk").c_str(), (dest_dir_path + "A").c_str()), 0);
	EXPECT_EQ(make_dirs(), 0);
	EXPECT_EQ(plan_refusal(0), "cannot be made here: the folder A is a link to a place that is not there");
	EXPECT_EQ(plan_refusal(1), "cannot be made here: the folder A is a link to a place that is not there");
	struct stat st;
	for (const char* link : {"top.txt", "A"}) {
		EXPECT_EQ(lstat((dest_dir_path + link).c_str(), &st), 0) << link;
		EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
	}

	// The standard folders are made as far as they can be.
	dest_dir_path = dir / "V3/";
	qvt::make_dirs(dest_dir_path);
	qvt::write_file(dest_dir_path + "Output", "x");
	EXPECT_EQ(make_dirs(), 0);
	EXPECT_TRUE(dir_exists(dest_dir_path + "Resources/"));
	EXPECT_THAT(log(), HasSubstr("Install Path:" + dest_dir_path + "Output/preferences"));
}

TEST_F(Plan, DeleteFiles)
{
	const std::string d = dest_dir_path;
	qvt::make_dirs(d + "X/Y/");
	qvt::make_dirs(d + "P/Q/");
	qvt::write_file(d + "X/Y/z.dat", "z");
	qvt::write_file(d + "X/keep.dat", "k");
	qvt::write_file(d + "P/Q/only.dat", "o");
	qvt::write_file(d + "top.dat", "t");
	// Emptied folders an installation keeps: the installer's own, and one
	// a file of the plan is still to be installed in.
	qvt::make_dirs(d + "Output/logbooks/");
	qvt::write_file(d + "Output/logbooks/old.txt", "o");
	qvt::make_dirs(d + "New/Sub/");
	qvt::write_file(d + "New/Sub/old.dat", "o");
	sim_info.files = {history("X/Y/z.dat", {kOld, "GONE"}, kOld), history("P/Q/only.dat", {kOld, "GONE"}, kOld),
		history("top.dat", {kOld, "GONE"}, kOld), history("X/keep.dat", {kNew}, kNew),
		history("gone/never.dat", {kOld, "GONE"}, kOld), history("Output/logbooks/old.txt", {kOld, "GONE"}, kOld),
		history("New/Sub/old.dat", {kOld, "GONE"}, kOld), history("New/Sub/fresh.dat", {kNew}, "NONE")};
	ASSERT_EQ(choose_files(), 1);
	stg.log_actions = 1;
	// A call per frame, the looks and the deletions on the workers.
	auto delete_all = [] { return qvt::wait_until([] { return delete_files() == 1; }); };
	EXPECT_TRUE(delete_all());
	EXPECT_FALSE(qvt::exists(d + "Output/logbooks/old.txt"));
	EXPECT_TRUE(dir_exists(d + "Output/logbooks/"));
	EXPECT_FALSE(qvt::exists(d + "New/Sub/old.dat"));
	EXPECT_TRUE(dir_exists(d + "New/Sub/"));
	EXPECT_FALSE(qvt::exists(d + "X/Y/"));
	EXPECT_TRUE(qvt::exists(d + "X/keep.dat"));
	EXPECT_FALSE(qvt::exists(d + "P/"));
	EXPECT_FALSE(qvt::exists(d + "top.dat"));
	EXPECT_TRUE(dir_exists(d));
	EXPECT_EQ(cur(0).local_checksum, "NONE");
	EXPECT_EQ(cur(0).is_current, 0);
	EXPECT_EQ(cur(4).local_checksum, "NONE") << "marked missing whatever the result";
	EXPECT_EQ(stg.file_action, 0);
	std::string l = log();
	EXPECT_THAT(l, HasSubstr("DELETING  file " + d + "X/Y/z.dat, with result=0.\n"));
	EXPECT_THAT(l, HasSubstr("DELETING  file " + d + "gone/never.dat, with result=" + std::to_string(ENOENT)));
	EXPECT_THAT(l, HasSubstr("cleanup: DELETING  file " + d + "P/Q/, with result=0.\n"));
	EXPECT_LT(l.find("cleanup: DELETING  file " + d + "P/Q/"), l.find("cleanup: DELETING  file " + d + "P/,"));

	xer.close();
	xer.open(dir / "log.txt");
	qvt::write_file(d + "top.dat", "t");
	stg.log_actions = 0;
	EXPECT_TRUE(delete_all());
	EXPECT_FALSE(qvt::exists(d + "top.dat"));
	EXPECT_EQ(log(), "");
}

}  // namespace
