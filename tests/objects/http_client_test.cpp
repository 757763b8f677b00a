// qv-test: net qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread
// The polled client against a scripted server: every way a request ends,
// keep-alive, stale connections, the request it sends, look-ups, proxies.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_threadpool.h"
#include "objects/http_client_support.h"
#include "testsupport/qvnet.h"
#include "testsupport/qvx.h"

namespace {

using qvt::ScriptedConn;
using testing::HasSubstr;
using testing::Not;

// This ends the status line but not the head, so each user adds its header lines and the blank
// line. For example kHead200 + "\r\nall of it" is a reply without headers whose body is "all of
// it".
const std::string kHead200 = "HTTP/1.1 200 OK\r\n";

// ---------------------------------------------------------------------------
// One request, every outcome.

struct Scenario {
	// Becomes part of the test's name through the lambda at the end of the table, so it must be
	// unique there and made of letters and digits.
	const char* name;
	// Serves one connection; sets sent once it has sent all it will.
	void (*serve)(ScriptedConn& c, std::atomic<bool>& sent);  // null: nothing listens
	int result;              // what net_check gives in the end
	bool after_timeout;      // only once the frame clock passes 240 s
	const char* body;        // the file's content after a result of 1
	const char* log_has;     // a line the log must hold ("" for none)
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of Scenario. Without
// it a failure would print the raw bytes of the struct.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class Outcome : public ClientTest, public testing::WithParamInterface<Scenario> {};

TEST_P(Outcome, OfOneRequest)
{
	const Scenario& sc = GetParam();
	// Written by the script on the server's side and read here, hence atomic. It is declared
	// before the server so that it is destroyed after it.
	std::atomic<bool> sent{false};
	qvt::ScriptedServer server;
	std::string host;
	if (sc.serve) {
		ASSERT_TRUE(server.start({[&](ScriptedConn& c) { sc.serve(c, sent); }}));
		host = server.host();
	} else {
		// A port that was free a moment ago refuses the connection. No script runs in this case,
		// so sent is set by hand.
		host = "127.0.0.1:" + std::to_string(qvt::free_port());
		sent = true;
	}
	std::string local = dir / "file.bin";
	// A result that comes is waited for; one that must wait for the time-out
	// is looked for a while after the peer has sent all it will.
	int r = fetch(5, host, "/dir/file.bin", local, sc.after_timeout ? &sent : nullptr);
	// The clock stood at 0 while the peer sent, so the count runs from 0 for the silent server and
	// the half-sent body alike. Exactly 240.0 must still give 0, and 240.5 must give the failure.
	// A 0 from fetch also shows that nothing ended the request early.
	if (sc.after_timeout) {
		ASSERT_EQ(r, 0) << log();
		xtim.real_time = 240.0f;  // not yet: the limit must be passed
		ASSERT_EQ(http.net_check(5, host, "/dir/file.bin", local), 0);
		xtim.real_time = 240.5f;
		r = http.net_check(5, host, "/dir/file.bin", local);
	}
	EXPECT_EQ(r, sc.result) << log();
	if (sc.result == 1) {
		EXPECT_EQ(qvt::read_file(local), sc.body);
		EXPECT_THAT(log(), Not(HasSubstr("HTTP Error for")));
		// This holds for ConnectionCloseAfterTheBody too: a success leaves the connection object
		// on the stream even when the server has closed its end.
		EXPECT_NE(http.streams[5]->conn, nullptr);  // kept for the next request
	} else {
		// The two kinds of failure have log lines of their own, and both name the local file, not
		// the URL. After either of them the stream must have let go of its connection.
		EXPECT_THAT(log(), HasSubstr(sc.after_timeout ? "Timeout for " + local : "HTTP Error for " + local));
		EXPECT_EQ(http.streams[5]->conn, nullptr);
	}
	EXPECT_THAT(log(), HasSubstr(sc.log_has));
	server.stop();
}

// The lambda captures nothing, so it converts to the plain function pointer that Scenario holds. A
// script can therefore use c and sent but no variable from outside other than globals such as
// kHead200.
#define SERVE [](ScriptedConn & c, std::atomic<bool> & sent)

// Scripts that end in hold() and expect a result make the client decide from the bytes alone, with
// no close to help it. In the trickled chunk case, size A is hexadecimal for the 10 bytes
// "0123456789" and size 1 is for "!", which makes 11 bytes; the Content-Length of 3 must lose to
// the chunk framing. In BodyStopsHalfWay 4 of 8 bytes arrive, hence complete =50, while the
// time-outs with no length known log -1.
INSTANTIATE_TEST_SUITE_P(Scripted, Outcome,
	testing::Values(
		Scenario{"WholeReplyInOnePacket",
			SERVE {
				c.read_request();
				c.send(qvt::http_reply(200, "OK", "hello"));
				sent = true;
				c.hold();
			},
			1, false, "hello", ""},
		Scenario{"HeadThenTrickledBody",
			SERVE {
				c.read_request();
				c.send(kHead200 + "Content-Length: 26\r\n\r\n");
				c.send_slowly("abcdefghijklmnopqrstuvwxyz", 3, 5);
				sent = true;
				c.hold();
			},
			1, false, "abcdefghijklmnopqrstuvwxyz", ""},
		Scenario{"WholeReplyTrickledByteByByte",
			SERVE {
				c.read_request();
				c.send_slowly(qvt::http_reply(200, "OK", "slow"), 1, 1);
				sent = true;
				c.hold();
			},
			1, false, "slow", ""},
		Scenario{"ContentLengthZero",
			SERVE {
				c.read_request();
				c.send(qvt::http_reply(200, "OK", ""));
				sent = true;
				c.hold();
			},
			1, false, "", ""},
		Scenario{"LowerCaseContentLength",
			SERVE {
				c.read_request();
				c.send("HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabc");
				sent = true;
				c.hold();
			},
			1, false, "abc", ""},
		Scenario{"ContinueAndReplyInOnePacket",
			SERVE {
				c.read_request();
				c.send("HTTP/1.1 100 Continue\r\n\r\n" + qvt::http_reply(200, "OK", "after"));
				sent = true;
				c.hold();
			},
			1, false, "after", ""},
		Scenario{"ConnectionCloseAfterTheBody",
			SERVE {
				c.read_request();
				c.send(qvt::http_reply(200, "OK", "bye", "Connection: close\r\n"));
				c.close();
				sent = true;
			},
			1, false, "bye", ""},
		Scenario{"NotFound",
			SERVE {
				c.read_request();
				c.send(qvt::http_reply(404, "Not Found", "<html>no</html>"));
				sent = true;
				c.hold();
			},
			2, false, "", "   response   =Not Found (#404)\n"},
		Scenario{"Refused", nullptr, 2, false, "", "   IsDone     =1\n"},
		Scenario{"ClosedWithoutAReply",
			SERVE {
				c.read_request();
				c.close();
				sent = true;
			},
			2, false, "", "   response   = (#0)\n"},
		Scenario{"BodyCutShortThenClosed",
			SERVE {
				c.read_request();
				c.send(kHead200 + "Content-Length: 100\r\n\r\n0123456789");
				c.close();
				sent = true;
			},
			2, false, "", "   IsComplete =0\n"},
		Scenario{"BodyCutShortThenReset",
			SERVE {
				c.read_request();
				c.send(kHead200 + "Content-Length: 100\r\n\r\n0123456789");
				usleep(20000);
				c.reset();
				sent = true;
			},
			2, false, "", "   GetStat    =3\n"},
		Scenario{"NoLengthThenClosed",
			SERVE {
				c.read_request();
				c.send(kHead200 + "\r\nall of it");
				c.close();
				sent = true;
			},
			2, false, "", "   IsDone     =1\n"},
		Scenario{"GarbageStatusLine",
			SERVE {
				c.read_request();
				c.send("SSH-2.0-OpenSSH_9.2\r\n\r\n");
				sent = true;
				c.hold();
			},
			2, false, "", "   GetOSErr   =20008\n"},
		Scenario{"OversizedHeaders",
			SERVE {
				c.read_request();
				std::string head = kHead200;
				while (head.size() < 300000) head += "X-Pad: " + std::string(100, 'p') + "\r\n";
				c.send(head);
				sent = true;
				c.hold();
			},
			2, false, "", "   GetOSErr   =20008\n"},
		Scenario{"HeaderLineWithoutEnd",
			SERVE {
				c.read_request();
				c.send(kHead200 + "X-Long: " + std::string(300000, 'a'));
				sent = true;
				c.hold();
			},
			2, false, "", "   GetOSErr   =20008\n"},
		Scenario{"MoreBodyThanContentLength",
			SERVE {
				c.read_request();
				c.send(kHead200 + "Content-Length: 5\r\n\r\nhelloEXTRA");
				sent = true;
				c.hold();
			},
			2, false, "", "   GetOSErr   =20008\n"},
		Scenario{"SilentServer",
			SERVE {
				c.read_request();
				sent = true;
				c.hold();
			},
			2, true, "", "   complete   =-1\n"},
		Scenario{"NoLengthKeptOpen",
			SERVE {
				c.read_request();
				c.send(kHead200 + "\r\nsome body");
				sent = true;
				c.hold();
			},
			2, true, "", "   complete   =-1\n"},
		Scenario{"ChunkedKeptOpen",
			SERVE {
				c.read_request();
				c.send(kHead200 + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
				sent = true;
				c.hold();
			},
			1, false, "hello", ""},
		Scenario{"ChunkedWithExtensionsAndTrailerTrickled",
			SERVE {
				c.read_request();
				c.send_slowly(kHead200 + "Transfer-Encoding: gzip , Chunked\r\nContent-Length: 3\r\n\r\n"
										 "A;name=value;x=\"q\"\r\n0123456789\r\n1 \t; ext\r\n!\r\n"
										 "0\r\nX-Digest: abc\r\nX-More: def\r\n\r\n",
					1, 1);
				sent = true;
				c.hold();
			},
			1, false, "0123456789!", ""},
		Scenario{"MalformedChunkFailsAtOnce",
			SERVE {
				c.read_request();
				c.send(kHead200 + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello!\r\n");
				sent = true;
				c.hold();
			},
			2, false, "", "   GetOSErr   =20008\n"},
		Scenario{"BodyStopsHalfWay",
			SERVE {
				c.read_request();
				c.send(kHead200 + "Content-Length: 8\r\n\r\nabcd");
				sent = true;
				c.hold();
			},
			2, true, "", "   complete   =50\n"},
		Scenario{"InterimReplyAlone",
			SERVE {
				c.read_request();
				c.send("HTTP/1.1 100 Continue\r\n\r\n");
				sent = true;
				c.hold();
			},
			2, true, "", "   status     =6\n"}),
	[](const testing::TestParamInfo<Scenario>& i) { return std::string(i.param.name); });

// Body bytes the connection of stream id has taken so far.
int64_t body_received(int id)
{
	// Uses find, since operator[] would add an entry for an id that has no stream yet. No stream
	// and no connection both count as 0 bytes.
	auto it = http.streams.find(id);
	return it != http.streams.end() && it->second->conn ? it->second->conn->received : 0;
}

// ---------------------------------------------------------------------------
// Time-outs count body data only.

TEST_F(ClientTest, TrickledHeadDoesNotHoldOffTheTimeout)
{
	// first and second tell the test that a piece has been sent; more lets the script send the
	// late header line. Together they tie each piece to a value of the frame clock.
	std::atomic<bool> first{false}, more{false}, second{false};
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start({[&](ScriptedConn& c) {
		c.read_request();
		// No blank line follows, here or after the late header, so the head stays unfinished for
		// the whole test.
		c.send(kHead200);
		first = true;
		while (!more.load() && !c.stopped()) usleep(1000);
		c.send("X-Late: 1\r\n");
		second = true;
		c.hold();
	}}));
	std::string local = dir / "f";
	EXPECT_EQ(fetch(5, server.host(), "/f", local, &first), 0);
	// The clock moves before more is set, so the late header can arrive at 200 s but no earlier.
	xtim.real_time = 200;
	more = true;
	EXPECT_EQ(fetch(5, server.host(), "/f", local, &second), 0);
	// Counted from the start, 240.5 s is past the limit. Had the header line at 200 s restarted
	// the count, only 40.5 s would have gone by and the call would give 0.
	xtim.real_time = 240.5f;
	EXPECT_EQ(http.net_check(5, server.host(), "/f", local), 2);
	EXPECT_THAT(log(), HasSubstr("   status     =6\n"));
}

TEST_F(ClientTest, TrickledBodyKeepsTheRequestAlive)
{
	// The number of pieces the script may have sent: piece i goes out once wanted is above i.
	// Starting at 1 lets the first piece follow the head without waiting.
	std::atomic<int> wanted{1};
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start({[&](ScriptedConn& c) {
		c.read_request();
		c.send(kHead200 + "Content-Length: 3\r\n\r\n");
		for (int i = 0; i < 3; ++i) {
			while (wanted.load() <= i && !c.stopped()) usleep(1000);
			c.send("x");
		}
		c.hold();
	}}));
	std::string local = dir / "f";
	for (int i = 0; i < 3; ++i) {
		// 200 s pass between pieces: each piece restarts the count.
		xtim.real_time = 200.0f * static_cast<float>(i);
		// Set after the clock, so that the client takes piece i at its new time: 0, 200 and 400 s.
		// The request lives past 240 s in all, but no gap is longer than 200 s.
		wanted = i + 1;
		// The client must have taken piece i before the clock moves on; the
		// last piece ends the request.
		int r = 0;
		// After piece 0 the count of received bytes must reach 1, and after piece 1 it must reach
		// 2. For the last piece the count is not looked at, because there the result of net_check
		// has to be seen.
		EXPECT_TRUE(qvx::pump([&] { r = http.net_check(5, server.host(), "/f", local); },
			[&] { return r != 0 || (i < 2 && body_received(5) > i); }))
			<< "piece " << i << " never came";
		EXPECT_EQ(r, i == 2 ? 1 : 0) << i << log();
	}
	EXPECT_EQ(qvt::read_file(local), "xxx");
}

TEST_F(ClientTest, ConnectionThatNeverCompletesTimesOut)
{
	int port = 0;
	int fd = qvt::never_accepting_listener(port);
	ASSERT_NE(port, 0);
	std::string host = "127.0.0.1:" + std::to_string(port);
	// Four requests are made because the kernel can complete some connections to a listener that
	// does not accept. The test needs just one of them to stay in the connecting state.
	for (int id = 5; id < 9; ++id) EXPECT_EQ(http.net_check(id, host, "/f", dir / "f"), 0);
	// Real time, not the frame clock: it lets the connections that can complete do so before the
	// states are counted.
	usleep(200000);
	int connecting = 0;
	for (int id = 5; id < 9; ++id) {
		EXPECT_EQ(http.net_check(id, host, "/f", dir / "f"), 0);
		connecting += http.streams[id]->conn->GetStat() == 1;
	}
	ASSERT_GE(connecting, 1);
	xtim.real_time = 241;
	// All four must fail, whether still connecting or connected and left without an answer.
	for (int id = 5; id < 9; ++id) EXPECT_EQ(http.net_check(id, host, "/f", dir / "f"), 2);
	EXPECT_THAT(log(), HasSubstr("   status     =1\n"));
	// The listener stays open until the checks are done, since closing it could end the waiting
	// connections and give a failure that is not a time-out.
	close(fd);
}

// ---------------------------------------------------------------------------
// Keep-alive.

std::vector<qvt::ScriptedServer::Script> answer_all(const char* extra = "")
{
	return {[extra](ScriptedConn& c) {
		for (;;) {
			std::string req = c.read_request();
			if (req.empty()) return;
			size_t a = req.find(' ') + 1;
			std::string target = req.substr(a, req.find(' ', a) - a);
			c.send(qvt::http_reply(200, "OK", target, extra));
		}
	}};
}

// A reply whose length or chunk framing cannot be read fails at once as
// malformed, not as a reply that ended early; the caps hold for chunked
// bodies as for any other.
TEST_F(ClientTest, BadLengthOrFramingIsReportedAsSuch)
{
	const struct {
		const char* name;
		std::string reply;
		// The fifth argument of net_check, in bytes; the cases with -1 are not about a cap. In
		// ChunkAnnouncedOverTheCap, 3E8 is hexadecimal for 1000, so the failure must come from the
		// announcement: just 3 bytes of data are ever sent.
		int64_t cap;
		// Both kinds of failure make net_check return 2, so the reason is told apart by this value
		// on the stream. The number 9223372036854775808 and the chunk size 8000000000000000 are
		// both 2 to the power 63, one more than an int64_t can hold.
		int failure;
	} cases[] = {
		{"LengthOf2To63", kHead200 + "Content-Length: 9223372036854775808\r\n\r\nabc", -1,
			http_class::failed_malformed},
		{"LengthNotANumber", kHead200 + "Content-Length: 12abc\r\n\r\nabc", -1, http_class::failed_malformed},
		{"ChunkSizeNotHex", kHead200 + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", -1,
			http_class::failed_malformed},
		{"ChunkSizeOverflows", kHead200 + "Transfer-Encoding: chunked\r\n\r\n8000000000000000\r\n", -1,
			http_class::failed_malformed},
		{"ChunkLineEndsInLFAlone", kHead200 + "Transfer-Encoding: chunked\r\n\r\n3\nabc\r\n0\r\n\r\n", -1,
			http_class::failed_malformed},
		{"EndlessTrailer",
			kHead200 + "Transfer-Encoding: chunked\r\n\r\n0\r\n" + std::string(70000, 't') + "\r\n", -1,
			http_class::failed_malformed},
		{"ChunkAnnouncedOverTheCap", kHead200 + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3E8\r\n", 500,
			http_class::failed_oversize},
		{"ChunksOverTheCap",
			kHead200 + "Transfer-Encoding: chunked\r\n\r\n" + [] {
				std::string body;
				// Size 32 is hexadecimal for 50, so no chunk is too large by itself. Ten of them
				// fill the cap of 500 exactly and the eleventh goes over it; the client has to add
				// them up.
				for (int i = 0; i < 20; ++i) body += "32\r\n" + std::string(50, 'c') + "\r\n";
				return body;
			}(),
			500, http_class::failed_oversize},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		const std::string reply = c.reply;
		qvt::ScriptedServer server;
		ASSERT_TRUE(server.start({[&](ScriptedConn& conn) {
			conn.read_request();
			conn.send(reply);
			conn.hold();
		}}));
		const std::string local = dir / "f";
		int r = 0;
		// Polls by itself because fetch has no parameter for the cap. The frame clock stays at 0,
		// so a result of 2 cannot be a time-out.
		EXPECT_TRUE(qvx::pump([&] { r = http.net_check(5, server.host(), "/f", local, c.cap); },
			[&] { return r != 0; }))
			<< "no result";
		EXPECT_EQ(r, 2);
		EXPECT_EQ(http.streams[5]->failure, c.failure);
		// A failure may leave no file at all. If there is one, nothing past the cap may have been
		// written to it.
		if (c.cap >= 0 && qvt::exists(local)) {
			EXPECT_LE(qvt::read_file(local).size(), static_cast<size_t>(c.cap));
		}
		server.stop();
	}
}

// A chunked reply leaves the connection ready for the next request.
TEST_F(ClientTest, ChunkedRepliesKeepTheConnection)
{
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start({[](ScriptedConn& c) {
		for (;;) {
			std::string req = c.read_request();
			if (req.empty()) return;
			// The chunks hold 3 and 4 bytes, together "one two". The last chunk and its blank line
			// must be consumed as well, or they would be read as the start of the next reply on
			// this connection.
			c.send(kHead200 + "Transfer-Encoding: chunked\r\n\r\n3\r\none\r\n4\r\n two\r\n0\r\n\r\n");
		}
	}}));
	for (int i = 0; i < 3; ++i) {
		std::string local = dir / ("f" + std::to_string(i));
		ASSERT_EQ(fetch(5, server.host(), "/f" + std::to_string(i), local), 1) << log();
		EXPECT_EQ(qvt::read_file(local), "one two");
	}
	EXPECT_EQ(server.accepted(), 1);
}

TEST_F(ClientTest, KeptAliveConnectionCarriesTheNextRequests)
{
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start(answer_all()));
	for (int i = 0; i < 3; ++i) {
		std::string local = dir / ("f" + std::to_string(i));
		ASSERT_EQ(fetch(5, server.host(), "/f" + std::to_string(i), local), 1);
		// The body is the target of the request, so a reply saved under the wrong request would
		// show here.
		EXPECT_EQ(qvt::read_file(local), "http://" + server.host() + "/f" + std::to_string(i));
	}
	EXPECT_EQ(server.accepted(), 1);
	EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(ClientTest, ConnectionCloseMeansANewConnectionEachTime)
{
	qvt::ScriptedServer server;
	// The script goes back to reading after each reply and does not close by itself, so it is the
	// header alone that makes the client open a new connection.
	ASSERT_TRUE(server.start(answer_all("Connection: close\r\n")));
	for (int i = 0; i < 3; ++i) ASSERT_EQ(fetch(5, server.host(), "/f", dir / "f"), 1);
	EXPECT_EQ(server.accepted(), 3);
}

// The server closes a kept-alive connection: noticed before reuse, or at
// the first receive on it, and the request goes again on a new connection
// at once. The clock never moves, so a time-out would fail the test.
struct Stale {
	const char* name;
	// Runs on the server's side right after the first reply, on the same connection.
	void (*after_first)(ScriptedConn& c);
	bool idle;  // the close happens before the next request is made
};

void PrintTo(const Stale& s, std::ostream* os) { *os << s.name; }

class StaleConnection : public ClientTest, public testing::WithParamInterface<Stale> {};

TEST_P(StaleConnection, IsReplacedWithoutATimeout)
{
	std::atomic<bool> closed{false};
	auto after = GetParam().after_first;
	qvt::ScriptedServer server;
	// The first script serves the first connection and the second one its replacement. The first
	// does not answer a second request, so the body checked below can only come from the new
	// connection.
	ASSERT_TRUE(server.start({[&](ScriptedConn& c) {
		c.read_request();
		c.send(qvt::http_reply(200, "OK", "one"));
		after(c);
		closed = true;
	}, answer_all()[0]}));
	ASSERT_EQ(fetch(5, server.host(), "/one", dir / "1"), 1);
	// The short sleep after the close gives it time to reach the client before the next request.
	// The other cases must not wait here: their scripts close only after reading a second request,
	// and the test would wait for it in vain.
	if (GetParam().idle) {
		ASSERT_TRUE(qvt::wait_until([&] { return closed.load(); })) << "the server never closed";
		usleep(20000);
	}
	EXPECT_EQ(fetch(5, server.host(), "/two", dir / "2"), 1) << log();
	EXPECT_EQ(qvt::read_file(dir / "2"), "http://" + server.host() + "/two");
	EXPECT_EQ(server.accepted(), 2);
	EXPECT_THAT(log(), Not(HasSubstr("HTTP Error")));
}

INSTANTIATE_TEST_SUITE_P(Scripted, StaleConnection,
	testing::Values(Stale{"ClosedWhileIdle", [](ScriptedConn& c) { c.close(); }, true},
		Stale{"ResetWhileIdle", [](ScriptedConn& c) { c.reset(); }, true},
		Stale{"ClosedOnTheNextRequest",
			[](ScriptedConn& c) {
				// The client has already sent its second request when the close comes, so it
				// learns of it while waiting for the reply and has to send the same request again.
				c.read_request();
				c.close();
			},
			false},
		Stale{"ResetOnTheNextRequest",
			[](ScriptedConn& c) {
				c.read_request();
				c.reset();
			},
			false}),
	[](const testing::TestParamInfo<Stale>& i) { return std::string(i.param.name); });

TEST_F(ClientTest, FreshConnectionClosedWithoutReplyIsNotTriedAgain)
{
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start({[](ScriptedConn& c) {
		c.read_request();
		c.close();
	}}));
	EXPECT_EQ(fetch(5, server.host(), "/f", dir / "f"), 2);
	// Gives a second attempt, if the client made one, time to reach the server before the
	// connections are counted. Repeating a request is meant for reused connections, and this one
	// was new.
	usleep(50000);
	EXPECT_EQ(server.accepted(), 1);
}

