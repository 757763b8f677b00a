// qv-test: net qv_objects qv_LIN qv_Files qv_UTL qv_GenC
// The connection on its own: the request it writes and how it reads a
// reply, fed straight to the parser (TakeReceived) where no socket is needed.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/LIN/LIN_socket.h"
#include "Quorvex/objects/http.h"
#include "Quorvex/objects/xtim.h"
#include "testsupport/qvdisk.h"
#include "testsupport/qvtest.h"

namespace {

using testing::HasSubstr;

TEST(Base64, Rfc4648Vectors)
{
	const std::pair<const char*, const char*> cases[] = {
		{"", ""},
		{"f", "Zg=="},
		{"fo", "Zm8="},
		{"foo", "Zm9v"},
		{"foob", "Zm9vYg=="},
		{"fooba", "Zm9vYmE="},
		{"foobar", "Zm9vYmFy"},
		{"user:pa55word", "dXNlcjpwYTU1d29yZA=="},
	};
	for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out) << in;
	EXPECT_EQ(base64(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(PathEncoding, EverythingButUnreservedAndSlashIsEscaped)
{
	const std::pair<const char*, const char*> cases[] = {
		{"/a b/c d.zip", "/a%20b/c%20d.zip"},
		{"/plain/File-1_2.~x", "/plain/File-1_2.~x"},
		{"/100%.txt", "/100%25.txt"},
		{"/x#y?z.bin", "/x%23y%3Fz.bin"},
		{"/caf\xc3\xa9.txt", "/caf%C3%A9.txt"},
		{"/a+b&c=d;e", "/a%2Bb%26c%3Dd%3Be"},
	};
	for (const auto& [in, out] : cases) EXPECT_EQ(http_encode_path(in), out) << in;
}

TEST(HostSplit, PortIsTakenOffTheName)
{
	std::string name;
	unsigned short port = 0;
	ASSERT_TRUE(http_split_host("www.example.invalid", name, port));
	EXPECT_EQ(name, "www.example.invalid");
	EXPECT_EQ(port, 80);
	ASSERT_TRUE(http_split_host("127.0.0.2:8080", name, port));
	EXPECT_EQ(name, "127.0.0.2");
	EXPECT_EQ(port, 8080);
	for (const char* bad : {"host:", "host:0", "host:65536", "host:8o", ":80", "host:123456"})
		EXPECT_FALSE(http_split_host(bad, name, port)) << bad;
}

TEST(Request, WireFormatWithHeadersInNameOrderAndABody)
{
	down_class c(0, 0);
	std::map<std::string, std::string> h = {{"User-agent", "UA"}, {"Host", "h.example:81"}, {"Authorization", "Basic x"}};
	c.MakeRequest("/a b/c.txt", false, h, nullptr, 0, nullptr);
	EXPECT_EQ(std::string(c.out_bytes.begin(), c.out_bytes.end()),
		"GET http://h.example:81/a%20b/c.txt HTTP/1.1\r\nAuthorization: Basic x\r\nHost: h.example:81\r\n"
		"User-agent: UA\r\n\r\n");
	c.MakeRequest("/form", true, {{"Host", "h"}}, "k=v", 3, nullptr);
	EXPECT_EQ(std::string(c.out_bytes.begin(), c.out_bytes.end()),
		"POST http://h/form HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nk=v");
}

TEST(Connection, WithoutAnAddressThereIsNoSocket)
{
	down_class c(0, 80);
	EXPECT_EQ(c.socket, nullptr);
	EXPECT_EQ(c.os_error, ERR_NET_NO_SERVER);
	EXPECT_EQ(c.GetStat(), 0);
	EXPECT_TRUE(c.IsErr());
	c.MakeRequest("/x", false, {{"Host", "h"}}, nullptr, 0, nullptr);
	EXPECT_EQ(c.os_error, 0);
	EXPECT_EQ(c.GetOSErr(), ERR_NET_NO_CONNECTION);
	EXPECT_TRUE(c.IsErr());
	EXPECT_FALSE(c.IsDone());
	EXPECT_FALSE(c.ConnectedTo(0, 80));
	c.DoProcessing();  // nothing to do, nothing breaks
}

// Feeds a reply to a socket-less connection in the given pieces.
struct Fed {
	qvt::TempDir dir;
	down_class c{0, 0};
	std::string path = dir / "body.bin";

	explicit Fed(const std::vector<std::string>& pieces)
	{
		c.MakeRequest("/f", false, {{"Host", "h"}}, nullptr, 0, path.c_str());
		for (const std::string& p : pieces) c.TakeReceived(p.data(), static_cast<long>(p.size()));
	}
	std::string body() { return qvt::read_file(path); }
	bool failed() { return c.os_error == ERR_NET_BAD_STATE; }
};

TEST(Reply, HeadAndBodyInOneReceiveCompleteAtOnce)
{
	Fed f({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nServer: x\r\n\r\nhello"});
	EXPECT_TRUE(f.c.headers_done);
	EXPECT_EQ(f.c.status_code, 200);
	EXPECT_EQ(f.c.reason, "OK");
	EXPECT_EQ(f.c.content_length, 5);
	EXPECT_EQ(f.c.received, 5);
	EXPECT_TRUE(f.c.IsComplete());
	EXPECT_EQ(f.c.file, nullptr);  // closed once complete
	EXPECT_EQ(f.body(), "hello");
	EXPECT_EQ(f.c.headers.at("Server"), "x");
}

TEST(Reply, ByteByByteGivesTheSameResult)
{
	std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world";
	std::vector<std::string> bytes;
	for (char ch : reply) bytes.emplace_back(1, ch);
	Fed f(bytes);
	EXPECT_TRUE(f.c.IsComplete());
	EXPECT_EQ(f.body(), "hello world");
}

TEST(Reply, InterimReplyInTheSamePacketIsFollowedAtOnce)
{
	Fed f({"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
		   "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
	EXPECT_EQ(f.c.status_code, 200);
	EXPECT_TRUE(f.c.IsComplete());
	EXPECT_EQ(f.body(), "ok");
	EXPECT_EQ(f.c.headers.count("Link"), 0u);  // the interim reply's headers are gone
}

TEST(Reply, HeaderRules)
{
	// The first of a name wins; the length header is found in any letter
	// case; values lose surrounding blanks; lines without a colon are skipped.
	Fed f({"HTTP/1.0 200 Fine\r\nX-A: one\r\nX-A: two\r\ncontent-length:\t3 \r\nnot a header\r\n\r\nabc"});
	EXPECT_EQ(f.c.headers.at("X-A"), "one");
	EXPECT_EQ(f.c.headers.at("content-length"), "3");
	EXPECT_EQ(f.c.content_length, 3);
	EXPECT_TRUE(f.c.IsComplete());
	EXPECT_EQ(f.c.reason, "Fine");
}

TEST(Reply, StatusLineWithoutReasonIsAccepted)
{
	Fed f({"HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n"});
	EXPECT_EQ(f.c.status_code, 200);
	EXPECT_EQ(f.c.reason, "");
	EXPECT_TRUE(f.c.IsComplete());
	EXPECT_TRUE(qvt::exists(f.path));
	EXPECT_EQ(f.c.file, nullptr);
	EXPECT_EQ(f.body(), "");
}

TEST(Reply, TransferCodedBodyNeverCompletesByItsLength)
{
	Fed f({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 9\r\n\r\n4\r\nabcd\r\n"});
	EXPECT_TRUE(f.c.headers_done);
	EXPECT_EQ(f.c.content_length, -1);
	EXPECT_FALSE(f.c.IsComplete());
	EXPECT_FALSE(f.failed());
	// The chunked framing ends it, at the decoded size.
	std::string end = "0\r\n\r\n";
	f.c.TakeReceived(end.data(), static_cast<long>(end.size()));
	EXPECT_TRUE(f.c.IsComplete());
	EXPECT_EQ(f.c.content_length, 4);
	EXPECT_EQ(f.c.file, nullptr);
	EXPECT_EQ(f.body(), "abcd");
	EXPECT_FALSE(f.failed());
}

// Chunked bodies decode the same in any pieces: byte by byte, or with the
// head, every chunk and the trailer in one receive.
TEST(Reply, ChunkedBodyDecodesInAnyPieces)
{
	const std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
							  "1a;ext=1\r\nabcdefghijklmnopqrstuvwxyz\r\n"
							  "2\t \r\n\r\n\r\n"
							  "000\r\nTrailer: x\r\n\r\n";
	const std::string want = "abcdefghijklmnopqrstuvwxyz\r\n";
	std::vector<std::string> bytes;
	for (char ch : reply) bytes.emplace_back(1, ch);
	for (const auto& pieces : {std::vector<std::string>{reply}, bytes}) {
		Fed f(pieces);
		EXPECT_TRUE(f.c.IsComplete()) << pieces.size();
		EXPECT_FALSE(f.failed());
		EXPECT_EQ(f.c.received, static_cast<int64_t>(want.size()));
		EXPECT_EQ(f.body(), want);
	}
	// Bytes after the last chunk break the one-request rule.
	Fed f({reply + "HTTP/1.1"});
	EXPECT_TRUE(f.failed());
}

struct Broken {
	const char* name;
	std::vector<std::string> pieces;
};

void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

class BrokenReply : public testing::TestWithParam<Broken> {};

TEST_P(BrokenReply, FailsWithBoundedMemory)
{
	Fed f(GetParam().pieces);
	EXPECT_TRUE(f.failed());
	EXPECT_TRUE(f.c.IsErr());
	EXPECT_EQ(f.c.GetOSErr(), ERR_NET_BAD_STATE);
	EXPECT_EQ(f.c.file, nullptr);
	// Whatever comes afterwards is ignored.
	std::string more(100000, 'z');
	f.c.TakeReceived(more.data(), static_cast<long>(more.size()));
	EXPECT_TRUE(f.c.in_bytes.empty());
}

std::vector<std::string> endless_headers()
{
	std::vector<std::string> v = {"HTTP/1.1 200 OK\r\n"};
	for (int i = 0; i < 4000; ++i) v.push_back("X-Pad-" + std::to_string(i) + ": 0123456789abcdef\r\n");
	return v;
}

std::vector<std::string> endless_line()
{
	std::vector<std::string> v = {"HTTP/1.1 200 OK\r\nX-Long: "};
	for (int i = 0; i < 200; ++i) v.push_back(std::string(1000, 'a'));
	return v;
}

INSTANTIATE_TEST_SUITE_P(Replies, BrokenReply,
	testing::Values(Broken{"GarbageStatusLine", {"SSH-2.0-OpenSSH_9.2\r\n\r\n"}},
		Broken{"StatusCodeNotDigits", {"HTTP/1.1 2x0 OK\r\n\r\n"}},
		Broken{"StatusCodeTooSmall", {"HTTP/1.1 042 Odd\r\n\r\n"}},
		Broken{"ShortStatusLine", {"HTTP/1.1 20\r\n\r\n"}},
		Broken{"HeaderBeforeStatusLine", {"Content-Length: 1\r\n\r\nx"}},
		Broken{"MoreBodyThanLength", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA"}},
		Broken{"MoreBodyInALaterPiece", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", "lo", "!"}},
		Broken{"LengthNotANumber", {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n"}},
		Broken{"NegativeLength", {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n"}},
		Broken{"HugeLength", {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n"}},
		Broken{"ChunkSizeNotHex", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\n"}},
		Broken{"ChunkDataLongerThanItsSize", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n"}},
		Broken{"EndlessChunkSizeLine",
			{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1", std::string(70000, '0')}},
		Broken{"EndlessHeaders", endless_headers()},
		Broken{"EndlessHeaderLine", endless_line()},
		Broken{"EndlessInterimReplies", std::vector<std::string>(40000, "HTTP/1.1 100 Continue\r\n\r\n")}),
	[](const testing::TestParamInfo<Broken>& i) { return std::string(i.param.name); });

TEST(Reply, LengthBeyondFourGigabytesIsKept)
{
	Fed f({"HTTP/1.1 200 OK\r\nContent-Length: 6442450944\r\n\r\nabc"});
	EXPECT_EQ(f.c.content_length, 6442450944LL);
	EXPECT_EQ(f.c.received, 3);
	EXPECT_FALSE(f.c.IsComplete());
}

// Any size a signed 64-bit count holds is read as a number, leading zeros
// and all; one past it is malformed.
TEST(Reply, LengthIsReadAsANumber)
{
	const std::pair<const char*, int64_t> good[] = {
		{"9223372036854775807", INT64_MAX},
		{"1000000000000000000", 1000000000000000000LL},
		{"0000000000000000000000000003", 3},
		{"007", 7},
		{"0", 0},
	};
	for (const auto& [text, value] : good) {
		Fed f({"HTTP/1.1 200 OK\r\nContent-Length: " + std::string(text) + "\r\n\r\n"});
		EXPECT_FALSE(f.failed()) << text;
		EXPECT_EQ(f.c.content_length, value) << text;
	}
	for (const char* text : {"9223372036854775808", "18446744073709551616", "+5", "5 5", ""}) {
		Fed f({"HTTP/1.1 200 OK\r\nContent-Length: " + std::string(text) + "\r\n\r\n"});
		EXPECT_TRUE(f.failed()) << text;
	}
}

// A link planted at the body file's name is replaced, never followed, and
// so is an older regular file.
TEST(Reply, BodyFileNeverFollowsALink)
{
	qvt::TempDir dir;
	qvt::write_file(dir / "victim.txt", "keep");
	for (bool dangling : {false, true}) {
		std::string target = dangling ? dir / "made.txt" : dir / "victim.txt";
		std::string path = dir / "body.bin";
		unlink(path.c_str());
		ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
		down_class c(0, 0);
		c.MakeRequest("/f", false, {{"Host", "h"}}, nullptr, 0, path.c_str());
		std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\npwned";
		c.TakeReceived(reply.data(), static_cast<long>(reply.size()));
		EXPECT_TRUE(c.IsComplete());
		EXPECT_EQ(c.os_error, 0);
		struct stat st;
		ASSERT_EQ(lstat(path.c_str(), &st), 0);
		EXPECT_TRUE(S_ISREG(st.st_mode)) << dangling;
		EXPECT_EQ(qvt::read_file(path), "pwned");
		EXPECT_EQ(qvt::read_file(dir / "victim.txt"), "keep");
		EXPECT_FALSE(qvt::exists(dir / "made.txt"));
	}
	qvt::write_file(dir / "old.bin", "an older, longer download");
	Fed f({"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew"});
	EXPECT_EQ(f.body(), "new");
}

// A body that cannot be saved is this machine's failure, told apart from
// the server's.
TEST(Reply, SavingErrorsAreTheMachines)
{
	qvt::TempDir dir;
	down_class c(0, 0);
	std::string path = dir / "missing/body.bin";
	c.MakeRequest("/f", false, {{"Host", "h"}}, nullptr, 0, path.c_str());
	std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
	c.TakeReceived(reply.data(), static_cast<long>(reply.size()));
	EXPECT_EQ(c.file_error, ENOENT);

	Fed broken({"HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n"});
	EXPECT_EQ(broken.c.file_error, 0);
}

// A body that does not fit on the disk fails with the system's reason,
// whether the disk fills during the body or was full before and the bytes
// held back are written only at the end: never a success, and never an
// error the server would be blamed for.
TEST(Reply, FullDiskGivesItsReason)
{
	qvt::TempDir dir;
	const std::string point = dir / "small";
	qvt::SmallDisk disk(point, "size=64k");
	if (!disk.skip_reason().empty()) GTEST_SKIP() << disk.skip_reason();
	auto chunked = [](const std::string& body) {
		char size[32];
		snprintf(size, sizeof(size), "%zx\r\n", body.size());
		return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + body + "\r\n0\r\n\r\n";
	};
	auto sized = [](const std::string& body) {
		return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
	};
	const std::string big(256 * 1024, 'b'), small(100, 's');
	const struct {
		const char* what;
		std::string reply;
		bool fill_first;
	} cases[] = {
		{"a body longer than the disk", sized(big), false},
		{"a chunked body longer than the disk", chunked(big), false},
		{"a short body onto a full disk", sized(small), true},
		{"a short chunked body onto a full disk", chunked(small), true},
	};
	for (const auto& k : cases) {
		SCOPED_TRACE(k.what);
		for (const char* n : {"/filler", "/body.bin"}) unlink((point + n).c_str());
		if (k.fill_first) {
			FILE* f = fopen((point + "/filler").c_str(), "wb");
			ASSERT_NE(f, nullptr);
			while (fwrite(big.data(), 1, 4096, f) == 4096) {
			}
			fclose(f);
		}
		down_class c(0, 0);
		const std::string path = point + "/body.bin";
		c.MakeRequest("/f", false, {{"Host", "h"}}, nullptr, 0, path.c_str());
		// In pieces, as a socket hands them over.
		for (size_t at = 0; at < k.reply.size(); at += 65536)
			c.TakeReceived(k.reply.data() + at, static_cast<long>(std::min<size_t>(65536, k.reply.size() - at)));
		EXPECT_EQ(c.file_error, ENOSPC);
		EXPECT_EQ(c.GetOSErr(), ENOSPC);
		EXPECT_TRUE(c.IsErr());
		EXPECT_EQ(c.file, nullptr) << "closed once the body ended";
	}
}

// Anything but a regular file or a link at the save path (a device, a
// FIFO, a folder, a socket) stays as it is: the save fails with an error
// number of this machine's.
TEST(Reply, SpecialFileAtTheSavePathIsLeftAlone)
{
	struct Case {
		const char* name;
		int (*make)(const char* path);
		int error;
	};
	const Case cases[] = {
		{"fifo", [](const char* p) { return mkfifo(p, 0600); }, EEXIST},
		{"folder", [](const char* p) { return mkdir(p, 0700); }, EISDIR},
		{"device", [](const char* p) { return mknod(p, S_IFCHR | 0600, makedev(1, 3)); }, EEXIST},
		{"socket",
			[](const char* p) {
				int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
				sockaddr_un a{};
				a.sun_family = AF_UNIX;
				snprintf(a.sun_path, sizeof(a.sun_path), "%s", p);
				int r = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
				close(fd);
				return r;
			},
			EEXIST},
	};
	for (const Case& k : cases) {
		SCOPED_TRACE(k.name);
		qvt::TempDir dir;
		const std::string path = dir / "body.bin";
		if (k.make(path.c_str()) != 0) {
			ASSERT_STREQ(k.name, "device") << strerror(errno);
			continue;  // making a device needs root
		}
		struct stat before, after;
		ASSERT_EQ(lstat(path.c_str(), &before), 0);
		down_class c(0, 0);
		c.MakeRequest("/f", false, {{"Host", "h"}}, nullptr, 0, path.c_str());
		std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nbytes";
		c.TakeReceived(reply.data(), static_cast<long>(reply.size()));
		EXPECT_EQ(c.file_error, k.error);
		EXPECT_EQ(c.os_error, k.error);
		EXPECT_TRUE(c.IsErr());
		EXPECT_EQ(c.file, nullptr);
		ASSERT_EQ(lstat(path.c_str(), &after), 0);
		EXPECT_EQ(after.st_mode, before.st_mode);
		EXPECT_EQ(after.st_ino, before.st_ino);
		EXPECT_EQ(after.st_rdev, before.st_rdev);
	}
}

// A cap on the body: announced beyond it, nothing is saved; sent beyond
// it, what fits is kept and the reply fails, as the server's fault.
TEST(Reply, BodyBeyondTheCapFails)
{
	const struct {
		const char* name;
		std::string head;
		size_t sent;
		bool fails;
		int64_t kept;
	} cases[] = {
		{"AnnouncedOver", "Content-Length: 101\r\n", 101, true, 0},
		{"SentOverWithoutLength", "", 250, true, 100},
		// A coding other than chunked: the body runs to the connection's end.
		{"SentOverInTransferCoding", "Transfer-Encoding: gzip\r\n", 150, true, 100},
		{"ExactlyTheCap", "Content-Length: 100\r\n", 100, false, 100},
	};
	for (const auto& k : cases) {
		SCOPED_TRACE(k.name);
		qvt::TempDir dir;
		const std::string path = dir / "body.bin";
		down_class c(0, 0);
		c.MakeRequest("/f", false, {{"Host", "h"}}, nullptr, 0, path.c_str());
		c.max_body = 100;
		std::string head = "HTTP/1.1 200 OK\r\n" + k.head + "\r\n";
		c.TakeReceived(head.data(), static_cast<long>(head.size()));
		// In pieces, as a socket hands them over.
		std::string body(k.sent, 'b');
		for (size_t at = 0; at < body.size(); at += 40)
			c.TakeReceived(body.data() + at, static_cast<long>(std::min<size_t>(40, body.size() - at)));
		EXPECT_EQ(c.os_error, k.fails ? ERR_NET_BAD_STATE : 0);
		EXPECT_EQ(c.file_error, 0);
		EXPECT_EQ(c.received, k.kept);
		EXPECT_EQ(c.file, nullptr);
		EXPECT_EQ(qvt::exists(path), k.kept > 0);
		if (k.kept > 0) {
			EXPECT_EQ(qvt::read_file(path).size(), static_cast<size_t>(k.kept));
		}
	}
	// The next request on the connection has no cap until one is set.
	down_class c(0, 0);
	c.max_body = 5;
	c.MakeRequest("/f", false, {{"Host", "h"}}, nullptr, 0, nullptr);
	EXPECT_EQ(c.max_body, -1);
}

// A body announced within the memory size is held in memory and no file is
// made; one announced larger, or not announced by its length, is saved.
TEST(Reply, SmallBodiesAreHeldInMemory)
{
	const struct {
		const char* name;
		std::string head;
		std::string sent;  // as it comes over the wire
		std::string body;  // the body it carries
		bool held;
	} cases[] = {
		{"AtTheSize", "Content-Length: 100\r\n", std::string(100, 'm'), std::string(100, 'm'), true},
		{"Empty", "Content-Length: 0\r\n", "", "", true},
		{"OverTheSize", "Content-Length: 101\r\n", std::string(101, 'f'), std::string(101, 'f'), false},
		{"Chunked", "Transfer-Encoding: chunked\r\n", "32\r\n" + std::string(50, 'c') + "\r\n0\r\n\r\n",
			std::string(50, 'c'), false},
	};
	for (const auto& k : cases) {
		SCOPED_TRACE(k.name);
		qvt::TempDir dir;
		const std::string path = dir / "body.bin";
		down_class c(0, 0);
		c.MakeRequest("/f", false, {{"Host", "h"}}, nullptr, 0, path.c_str());
		c.memory_body = 100;
		const std::string head = "HTTP/1.1 200 OK\r\n" + k.head + "\r\n";
		c.TakeReceived(head.data(), static_cast<long>(head.size()));
		for (size_t at = 0; at < k.sent.size(); at += 40)
			c.TakeReceived(k.sent.data() + at, static_cast<long>(std::min<size_t>(40, k.sent.size() - at)));
		EXPECT_EQ(c.os_error, 0);
		EXPECT_TRUE(c.IsComplete());
		EXPECT_EQ(c.in_memory, k.held);
		EXPECT_EQ(std::string(c.body.begin(), c.body.end()), k.held ? k.body : "");
		EXPECT_EQ(qvt::exists(path), !k.held);
		if (!k.held) {
			EXPECT_EQ(qvt::read_file(path), k.body);
		}

		// The next request holds nothing until it is asked to.
		c.MakeRequest("/g", false, {{"Host", "h"}}, nullptr, 0, path.c_str());
		EXPECT_EQ(c.memory_body, -1);
		EXPECT_FALSE(c.in_memory);
		EXPECT_TRUE(c.body.empty());
	}
}

TEST(Reply, BodyWithoutAFileIsNotKept)
{
	down_class c(0, 0);
	c.MakeRequest("/f", false, {{"Host", "h"}}, nullptr, 0, nullptr);
	std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
	c.TakeReceived(head.data(), static_cast<long>(head.size()));
	std::string body(60000, 'b');
	c.TakeReceived(body.data(), static_cast<long>(body.size()));
	EXPECT_TRUE(c.in_bytes.empty());
	EXPECT_EQ(c.received, 0);
	EXPECT_FALSE(c.IsComplete());
}

TEST(Reply, FileThatCannotBeMadeIsAnError)
{
	qvt::TempDir dir;
	down_class c(0, 0);
	std::string path = dir / "missing/folder/body.bin";
	c.MakeRequest("/f", false, {{"Host", "h"}}, nullptr, 0, path.c_str());
	std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
	c.TakeReceived(reply.data(), static_cast<long>(reply.size()));
	EXPECT_EQ(c.os_error, ENOENT);
	EXPECT_TRUE(c.IsErr());
	EXPECT_FALSE(c.IsComplete());
}

TEST(Reply, BodyDataRestartsTheClockButHeadDataDoesNot)
{
	qvt::TempDir dir;
	std::string path = dir / "b";
	xtim.real_time = 10;
	down_class c(0, 0);
	c.MakeRequest("/f", false, {{"Host", "h"}}, nullptr, 0, path.c_str());
	EXPECT_EQ(c.last_activity, 10.0f);
	xtim.real_time = 20;
	std::string head = "HTTP/1.1 200 OK\r\n";
	c.TakeReceived(head.data(), static_cast<long>(head.size()));
	EXPECT_EQ(c.last_activity, 10.0f);
	xtim.real_time = 30;
	std::string rest = "Content-Length: 4\r\n\r\nab";
	c.TakeReceived(rest.data(), static_cast<long>(rest.size()));
	EXPECT_EQ(c.last_activity, 30.0f);
	xtim.real_time = 40;
	c.TakeReceived("c", 1);
	EXPECT_EQ(c.last_activity, 40.0f);
}

}  // namespace
