// qv-test: files qv_Files qv_objects
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "testsupport/qvtest.h"

namespace {

std::string hex(const md5_context& c)
{
	char t[33];
	for (int i = 0; i < 16; ++i) snprintf(t + 2 * i, 3, "%02x", c.digest[i]);
	return t;
}

std::string digest_of(const std::string& bytes)
{
	md5_context c;
	MD5Init(&c);
	MD5UpdateWide(&c, bytes.data(), static_cast<unsigned>(bytes.size()));
	MD5Final(&c);
	return hex(c);
}

// What md5sum says about a file.
std::string md5sum(const std::string& path)
{
	std::string cmd = "md5sum '" + path + "'";
	FILE* p = popen(cmd.c_str(), "r");
	if (!p) return "";
	char buf[64] = {};
	size_t n = fread(buf, 1, 32, p);
	pclose(p);
	return std::string(buf, n);
}

std::string pseudo_random(size_t n, unsigned seed)
{
	std::mt19937 gen(seed);
	std::string s(n, '\0');
	for (char& c : s) c = static_cast<char>(gen());
	return s;
}

TEST(Md5, RfcSuiteThroughEveryUpdate)
{
	struct Case {
		const char* text;
		const char* digest;
	} cases[] = {
		{"", "d41d8cd98f00b204e9800998ecf8427e"},
		{"a", "0cc175b9c0f1b6a831c399e269772661"},
		{"abc", "900150983cd24fb0d6963f7d28e17f72"},
		{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
		{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
		{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
		{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
			"57edf4a22be3c955ac49da2e2107b67a"},
	};
	for (const Case& k : cases) {
		size_t n = strlen(k.text);
		EXPECT_EQ(digest_of(k.text), k.digest) << k.text;
		md5_context c;
		MD5Init(&c);
		MD5Update(&c, k.text, static_cast<unsigned>(n));
		MD5Final(&c);
		EXPECT_EQ(hex(c), k.digest) << k.text;
		// Byte by byte crosses every block boundary.
		MD5Init(&c);
		for (size_t i = 0; i < n; ++i) MD5Update(&c, k.text + i, 1);
		MD5Final(&c);
		EXPECT_EQ(hex(c), k.digest) << k.text;
	}
}

TEST(Md5, PiecesGiveTheSameDigestAsOneWideCall)
{
	std::string data = pseudo_random(200000, 7);
	std::string whole = digest_of(data);
	for (unsigned piece : {1u, 63u, 64u, 65u, 4096u, 65535u}) {
		md5_context c;
		MD5Init(&c);
		for (size_t at = 0; at < data.size(); at += piece) {
			size_t n = std::min<size_t>(piece, data.size() - at);
			MD5Update(&c, data.data() + at, static_cast<unsigned>(n));
		}
		MD5Final(&c);
		EXPECT_EQ(hex(c), whole) << piece;
	}
}

TEST(Md5, PlainUpdateTakesOnlySixteenBitsOfTheLength)
{
	std::string data(65537, 'x');
	md5_context c;
	MD5Init(&c);
	MD5Update(&c, data.data(), 65536);
	MD5Final(&c);
	EXPECT_EQ(hex(c), digest_of(""));
	MD5Init(&c);
	MD5Update(&c, data.data(), 65537);
	MD5Final(&c);
	EXPECT_EQ(hex(c), digest_of("x"));
}

TEST(Md5, TransformIsTheCompressionFunction)
{
	// One padded block of "abc" through Transform from the initial state.
	unsigned char block[64] = {'a', 'b', 'c', 0x80};
	block[56] = 24;
	uint32_t words[16];
	for (int i = 0; i < 16; ++i)
		words[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
				   static_cast<uint32_t>(block[4 * i + 2]) << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
	md5_context c;
	MD5Init(&c);
	Transform(c.state, words);
	char t[33];
	for (int i = 0; i < 16; ++i) snprintf(t + 2 * i, 3, "%02x", (c.state[i / 4] >> (8 * (i % 4))) & 0xff);
	EXPECT_STREQ(t, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, FilesAgreeWithMd5sum)
{
	qvt::TempDir dir;
	app_path = dir.path();
	for (size_t n : {0ul, 1ul, 55ul, 56ul, 63ul, 64ul, 65ul, 65535ul, 65536ul, 65537ul, 3000017ul, 50000017ul}) {
		std::string name = "f" + std::to_string(n);
		qvt::write_file(dir / name, pseudo_random(n, static_cast<unsigned>(n)));
		std::string out = "untouched";
		// Relative paths are under the application folder.
		ASSERT_EQ(calc_file_md5(name, out), 0) << n;
		EXPECT_EQ(out, md5sum(dir / name)) << n;
	}
	std::string out;
	ASSERT_EQ(calc_file_md5(dir / "f0", out), 0);
	EXPECT_EQ(out, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, UnreadableFilesLeaveTheTextAlone)
{
	qvt::TempDir dir;
	qvt::make_dirs(dir / "folder/");
	// A FIFO and a device are no files to digest: the child's watchdog is
	// the failure if one is waited on or read without end.
	ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
	ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
	for (const std::string& path : {dir / "missing", dir / "folder", dir / "fifo", dir / "zero"}) {
		auto r = qvt::run_in_child(
			[&] {
				std::string out = "untouched";
				printf("%d %s", calc_file_md5(path, out), out.c_str());
			});
		EXPECT_EQ(r.signal, 0) << path;
		EXPECT_EQ(r.out, std::to_string(ERR_FILE_OPEN_READ) + " untouched") << path;
	}
}

// A file beyond 4 GiB is digested whole (sparse, so it costs no disk).
TEST(Md5, FilesBeyondFourGigabytes)
{
	qvt::TempDir dir;
	std::string path = dir / "sparse";
	FILE* f = fopen(path.c_str(), "wb");
	ASSERT_NE(f, nullptr);
	const off_t size = (off_t{1} << 32) + 4096 + 11;
	bool made = fseeko(f, size - 5, SEEK_SET) == 0 && fwrite("tail!", 1, 5, f) == 5;
	fclose(f);
	if (!made) GTEST_SKIP() << "no sparse files here";
	std::string out;
	ASSERT_EQ(calc_file_md5(path, out), 0);
	EXPECT_EQ(out, "29b3df69aa660a764cb5a5abf8509c46");  // md5sum's answer
}

// The digest's hook holds the reading thread once the file is open until
// the flag it waits on is set.
std::atomic<bool> read_began{false};
const std::atomic<bool>* hold_until = nullptr;
void hold_at_open(const std::string&)
{
	read_began = true;
	qvt::wait_until([] { return hold_until->load(); });
}

// A stop ends a digest's read with ECANCELED and leaves the text alone: set
// before the call, or by another thread once the read has begun. Never
// set, the digest comes whole.
TEST(Md5, StopEndsTheRead)
{
	qvt::TempDir dir;
	const std::string path = dir / "big";
	qvt::write_file(path, pseudo_random(8 << 20, 11));
	std::string out = "untouched";
	std::atomic<bool> stop{true};
	EXPECT_EQ(calc_resolved_file_md5(path, out, nullptr, &stop), ECANCELED);
	EXPECT_EQ(out, "untouched");

	stop = false;
	hold_until = &stop;
	FILE_md5_opened_hook = hold_at_open;
	std::thread setter([&] {
		qvt::wait_until([] { return read_began.load(); });
		stop = true;
	});
	int r = calc_resolved_file_md5(path, out, nullptr, &stop);
	setter.join();
	FILE_md5_opened_hook = nullptr;
	EXPECT_TRUE(read_began);
	EXPECT_EQ(r, ECANCELED);
	EXPECT_EQ(out, "untouched");

	stop = false;
	ASSERT_EQ(calc_resolved_file_md5(path, out, nullptr, &stop), 0);
	EXPECT_EQ(out, md5sum(path));
}

}  // namespace