TEST_F(ClientTest, FailureDropsTheConnectionAndTheNextCallStartsAfresh)
{
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start({[](ScriptedConn& c) {
		c.read_request();
		c.send(qvt::http_reply(500, "Internal Server Error", "oops"));
		// The server leaves the connection open after the error, so the count of 2 below shows
		// that the client dropped it by itself.
		c.hold();
	}, answer_all()[0]}));
	EXPECT_EQ(fetch(5, server.host(), "/f", dir / "f"), 2);
	EXPECT_THAT(log(), HasSubstr("   response   =Internal Server Error (#500)\n"));
	EXPECT_EQ(fetch(5, server.host(), "/f", dir / "f"), 1);
	EXPECT_EQ(server.accepted(), 2);
}

TEST_F(ClientTest, NewPathAfterSuccessStartsAtOnce)
{
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start(answer_all()));
	ASSERT_EQ(fetch(5, server.host(), "/a", dir / "a"), 1);
	// The very next call sends the new request; nothing of the old one is
	// reported again.
	ASSERT_EQ(fetch(5, server.host(), "/b", dir / "b"), 1);
	EXPECT_EQ(qvt::read_file(dir / "b"), "http://" + server.host() + "/b");
	ASSERT_EQ(server.requests().size(), 2u);
}

