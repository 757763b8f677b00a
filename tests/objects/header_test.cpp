// qv-test: files qv_objects qv_Files
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/xmap.h"
#include "testsupport/qvtest.h"

namespace {

// Each test gets its own folder as app_path, so a bare name such as "Prefs.PRF" resolves inside
// it. The single mapping v is reused for file after file, which also shows whether state from one
// header check leaks into the next.
struct Header : ::testing::Test {
	qvt::TempDir dir;
	xmap_class v{std::string(), 0, 0};
	int files = 0;
	void SetUp() override { app_path = dir.path(); }
	// Writes the bytes to a new file (h0, h1, ...) so that no file v has already mapped is
	// rewritten, then points v at it. The returned reference is v itself: the next call changes
	// what it shows.
	xmap_class& over(const std::string& bytes)
	{
		std::string path = dir / ("h" + std::to_string(files++));
		qvt::write_file(path, bytes);
		v.retry(path, 0, 0);
		return v;
	}
	// What check_file has left unread; this is how the tests see where it put the cursor.
	std::string rest_of_view() const { return std::string(v.cursor, v.end); }
};

// Zero ends each list. It is also check_file's failure result, so a file with version 0 can't
// pass.
const int servers[] = {1000, 0};
const int installer[] = {1000, 1004, 0};
const int prefs[] = {10, 0};

TEST_F(Header, TextHeaderWithWordAndRest)
{
	// Read in order: a first line starting with A, a blank line to skip, an indented version whose
	// line tail goes to rest, then the word with trailing blanks and CRLF. Only "body" stays
	// unread.
	const std::string text = "A comment here\n\n  1004 version extra\nINSTALLER  \r\nbody";
	over(text);
	std::string rest;
	EXPECT_EQ(v.check_file(file_type_text, installer, "INSTALLER", &rest), 1004);
	EXPECT_EQ(rest, "version extra");
	EXPECT_EQ(rest_of_view(), "body");

	// The version has already been accepted when the word fails, so the cursor rests before the
	// word and not at the start of the file.
	EXPECT_EQ(v.check_file(file_type_text, installer, "SERVERS", nullptr), 0);
	EXPECT_EQ(rest_of_view(), "INSTALLER  \r\nbody");
	EXPECT_EQ(v.check_file(file_type_text, servers, "INSTALLER", nullptr), 0) << "1004 is not in the list";
	EXPECT_EQ(v.check_file(file_type_text, installer, "INSTALL", nullptr), 0) << "the word stands whole";
	// Starts over from the first byte wherever the cursor was.
	v.cursor = v.end;
	EXPECT_EQ(v.check_file(file_type_text, installer, nullptr, nullptr), 1004);
	// With no word asked for, the INSTALLER line is ordinary body text.
	EXPECT_EQ(rest_of_view(), "INSTALLER  \r\nbody");
}

TEST_F(Header, TextHeaderCases)
{
	const struct {
		std::string data;
		const int* versions;
		const char* word;
		int result;
		const char* body;  // what follows the header when it passes
	} cases[] = {
		{"I\n10 version\n_key 1\n", prefs, nullptr, 10, "_key 1\n"},
		{"\xEF\xBB\xBFI\n10\nx", prefs, nullptr, 10, "x"},
		{"\xEF\xBB\xBF", prefs, nullptr, 0, ""},
		{"\xEF\xBB\xBFI", prefs, nullptr, 0, ""},
		{"i\n10\n", prefs, nullptr, 0, ""},
		{" I\n10\n", prefs, nullptr, 0, ""},
		{"\nI\n10\n", prefs, nullptr, 0, ""},
		{"I\n0\n", prefs, nullptr, 0, ""},
		{"I\n9 version\n", prefs, nullptr, 0, ""},
		{"I\n", prefs, nullptr, 0, ""},
		{"I", prefs, nullptr, 0, ""},
		{"I\r\n1000\r\n\r\n\tSERVERS\r\n1 x", servers, "SERVERS", 1000, "1 x"},
		{"A\r1000\rSERVERS", servers, "SERVERS", 1000, ""},
		{"I\n1000\nSERVERS", servers, "SERVERS", 1000, ""},
		{"I\n1000\nSERVERSX\n", servers, "SERVERS", 0, ""},
		{"I\n1000", servers, "SERVERS", 0, ""},
		{"I\n4294968296\n", servers, nullptr, 0, ""},  // 1000 beyond 32 bits
		{"I\n10\n", nullptr, nullptr, 0, ""},
		{"", prefs, nullptr, 0, ""},
	};
	for (const auto& c : cases) {
		over(c.data);
		EXPECT_EQ(v.check_file(file_type_text, c.versions, c.word, nullptr), c.result) << c.data;
		if (c.result) {
			EXPECT_EQ(rest_of_view(), c.body) << c.data;
		}
	}
	xmap_class missing("missing", 0, 0);
	EXPECT_EQ(missing.check_file(file_type_text, prefs, nullptr, nullptr), 0);
}

TEST_F(Header, BinaryHeader)
{
	// The length is given because the bytes contain NULs. Mark 'a' means high byte first: 00 00 03
	// E8 is 3 * 256 + 232 = 1000.
	over(std::string("a\x00\x00\x03\xE8rest", 9));
	EXPECT_EQ(v.check_file(file_type_binary, servers, nullptr, nullptr), 1000);
	EXPECT_EQ(v.swap, 1);
	EXPECT_EQ(rest_of_view(), "rest");
	int word = 0;
	// Back to just past the mark, to read the same version word again.
	v.cursor = v.begin + 1;
	v.read_n_rev(&word, 4);
	EXPECT_EQ(word, 1000) << "read_n_rev turns the words of a swapped file";

	// The same four bytes under mark 'i' are low byte first and give 0xE8030000, which is not in
	// the list. The swap of 1 from the previous file must be gone too.
	over(std::string("i\x00\x00\x03\xE8", 5));
	EXPECT_EQ(v.check_file(file_type_binary, servers, nullptr, nullptr), 0);
	EXPECT_EQ(v.swap, 0);
	over(std::string("i\xE8\x03\x00\x00", 5) + " \tSERVERS\nbody");
	EXPECT_EQ(v.check_file(file_type_binary, servers, "SERVERS", nullptr), 1000);
	EXPECT_EQ(rest_of_view(), "body");
	over(std::string("I\xE8\x03\x00\x00", 5));
	EXPECT_EQ(v.check_file(file_type_binary, servers, nullptr, nullptr), 0);
	over(std::string("i\xE8\x03\x00", 4));
	EXPECT_EQ(v.check_file(file_type_binary, servers, nullptr, nullptr), 0) << "too short for a version";
}

TEST_F(Header, BadTypeIsAnInternalError)
{
	over("I\n10\n");
	// The error ends the process, hence the child; the missing "returned" proves the call never
	// came back.
	auto r = qvt::run_in_child([&] {
		v.check_file(10002, prefs, nullptr, nullptr);
		printf("returned");
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.out.find("Bad check_file type!"), std::string::npos);
	EXPECT_EQ(r.out.find("returned"), std::string::npos);
	r = qvt::run_in_child([&] {
		ouf_stream out;
		ouf_open(&out, dir / "x", 3, 1, "no-copyright-string");
		printf("returned");
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.out.find("Bad ouf_open type!"), std::string::npos);
	EXPECT_FALSE(qvt::exists(dir / "x"));
}

// ---------------------------------------------------------------------------

TEST_F(Header, WritesHeaders)
{
	{
		ouf_stream out;
		// The file lands under app_path with its ending in lower case.
		EXPECT_EQ(ouf_open(&out, "Prefs.PRF", file_type_text, 10, "no-copyright-string"), 1);
		out << "_key " << 1.5f << "\n";
		out.close();
		EXPECT_TRUE(out.good());
	}
	EXPECT_FALSE(qvt::exists(dir / "Prefs.PRF"));
	EXPECT_EQ(qvt::read_file(dir / "Prefs.prf"), "I\n10 version\n_key 1.500000\n");
	{
		ouf_stream out;
		EXPECT_EQ(ouf_open(&out, dir / "notice.txt", file_type_text, 1000, " (c) someone"), 1);
	}  // closed by the destructor
	EXPECT_EQ(qvt::read_file(dir / "notice.txt"), "I\n1000 version (c) someone\n");
	{
		ouf_stream out;
		EXPECT_EQ(ouf_open(&out, dir / "bin.dat", file_type_binary, 1000, "no-copyright-string"), 1);
	}
	EXPECT_EQ(qvt::read_file(dir / "bin.dat"), std::string("i\xE8\x03\x00\x00", 5));

	// What is written reads back.
	xmap_class back("bin.dat", 0, 0);
	EXPECT_EQ(back.check_file(file_type_binary, servers, nullptr, nullptr), 1000);
	back.retry("Prefs.prf", 0, 0);
	EXPECT_EQ(back.check_file(file_type_text, prefs, nullptr, nullptr), 10);
}

TEST_F(Header, MakesAMissingFolderOnce)
{
	ouf_stream out;
	EXPECT_EQ(ouf_open(&out, "made/file.prf", file_type_text, 10, "no-copyright-string"), 1);
	out.close();
	EXPECT_EQ(qvt::read_file(dir / "made/file.prf"), "I\n10 version\n");

	// Creating two/levels fails because its parent is missing as well. The child captures the
	// warning, which names the full path.
	auto r = qvt::run_in_child([&] {
		ouf_stream out2;
		printf("result=%d\n", ouf_open(&out2, "two/levels/file.prf", file_type_text, 10, "no-copyright-string"));
	});
	EXPECT_EQ(r.exit_code, 0) << "a warning, the program goes on";
	EXPECT_NE(r.out.find("I could not save the file!"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find(dir / "two/levels/file.prf"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("result=0"), std::string::npos) << r.out;
	EXPECT_FALSE(qvt::exists(dir / "two")) << "only the file's own folder is tried";
}

TEST_F(Header, ReplacingKeepsTheOldFileUntilTheNewOneIsWhole)
{
	qvt::write_file(dir / "p.prf", "I\n10 version\n_old 1\n");
	// An unusual mode, so that a kept mode can be told from a new file's default.
	chmod((dir / "p.prf").c_str(), 0600);
	{
		ouf_stream out;
		ASSERT_EQ(ouf_open(&out, "p.prf", file_type_text, 10, "no-copyright-string"), 1);
		out << "_new 2\n";
		// Flushed, so the old content below shows that new text is held apart until close, not
		// merely buffered.
		out.flush();
		EXPECT_EQ(qvt::read_file(dir / "p.prf"), "I\n10 version\n_old 1\n") << "not yet";
	}
	EXPECT_EQ(qvt::read_file(dir / "p.prf"), "I\n10 version\n_new 2\n");
	struct stat st;
	ASSERT_EQ(stat((dir / "p.prf").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u) << "the old file's mode is kept";

	// A write that fails half way leaves the old file and nothing else.
	auto r = qvt::run_in_child([&] {
		// The signal's default action would kill the child; ignored, the write over the limit
		// fails with an error instead. The loop produces about 108,900 bytes against a limit of
		// 65,536.
		signal(SIGXFSZ, SIG_IGN);
		struct rlimit lim = {65536, 65536};
		setrlimit(RLIMIT_FSIZE, &lim);
		ouf_stream out;
		ouf_open(&out, "p.prf", file_type_text, 10, "no-copyright-string");
		for (int i = 0; i < 10000; ++i) out << "_line " << i << "\n";
		out.close();
		printf("good=%d", out.good() ? 1 : 0);
	});
	EXPECT_EQ(r.out, "good=0");
	EXPECT_EQ(qvt::read_file(dir / "p.prf"), "I\n10 version\n_new 2\n");
	EXPECT_EQ(qvt::read_file(dir / "p.prf").size(), 20u);

	// A link keeps pointing at the rewritten file.
	ASSERT_EQ(symlink((dir / "p.prf").c_str(), (dir / "link.prf").c_str()), 0);
	{
		ouf_stream out;
		ASSERT_EQ(ouf_open(&out, "link.prf", file_type_text, 10, "no-copyright-string"), 1);
	}
	// lstat looks at the link itself; replacing the file by the link's name would have left a
	// regular file here.
	ASSERT_EQ(lstat((dir / "link.prf").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode));
	EXPECT_EQ(qvt::read_file(dir / "p.prf"), "I\n10 version\n");

	// A temporary file left behind by any of the writes above would show up as a fifth name.
	std::vector<std::string> names;
	DIR* d = opendir(dir.path().c_str());
	while (dirent* e = readdir(d)) names.push_back(e->d_name);
	closedir(d);
	EXPECT_EQ(names.size(), 4u) << "., .., p.prf and link.prf only";
}

TEST_F(Header, IoFile)
{
	// Writing uses the first entry, 10; reading accepts any entry up to the zero.
	int versions[] = {10, 9, 0};
	{
		io_file f;
		EXPECT_EQ(f.xmap_io_open(1, "io.prf", file_type_text, versions), 1);
		f.out << "_a 1\n";
		EXPECT_EQ(f.xmap_io_close(), 1);
	}
	EXPECT_EQ(qvt::read_file(dir / "io.prf"), "I\n10 version\n_a 1\n");
	io_file f;
	EXPECT_EQ(f.xmap_io_open(0, "io.prf", file_type_text, versions), 1);
	EXPECT_EQ(std::string(f.xmap.cursor, f.xmap.end), "_a 1\n");
	EXPECT_EQ(f.xmap_io_close(), 1);
	EXPECT_EQ(f.xmap.begin, nullptr);
	int other[] = {11, 0};
	EXPECT_EQ(f.xmap_io_open(0, "io.prf", file_type_text, other), 0);
	EXPECT_EQ(f.xmap_io_open(0, "missing.prf", file_type_text, versions), 0);
	// Mode 1 writes and 0 reads; 2 is refused but still stored, and the close after it reports 0.
	EXPECT_EQ(f.xmap_io_open(2, "io.prf", file_type_text, versions), 0);
	EXPECT_EQ(f.mode, 2);
	EXPECT_EQ(f.xmap_io_close(), 0);
}

}  // namespace
