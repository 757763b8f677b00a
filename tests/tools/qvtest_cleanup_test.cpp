// qv-test: net
// What a test program leaves when it is killed: no server still running,
// no scratch folder. The program runs itself again as the one to kill.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "testsupport/qvnet.h"
#include "testsupport/qvtest.h"

namespace {

// A zombie is gone too: where the first process of a container reaps no
// orphans, the killed server stays one.
bool gone(pid_t pid)
{
	const std::string stat = qvt::read_file("/proc/" + std::to_string(pid) + "/stat");
	const size_t name_end = stat.rfind(')');
	if (name_end == std::string::npos || name_end + 2 >= stat.size()) return kill(pid, 0) != 0 && errno == ESRCH;
	const char state = stat[name_end + 2];
	return state == 'Z' || state == 'X';
}

template <class F>
bool wait_until(F done)
{
	auto start = std::chrono::steady_clock::now();
	while (!done()) {
		if (std::chrono::steady_clock::now() - start > qvt::patience) return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return true;
}

TEST(Cleanup, KilledProgramLeavesNoServerAndNoFolder)
{
	if (const char* report = getenv("QV_CLEANUP_REPORT")) {
		// The program to kill: a server and a scratch folder, then it waits.
		qvt::TempDir dir;
		qvt::Nginx web(dir / "nginx");
		if (!web.start()) _exit(3);
		// The server's process: the one whose pid file nginx wrote.
		std::string pid = qvt::read_file(dir / "nginx/nginx.pid");
		qvt::write_file(std::string(report) + ".part", pid.substr(0, pid.find('\n')) + " " + dir.path() + "\n");
		rename((std::string(report) + ".part").c_str(), report);
		for (;;) pause();
	}
	if (!qvt::Nginx::available()) GTEST_SKIP() << "nginx is not installed";

	qvt::TempDir here;
	const std::string report = here / "report";
	char self[4096];
	ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
	ASSERT_GT(n, 0);
	self[n] = '\0';
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		setenv("QV_CLEANUP_REPORT", report.c_str(), 1);
		unsetenv("QV_TEST_ISOLATED");  // a run folder of its own, as any test program
		execl(self, self, "--gtest_filter=Cleanup.KilledProgramLeavesNoServerAndNoFolder",
			static_cast<char*>(nullptr));
		_exit(127);
	}
	ASSERT_TRUE(wait_until([&] { return qvt::exists(report) || waitpid(child, nullptr, WNOHANG) == child; }));
	std::istringstream in(qvt::read_file(report));
	pid_t server = 0;
	std::string folder;
	in >> server >> folder;
	kill(child, SIGKILL);
	waitpid(child, nullptr, 0);
	ASSERT_GT(server, 0) << "the child did not start its server";
	ASSERT_FALSE(folder.empty());
	EXPECT_TRUE(wait_until([&] { return gone(server); })) << "nginx " << server << " still runs";
	EXPECT_TRUE(wait_until([&] { return !qvt::exists(folder); })) << folder << " is still there";
}

// A scripted server that stops is gone for good, even when a server was
// started after it: had the later process inherited the listening socket,
// connections would still be taken into its queue and never answered.
TEST(Cleanup, StoppedScriptedServerRefusesConnections)
{
	if (!qvt::Nginx::available()) GTEST_SKIP() << "nginx is not installed";
	qvt::TempDir dir;
	qvt::ScriptedServer scripted;
	ASSERT_TRUE(scripted.start({[](qvt::ScriptedConn& c) { c.hold(); }}));
	qvt::Nginx web(dir / "nginx");
	ASSERT_TRUE(web.start()) << web.error();
	const int port = scripted.port();
	scripted.stop();

	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	ASSERT_GE(fd, 0);
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_port = htons(static_cast<uint16_t>(port));
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	const int got = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
	const int err = errno;
	close(fd);
	EXPECT_EQ(got, -1);
	EXPECT_EQ(err, ECONNREFUSED);
}

}  // namespace