TEST_F(ClientTest, StreamsAreIndependent)
{
	qvt::ScriptedServer fast, slow;
	std::atomic<bool> go{false};
	ASSERT_TRUE(fast.start(answer_all()));
	ASSERT_TRUE(slow.start({[&](ScriptedConn& c) {
		c.read_request();
		while (!go.load() && !c.stopped()) usleep(1000);
		c.send(qvt::http_reply(200, "OK", "late"));
		c.hold();
	}}));
	std::string s1 = dir / "slow", f1 = dir / "fast";
	EXPECT_EQ(http.net_check(6, slow.host(), "/s", s1), 0);
	EXPECT_EQ(fetch(5, fast.host(), "/f", f1), 1);
	// Stream 5 has finished by now; its result must not turn up on stream 6, whose server is still
	// holding back the reply.
	EXPECT_EQ(http.net_check(6, slow.host(), "/s", s1), 0);
	go = true;
	EXPECT_EQ(fetch(6, slow.host(), "/s", s1), 1);
	EXPECT_EQ(qvt::read_file(s1), "late");
}

// ---------------------------------------------------------------------------
// What goes on the wire.

TEST_F(ClientTest, RequestBytes)
{
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start(answer_all()));
	ASSERT_EQ(fetch(5, server.host(), "/a b/100%#?\xc3\xa9.zip", dir / "f"), 1);
	ASSERT_EQ(server.requests().size(), 1u);
	// The whole request is compared, so the order and spelling of the headers count too. The full
	// URL is sent even without a proxy. Slash and dot stay as they are, while %, # and ? are
	// escaped, so none of the path is taken for a query; the two UTF-8 bytes of the last letter
	// are escaped one by one.
	EXPECT_EQ(server.requests()[0], "GET http://" + server.host() +
			"/a%20b/100%25%23%3F%C3%A9.zip HTTP/1.1\r\nHost: " + server.host() +
			"\r\nUser-agent: Aviarix Demo Installer 3.22r1-final-LIN_64bit\r\n\r\n");
}

