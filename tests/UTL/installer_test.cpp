// qv-test: data qv_UTL qv_objects
#include <gtest/gtest.h>

#include <vector>

#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_installer.h"
#include "testsupport/qvtest.h"

namespace {

// A header is three lines: a letter, the version and the kind of file. The server list reader
// wants SERVERS and the manifest reader INSTALLER, and each answers 5 when given the other's.
const std::string kServersHeader = "I\n1000 version\nSERVERS\n";
const std::string k1000 = "I\n1000 version\nINSTALLER\n";
// A FILE line of format 1004 holds flags, version, the four tile bounds (lon_lo, lat_lo, lon_hi,
// lat_hi), download and installed size, checksum and path. In format 1000 the platform is the
// second number, followed by version, the two sizes, checksum and path.
const std::string k1004 = "A\n1004 version\nINSTALLER\n";
const std::string kSum = "0123456789abcdef0123456789abcdef";

// Puts a program name in front, as in a real argv, and loads the global cmdline again. The case
// tables rely on each call replacing the options of the call before.
void set_options(std::vector<const char*> args)
{
	args.insert(args.begin(), "prog");
	cmdline.init_unix(static_cast<int>(args.size()), args.data());
}

// Flattens the list to host|path|name entries joined by semicolons, so that one comparison covers
// the number of servers, their order and all three fields.
std::string servers_of(const UTL_server_info_list& l)
{
	std::string s;
	for (const UTL_server_info& v : l.servers) s += (s.empty() ? "" : ";") + v.host + "|" + v.path + "|" + v.name;
	return s;
}

// Gives each test a directory and a log of its own. The options are global and would otherwise
// carry over from the test before, so SetUp resets them.
struct Data : ::testing::Test {
	qvt::TempDir dir;
	int files = 0;
	void SetUp() override
	{
		xer.open(dir / "log.txt");
		set_options({});
	}
	std::string log()
	{
		// Text may still be held back in the stream. Without the flush a case could miss the line
		// it has just caused.
		xer.flush();
		return qvt::read_file(dir / "log.txt");
	}
	std::string file(const std::string& bytes)
	{
		// The counter gives each file a new name (f0, f1 and so on), so a table can hold several
		// files at once without one overwriting another.
		std::string path = dir / ("f" + std::to_string(files++));
		qvt::write_file(path, bytes);
		return path;
	}
};

// ---------------------------------------------------------------------------
// Server list

TEST_F(Data, ServerListEntriesAndOptions)
{
	const struct {
		const char* what;
		// Follows kServersHeader. An entry takes three lines: SERVER with the host, the path, then
		// the name, which keeps its trailing blanks while host and path lose theirs.
		std::string body;
		// An option's value is split at its first slash, and the whole value becomes the name:
		// h3/c/ gives host h3, path /c/ and name h3/c/. Cloning works on the list that --server
		// has already replaced, and --server_clone=2 appends two more copies of the first entry.
		std::vector<const char*> options;
		std::string servers;
		bool logged;
	} cases[] = {
		{"empty line before the path", "SERVER host1\n\n/a/\nFirst\n", {}, "host1|/a/|First", false},
		{"CR LF lines", "SERVER h\r\n/a/\r\nName with blanks \r\n", {}, "h|/a/|Name with blanks ", false},
		{"nothing after ENDOFLIST, options still applied",
			"SERVER h1\n/a/\nA\nENDOFLIST\nSERVER h2\n/b/\nB\n", {"--add_server=h3/c/"},
			"h1|/a/|A;h3|/c/|h3/c/", false},
		{"--server replaces the list", "SERVER h1\n/a/\nA\nSERVER h2\n/b/\nB\n", {"--server=mirror1/files/"},
			"mirror1|/files/|mirror1/files/", false},
		{"--server then --add_server", "SERVER h1\n/a/\nA\n", {"--server=m1/x/", "--add_server=m2/y/"},
			"m1|/x/|m1/x/;m2|/y/|m2/y/", false},
		{"--server without a path is the host's root", "", {"--server=mirror"}, "mirror|/|mirror", false},
		{"--server_clone copies the first", "SERVER h1\n/a/\nA\nSERVER h2\n/b/\nB\n", {"--server_clone=2"},
			"h1|/a/|A;h2|/b/|B;h1|/a/|A;h1|/a/|A", false},
		{"--server_clone 0", "SERVER h1\n/a/\nA\n", {"--server_clone=0"}, "h1|/a/|A", false},
		{"--server_clone abc", "SERVER h1\n/a/\nA\n", {"--server_clone=abc"}, "h1|/a/|A", false},
		{"--server_clone after --server", "SERVER h1\n/a/\nA\n", {"--server=m/x/", "--server_clone=1"},
			"m|/x/|m/x/;m|/x/|m/x/", false},
		{"--server_clone with no server", "", {"--server_clone=3"}, "", false},
		{"keywords are case-sensitive", "server h\n/a/\nN\n", {}, "", false},
		{"trailing blanks trimmed", "SERVER h1  \t\n/a/  \nN\n", {}, "h1|/a/|N", false},
		{"host with a trailing slash", "SERVER h1/\n/a/\nN\nSERVER ok\n/b/\nM\n", {}, "ok|/b/|M", true},
		{"host with a blank", "SERVER h 1\n/a/\nN\n", {}, "", true},
		{"empty host", "SERVER\n/a/\nN\n", {}, "", true},
		{"path without its leading slash", "SERVER h\na/\nN\n", {}, "", true},
		{"path without its trailing slash", "SERVER h\n/a\nN\n", {}, "", true},
		{"entry cut short by the end", "SERVER h\n", {}, "", true},
		{"malformed --add_server", "SERVER h\n/a/\nN\n", {"--add_server=x y/z/"}, "h|/a/|N", true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		set_options(c.options);
		// The log grows from case to case. Only what is added after this point is searched, or one
		// malformed entry would count for all the cases behind it.
		size_t log_before = log().size();
		UTL_server_info_list l;
		// A malformed entry is skipped and logged, but the read still succeeds and later entries
		// are kept: after h1/ is dropped, the server ok is still listed.
		EXPECT_EQ(UTL_read_server_list(file(kServersHeader + c.body), l), 0);
		EXPECT_EQ(l.valid, 1000);
		EXPECT_EQ(servers_of(l), c.servers);
		std::string added = log().substr(log_before);
		EXPECT_EQ(added.find("Server list: skipped a malformed server") != std::string::npos, c.logged) << added;
	}
}

// Every server is a stream with a connection of its own: copies stop at 64
// servers in all, with a line in the log.
TEST_F(Data, ServerCloneIsBounded)
{
	// The file lists two servers, so 62 copies make exactly 64 and nothing is cut. 63 would make
	// 65, so one copy is dropped and the log says so. The last value does not even fit in 64 bits
	// and must still end at the limit.
	const struct {
		const char* clone;
		size_t servers;
	} cases[] = {{"62", 64}, {"63", 64}, {"64", 64}, {"1000000000", 64}, {"99999999999999999999", 64}};
	for (const auto& c : cases) {
		std::string option = "--server_clone=" + std::string(c.clone);
		set_options({option.c_str()});
		size_t log_before = log().size();
		UTL_server_info_list l;
		ASSERT_EQ(UTL_read_server_list(file(kServersHeader + "SERVER h1\n/a/\nA\nSERVER h2\n/b/\nB\n"), l), 0);
		EXPECT_EQ(l.servers.size(), c.servers) << c.clone;
		// Copies are appended and repeat the first server, so the last entry is h1 although the
		// file ends with h2.
		EXPECT_EQ(l.servers.back().host, "h1") << c.clone;
		std::string added = log().substr(log_before);
		EXPECT_EQ(added.find("at most 64 servers in all") != std::string::npos, std::string(c.clone) != "62")
			<< c.clone << ": " << added;
	}
}

TEST_F(Data, ServerListFields)
{
	// The values set here show which lines leave a field alone: BETA without a value keeps the old
	// folder, while FINAL replaces it. FINALS must not be taken for FINAL.
	UTL_server_info_list l;
	l.beta_folder = "old beta";
	l.final_folder = "old final";
	const std::string body =
		"BETA\n"  // the keyword alone: skipped
		"FINALS not_a_keyword\n"
		"FINAL release_a  \n"
		"BETA_VERSION 12 anything\n"
		"FINAL_VERSION\t7\n"
		"  BETA_INSTALLER_LIN word rest of it  \n"
		"FINAL_INSTALLER_LIN\n"
		"SERVER h\n/a/\nN\n";
	ASSERT_EQ(UTL_read_server_list(file(kServersHeader + body), l), 0);
	EXPECT_EQ(l.beta_folder, "old beta");
	EXPECT_EQ(l.final_folder, "release_a  ");
	// The number ends at the first blank, so the text behind 12 is ignored. In the next line a tab
	// separates keyword and value as well as a blank does.
	EXPECT_EQ(l.beta_version, 12);
	EXPECT_EQ(l.final_version, 7);
	// The first word is split off and the rest kept as it stands, trailing blanks included.
	EXPECT_EQ(l.beta_installer_word, "word");
	EXPECT_EQ(l.beta_installer_rest, "rest of it  ");
	EXPECT_EQ(l.final_installer_word, "");
	EXPECT_EQ(l.final_installer_rest, "");
	EXPECT_EQ(servers_of(l), "h|/a/|N") << "an empty installer line does not swallow the next one";

	// The option wins over both folders named in the file.
	set_options({"--install_name=XYZ"});
	ASSERT_EQ(UTL_read_server_list(file(kServersHeader + "BETA beta_b\nFINAL release_a\n"), l), 0);
	EXPECT_EQ(l.beta_folder, "XYZ");
	EXPECT_EQ(l.final_folder, "XYZ");

	set_options({});
	ASSERT_EQ(UTL_read_server_list(file(kServersHeader + "BETA_VERSION 99999999999\n"), l), 0);
	// The first read left 12 in this same object, so the refused number must not leave an old
	// value behind.
	EXPECT_EQ(l.beta_version, 0) << "a number too large for an int is refused";
}

TEST_F(Data, ServerListFailures)
{
	// Both options would leave visible traces, a server m and the folder XYZ, if a failed read
	// still applied them.
	set_options({"--server=m/x/", "--install_name=XYZ"});
	const struct {
		const char* what;
		std::string path;
		// 3 means that the file could not be opened, 5 that its header was not accepted. An empty
		// file opens, so it gives 5.
		int result;
	} cases[] = {
		{"missing file", dir / "missing.txt", 3},
		{"no path", "", 3},
		{"empty file", file(""), 5},
		{"manifest header", file(k1000 + "SERVER h\n/a/\nN\n"), 5},
		{"newer version", file("I\n1001 version\nSERVERS\nSERVER h\n/a/\nN\n"), 5},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		UTL_server_info_list l;
		// The object starts out looking like the result of a good read. A failure must clear valid
		// and the servers, so that stale servers are not used, but it leaves the folder names as
		// they were.
		l.valid = 1000;
		l.servers.push_back({"old", "/old/", "old"});
		l.final_folder = "kept";
		EXPECT_EQ(UTL_read_server_list(c.path, l), c.result);
		EXPECT_EQ(l.valid, 0);
		EXPECT_TRUE(l.servers.empty()) << "the options are not applied";
		EXPECT_EQ(l.final_folder, "kept");
	}
}

// ---------------------------------------------------------------------------
// Manifest

struct Version {
	// The tables fill this by position, so the order of the members must match the order of the
	// numbers in each case.
	int platform, is_scenery, class_bits, compression, lon_lo, lat_lo, lon_hi, lat_hi;
};

TEST_F(Data, ManifestFileLines)
{
	// The tile +47-122 lies in column (-122 + 180) / 10 = 5 and row (47 + 90) / 10 = 13, which is
	// where the 5 and 13 of the format 1000 case come from.
	const std::string terrain = "Global Scenery/-global terrain-/Earth nav data/+40-130/+47-122.dsf";
	// Format 1000 has no flags, so the reader derives them. The platform is clamped to 0 to 3. A
	// path in a scenery folder gets class bits 0x30 and no compression, and counts as scenery only
	// if it also names a tile; the other paths get compression 0x40.
	const struct {
		const char* what;
		std::string text;
		std::string path;
		// Format 1004 packs these into one number: the low two bits are the platform, 8 marks
		// scenery, 0x30 holds the class and 0xC0 the compression. 75 is 64 + 8 + 2 + 1, hence
		// platform 3, scenery and 0x40; 772 is 512 + 256 + 4 and sets none of them.
		Version v;
	} cases[] = {
		{"1000 platform above 3", k1000 + "FILE 9 7 1 2 3 " + kSum + " a.txt\n", "a.txt", {3, 0, 0, 0x40, 0, 0, 0, 0}},
		{"1000 platform below 0", k1000 + "FILE 9 -2 1 2 3 " + kSum + " a.txt\n", "a.txt", {0, 0, 0, 0x40, 0, 0, 0, 0}},
		{"1000 scenery tile", k1000 + "FILE 0 0 1 2 3 " + kSum + " " + terrain + "\n", terrain,
			{0, 1, 0x30, 0, 5, 13, 5, 13}},
		{"1000 scenery folder without a tile", k1000 + "FILE 0 0 1 2 3 " + kSum + " Global Scenery/readme.txt\n",
			"Global Scenery/readme.txt", {0, 0, 0x30, 0, 0, 0, 0, 0}},
		{"1000 default scenery", k1000 + "FILE 0 0 1 2 3 " + kSum + " Resources/default scenery/DSF 820/+40-130/-05-122.dsf\n",
			"Resources/default scenery/DSF 820/+40-130/-05-122.dsf", {0, 1, 0x30, 0, 5, 8, 5, 8}},
		{"1000 other file", k1000 + "FILE 0 0 1 2 3 " + kSum + " Resources/plugins/x.txt\n", "Resources/plugins/x.txt",
			{0, 0, 0, 0x40, 0, 0, 0, 0}},
		{"1004 flags 75", k1004 + "FILE 75 1 0 0 0 0 2 3 " + kSum + " a.txt\n", "a.txt", {3, 1, 0, 0x40, 0, 0, 0, 0}},
		{"1004 flags 130", k1004 + "FILE 130 1 0 0 0 0 2 3 " + kSum + " a.txt\n", "a.txt", {2, 0, 0, 0x80, 0, 0, 0, 0}},
		{"1004 flags 56", k1004 + "FILE 56 1 0 0 0 0 2 3 " + kSum + " a.txt\n", "a.txt", {0, 1, 0x30, 0, 0, 0, 0, 0}},
		{"1004 bit 4 and high bits ignored", k1004 + "FILE 772 1 0 0 0 0 2 3 " + kSum + " a.txt\n", "a.txt",
			{0, 0, 0, 0, 0, 0, 0, 0}},
		{"1004 scenery path takes nothing from its name", k1004 + "FILE 0 1 7 8 40 -3 2 3 " + kSum + " " + terrain + "\n",
			terrain, {0, 0, 0, 0, 7, 8, 40, -3}},
		{"path with blanks, trailing blanks kept", k1004 + "FILE 0 1 0 0 0 0 2 3 " + kSum + "   a b.txt  \r\n",
			"a b.txt  ", {0, 0, 0, 0, 0, 0, 0, 0}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		sim_info_struct info;
		ASSERT_EQ(UTL_read_directory(file(c.text), info), 0);
		ASSERT_EQ(info.files.size(), 1u);
		ASSERT_EQ(info.files[0].versions.size(), 1u);
		const file_version_struct& f = info.files[0].versions[0];
		EXPECT_EQ(f.path, c.path);
		EXPECT_EQ(f.platform, c.v.platform);
		EXPECT_EQ(f.is_scenery, c.v.is_scenery);
		EXPECT_EQ(f.class_bits, c.v.class_bits);
		EXPECT_EQ(f.compression, c.v.compression);
		EXPECT_EQ(f.lon_lo, c.v.lon_lo);
		EXPECT_EQ(f.lat_lo, c.v.lat_lo);
		EXPECT_EQ(f.lon_hi, c.v.lon_hi);
		EXPECT_EQ(f.lat_hi, c.v.lat_hi);
		// Each line carries version 1 and sizes 2 and 3, though at different positions in the two
		// formats, so a shifted field would show here.
		EXPECT_EQ(f.version, 1);
		EXPECT_EQ(f.download_kb, 2.0f);
		EXPECT_EQ(f.installed_kb, 3.0f);
		EXPECT_EQ(f.checksum, kSum);
	}
}

TEST_F(Data, ManifestStructure)
{
	// The fields filled in before the read belong to the caller: source, version folder and disc
	// lines must survive it, and so must the product kind when the file has no PRODUCT_KEY.
	sim_info_struct info;
	info.source_root = "/media/disk/";
	info.version_folder = "v1";
	info.disc_lines = {"LANG en"};
	info.product_kind = 7;
	const std::string text = k1004 +
		"FILE 0 1 0 0 0 0 10 20 GONE x\n"  // before any DIR and DISK
		"\n   \n"
		"DIR Aircraft/\n"
		"DISK 3 rest ignored\n"
		"  FILE 0 2 0 0 0 0 10 20 " + kSum + " x\n"  // Aircraft/x: a new history
		"FILE 0 3 0 0 0 0 10 20 " + kSum + " x\n"
		"DIR\n"  // bare: skipped, the prefix stays
		"FILEX 0 3 0 0 0 0 10 20 " + kSum + " y\n"
		"file 0 3 0 0 0 0 10 20 " + kSum + " y\n"
		"FILE 0 4 0 0 0 0 10 20 " + kSum + " y\n"
		"DIR \n"  // an empty prefix
		"FILE 0 5 0 0 0 0 99999999999 20 " + kSum + " Aircraft/x\n"
		"DISK -1\n";
	ASSERT_EQ(UTL_read_directory(file(text), info), 0);
	EXPECT_EQ(info.format_version, 1004);
	EXPECT_EQ(info.product_kind, 7) << "no PRODUCT_KEY line";
	EXPECT_EQ(info.source_root, "/media/disk/");
	EXPECT_EQ(info.version_folder, "v1");
	EXPECT_EQ(info.disc_lines.size(), 1u);

	// Each history becomes one string of path, version and disc. The prefix is joined before paths
	// are compared, so x and Aircraft/x differ, and the last Aircraft/x starts a new history
	// because Aircraft/y came between. A DISK line counts for the files after it: the first file
	// has disc -1, and the closing DISK -1 changes nothing.
	std::vector<std::string> shape;
	for (const file_history_struct& h : info.files) {
		std::string s;
		for (const file_version_struct& v : h.versions)
			s += v.path + " v" + std::to_string(v.version) + " d" + std::to_string(v.disc) + ",";
		shape.push_back(s);
	}
	EXPECT_EQ(shape, (std::vector<std::string>{"x v1 d-1,", "Aircraft/x v2 d3,Aircraft/x v3 d3,", "Aircraft/y v4 d3,",
						 "Aircraft/x v5 d3,"}));
	EXPECT_EQ(info.files[0].versions[0].checksum, "GONE");
	EXPECT_EQ(info.files[3].versions[0].download_kb, 0.0f) << "a size too large for an int is refused";
	// Fields that the manifest does not supply must start out empty or zero.
	for (const file_history_struct& h : info.files)
		for (const file_version_struct& v : h.versions) {
			EXPECT_EQ(v.local_checksum, "");
			EXPECT_EQ(v.is_current + v.install + v.remove, 0);
			EXPECT_EQ(v.progress_start, 0.0f);
		}

	// A second read replaces the histories and takes the product key.
	ASSERT_EQ(UTL_read_directory(file(k1000 + "PRODUCT_KEY 2\nDIR keep/ \nFILE 0 0 1 2 3 " + kSum + " a\n"), info), 0);
	EXPECT_EQ(info.format_version, 1000);
	EXPECT_EQ(info.product_kind, 2);
	ASSERT_EQ(info.files.size(), 1u);
	EXPECT_EQ(info.files[0].versions[0].path, "keep/ a") << "the prefix keeps its trailing blanks";

	// A header alone is a valid manifest. It yields no histories, and those of the read before are
	// gone.
	ASSERT_EQ(UTL_read_directory(file(k1004), info), 0);
	EXPECT_EQ(info.format_version, 1004);
	EXPECT_TRUE(info.files.empty());
}

TEST_F(Data, ManifestHistoriesFollowRunsOfPaths)
{
	// Only neighbouring lines with the same path share a history. In x, y, x the second x is not
	// joined to the first, which gives three histories of one version each.
	const struct {
		std::vector<const char*> paths;
		std::vector<size_t> sizes;
	} cases[] = {
		{{"x", "x"}, {2}},
		{{"x", "y", "x"}, {1, 1, 1}},
		{{"x", "x", "y", "y", "y", "x"}, {2, 3, 1}},
	};
	for (const auto& c : cases) {
		std::string text = k1004;
		for (const char* p : c.paths) text += "FILE 0 1 0 0 0 0 1 1 " + kSum + " " + p + "\n";
		sim_info_struct info;
		ASSERT_EQ(UTL_read_directory(file(text), info), 0);
		std::vector<size_t> sizes;
		for (const file_history_struct& h : info.files) sizes.push_back(h.versions.size());
		EXPECT_EQ(sizes, c.sizes);
	}
}

TEST_F(Data, ManifestFailures)
{
	const struct {
		const char* what;
		std::string path;
		int result;
	} cases[] = {
		{"missing file", dir / "missing.txt", 3},
		{"empty file", file(""), 5},
		{"server list header", file(kServersHeader + "FILE 0 1 0 0 0 0 1 1 x y\n"), 5},
		{"version 1003", file("I\n1003 version\nINSTALLER\nFILE 0 1 0 0 0 0 1 1 x y\n"), 5},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		sim_info_struct info;
		// A format and two histories are set beforehand, so the zero and the empty list below can
		// only come from the failed read.
		info.format_version = 1004;
		info.files.resize(2);
		EXPECT_EQ(UTL_read_directory(c.path, info), c.result);
		EXPECT_EQ(info.format_version, 0);
		EXPECT_TRUE(info.files.empty());
	}
}

TEST_F(Data, ManifestPathWithoutAFileEndsTheProgram)
{
	const struct {
		const char* what;
		std::string text;
		// The path as the message prints it, after the prefix has been added. A line cut short has
		// no name of its own, so only the folder Aircraft/ is left.
		std::string shown;
	} cases[] = {
		{"path ending in a slash", k1004 + "FILE 0 1 0 0 0 0 1 1 " + kSum + " Aircraft/\n", "Aircraft/"},
		{"line cut short after a folder prefix", k1004 + "DIR Aircraft/\nFILE 0 1\n", "Aircraft/"},
		{"empty path", k1000 + "FILE 0 0 1 1 1 " + kSum + "\n", ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		std::string path = file(c.text);
		// The reader ends the whole process on such a path, so it runs in a child. The word
		// printed after the call would appear only if the reader came back.
		qvt::ChildResult r = qvt::run_in_child([&] {
			sim_info_struct info;
			UTL_read_directory(path, info);
			printf("returned");
		});
		EXPECT_EQ(r.exit_code, 1);
		EXPECT_NE(r.out.find("I am reading the directory text file and found a path that has no file!\n"
							 "This is impossible to download or delete!\nIt is:\n" +
					  c.shown + "\n"),
			std::string::npos)
			<< r.out;
		EXPECT_EQ(r.out.find("returned"), std::string::npos);
	}
}

// ---------------------------------------------------------------------------
// Tile names

TEST(Tiles, FindSector)
{
	// Only the last part of the path counts, with or without a closing slash or an extension. It
	// needs a sign and two digits, then a sign and three digits. The results are (lon + 180) / 10
	// and (lat + 90) / 10, from 0 to 35 and 0 to 17, so +90 gives row 18 and is refused. -99 gives
	// -9 / 10, which integer division cuts to 0, so it is accepted.
	const struct {
		const char* path;
		int result, lon, lat;
	} cases[] = {
		{"+47-122.dsf", 1, 5, 13},
		{"+40-130/", 1, 5, 13},
		{"Global Scenery/x/Earth nav data/+40-130/", 1, 5, 13},
		{"a/b/+47-122", 1, 5, 13},
		{"+00+000.dsf", 1, 18, 9},
		{"-90-180.dsf", 1, 0, 0},
		{"+89+179.dsf", 1, 35, 17},
		{"-99-189.dsf", 1, 0, 0},
		{"+90+000.dsf", 0, -1, -1},
		{"+00+180.dsf", 0, -1, -1},
		{"abc", 0, -1, -1},
		{"+47-12", 0, -1, -1},
		{"a/", 0, -1, -1},
		{"+4a-122.dsf", 0, -1, -1},
		{"47+-122.dsf", 0, -1, -1},
		{"+47x122.dsf", 0, -1, -1},
		{"+47-1x2.dsf", 0, -1, -1},
		{"+47-122/x.dsf", 0, -1, -1},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.path);
		int lon = -1, lat = -1;
		EXPECT_EQ(find_sector(&lon, &lat, c.path), c.result);
		// On a refusal only the return value is checked; what lon and lat then hold is left open.
		if (c.result) {
			EXPECT_EQ(lon, c.lon);
			EXPECT_EQ(lat, c.lat);
		}
	}
}

TEST(Tiles, TileFileNames)
{
	// Latitude comes first here and in return_latlon_str_dsf, whereas find_sector takes longitude
	// first. The folder is the corner of the ten-degree tile, rounded down and not towards zero:
	// -5 lies in -10, and -122 in -130.
	const struct {
		int lat, lon;
		const char* name;
	} cases[] = {
		{47, -122, "+40-130/+47-122.dsf"},
		{-5, -122, "-10-130/-05-122.dsf"},
		{0, 0, "+00+000/+00+000.dsf"},
		{-90, -180, "-90-180/-90-180.dsf"},
		{89, 179, "+80+170/+89+179.dsf"},
		{100, 1000, "+00+000/+00+000.dsf"},  // digits out of range print as 0
	};
	// The same string is used for all the calls, so each must replace the old text and not append
	// to it.
	std::string out = "previous contents";
	for (const auto& c : cases) {
		return_latlon_str_dsf(c.lat, c.lon, &out);
		EXPECT_EQ(out, c.name);
	}
	// Every point of the world names the tile that contains it.
	for (int lat = -90; lat < 90; ++lat)
		for (int lon = -180; lon < 180; ++lon) {
			return_latlon_str_dsf(lat, lon, &out);
			int tlon = -1, tlat = -1;
			ASSERT_EQ(find_sector(&tlon, &tlat, out), 1) << out;
			// Adding 180 first keeps the number from going negative, so the division rounds down
			// for western longitudes too. ASSERT stops at the first bad point; there are 64800 of
			// them.
			ASSERT_EQ(tlon, (lon + 180) / 10) << out;
			ASSERT_EQ(tlat, (lat + 90) / 10) << out;
			// The folder part is 8 characters long, as in +40-130/, slash included. It must give
			// the same tile as the full name.
			ASSERT_EQ(find_sector(&tlon, &tlat, out.substr(0, 8)), 1) << "the tile folder alone";
			ASSERT_EQ(tlon, (lon + 180) / 10) << out;
			ASSERT_EQ(tlat, (lat + 90) / 10) << out;
		}
}

TEST(Records, ClearEmptiesEverything)
{
	sim_info_struct info;
	info.format_version = 1004;
	info.source_root = "/media/disk/";
	info.version_folder = "v1";
	info.disc_lines = {"LANG en"};
	info.files.resize(3);
	info.product_kind = 2;
	// The second round clears a record that is already empty, which must be harmless.
	for (int round = 0; round < 2; ++round) {
		info.clear();
		EXPECT_EQ(info.format_version, 0);
		EXPECT_EQ(info.product_kind, 0);
		EXPECT_TRUE(info.source_root.empty() && info.version_folder.empty());
		EXPECT_TRUE(info.disc_lines.empty() && info.files.empty());
	}
}

}  // namespace
