// qv-test: runtime qv_UTL
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Quorvex/UTL/UTL_runloop.h"
#include "testsupport/qvtest.h"

namespace {

// Tests a global queue of tasks that run only when a thread calls run, with a limit, or drain.
// Both return how many tasks they ran. A job adds its one-character name to a log, so the log
// shows what ran and in which order. Shutdown is tested in a child process, where its printed
// warning can be captured.
struct Job : UTL_runloop_task {
	Job(std::string* log, char name) : log(log), name(name) {}
	void run() override { *log += name; }
	std::string* log;
	char name;
};

// Queues another job from inside its own run.
struct Spawner : UTL_runloop_task {
	explicit Spawner(Job* next) : next(next) {}
	void run() override { UTL_runloop_queue(next); }
	Job* next;
};

class RunLoop : public ::testing::Test {
protected:
	void SetUp() override { UTL_runloop_init(); }
	void TearDown() override { UTL_runloop_shutdown(); }
	std::string log;
	// The queue holds plain pointers. As fixture members, the jobs still exist when TearDown shuts
	// the loop down.
	Job j1{&log, '1'}, j2{&log, '2'}, j3{&log, '3'};
};

TEST_F(RunLoop, RunHonoursItsLimit)
{
	for (Job* j : {&j1, &j2, &j3}) UTL_runloop_queue(j);
	EXPECT_EQ(UTL_runloop_run(0), 0);
	EXPECT_EQ(log, "");
	EXPECT_EQ(UTL_runloop_run(2), 2);
	EXPECT_EQ(log, "12");
	EXPECT_EQ(UTL_runloop_drain(), 1);
	EXPECT_EQ(log, "123");
	EXPECT_EQ(UTL_runloop_drain(), 0);
}

TEST_F(RunLoop, NullItemStopsADrain)
{
	UTL_runloop_queue(&j1);
	// A null item is taken off the queue but ends the drain: the first drain runs j1 and returns
	// 1, the second starts behind the null and runs j2.
	UTL_runloop_queue(nullptr);
	UTL_runloop_queue(&j2);
	EXPECT_EQ(UTL_runloop_drain(), 1);
	EXPECT_EQ(UTL_runloop_drain(), 1);
	EXPECT_EQ(log, "12");
}

TEST_F(RunLoop, JobsQueuedByJobs)
{
	Spawner s1(&j1), s2(&j2);
	UTL_runloop_queue(&s1);
	// The drain goes on to j1, which s1 queued while running, so it counts 2. With run(1) below,
	// the limit is used up by s2 and j2 waits for the next call.
	EXPECT_EQ(UTL_runloop_drain(), 2);
	EXPECT_EQ(log, "1");
	UTL_runloop_queue(&s2);
	EXPECT_EQ(UTL_runloop_run(1), 1);
	EXPECT_EQ(log, "1");
	EXPECT_EQ(UTL_runloop_run(1), 1);
	EXPECT_EQ(log, "12");
}

TEST_F(RunLoop, OtherThreadsQueueForTheOwner)
{
	std::vector<Job> jobs;
	jobs.reserve(400);
	for (int i = 0; i < 400; ++i) jobs.emplace_back(&log, 'x');
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([&, t] {
			// Thread 2 queues jobs[200] to jobs[299]. The vector is filled before the threads
			// start, so the pointers stay valid.
			for (int i = 0; i < 100; ++i) UTL_runloop_queue(&jobs[t * 100 + i]);
		});
	// Jobs run on this thread alone, so they can share the log without a lock. A drain may return
	// 0 while the writers are still busy.
	int ran = 0;
	while (ran < 400) ran += UTL_runloop_drain();
	for (auto& t : threads) t.join();
	EXPECT_EQ(log, std::string(400, 'x'));
}

TEST(RunLoopShutdown, WarnsOnceAndRunsNothing)
{
	for (int queued : {0, 1, 2}) {
		std::string log;
		qvt::ChildResult r = qvt::run_in_child([&] {
			Job j1(&log, '1'), j2(&log, '2');
			UTL_runloop_init();
			if (queued > 0) UTL_runloop_queue(&j1);
			if (queued > 1) UTL_runloop_queue(&j2);
			UTL_runloop_shutdown();
			printf("ran [%s]\n", log.c_str());
			UTL_runloop_shutdown();  // a second shutdown does nothing
		});
		EXPECT_EQ(r.exit_code, 0);
		// One warning is expected whether one or two jobs were left, and the empty brackets show
		// that none of them ran.
		EXPECT_EQ(r.out, std::string(queued ? "WARNING: runloop not empty.\n" : "") + "ran []\n") << queued;
	}
	// Never started: nothing to say.
	qvt::ChildResult r = qvt::run_in_child([] { UTL_runloop_shutdown(); });
	EXPECT_EQ(r.out, "");
}

}  // namespace