TEST_F(ClientTest, BetaUserAgent)
{
	// A destructor does this because a failing ASSERT returns from the test at once and would skip
	// a last line.
	struct Restore {
		~Restore() { stg.get_beta = 0; }  // the other tests send the final agent
	} restore;
	stg.get_beta = 1;
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start(answer_all()));
	ASSERT_EQ(fetch(5, server.host(), "/f", dir / "f"), 1);
	EXPECT_THAT(server.requests()[0], HasSubstr("\r\nUser-agent: Aviarix Demo Installer 3.22r1-beta-LIN_64bit\r\n"));
}

TEST_F(ClientTest, DevelopmentHostGetsCredentialsOnTheBetaArtPathOnly)
{
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start(answer_all()));
	qvt::ScopedEnv dev_host("AVIARIX_DEV_HOST", server.host()), dev_user("AVIARIX_DEV_USER", "tester"),
		dev_password("AVIARIX_DEV_PASSWORD", "s3cret");
	// SetUp has read the settings already, before these variables were set, so they have to be
	// read again.
	UTL_reread_settings();
	ASSERT_EQ(fetch(5, server.host(), "/art/beta/x.zip", dir / "f"), 1);
	ASSERT_EQ(fetch(5, server.host(), "/art/final/x.zip", dir / "f"), 1);
	auto reqs = server.requests();
	ASSERT_EQ(reqs.size(), 2u);
	// Both requests go to the development host, so the path alone makes the difference. The match
	// also fixes the place of the header, between the request line and Host.
	EXPECT_THAT(reqs[0], HasSubstr("HTTP/1.1\r\nAuthorization: Basic " + base64("tester:s3cret") + "\r\nHost: "));
	EXPECT_THAT(reqs[1], Not(HasSubstr("Authorization")));
	EXPECT_THAT(log(), Not(HasSubstr("s3cret")));
}

