// qv-test: net qv_LIN qv_objects qv_UTL qv_GenC qv_Thread qv_Files
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/LIN/LIN_socket.h"
#include "testsupport/qvnet.h"
#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"

namespace {

// The result is in network byte order, the form that Connect and LookupAddress use here.
unsigned long loopback(const char* a) { return inet_addr(a); }

// Polls until the status leaves `from` (or patience runs out).
int settle(KVRNSocket& s, int from)
{
	auto start = std::chrono::steady_clock::now();
	int st = s.GetStatus();
	while (st == from && std::chrono::steady_clock::now() - start < qvt::patience) {
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
		st = s.GetStatus();
	}
	// On a time-out this is still `from`, so callers compare the result with the status they want.
	return st;
}

// Reads until bytes arrive (or patience runs out).
std::string read_some(KVRNSocket& s)
{
	char buf[256];
	auto start = std::chrono::steady_clock::now();
	while (std::chrono::steady_clock::now() - start < qvt::patience) {
		// A positive count is data and is returned at once, without gathering more; 0 means
		// nothing yet and is tried again. A negative result ends the wait, and the caller sees the
		// same empty string as after a time-out.
		int n = s.ReadData(buf, sizeof(buf));
		if (n > 0) return std::string(buf, static_cast<size_t>(n));
		if (n < 0) return "";
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return "";
}

// A connected pair made by the class itself: a listener, a client, and the
// accepted end.
struct Pair {
	// Port 0 lets the system choose a free port, which open() reads back through GetAddresses.
	KVRNSocket listener{0, true};
	KVRNSocket client{0, false};
	std::unique_ptr<KVRNSocket> server;
	uint16_t port = 0;

	// Connects the client first and accepts only once the listener reports a waiting connection,
	// so Accept has something to return.
	void open()
	{
		ASSERT_EQ(listener.GetStatus(), KVRNSocket::status_idle);
		KVRNSocket::ConnectionData d{};
		listener.GetAddresses(&d);
		port = d.local_port;
		ASSERT_NE(port, 0);
		client.Connect(loopback("127.0.0.1"), port);
		ASSERT_EQ(settle(client, KVRNSocket::status_connecting), KVRNSocket::status_connected);
		// On a listener, status_connecting means that a connection waits to be accepted; taking it
		// brings the status back to idle.
		ASSERT_EQ(settle(listener, KVRNSocket::status_idle), KVRNSocket::status_connecting);
		server.reset(listener.Accept());
		ASSERT_TRUE(server);
		EXPECT_EQ(listener.GetStatus(), KVRNSocket::status_idle);
		EXPECT_EQ(server->GetStatus(), KVRNSocket::status_connected);
	}
};

TEST(Socket, ListenerWithNothingWaitingStaysIdleAndAcceptsNothing)
{
	KVRNSocket listener(0, true);
	EXPECT_EQ(listener.GetStatus(), KVRNSocket::status_idle);
	EXPECT_EQ(listener.Accept(), nullptr);
	EXPECT_EQ(listener.GetStatus(), KVRNSocket::status_idle);
	EXPECT_EQ(listener.GetOSError(), 0);
}

TEST(Socket, ConnectsExchangesDataAndReportsAddresses)
{
	Pair p;
	p.open();
	KVRNSocket::ConnectionData c{}, s{};
	p.client.GetAddresses(&c);
	p.server->GetAddresses(&s);
	// Peer addresses come in network byte order, local ones in host order.
	EXPECT_EQ(c.peer_address, loopback("127.0.0.1"));
	// Ports, unlike addresses, compare directly between the two ends: the port read as local on
	// one side is the peer port on the other.
	EXPECT_EQ(c.peer_port, p.port);
	EXPECT_EQ(s.local_address, 0x7f000001u);
	EXPECT_EQ(s.local_port, p.port);
	EXPECT_EQ(s.peer_port, c.local_port);

	char nothing[16];
	EXPECT_EQ(p.server->ReadData(nothing, sizeof(nothing)), 0);  // nothing yet: EAGAIN
	EXPECT_EQ(p.server->GetStatus(), KVRNSocket::status_connected);

	EXPECT_EQ(p.client.http_WriteData("ping", 4), 4);
	EXPECT_EQ(read_some(*p.server), "ping");
	EXPECT_EQ(p.server->http_WriteData("pong", 4), 4);
	EXPECT_EQ(read_some(p.client), "pong");
}

TEST(Socket, PeerCloseIsAReleaseUntilThisSideHasReleasedToo)
{
	Pair p;
	p.open();
	p.client.Release();
	char buf[16];
	int n = 0;
	// ReadData gives 0 both when nothing has come yet and when the peer has released, so the loop
	// has to ask ReceivedRelease to tell them apart.
	ASSERT_TRUE(qvx::pump([&] { n = p.server->ReadData(buf, sizeof(buf)); },
		[&] { return p.server->ReceivedRelease(); }))
		<< "the peer's close was never seen";
	// Not released here yet: 0 bytes, still connected.
	EXPECT_EQ(n, 0);
	EXPECT_EQ(p.server->GetStatus(), KVRNSocket::status_connected);
	// The released side can still read what the other sends.
	EXPECT_EQ(p.server->http_WriteData("bye", 3), 3);
	EXPECT_EQ(read_some(p.client), "bye");

	p.server->Release();
	// With both directions finished, the read that gave 0 before now gives -1 and closes the
	// socket.
	EXPECT_EQ(p.server->ReadData(buf, sizeof(buf)), -1);
	EXPECT_EQ(p.server->GetStatus(), KVRNSocket::status_closed);
}

TEST(Socket, RefusedConnectionIsClosedNotAnError)
{
	KVRNSocket::StartupNetworking();
	KVRNSocket s(0, false);
	s.Connect(loopback("127.0.0.1"), static_cast<unsigned short>(qvt::free_port()));
	int st = settle(s, KVRNSocket::status_connecting);
	if (st == KVRNSocket::status_connected) {
		// Seen only by the first transfer.
		char buf[4];
		int r = s.http_WriteData("x", 1);
		// The write may still succeed before the refusal is noticed, so a read follows; if the
		// write has already failed, its -1 is kept.
		if (r >= 0) r = s.ReadData(buf, sizeof(buf));
		EXPECT_EQ(r, -1);
		st = s.GetStatus();
	}
	EXPECT_EQ(st, KVRNSocket::status_closed);
}

TEST(Socket, ResetByPeerClosesOnTheNextTransfer)
{
	qvt::ScriptedServer server;
	// The server resets only after reading the request, so the client is sure to be connected and
	// to have sent something first.
	ASSERT_TRUE(server.start({[](qvt::ScriptedConn& c) {
		c.read_request();
		c.reset();
	}}));
	KVRNSocket s(0, false);
	s.Connect(loopback("127.0.0.1"), static_cast<unsigned short>(server.port()));
	ASSERT_EQ(settle(s, KVRNSocket::status_connecting), KVRNSocket::status_connected);
	ASSERT_EQ(s.http_WriteData("GET / HTTP/1.1\r\n\r\n", 18), 18);
	char buf[16];
	int r = 0;
	// A read of 0 only means that the reset has not arrived yet, so the loop goes on until the
	// result changes.
	EXPECT_TRUE(qvx::pump([&] { r = s.ReadData(buf, sizeof(buf)); }, [&] { return r != 0; }))
		<< "the reset was never seen";
	EXPECT_EQ(r, -1);
	// A reset is told apart from an orderly release, and it ends as closed with no system error
	// kept.
	EXPECT_FALSE(s.ReceivedRelease());
	EXPECT_EQ(s.GetStatus(), KVRNSocket::status_closed);
	EXPECT_EQ(s.GetOSError(), 0);
}

TEST(Socket, SendToAClosedPeerFailsInsteadOfEndingTheProcess)
{
	ASSERT_TRUE(KVRNSocket::StartupNetworking());
	Pair p;
	p.open();
	p.server.reset();
	std::string big(1 << 16, 'x');
	int r = 0;
	// The first sends can succeed, as the kernel buffers data before it learns that the peer is
	// gone, so 65536 bytes are sent again and again until one fails. SIGPIPE would by default end
	// the process here.
	EXPECT_TRUE(qvx::pump([&] { r = p.client.http_WriteData(big.data(), static_cast<long>(big.size())); },
		[&] { return r < 0; }))
		<< "sending never failed";
	EXPECT_EQ(r, -1);
	int st = p.client.GetStatus();
	// The failure may surface as a closed connection or as an error, depending on what the kernel
	// reports first; an error must be EPIPE.
	EXPECT_TRUE(st == KVRNSocket::status_closed || st == KVRNSocket::status_error) << st;
	if (st == KVRNSocket::status_error) {
		EXPECT_EQ(p.client.GetOSError(), EPIPE);
	}
}

TEST(Socket, DisconnectClosesAtOnce)
{
	Pair p;
	p.open();
	p.client.Disconnect();
	// Checked without polling: the status must change within Disconnect itself, whatever the peer
	// does.
	EXPECT_EQ(p.client.GetStatus(), KVRNSocket::status_closed);
}

TEST(Socket, StaysConnectingWhileThePeerCannotTakeTheConnection)
{
	int port = 0;
	int fd = qvt::never_accepting_listener(port);
	ASSERT_NE(port, 0);
	std::vector<std::unique_ptr<KVRNSocket>> tries;
	// The kernel completes connections until the listener's queue is full, so some of the six may
	// succeed; that is why one still connecting is enough below.
	for (int i = 0; i < 6; ++i) {
		tries.push_back(std::make_unique<KVRNSocket>(0, false));
		tries.back()->Connect(inet_addr("127.0.0.1"), static_cast<unsigned short>(port));
	}
	// Gives the connections that can complete time to do so, or they would be counted as
	// connecting merely for being looked at too early.
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	int connecting = 0;
	for (auto& t : tries) connecting += t->GetStatus() == KVRNSocket::status_connecting;
	EXPECT_GE(connecting, 1);
	// Closed only after the count, since pending connections could be refused once the listener is
	// gone.
	close(fd);
}

TEST(Socket, StartUpIgnoresBrokenPipes)
{
	qvt::TempDir dir;
	// Start-up changes the signal handling of the whole process, so it runs in a child, with HOME
	// pointing into the temporary folder.
	auto r = qvt::run_in_child([&] {
		setenv("HOME", dir.path().c_str(), 1);
		const char* argv[] = {"installer", nullptr};
		MACIBM_init(1, argv);
		struct sigaction sa {};
		// A null new action only reads the current one; it is read before the finish-up call so
		// that it shows what start-up left.
		sigaction(SIGPIPE, nullptr, &sa);
		MACIBM_finishup(0);
		// The answer travels in the exit code: 0 when SIGPIPE is ignored, 3 when it is not.
		_exit(sa.sa_handler == SIG_IGN ? 0 : 3);
	});
	EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(Socket, LookupAddress)
{
	EXPECT_EQ(KVRNSocket::LookupAddress("127.0.0.5"), loopback("127.0.0.5"));
	EXPECT_EQ(KVRNSocket::LookupAddress("localhost"), loopback("127.0.0.1"));
	// The .invalid domain is reserved and never resolves, so this name must give the failure value
	// 0.
	EXPECT_EQ(KVRNSocket::LookupAddress("no-such-host.invalid"), 0u);
	EXPECT_EQ(KVRNSocket::LookupAddress(""), 0u);
}

TEST(Socket, PrintfNullPrintsNothing)
{
	testing::internal::CaptureStdout();
	// Returns 0 where printf would return 3, the length of "5 x".
	EXPECT_EQ(printf_null("%d %s", 5, "x"), 0);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
