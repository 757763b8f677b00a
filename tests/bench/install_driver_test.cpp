// qv-test: engine qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread
// The headless install driver of the benchmarks ends as the program would
// when a thread of the run ends by an exception: the thread's report ends
// it with the reason, where the run's own state still says the transfers
// go on and would keep it waiting for good.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "testsupport/qvnet.h"
#include "testsupport/qvtest.h"

// The driver itself, its main under a name of its own.
#define main bench_install_driver_main
#include "bench/install_driver.cpp"
#undef main
#include "bench/support/listings.cpp"
#include "bench/support/pace.cpp"

namespace {
// While set, the transfers' thread ends by an exception where it first
// connects to a server.
std::atomic<bool> transfers_fail{false};
}  // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length)
{
	using connect_fn = int (*)(int, const sockaddr*, socklen_t);
	static const connect_fn real = reinterpret_cast<connect_fn>(dlsym(RTLD_NEXT, "connect"));
	char name[16] = "";
	if (transfers_fail && pthread_getname_np(pthread_self(), name, sizeof(name)) == 0 &&
		strcmp(name, "qv-transfers") == 0 && transfers_fail.exchange(false))
		throw std::runtime_error("the transfers' own failure");
	return real(fd, address, length);
}

namespace {

TEST(InstallDriver, AThreadOfTheRunThatEndsByAnExceptionEndsTheDriverWithItsReason)
{
	if (!qvt::Nginx::available()) GTEST_SKIP() << "nginx is not installed";
	qvt::TempDir dir;
	qvt::Nginx nginx(dir / "nginx/");
	ASSERT_TRUE(nginx.start()) << nginx.error();
	const std::string bytes = "the file's bytes\n";
	nginx.put(0, "/v/demo_1001/a.txt", bytes);
	qvt::write_file(dir / "a.txt", bytes);
	std::string md5;
	ASSERT_EQ(calc_file_md5(dir / "a.txt", md5), 0);
	qvt::write_file(dir / "server_list_10.txt",
		"I\n1000 version\nSERVERS\nFINAL demo_1001\nBETA demo_1001\nFINAL_VERSION 1\nBETA_VERSION 1\n"
		"SERVER " + nginx.host(0) + "\n/v/\nTest server\nENDOFLIST\n");
	qvt::write_file(dir / "directory.txt", "I\n1004 version\nINSTALLER\nFILE 0 1 0 0 0 0 1 1 " + md5 + " a.txt\n");
	const std::string list = dir / "server_list_10.txt", manifest = dir / "directory.txt";
	for (const bool fails : {false, true}) {
		SCOPED_TRACE(fails ? "the transfers' thread fails" : "a run that completes");
		const std::string dest = dir / (fails ? "Failed" : "Done");
		qvt::ChildResult r = qvt::run_in_child([&] {
			transfers_fail = fails;
			const char* argv[] = {"bench_install_driver", list.c_str(), manifest.c_str(), dest.c_str(), "--startup",
				nullptr};
			_exit(bench_install_driver_main(5, const_cast<char**>(argv)));
		});
		EXPECT_EQ(r.signal, 0) << r.out << r.err;
		if (!fails) {
			EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
			EXPECT_EQ(qvt::read_file(dest + "/a.txt"), bytes);
			continue;
		}
		EXPECT_EQ(r.exit_code, alert_exit_status(2)) << r.out << r.err;
		EXPECT_NE(r.out.find("A thread stopped on an unhandled standard exception.\nthe transfers' own failure\n"),
			std::string::npos)
			<< r.out << r.err;
	}
}

}  // namespace