TEST_F(ClientTest, NoCredentialsWithoutSettings)
{
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start(answer_all()));
	ASSERT_EQ(fetch(5, server.host(), "/art/beta/x.zip", dir / "f"), 1);
	EXPECT_THAT(server.requests()[0], Not(HasSubstr("Authorization")));
}

// ---------------------------------------------------------------------------
// Look-ups, ports and proxies.

TEST_F(ClientTest, HostNameIsLookedUpAndRemembered)
{
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start(answer_all()));
	std::string host = "localhost:" + std::to_string(server.port());
	ASSERT_EQ(fetch(5, host, "/f", dir / "f"), 1);
	// The key is the host as given, port included, and the address is in network byte order as
	// inet_addr returns it.
	EXPECT_EQ(http.dns_cache.at(host), inet_addr("127.0.0.1"));
	EXPECT_THAT(server.requests()[0], HasSubstr("GET http://" + host + "/f HTTP/1.1\r\nHost: " + host + "\r\n"));
}

TEST_F(ClientTest, FailedLookUpIsNotRemembered)
{
	// Names under .invalid are reserved and do not resolve. There is no pool here, so the look-up
	// ends within the call and the first call already gives 2.
	const std::string host = "no-such-host.invalid";
	EXPECT_EQ(http.net_check(5, host, "/f", dir / "f"), 2);
	EXPECT_EQ(http.dns_cache.count(host), 0u);
	EXPECT_EQ(http.streams[5]->conn, nullptr);
	EXPECT_EQ(http.streams[5]->dns_job, nullptr);
	EXPECT_EQ(http.net_check(5, host, "/f", dir / "f"), 2);
	EXPECT_EQ(http.dns_cache.count(host), 0u);
}

