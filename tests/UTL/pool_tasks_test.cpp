// qv-test: runtime qv_UTL qv_Thread qv_OGL qv_objects
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_pool_tasks.h"
#include "Quorvex/UTL/UTL_stats.h"
#include "Quorvex/objects/alrt.h"
#include "testsupport/qvtest.h"

// Tests three ways to coordinate a thread pool: a sync that calls a function once all pool threads
// have arrived, a barrier that parks the threads and feeds them its own tasks, and a swarm whose
// subtasks are shared between pool threads and the caller. Tasks receive a thread index, from 1 up
// on pool threads and -1 on a caller that helps a swarm, and record it under a mutex. Queueing
// does not wait for the work, so the tests spin on a counter or on the pool being empty before
// they check results.
extern UTL_stat sync_time;

namespace {

// Counts its destructions in a counter outside the object, which can still be read once the sync
// is gone.
struct counted_sync : UTL_threadpool_sync {
	counted_sync(UTL_threadpool* p, std::atomic<int>* deleted) : UTL_threadpool_sync(p, "test sync"), deleted(deleted) {}
	~counted_sync() override { ++*deleted; }
	std::atomic<int>* deleted;
};

struct sync_probe {
	std::atomic<int> calls{0};
	// Starts at -1 so that a function that was not called differs from one that saw no arrivals.
	std::atomic<int> arrived_seen{-1};
	UTL_threadpool_sync* sync = nullptr;
};

void count_call(void* p)
{
	sync_probe* probe = static_cast<sync_probe*>(p);
	// Reads the sync from inside its own function, so the sync may be deleted only after this call
	// returns.
	probe->arrived_seen = probe->sync->arrived;
	++probe->calls;
}

// Records its thread index; optionally blocks until a gate opens.
struct index_task : UTL_pool_task {
	index_task(std::mutex* mu, std::vector<int>* seen, std::atomic<int>* runs) : mu(mu), seen(seen), runs(runs) {}
	bool do_it(int thread_index) override
	{
		{
			std::lock_guard<std::mutex> l(*mu);
			seen->push_back(thread_index);
		}
		// Raised after the index is stored, so a thread that sees runs reach the expected number
		// also finds all those indexes in seen.
		++*runs;
		return true;
	}
	const char* get_debug_name() override { return "index task"; }
	std::mutex* mu;
	std::vector<int>* seen;
	std::atomic<int>* runs;
};

class PoolTasks : public ::testing::Test {
protected:
	void SetUp() override { glExt.threaded_avail = 0; }
	std::mutex mu;
	std::vector<int> seen;
	std::atomic<int> runs{0};
};

TEST_F(PoolTasks, SyncRunsItsFunctionOnceAfterAllArrive)
{
	UTL_threadpool pool(3);
	for (int round = 0; round < 20; ++round) {
		std::atomic<int> deleted{0};
		sync_probe probe;
		counted_sync* s = new counted_sync(&pool, &deleted);
		probe.sync = s;
		// The 1 makes the sync delete itself, so s must not be used after this call. The function
		// writes to probe and the destructor to deleted, both locals of this round, so the round
		// must not end before the pool is empty.
		s->queue_me(count_call, &probe, 1, 0);
		while (!pool.empty()) std::this_thread::yield();
		EXPECT_EQ(probe.calls, 1);
		EXPECT_EQ(probe.arrived_seen, 3);
		EXPECT_EQ(deleted, 1);
	}
}

TEST_F(PoolTasks, SyncAndBarrierOnAnEmptyPoolQueueNothing)
{
	// With no threads, nothing would take a queued task, so neither the sync nor the barrier may
	// queue one. The sync's function is then not called at all, and halt_pool_finish must return
	// instead of waiting.
	UTL_threadpool pool(0);
	UTL_threadpool_sync sync(&pool, "sync");
	sync_probe probe;
	probe.sync = &sync;
	sync.queue_me(count_call, &probe, 0, 0);
	EXPECT_TRUE(pool.empty());
	EXPECT_EQ(probe.calls, 0);
	UTL_threadpool_barrier barrier(&pool, "barrier");
	barrier.halt_pool_start(0);
	barrier.halt_pool_finish();
	EXPECT_TRUE(pool.empty());
	barrier.restart_pool();
}

TEST_F(PoolTasks, BarrierHoldsThePoolAndRunsItsOwnTasks)
{
	UTL_threadpool pool(2);
	UTL_threadpool_barrier barrier(&pool, "barrier");
	barrier.halt_pool_start(1);
	// Halting takes two calls, and the threads count as parked only after this one. The check that
	// pool_runs is still 0 depends on it.
	barrier.halt_pool_finish();

	std::atomic<int> pool_runs{0};
	std::vector<int> pool_seen;
	pool.queue_task(new index_task(&mu, &pool_seen, &pool_runs), 0);
	for (int i = 0; i < 6; ++i) barrier.queue_task(new index_task(&mu, &seen, &runs));
	while (runs < 6) std::this_thread::yield();
	// The pool's own task waits while its threads are parked.
	EXPECT_EQ(pool_runs, 0);
	// The barrier's tasks run on the parked pool threads, so their indexes are 1 and 2 and not the
	// caller's -1.
	for (int i : seen) EXPECT_TRUE(i == 1 || i == 2) << i;

	// Without this the pool's own task would stay queued and the loop below would not end.
	barrier.restart_pool();
	while (!pool.empty()) std::this_thread::yield();
	EXPECT_EQ(pool_runs, 1);
}

TEST_F(PoolTasks, SwarmRunsEachSubtaskOnceAndMayBeDeletedAtOnce)
{
	UTL_threadpool pool(2);
	for (int round = 0; round < 200; ++round) {
		seen.clear();
		runs = 0;
		float before = sync_time.value;
		UTL_threadpool_swarm* swarm = new UTL_threadpool_swarm("swarm");
		for (int i = 0; i < 10; ++i) swarm->add_task(new index_task(&mu, &seen, &runs));
		swarm->launch_workers(&pool);
		swarm->help_and_wait();
		EXPECT_EQ(swarm->tasks, 0);
		EXPECT_EQ(swarm->workers, 0);
		// Every pool thread has left: deleting now is safe (ASan watches).
		delete swarm;
		ASSERT_EQ(runs, 10);
		ASSERT_EQ(seen.size(), 10u);
		// -1 marks subtasks the caller ran itself inside help_and_wait. How the ten are split
		// differs from round to round, so only the set of indexes is checked.
		for (int i : seen) ASSERT_TRUE(i == -1 || i == 1 || i == 2) << i;
		EXPECT_GE(sync_time.value, before);
	}
	while (!pool.empty()) std::this_thread::yield();
}

TEST_F(PoolTasks, SwarmCanBeReusedAndWithoutTasksReturnsAtOnce)
{
	UTL_threadpool pool(2);
	UTL_threadpool_swarm swarm("reused");
	// No task was added, so the wait has nothing to wait for and must return, leaving the swarm
	// usable for the rounds below.
	swarm.launch_workers(&pool);
	swarm.help_and_wait();
	for (int round = 0; round < 3; ++round) {
		for (int i = 0; i < 4; ++i) swarm.add_task(new index_task(&mu, &seen, &runs));
		swarm.launch_workers(&pool);
		swarm.help_and_wait();
	}
	EXPECT_EQ(runs, 12);
	UTL_threadpool none(0);
	UTL_threadpool_swarm alone("alone");
	for (int i = 0; i < 3; ++i) alone.add_task(new index_task(&mu, &seen, &runs));
	alone.launch_workers(&none);
	// The pool has no threads, so the caller must run all three subtasks itself: 3 rounds of 4
	// make 12, and these make 15.
	alone.help_and_wait();
	EXPECT_EQ(runs, 15);
}

std::atomic<bool> fatal_started{false};

struct fatal_task : UTL_pool_task {
	bool do_it(int thread_index) override
	{
		// Raises the alert on a pool thread only. On the caller, with index -1, the task just
		// returns, and the path from a pool thread to the program's end would go untested.
		if (thread_index > 0) {
			fatal_started = true;
			MACIBM_alert(0, "Subtask failed", "on a pool thread", "", "", 2);
		}
		return true;
	}
	const char* get_debug_name() override { return "fatal task"; }
};

TEST_F(PoolTasks, FatalSubtaskEndsTheProgramThroughTheMainThread)
{
	auto r = qvt::run_in_child([] {
		THREAD_init();
		UTL_threadpool pool(1);
		UTL_threadpool_swarm swarm("fatal");
		swarm.add_task(new fatal_task);
		swarm.launch_workers(&pool);
		// Let the pool thread take the subtask before the caller helps.
		while (!fatal_started) std::this_thread::yield();
		// The program must end inside this call, so the text printed after it must be absent from
		// the output. The exit status matches the 2 passed to the alert.
		swarm.help_and_wait();
		printf("returned");
	});
	EXPECT_EQ(r.exit_code, alert_exit_status(2));
	EXPECT_NE(r.out.find("Subtask failed"), std::string::npos) << r.out;
	EXPECT_EQ(r.out.find("returned"), std::string::npos);
}

}  // namespace
