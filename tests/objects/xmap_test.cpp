// qv-test: files qv_objects qv_Files
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/xmap.h"
#include "testsupport/qvtest.h"

namespace {

// Each test gets its own scratch folder, set as app_path so that bare names such as "f" resolve
// inside it. The log is opened there too, so a test sees only its own messages.
struct View : ::testing::Test {
	qvt::TempDir dir;
	void SetUp() override
	{
		app_path = dir.path();
		xer.open(dir / "log.txt");
		// Fixes the mapping alignment, because the sizes and offsets expected below are worked out
		// from 4096.
		xmap_class::set_granularity(4096);
	}
	// Flushes first so that buffered messages reach the file. The whole log comes back each time,
	// so a message from an earlier step stays in later results.
	std::string log()
	{
		xer.flush();
		return qvt::read_file(dir / "log.txt");
	}
	// Starts at cursor, not begin: begin is rounded down to the granularity and may lie before the
	// requested offset.
	static std::string bytes_of(const xmap_class& v) { return std::string(v.cursor, v.end); }
};

TEST_F(View, EmptyPathAndMissingFile)
{
	xmap_class none("", 0, 0);
	EXPECT_EQ(none.begin, nullptr);
	EXPECT_EQ(none.fd, -1);
	EXPECT_EQ(none.path, "");
	xmap_class missing("missing.txt", 0, 0);
	EXPECT_EQ(missing.begin, nullptr);
	EXPECT_EQ(missing.cursor, nullptr);
	EXPECT_EQ(missing.fd, -1);
	EXPECT_EQ(missing.path, "missing.txt");
	xmap_class folder(dir.path(), 0, 0);
	EXPECT_EQ(folder.begin, nullptr) << "a folder is not a file";
	EXPECT_EQ(folder.fd, -1);
	EXPECT_EQ(log(), "");
}

TEST_F(View, EmptyFileIsOpenWithNoBytes)
{
	qvt::write_file(dir / "Empty.txt", "");
	xmap_class v("Empty.txt", 0, 0);
	EXPECT_NE(v.begin, nullptr);
	EXPECT_EQ(v.begin, v.cursor);
	EXPECT_EQ(v.begin, v.end);
	EXPECT_NE(v.fd, -1);
	EXPECT_EQ(log(), "") << "an empty file is no fault";
	const int versions[] = {10, 0};
	EXPECT_EQ(v.check_file(file_type_text, versions, nullptr, nullptr), 0);
	// Filled beforehand to show that a scan with nothing left empties the string instead of
	// leaving it alone.
	std::string s = "kept";
	v.TXT_str_scan_eoln(&s);
	EXPECT_EQ(s, "");
	EXPECT_EQ(v.TXT_int_scan(), 0);
	v.close();
	// A second close must do no harm; the state is checked after both.
	v.close();
	EXPECT_EQ(v.begin, nullptr);
	EXPECT_EQ(v.fd, -1);
	EXPECT_EQ(v.path, "Empty.txt") << "close keeps the path";
}

TEST_F(View, WholeFileAndWindow)
{
	std::string bytes(10000, '\0');
	// 251 does not divide 4096, so a view one page off shows different bytes (4096 % 251 is 80).
	for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
	qvt::write_file(dir / "data.bin", bytes);
	xmap_class v("data.bin", 0, 0);
	ASSERT_NE(v.begin, nullptr);
	EXPECT_EQ(v.cursor, v.begin);
	EXPECT_EQ(bytes_of(v), bytes);
	EXPECT_EQ(v.borrowed, 0);

	// A window: the mapping starts on the granularity below the offset.
	ASSERT_NE(v.retry(dir / "data.bin", 5000, 100), nullptr);
	// 5000 rounds down to 4096, which puts the cursor 904 bytes in and the end 100 bytes later, at
	// 1004.
	EXPECT_EQ(v.end - v.begin, 1004);
	EXPECT_EQ(v.cursor - v.begin, 904);
	EXPECT_EQ(std::string(v.begin, v.end), bytes.substr(4096, 1004));
	EXPECT_EQ(bytes_of(v), bytes.substr(5000, 100));

	// Offset at the end: the last page, read to its end.
	ASSERT_NE(v.retry("data.bin", 10000, 0), nullptr);
	EXPECT_EQ(v.cursor, v.end);
	// 10000 rounds down to 8192, leaving 1808 bytes, all of them before the cursor.
	EXPECT_EQ(v.end - v.begin, 1808);
	// Past the end: open with no bytes, and the warning.
	ASSERT_NE(v.retry("data.bin", 12300, 0), nullptr);
	EXPECT_EQ(v.begin, v.end);
	EXPECT_EQ(v.cursor, v.end);
	// 12300 rounds down to 12288, and 10000 - 12288 is -2288. Equality with the whole log also
	// proves that the earlier retries logged nothing.
	EXPECT_EQ(log(), "Warning: remaining file space is -2288 and offset is 12288 for file " + (dir / "data.bin") + "\n");

	// Reopening on a missing file lets the old one go; another case of the
	// open file's name is another name, missing on a disk that tells case apart.
	EXPECT_EQ(v.retry("DATA.bin", 0, 0), nullptr);
	EXPECT_EQ(v.begin, nullptr);
	EXPECT_EQ(v.fd, -1);
	EXPECT_EQ(v.path, "DATA.bin");
}

TEST_F(View, HeapBytesAreFreedOnClose)
{
	// Bytes held without a descriptor are the view's own heap block (the
	// leak checker of the sanitizer build sees it if close misses it).
	xmap_class v("", 0, 0);
	// Must come from malloc, and begin must keep the block's start, since close frees it.
	v.begin = v.cursor = static_cast<char*>(malloc(16));
	v.end = v.begin + 16;
	v.close();
	EXPECT_EQ(v.begin, nullptr);
}

TEST_F(View, ReadNRev)
{
	qvt::write_file(dir / "f", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12));
	xmap_class v("f", 0, 0);
	unsigned char out[10];
	v.swap = 1;
	v.read_n_rev(out, 10);
	// With swap set, each whole group of four is reversed and the remainder is copied in order: 10
	// bytes are 4 + 4 + 2, so 9 and 10 keep their places.
	const unsigned char want[10] = {4, 3, 2, 1, 8, 7, 6, 5, 9, 10};
	EXPECT_EQ(memcmp(out, want, 10), 0);
	EXPECT_EQ(v.cursor - v.begin, 10);
	v.swap = 0;
	v.read_n_rev(out, 2);
	EXPECT_EQ(out[0], 11);
	EXPECT_EQ(v.cursor, v.end);
	// Reading zero bytes at the end is allowed; one byte more ends the process with code 1, hence
	// the child below.
	v.read_n_rev(out, 0);