TEST_F(ClientTest, UnusableHostOrPathFailsWithoutAConnection)
{
	// A port above 65535, an empty one, port 0 and a control character in the name. The path
	// further down holds a line end, which would put a header of its own into the request.
	for (const char* host : {"127.0.0.1:99999", "127.0.0.1:", "127.0.0.1:0", "bad\rhost"})
		EXPECT_EQ(http.net_check(5, host, "/f", dir / "f"), 2) << host;
	EXPECT_EQ(http.net_check(5, "127.0.0.1", "/f\r\nX-Injected: 1", dir / "f"), 2);
	EXPECT_EQ(http.streams[5]->conn, nullptr);
	EXPECT_TRUE(http.dns_cache.empty());
}

TEST_F(ClientTest, LocalFileThatCannotBeMadeFails)
{
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start(answer_all()));
	EXPECT_EQ(fetch(5, server.host(), "/f", dir / "no/such/folder/f"), 2);
	// The folders above the file do not exist and the client does not make them, so the error of
	// the failed open has to reach the log.
	EXPECT_THAT(log(), HasSubstr("   GetOSErr   =" + std::to_string(ENOENT) + "\n"));
}

TEST_F(ClientTest, ProxyIsLookedUpUnderTheServersNameAndGetsTheFullUrl)
{
	qvt::ScriptedServer proxy;
	ASSERT_TRUE(proxy.start(answer_all()));
	http.proxy_host = "localhost";
	http.proxy_port_int = proxy.port();
	// The server's own name never resolves: only the proxy's is looked up.
	ASSERT_EQ(fetch(5, "files.example.invalid", "/dl/x.zip", dir / "f"), 1);
	// The address is the proxy's although the key is the server's name. The URL and the Host
	// header still name the server, which is how the proxy knows where to go.
	EXPECT_EQ(http.dns_cache.at("files.example.invalid"), inet_addr("127.0.0.1"));
	EXPECT_EQ(qvt::read_file(dir / "f"), "http://files.example.invalid/dl/x.zip");
	EXPECT_THAT(proxy.requests()[0], HasSubstr("\r\nHost: files.example.invalid\r\n"));
}

