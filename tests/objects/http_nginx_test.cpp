// qv-test: net qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread
// The client against nginx on loopback: downloads, errors, keep-alive
// counted in nginx's own connection numbers, the forward-proxy form and
// many streams at once.
#include <arpa/inet.h>
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include "objects/http_client_support.h"
#include "testsupport/qvnet.h"

namespace {

using testing::HasSubstr;

// Runs the client against a real nginx and judges it from both ends: the bytes saved on disk and
// what nginx logged. A test starts the server, puts files on a site, then drives the client
// through fetch or net_check, where 0 means still busy, 1 done and 2 failed. Log checks come after
// wait_hits, since nginx logs a request only when it has finished with it, which can be later than
// the client's own finish. The client is the global http object, so streams and proxy settings are
// shared state.
class Nginx : public ClientTest {
protected:
	void start(const qvt::Nginx::Options& o)
	{
		// A machine without nginx gives a skip; an nginx that is there but does not start is a
		// failure, shown with its own error text.
		if (!qvt::Nginx::available()) GTEST_SKIP() << "nginx is not installed";
		ASSERT_TRUE(web.start(o)) << web.error();
	}
	// Some bytes that differ from file to file.
	static std::string content(size_t size, int seed)
	{
		std::string s(size, '\0');
		unsigned v = static_cast<unsigned>(seed) * 2654435761u + 1;
		for (char& c : s) {
			v = v * 1103515245u + 12345u;
			// Bits 16 to 23 are taken because the low byte of such a generator repeats after 256
			// steps, which could hide a lost or doubled block. Seed 0 starts at v = 1, steps to
			// 1103527590, and its first byte is 0xC6.
			c = static_cast<char>(v >> 16);
		}
		return s;
	}

	qvt::Nginx web{dir / "nginx"};
};

// The descriptor of a connected socket of this process: the one with its
// addresses; -1 when none has them.
int descriptor_of(KVRNSocket* socket)
{
	KVRNSocket::ConnectionData want;
	socket->GetAddresses(&want);
	int found = -1;
	DIR* fds = opendir("/proc/self/fd");
	while (dirent* e = fds ? readdir(fds) : nullptr) {
		// The entries "." and ".." become 0 here, which does no harm: a descriptor counts only if
		// its socket addresses match.
		const int fd = atoi(e->d_name);
		sockaddr_in local{}, peer{};
		socklen_t local_size = sizeof(local), peer_size = sizeof(peer);
		if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) == 0 && local.sin_family == AF_INET &&
			getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0 &&
			ntohl(local.sin_addr.s_addr) == want.local_address && ntohs(local.sin_port) == want.local_port &&
			peer.sin_addr.s_addr == want.peer_address && ntohs(peer.sin_port) == want.peer_port)
			found = fd;
	}
	if (fds) closedir(fds);
	return found;
}

TEST_F(Nginx, DownloadsFilesWithAwkwardNames)
{
	start({});
	const std::string names[] = {"/plain.txt", "/a b/c d.zip", "/100%.txt", "/x#y?.bin", "/caf\xc3\xa9.txt",
		"/deep/er/than/that/file.7z"};
	int i = 0;
	for (const std::string& n : names) {
		std::string bytes = content(1000 + static_cast<size_t>(i) * 77, i);
		web.put(0, n, bytes);
		// The counter moves on only here, after it has served as size step and seed, so file 1 has
		// 1077 bytes and is saved as got1.
		std::string local = dir / ("got" + std::to_string(i++));
		ASSERT_EQ(fetch(5, web.host(0), n, local), 1) << n << log();
		EXPECT_EQ(qvt::read_file(local), bytes) << n;
	}
	ASSERT_TRUE(web.wait_hits(0, std::size(names)));
	auto hits = web.hits_of(0);
	EXPECT_EQ(hits[1].request, "GET http://" + web.host(0) + "/a%20b/c%20d.zip HTTP/1.1");
	for (const auto& h : hits) EXPECT_EQ(h.status, 200) << h.request;
}

