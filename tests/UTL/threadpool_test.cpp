// qv-test: runtime qv_UTL qv_Thread qv_OGL qv_objects
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/UTL/UTL_stats.h"
#include "Quorvex/UTL/UTL_threadpool.h"
#include "testsupport/qvtest.h"

namespace {

// Records which thread index ran it; optionally waits for a gate first.
struct Task : UTL_pool_task {
	// deleted, when given, must outlive the task, since the destructor counts there. That lets a
	// test see whether the pool deleted a task.
	explicit Task(bool delete_me = false, std::atomic<int>* deleted = nullptr) : delete_me(delete_me), deleted(deleted) {}
	~Task() override
	{
		if (deleted) ++*deleted;
	}
	// Counts entered before waiting at the gate, so a test can tell that a worker holds the task,
	// and runs only after the record is made. mu and indices must be set; gate and order may be
	// null. The result tells the pool whether to delete the task.
	bool do_it(int thread_index) override
	{
		++entered;
		if (gate)
			while (!gate->load()) std::this_thread::yield();
		{
			std::lock_guard<std::mutex> l(*mu);
			indices->push_back(thread_index);
			if (order) *order += name;
		}
		++runs;
		return delete_me;
	}
	const char* get_debug_name() override { return "test task"; }

	bool delete_me;
	std::atomic<int>* deleted;
	std::atomic<bool>* gate = nullptr;
	std::mutex* mu = nullptr;
	std::vector<int>* indices = nullptr;
	std::string* order = nullptr;
	char name = '?';
	std::atomic<int> runs{0};
	std::atomic<int> entered{0};
};

class ThreadPool : public ::testing::Test {
protected:
	void SetUp() override { glExt.threaded_avail = 0; }
	// The task points into the fixture, so it must not run after the test ends. The caller deletes
	// it unless delete_me is set or it goes to a pool that will.
	Task* make(char name, bool delete_me = false)
	{
		Task* t = new Task(delete_me, &deleted);
		t->mu = &mu;
		t->indices = &indices;
		t->order = &order;
		t->name = name;
		return t;
	}
	// Spins until the pool reports empty, so the pool needs worker threads; with none, tasks must
	// be run through help_a_bit instead.
	void wait_empty(UTL_threadpool& pool)
	{
		while (!pool.empty()) std::this_thread::yield();
	}
	std::mutex mu;
	std::vector<int> indices;
	std::string order;
	std::atomic<int> deleted{0};
};

TEST_F(ThreadPool, WithoutThreadsNothingRuns)
{
	UTL_threadpool* pool = new UTL_threadpool(0);
	EXPECT_EQ(pool->get_num_threads(), 0);
	Task* t = make('a');
	pool->queue_task(t, 0);
	EXPECT_FALSE(pool->empty());
	delete pool;
	// The pool neither ran nor deleted the queued task, so it still belongs to the test.
	EXPECT_EQ(t->runs, 0);
	delete t;
}

TEST_F(ThreadPool, HelpingRunsOneTaskWithIndexZero)
{
	UTL_threadpool pool(0);
	Task* t = make('a');
	pool.queue_task(t, 0);
	EXPECT_TRUE(pool.help_a_bit());
	// False means that there was nothing left to run. The calling thread counts as index 0, and
	// workers start at 1.
	EXPECT_FALSE(pool.help_a_bit());
	EXPECT_TRUE(pool.empty());
	EXPECT_EQ(indices, std::vector<int>{0});
	delete t;
}

TEST_F(ThreadPool, ThreadsSeeIndicesFromOne)
{
	UTL_threadpool pool(2);
	EXPECT_EQ(pool.get_num_threads(), 2);
	for (int i = 0; i < 200; ++i) pool.queue_task(make('x', true), 0);
	wait_empty(pool);
	// Read as soon as the pool is empty, and indices without its mutex, so both rely on a task
	// being finished and deleted before empty turns true.
	EXPECT_EQ(deleted, 200);
	std::set<int> seen(indices.begin(), indices.end());
	// Either worker may have taken all the tasks, so the test does not ask for both indices.
	for (int i : seen) EXPECT_TRUE(i == 1 || i == 2) << i;
}

TEST_F(ThreadPool, QueueOrderFrontAndBlocks)
{
	UTL_threadpool pool(0);
	Task *a = make('a'), *b = make('b'), *c = make('c'), *d = make('d');
	pool.queue_task(a, 0);
	pool.queue_task(b, 1);
	UTL_pool_task* block[] = {c, d};
	pool.queue_tasks(block, block + 2, 1);
	// A last argument of 1 puts tasks in front, and a block keeps its own order: a, then ba, then
	// cdba. Three more of a at the back make seven entries. The same task may be queued repeatedly
	// because it is not deleted after a run.
	pool.queue_task_multi(a, 3, 0);
	EXPECT_EQ(pool.pending, 7);
	while (pool.help_a_bit()) {
	}
	EXPECT_EQ(order, "cdbaaaa");
	EXPECT_TRUE(pool.empty());
	for (Task* t : {a, b, c, d}) delete t;
}

TEST_F(ThreadPool, DeletesOnlyTasksThatAskForIt)
{
	UTL_threadpool pool(0);
	Task* keep = make('k', false);
	pool.queue_task(keep, 0);
	pool.queue_task(make('d', true), 0);
	while (pool.help_a_bit()) {
	}
	EXPECT_EQ(deleted, 1);
	EXPECT_EQ(keep->runs, 1);  // still ours and valid
	delete keep;
}

TEST_F(ThreadPool, RemovedTasksNeverRun)
{
	UTL_threadpool pool(0);
	std::vector<Task*> t;
	for (char n : std::string("abcde")) {
		t.push_back(make(n));
		pool.queue_task(t.back(), 0);
	}
	// The last task was never queued. It must not count as removed, so the result is 2, and three
	// of the five stay pending.
	std::set<UTL_pool_task*> doomed{t[1], t[3], make('z')};
	EXPECT_EQ(pool.remove_tasks(&doomed), 2);
	EXPECT_EQ(pool.pending, 3);
	while (pool.help_a_bit()) {
	}
	EXPECT_EQ(order, "ace");
	EXPECT_TRUE(pool.empty());
	// Removal does not delete tasks, so the test frees those taken out as well as those that ran.
	for (UTL_pool_task* p : doomed) delete p;
	for (Task* p : {t[0], t[2], t[4]}) delete p;
}

TEST_F(ThreadPool, DestroyingStopsAfterTasksInHand)
{
	// Holds both workers inside their tasks, so that the ten later tasks are sure to be still
	// queued when the pool is destroyed.
	std::atomic<bool> gate{false};
	UTL_threadpool* pool = new UTL_threadpool(2);
	std::vector<Task*> busy{make('b'), make('b')}, waiting;
	for (Task* t : busy) {
		t->gate = &gate;
		pool->queue_task(t, 0);
	}
	while (busy[0]->entered + busy[1]->entered < 2) std::this_thread::yield();
	for (int i = 0; i < 10; ++i) {
		waiting.push_back(make('w'));
		pool->queue_task(waiting.back(), 0);
	}
	// The gate opens once the destructor has queued its stops, wherever it
	// put them: it deletes the queue only after the busy tasks are done.
	UTL_message_queue<UTL_pool_task*>* queue = pool->queue;
	std::thread opener([&] {
		EXPECT_TRUE(qvt::wait_until([&] {
			UTL_critical_section_lock(&queue->lock);
			// A null entry is a stop, one for each of the two workers. The lock is needed because
			// the destructor is adding them from the other thread.
			const auto stops = std::count(queue->items.begin(), queue->items.end(), nullptr);
			UTL_critical_section_unlock(&queue->lock);
			return stops == 2;
		}));
		// Opened even if the wait failed, since the destructor cannot return while the busy tasks
		// are held.
		gate = true;
	});
	delete pool;  // returns once both busy tasks finished
	opener.join();
	for (Task* t : busy) EXPECT_EQ(t->runs, 1);
	// They were queued before the stops, and yet none ran. The pool leaves them to the test to
	// delete.
	for (Task* t : waiting) EXPECT_EQ(t->runs, 0);
	for (Task* t : busy) delete t;
	for (Task* t : waiting) delete t;
}

TEST(ThreadPoolStats, WaitTimesAreRegistered)
{
	UTL_stat::init_stats();
	// Gives false both for a missing name and for a value other than zero.
	auto named = [](int type, const char* name) {
		for (UTL_stat* s : UTL_stat::registry()[type])
			if (std::string(s->name) == name) return s->value == 0;
		return false;
	};
	EXPECT_TRUE(named(4, "time/thread_sync_wait"));
	EXPECT_TRUE(named(5, "time/wait_workers"));
}

}  // namespace