TEST_F(ClientTest, ProxyPortAloneRedirectsTheServersPort)
{
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start(answer_all()));
	// No proxy host is set, so the address stays the server's own and just the port changes. The
	// URL in the reply shows that this port does not get into the request.
	http.proxy_port_int = server.port();
	ASSERT_EQ(fetch(5, "127.0.0.1", "/f", dir / "f"), 1);
	EXPECT_EQ(qvt::read_file(dir / "f"), "http://127.0.0.1/f");
}

TEST_F(ClientTest, ServerNameEndingInSlashIsAnInternalError)
{
	// The error ends the process with code 1, so it runs in a child; here it would end the whole
	// test program.
	auto r = qvt::run_in_child([&] {
		http.proxy_host = "127.0.0.1";  // so the name need not resolve
		http.net_check(5, "files.example.invalid/", "/f", dir / "f");
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_THAT(r.out, HasSubstr("net_check error! You have a dirchar at the end of the server name!"));
}

TEST_F(ClientTest, PathWithoutLeadingSlashIsAnInternalError)
{
	auto r = qvt::run_in_child([&] { http.net_check(5, "127.0.0.1:1", "f.zip", dir / "f"); });
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_THAT(r.out, HasSubstr("net_check error! You do not have a dirchar at the beginning of the directory name!"));
}

// With pool threads the look-up runs elsewhere; until it ends the stream
// does nothing, even though it still holds its finished connection.
class Blocker : public UTL_pool_task {
public:
	// started is set on the pool's thread and release by the test, so both are atomic.
	std::atomic<bool> started{false}, release{false};
	bool do_it(int) override
	{
		started = true;
		while (!release.load()) usleep(1000);
		return false;
	}
	const char* get_debug_name() override { return "blocker"; }
};

TEST_F(ClientTest, LookUpOnAPoolThread)
{
	qvt::ScriptedServer server;
	ASSERT_TRUE(server.start(answer_all()));
	ASSERT_EQ(fetch(5, server.host(), "/first", dir / "f"), 1);

	// Made after the first request, which leaves a finished connection on the stream. With one
	// thread, the blocker keeps every later task waiting in the queue.
	g_threadpool = new UTL_threadpool(1);
	Blocker blocker;
	g_threadpool->queue_task(&blocker, 0);
	// The blocker must be running before the look-up is queued, or the look-up could get the
	// thread first and end too early.
	ASSERT_TRUE(qvt::wait_until([&] { return blocker.started.load(); })) << "the pool never ran the blocker";
	// The same server under another name: the first request used the numeric address, so this one
	// is not in the cache and needs a look-up.
	std::string other = "localhost:" + std::to_string(server.port());
	// Each call must give 0. The old connection on the stream has ended with a 1, and that must
	// not be reported for the new request.
	for (int i = 0; i < 20; ++i) ASSERT_EQ(http.net_check(5, other, "/second", dir / "g"), 0);
	EXPECT_NE(http.streams[5]->dns_job, nullptr);
	blocker.release = true;
	EXPECT_EQ(fetch(5, other, "/second", dir / "g"), 1);
	EXPECT_EQ(qvt::read_file(dir / "g"), "http://" + other + "/second");
	EXPECT_EQ(http.streams[5]->dns_job, nullptr);
	// Done while blocker still exists, since the pool was given a pointer to it. The null pointer
	// puts the tests that follow back to look-ups within the call.
	delete g_threadpool;
	g_threadpool = nullptr;
}

}  // namespace