TEST_F(Nginx, LargeFileArrivesWhole)
{
	start({});
	// The odd 3 bytes make the size 5242883, so the body does not end on a round block boundary.
	std::string big = content(5 * 1024 * 1024 + 3, 7);
	web.put(0, "/big.bin", big);
	ASSERT_EQ(fetch(5, web.host(0), "/big.bin", dir / "big"), 1);
	EXPECT_EQ(qvt::read_file(dir / "big"), big);
	EXPECT_EQ(http.streams[5]->conn->received, static_cast<int64_t>(big.size()));
}

TEST_F(Nginx, MissingFileIsAnHttpError)
{
	start({});
	EXPECT_EQ(fetch(5, web.host(0), "/nothing/here.zip", dir / "f"), 2);
	std::string l = log();
	// A 404 is a whole, well-formed reply: the connection reports complete and no error, and only
	// the status code makes the fetch return 2.
	EXPECT_THAT(l, HasSubstr("HTTP Error for " + dir / "f" + "\n   server     =" + web.host(0) +
			"\n   file       =/nothing/here.zip\n   IsDone     =1\n   IsComplete =1\n   IsErr      =0\n"
			"   GetStat    =3\n   GetOSErr   =0\n   response   =Not Found (#404)\n\n"));
}

TEST_F(Nginx, UserAgent)
{
	start({});
	web.put(0, "/f", "x");
	ASSERT_EQ(fetch(5, web.host(0), "/f", dir / "f"), 1);
	ASSERT_TRUE(web.wait_hits(0, 1));
	EXPECT_EQ(web.hits_of(0)[0].user_agent, "Aviarix Demo Installer 3.22r1-final-LIN_64bit");
	EXPECT_EQ(web.hits_of(0)[0].host, web.host(0));
}

TEST_F(Nginx, KeepAliveCarriesConsecutiveFilesOnOneConnection)
{
	start({});
	for (int i = 0; i < 4; ++i) web.put(0, "/f" + std::to_string(i), content(3000, i));
	for (int i = 0; i < 4; ++i) ASSERT_EQ(fetch(5, web.host(0), "/f" + std::to_string(i), dir / "f"), 1);
	ASSERT_TRUE(web.wait_hits(0, 4));
	EXPECT_EQ(web.connections(0), 1);
	// nginx's own count of requests on the last hit's connection: 4 means the first three files
	// came over it too.
	EXPECT_EQ(web.hits_of(0).back().connection_requests, 4);
}

TEST_F(Nginx, WithoutKeepAliveEachFileHasItsOwnConnection)
{
	// A time of 0 turns keep-alive off in nginx, so it closes after each reply.
	start({.keepalive_timeout_ms = 0});
	web.put(0, "/f", "abc");
	for (int i = 0; i < 3; ++i) ASSERT_EQ(fetch(5, web.host(0), "/f", dir / "f"), 1);
	ASSERT_TRUE(web.wait_hits(0, 3));
	EXPECT_EQ(web.connections(0), 3);
}

TEST_F(Nginx, IdleConnectionClosedByTheServerCostsNoTimeout)
{
	start({.keepalive_timeout_ms = 200});
	web.put(0, "/f", "abc");
	ASSERT_EQ(fetch(5, web.host(0), "/f", dir / "f"), 1);
	// nginx closes the idle connection once its keep-alive time is out: go
	// on when the client's end has the close (an end, or a reset) to read,
	// however late that is.
	const int fd = descriptor_of(http.streams[5]->conn->socket);
	ASSERT_GE(fd, 0);
	ASSERT_TRUE(qvt::wait_until([fd] {
		pollfd p{fd, POLLIN | POLLRDHUP, 0};
		char c;
		// The peek leaves what is queued for the client to find by itself. Polling first matters:
		// on a quiet, open connection recv would return -1 just for having nothing to read, and
		// that would pass for a reset.
		return poll(&p, 1, 0) > 0 && recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
	})) << "nginx kept the idle connection";
	// The frame clock does not move: a request that waited for a time-out
	// would never finish.
	ASSERT_EQ(fetch(5, web.host(0), "/f", dir / "g"), 1) << log();
	EXPECT_EQ(qvt::read_file(dir / "g"), "abc");
	ASSERT_TRUE(web.wait_hits(0, 2));
	EXPECT_EQ(web.connections(0), 2);
}