	auto r = qvt::run_in_child([&] {
		v.read_n_rev(out, 1);
		printf("returned");
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.out.find("Invalid read_n_rev read!"), std::string::npos) << r.out;
	EXPECT_EQ(r.out.find("returned"), std::string::npos);
}

TEST_F(View, BadRelativePathsAreInternalErrors)
{
	const struct {
		std::string path;
		const char* text;
	} cases[] = {
		{"a\\b/c", "I got a bad dirchar! I only want '/'!"},
		{"a:b", "I got a bad dirchar! I only want '/'!"},
		{"x/" + dir.path() + "f", "retry: We are getting a file string that is not Vireld relative!"},
	};
	for (const auto& c : cases) {
		auto r = qvt::run_in_child([&] {
			xmap_class v(c.path, 0, 0);
			// Reached only if the constructor comes back, so its absence from the output proves
			// that the error ended the process.
			printf("returned");
		});
		EXPECT_EQ(r.exit_code, 1) << c.path;
		EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
		EXPECT_NE(r.out.find(c.path), std::string::npos) << r.out;
		EXPECT_EQ(r.out.find("returned"), std::string::npos);
	}
	// Full paths are not examined.
	xmap_class v("/no/such:dir\\x", 0, 0);
	EXPECT_EQ(v.begin, nullptr);
}

TEST_F(View, RetryBeforeReleaseKeepsOldViewOnAlert)
{
	qvt::write_file(dir / "f", "abc");
	xmap_class v("f", 0, 0);
	ASSERT_NE(v.begin, nullptr);
	auto r = qvt::run_in_child([&] { v.retry("a\\b", 0, 0); });
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_EQ(bytes_of(v), "abc");
}

TEST_F(View, FileOfMoreThanFourGiB)
{
	// Sparse: only the marked pages take room.
	const int64_t size = (int64_t(4) << 30) + 10;
	int fd = open((dir / "big").c_str(), O_CREAT | O_WRONLY, 0644);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(ftruncate(fd, size), 0);
	// The marks sit on both sides of 2^31 and at 2^32, where a 32-bit offset would go wrong: 2^32
	// cut to 32 bits is 0 and would read 'a', not 'd'.
	const struct {
		int64_t at;
		char byte;
	} marks[] = {{0, 'a'}, {(int64_t(1) << 31) - 1, 'b'}, {int64_t(1) << 31, 'c'}, {int64_t(1) << 32, 'd'},
		{size - 1, 'e'}};
	for (const auto& m : marks) ASSERT_EQ(pwrite(fd, &m.byte, 1, m.at), 1);
	close(fd);

	xmap_class v("big", 0, 0);
	ASSERT_NE(v.begin, nullptr);
	// Stops the test on a short mapping, since the loop below indexes up to size - 1.
	ASSERT_EQ(v.end - v.begin, size);
	for (const auto& m : marks) EXPECT_EQ(v.begin[m.at], m.byte) << m.at;

	ASSERT_NE(v.retry("big", (int64_t(1) << 32) - 1, 3), nullptr);
	EXPECT_EQ(v.end - v.cursor, 3);
	// The window straddles 2^32: unwritten bytes of the sparse file read as zero on either side of
	// 'd'. The explicit length keeps the string from ending at the first zero.
	EXPECT_EQ(std::string(v.cursor, v.end), std::string("\0d\0", 3));
	// Length 0 means up to the end of the file, here a single byte.
	ASSERT_NE(v.retry("big", size - 1, 0), nullptr);
	EXPECT_EQ(std::string(v.cursor, v.end), "e");
}

}  // namespace
