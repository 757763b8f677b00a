// qv-test: runtime qv_Thread qv_UTL qv_objects qv_OGL qv_GenC
// Threads the system will not start, where the alert returns (as this
// program's own does): the creators see the failure and wait for nothing.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>
#include <string>
#include <vector>

#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_limits.h"
#include "Quorvex/UTL/UTL_thread.h"
#include "Quorvex/UTL/UTL_worker_threads.h"
#include "UTL/failing_thread_starts.h"
#include "testsupport/qvtest.h"

struct recorded_alert {
	std::string t1, t2, t3, t4, file;
	int kind, line;
};
std::vector<recorded_alert> g_alerts;

void __MACIBM_alert(int, const std::string& t1, const std::string& t2, const std::string& t3, const std::string& t4,
	int kind, const char* file, int line)
{
	g_alerts.push_back({t1, t2, t3, t4, file, kind, line});
}

namespace {

void* nothing(void*) { return nullptr; }

struct Task : UTL_work_task {
	void do_it() override { ran = true; }
	bool ran = false;
};

class ThreadStartFails : public ::testing::Test {
protected:
	void SetUp() override { g_alerts.clear(); }
	// The one alert a failed start raises.
	void expect_thread_alert()
	{
		ASSERT_EQ(g_alerts.size(), 1u);
		const recorded_alert& a = g_alerts[0];
		EXPECT_EQ(a.t1, "\"pthread_create\" OS error");
		EXPECT_EQ(a.t2, "err=11.000000");
		// The system's words; no limit of the process in the way.
		EXPECT_EQ(a.t3, "Resource temporarily unavailable");
		EXPECT_EQ(a.t4, "");
		EXPECT_EQ(a.kind, 3);
		EXPECT_EQ(a.file, "Quorvex/UTL/UTL_thread");
		EXPECT_EQ(a.line, 115);
	}
};

TEST_F(ThreadStartFails, CreatorsSeeItAndWaitForNothing)
{
	glExt.threaded_avail = 0;
	qvt::FailingThreadStarts fail(0);
	unsigned long id = 1, b = 1, c = 1;
	EXPECT_FALSE(UTL_thread_create(nothing, nullptr, &id, &b, &c));
	EXPECT_EQ(id + b + c, 0u);
	EXPECT_EQ(UTL_thread_join(&id, &b), nullptr) << "nothing to wait for";
	expect_thread_alert();

	g_alerts.clear();
	id = b = c = 1;
	EXPECT_FALSE(THREAD_create(nothing, nullptr, &id, &b, &c, 0)) << "returns without a start to wait for";
	EXPECT_EQ(id + b + c, 0u);
	expect_thread_alert();
}

TEST_F(ThreadStartFails, WorkerGroupGoesOnWithTheThreadsItHas)
{
	struct Case {
		int allowed, asked;
		bool runs;
	} cases[] = {{1, 3, true}, {0, 2, false}};
	for (const Case& c : cases) {
		g_alerts.clear();
		qvt::FailingThreadStarts fail(c.allowed);
		UTL_worker_threads g(c.asked, 4);
		expect_thread_alert();
		EXPECT_EQ(g.live_threads(), c.allowed);
		Task t;
		g.enqueue_task(&t);
		// With no thread, nothing will ever run it: no wait for it.
		EXPECT_EQ(g.wait_retired_tasks(), c.runs ? &t : nullptr);
		EXPECT_EQ(t.ran, c.runs);
	}
}

}  // namespace

namespace {

// Whether the system would give some number of threads at once, asked
// before they are needed: false with its reason once one would not start,
// raising no alert, and every thread started to ask is gone again.
TEST_F(ThreadStartFails, RoomForThreadsIsAskedWithoutAnAlert)
{
	// A joined thread can linger a moment in the process's list of threads.
	auto threads = [] { return std::stoi(qvt::threads_now()); };
	const int before = threads();
	{
		qvt::FailingThreadStarts fail(3);
		EXPECT_EQ(UTL_threads_can_start(4), EAGAIN);
	}
	{
		qvt::FailingThreadStarts fail(3);
		EXPECT_EQ(UTL_threads_can_start(3), 0);
	}
	EXPECT_EQ(UTL_threads_can_start(16), 0);
	EXPECT_TRUE(g_alerts.empty());
	EXPECT_TRUE(qvt::wait_until([&] { return threads() <= before; })) << "threads left behind: " << qvt::threads_now();
}

}  // namespace

namespace {

// The alert says which limit of the process kept the thread from starting,
// each limit set for real in a child: the address space, too small for the
// thread's stack, or the user's count of processes, which root's test
// cannot reach and so meets a refusal that stands in for it.
TEST_F(ThreadStartFails, TheAlertNamesTheLimitInTheWay)
{
	auto limit_to = [](int resource, uint64_t most) {
		const rlimit r{most, most};
		setrlimit(resource, &r);
	};
	const struct {
		const char* name;
		std::function<void()> limit;
		std::vector<std::string> cause;
	} cases[] = {
		{"address space",
			[&] {
				// A stack size no earlier thread had: no stack of one that
				// ended is there to be taken again without memory.
				pthread_attr_t attr;
				pthread_attr_init(&attr);
				pthread_attr_setstacksize(&attr, 64u << 20);
				pthread_setattr_default_np(&attr);
				pthread_attr_destroy(&attr);
				// Room for what the sanitizers map on the way, not for it.
				limit_to(RLIMIT_AS, UTL_address_space_use().used + (16u << 20));
			},
			{"Out of memory for the new thread's stack of 64 MiB: this process may use at most ",
				" MiB of memory (its address-space limit) and uses "}},
		{"processes",
			[&] {
				limit_to(RLIMIT_NPROC, 1);
				static qvt::FailingThreadStarts fail(0);
			},
			{"Too many processes: this user runs ", " processes and threads, and its limit allows 1."}},
	};
	for (const auto& c : cases) {
		qvt::ChildResult r = qvt::run_in_child([&] {
			g_alerts.clear();
			c.limit();
			unsigned long id = 0;
			UTL_thread_create(nothing, nullptr, &id, nullptr, nullptr);
			for (const recorded_alert& a : g_alerts) printf("[%s][%s][%s][%s]\n", a.t1.c_str(), a.t2.c_str(), a.t3.c_str(), a.t4.c_str());
		});
		EXPECT_EQ(r.exit_code, 0) << c.name << r.err;
		EXPECT_EQ(r.out.rfind("[\"pthread_create\" OS error][err=11.000000][Resource temporarily unavailable][", 0), 0u)
			<< c.name << "\n" << r.out;
		for (const std::string& part : c.cause) EXPECT_NE(r.out.find(part), std::string::npos) << c.name << "\n" << r.out;
	}
}

}  // namespace