TEST_F(Nginx, ServersAreSeparateHosts)
{
	start({.sites = 3});
	// The path is the same on all three sites, so only the text tells whether a request reached
	// the right one.
	for (int s = 0; s < 3; ++s) web.put(s, "/who", "site " + std::to_string(s));
	for (int s = 0; s < 3; ++s) {
		ASSERT_EQ(fetch(5 + s, web.host(s), "/who", dir / "who"), 1);
		EXPECT_EQ(qvt::read_file(dir / "who"), "site " + std::to_string(s));
	}
}

TEST_F(Nginx, ManyStreamsAtOnce)
{
	const int sites = 4, streams = 8, files = 3;
	start({.sites = sites});
	std::map<std::string, std::string> expected;
	for (int s = 0; s < streams; ++s)
		for (int f = 0; f < files; ++f) {
			std::string path = "/s" + std::to_string(s) + "/f" + std::to_string(f) + ".bin";
			std::string bytes = content(200000 + static_cast<size_t>(s * 1000 + f), s * 10 + f);
			web.put(s % sites, path, bytes);
			expected[path] = bytes;
		}
	// Each stream fetches its files one after another; all streams are
	// polled in every "frame".
	int next[streams] = {};
	int done = 0;
	bool overlapped = false;
	const auto give_up = std::chrono::steady_clock::now() + qvt::patience;
	while (done < streams && std::chrono::steady_clock::now() < give_up) {
		int busy = 0;
		for (int s = 0; s < streams; ++s) {
			if (next[s] == files) continue;
			std::string path = "/s" + std::to_string(s) + "/f" + std::to_string(next[s]) + ".bin";
			// Asked again with the same arguments until it stops returning 0. The local name is
			// cut from fixed places in the path, "/s3/f1.bin" giving "s3_f1", so stream and file
			// numbers must stay single digits.
			int r = http.net_check(5 + s, web.host(s % sites), path, dir / path.substr(1, 2) + "_" + path.substr(4, 2));
			ASSERT_NE(r, 2) << path << log();
			auto* c = http.streams[5 + s]->conn;
			// The stream may have no connection yet. A body counts as arriving when some of it is
			// in but the file is not finished; two such streams in one pass prove the overlap.
			if (r == 0 && c && c->received > 0) ++busy;
			if (r == 1) {
				EXPECT_EQ(qvt::read_file(dir / path.substr(1, 2) + "_" + path.substr(4, 2)), expected[path]) << path;
				if (++next[s] == files) ++done;
			}
		}
		overlapped = overlapped || busy > 1;
		usleep(50);
	}
	EXPECT_EQ(done, streams);
	EXPECT_TRUE(overlapped);  // several bodies were arriving in the same frame
	for (int s = 0; s < sites; ++s) {
		// Streams s and s + 4 share a site, so each site sees 3 * 8 / 4 = 6 requests over 8 / 4 =
		// 2 connections.
		ASSERT_TRUE(web.wait_hits(s, static_cast<size_t>(files * streams / sites)));
		EXPECT_EQ(web.connections(s), streams / sites);  // one kept-alive connection per stream
	}
}

TEST_F(Nginx, ForwardProxyGetsTheAbsoluteUrl)
{
	start({.sites = 1, .proxy = true});
	web.put(0, "/dl/x y.zip", "through the proxy");
	http.proxy_host = web.proxy_address();
	// Set on the global client, so it would outlast this test; forget_http_client is what clears
	// it.
	http.proxy_port_int = web.port();
	ASSERT_EQ(fetch(5, web.host(0), "/dl/x y.zip", dir / "f"), 1) << log();
	EXPECT_EQ(qvt::read_file(dir / "f"), "through the proxy");
	// Site -1 stands for the proxy's own log. The request line has the absolute form without a
	// proxy too, so it is the hit in this log that proves the route.
	ASSERT_TRUE(web.wait_hits(-1, 1));
	ASSERT_TRUE(web.wait_hits(0, 1));
	EXPECT_EQ(web.proxy_hits()[0].request, "GET http://" + web.host(0) + "/dl/x%20y.zip HTTP/1.1");
	EXPECT_EQ(web.proxy_hits()[0].host, web.host(0));
	EXPECT_EQ(web.hits_of(0)[0].status, 200);
}

}  // namespace
