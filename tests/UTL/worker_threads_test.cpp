// qv-test: runtime qv_UTL qv_Thread qv_objects qv_OGL qv_GenC
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_worker_threads.h"
#include "Quorvex/objects/alrt.h"
#include "UTL/failing_thread_starts.h"
#include "testsupport/qvtest.h"

namespace {

// What a task does when it runs. After work and warn, do_it reaches its end; the other four leave
// it from inside the switch, by an alert of level 2 or 3 or by an exception.
enum class Act { work, warn, fatal, internal, throw_std, throw_other };

// A scripted task whose fields show the test what happened to it. The group gets plain pointers to
// these objects, so the test owns them and has to keep them in place until they are collected or
// the group is gone.
struct Task : UTL_work_task {
	Task(int id, Act act = Act::work) : id(id), act(act) {}
	void do_it() override
	{
		// Holds the worker thread here until the test opens the gate, which makes "still running"
		// a state the test can rely on instead of a matter of timing.
		if (gate)
			while (!gate->load()) std::this_thread::yield();
		switch (act) {
		case Act::work: break;
		case Act::warn: MACIBM_alert(0, "Careful", "task " + std::to_string(id), "", "", 1); break;
		case Act::fatal: MACIBM_alert(0, "Disk on fire", "task " + std::to_string(id), "", "", 2); break;
		case Act::internal: MACIBM_alert(0, "Broken", "", "", "", 3); break;
		case Act::throw_std: throw std::runtime_error("bad archive " + std::to_string(id));
		case Act::throw_other: throw 7;
		}
		result = id;  // only when do_it ran to its end
		if (order) order->push_back(id);
	}
	// Writes the message on success too, so a caller's old text is replaced by an empty one.
	int task_error(std::string& message) override
	{
		message = own_error ? "own failure" : "";
		return own_error;
	}
	int id;
	Act act;
	// Stays -1 when do_it is cut short or never called; the ids used start at 0, so no finished
	// task can leave this value.
	int result = -1;
	int own_error = 0;
	std::atomic<bool>* gate = nullptr;
	std::vector<int>* order = nullptr;  // written by one thread only
};

// Blocks until the group has nothing more to hand back. The null that ends the loop also comes
// when no thread is left, so an empty group is not implied. The cast holds because these tests
// enqueue nothing but Task objects.
std::vector<Task*> collect_all(UTL_worker_threads& g)
{
	std::vector<Task*> out;
	while (UTL_work_task* t = g.wait_retired_tasks()) out.push_back(static_cast<Task*>(t));
	return out;
}

// A slot stays taken until its task is collected, not just finished. With two threads and a limit
// of 3, two tasks wait at the gate and the third in the queue, so the total is 3; collecting one
// brings it to 2 even if the others have finished by then.
TEST(WorkerGroup, SlotsLimitTasksInFlight)
{
	std::atomic<bool> gate{false};
	UTL_worker_threads g(2, 3);
	std::vector<Task> tasks{{1}, {2}, {3}};
	EXPECT_EQ(g.check_retired_tasks(), nullptr);
	for (Task& t : tasks) {
		t.gate = &gate;
		ASSERT_TRUE(g.has_free_slot());
		g.enqueue_task(&t);
	}
	EXPECT_FALSE(g.has_free_slot());
	EXPECT_EQ(g.check_retired_tasks(), nullptr);
	EXPECT_EQ(g.count_total_tasks(), 3);
	gate = true;
	EXPECT_NE(g.wait_retired_tasks(), nullptr);
	EXPECT_TRUE(g.has_free_slot());
	EXPECT_EQ(g.count_total_tasks(), 2);
	EXPECT_EQ(collect_all(g).size(), 2u);
	EXPECT_EQ(g.count_total_tasks(), 0);
}

TEST(WorkerGroup, WaitWithNothingOutReturnsAtOnce)
{
	UTL_worker_threads g(1, 4);
	EXPECT_EQ(g.wait_retired_tasks(), nullptr);
	UTL_worker_threads idle(0, 4);
	EXPECT_EQ(idle.wait_retired_tasks(), nullptr);
}

TEST(WorkerGroup, RetiredInTheOrderTheyFinished)
{
	std::atomic<bool> gate{false};
	UTL_worker_threads g(2, 4);
	Task slow(1), fast(2);
	slow.gate = &gate;
	g.enqueue_task(&slow);
	g.enqueue_task(&fast);
	EXPECT_EQ(g.wait_retired_tasks(), &fast);
	// Opened after the fast task has come back; any earlier and the two could finish in either
	// order.
	gate = true;
	EXPECT_EQ(g.wait_retired_tasks(), &slow);
}

TEST(WorkerGroup, DestroyingRunsEveryQueuedTask)
{
	std::vector<int> order;
	std::vector<Task> tasks{{1}, {2}, {3}, {4}, {5}};
	{
		// One thread makes the order that of the queue and leaves a single writer to the vector.
		// The closing brace destroys the group, which finishes the queue first, so the vector can
		// be read afterwards without a lock.
		UTL_worker_threads g(1, 10);
		for (Task& t : tasks) {
			t.order = &order;
			g.enqueue_task(&t);
		}
	}
	EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(WorkerGroup, WithoutThreadsNothingRuns)
{
	Task t(1);
	{
		UTL_worker_threads g(0, 2);
		g.enqueue_task(&t);
		EXPECT_EQ(g.check_retired_tasks(), nullptr);
	}
	EXPECT_EQ(t.result, -1);
}

TEST(WorkerGroup, OutcomeOfATaskThatRanToItsEnd)
{
	UTL_worker_threads g(1, 2);
	Task good(1), bad(2);
	bad.own_error = 20011;
	g.enqueue_task(&good);
	g.enqueue_task(&bad);
	collect_all(g);
	// Old text that a check without an error has to clear.
	std::string msg = "stale";
	EXPECT_EQ(good.check_error(msg), 0);
	EXPECT_EQ(msg, "");
	EXPECT_EQ(bad.check_error(msg), 20011);
	EXPECT_EQ(msg, "own failure");
}

// Gives the alerts a log and the thread layer they report through. Groups are locals of the test
// bodies, so they are gone before TearDown shuts that layer down.
class WorkerGroupAlerts : public ::testing::Test {
protected:
	void SetUp() override
	{
		xer.open(dir / "log.txt");
		THREAD_init();
	}
	void TearDown() override
	{
		THREAD_shutdown();
		xer.close();
	}
	qvt::TempDir dir;
};

TEST_F(WorkerGroupAlerts, FatalAlertRetiresTheTaskAndTheGroupGoesOn)
{
	// One thread: if the alert took the thread away for good, the tasks
	// behind it would never run and the owner would wait for ever.
	UTL_worker_threads g(1, 10);
	std::vector<Task> tasks{{1}, {2, Act::fatal}, {3}, {4, Act::internal}, {5}};
	for (Task& t : tasks) g.enqueue_task(&t);
	std::vector<Task*> done = collect_all(g);
	ASSERT_EQ(done.size(), 5u);
	EXPECT_EQ(g.count_total_tasks(), 0);
	std::string msg;
	for (Task& t : tasks) {
		bool cut = t.act != Act::work;
		EXPECT_EQ(t.result, cut ? -1 : t.id) << "the rest of do_it never ran";
		EXPECT_EQ(t.check_error(msg), cut ? int(UTL_work_task_aborted) : 0) << t.id;
	}
	// The message joins the alert's title and its lines with spaces; empty lines add nothing,
	// which leaves just "Broken" for the other one.
	tasks[1].check_error(msg);
	EXPECT_EQ(msg, "Disk on fire task 2");
	tasks[3].check_error(msg);
	EXPECT_EQ(msg, "Broken");
	// One thread at the start plus a replacement for each of the two alerts: the ids of ended
	// threads stay in the list.
	EXPECT_EQ(g.thread_ids.size(), 3u) << "each ended thread was replaced";

	// The fatal records still wait for the main thread, which shows the
	// first one and ends the program.
	qvt::ChildResult r = qvt::run_in_child([] {
		// Run in a child because a waiting fatal record ends the process here. The level 2 alert
		// came first, so its status and text are expected rather than those of the level 3 one.
		THREAD_check_exception(0);
		printf("went on\n");
	});
	EXPECT_EQ(r.exit_code, alert_exit_status(2));
	EXPECT_EQ(r.out, "Vireld Error:\nDisk on fire\ntask 2\n\n\nSorry.\n");
}

TEST_F(WorkerGroupAlerts, WarningLetsTheTaskGoOn)
{
	UTL_worker_threads g(1, 2);
	Task t(1, Act::warn);
	g.enqueue_task(&t);
	collect_all(g);
	std::string msg;
	EXPECT_EQ(t.check_error(msg), 0);
	EXPECT_EQ(t.result, 1);
	qvt::ChildResult r = qvt::run_in_child([] {
		// With 0 a waiting warning is passed over but kept; the call with 1 below then shows it
		// and returns.
		THREAD_check_exception(0);
		printf("no fatal records\n");
		THREAD_check_exception(1);
	});
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(r.out, "no fatal records\nVireld Error:\nCareful\ntask 1\n\n\nSorry.\n");
}

// Unlike a fatal alert, an exception costs the group no thread and leaves no fatal record for the
// main thread; its text is found through check_error alone.
TEST_F(WorkerGroupAlerts, ExceptionsRetireTheTaskWithTheirText)
{
	UTL_worker_threads g(1, 4);
	Task a(1, Act::throw_std), b(2, Act::throw_other), c(3);
	for (Task* t : {&a, &b, &c}) g.enqueue_task(t);
	EXPECT_EQ(collect_all(g).size(), 3u);
	std::string msg;
	EXPECT_EQ(a.check_error(msg), UTL_work_task_aborted);
	EXPECT_NE(msg.find("bad archive 1"), std::string::npos) << msg;
	EXPECT_EQ(b.check_error(msg), UTL_work_task_aborted);
	EXPECT_EQ(msg, "Caught an unhandled unknown exception");
	EXPECT_EQ(c.check_error(msg), 0);
	EXPECT_EQ(g.thread_ids.size(), 1u) << "the thread survives an exception";
	qvt::ChildResult r = qvt::run_in_child([] {
		THREAD_check_exception(0);
		printf("no fatal records\n");
	});
	EXPECT_EQ(r.out, "no fatal records\n");
}

TEST_F(WorkerGroupAlerts, TaskCutShortIsNotRunAgainInTheNextGroup)
{
	UTL_worker_threads copy(1, 2), unpack(1, 2);
	Task t(1, Act::throw_std);
	copy.enqueue_task(&t);
	// The same object moves on to the second group with its aborted state, and that group retires
	// it without calling do_it.
	unpack.enqueue_task(copy.wait_retired_tasks());
	t.act = Act::work;  // would succeed if it ran again
	EXPECT_EQ(unpack.wait_retired_tasks(), &t);
	EXPECT_EQ(t.result, -1);
	std::string msg;
	EXPECT_EQ(t.check_error(msg), UTL_work_task_aborted);
}

// The owner's per-frame loop under load: thousands of tasks, a few of which
// fail, through a group with a task limit.
TEST_F(WorkerGroupAlerts, ThousandsOfTasksWithFailures)
{
	constexpr int count = 4000, threads = 4, limit = 16;
	std::vector<Task> tasks;
	tasks.reserve(count);
	// Fatal at 7, 507, ... 3507 makes 8 tasks, and throwing at 3, 100, ... 3980 makes 42. The two
	// series do not meet below 4000, so 50 tasks are aborted.
	for (int i = 0; i < count; ++i)
		tasks.emplace_back(i, i % 500 == 7 ? Act::fatal : i % 97 == 3 ? Act::throw_std : Act::work);
	UTL_worker_threads g(threads, limit);
	int next = 0, collected = 0, aborted = 0, peak = 0;
	// Neither call in the loop blocks. It goes on after the last task is handed out, until the
	// total, which includes finished but uncollected tasks, is down to 0.
	while (next < count || g.count_total_tasks() > 0) {
		while (next < count && g.has_free_slot()) g.enqueue_task(&tasks[next++]);
		// Taken right after filling, where the total is highest, since collecting can only lower
		// it.
		peak = std::max(peak, g.count_total_tasks());
		bool any = false;
		while (UTL_work_task* t = g.check_retired_tasks()) {
			any = true;
			++collected;
			std::string msg;
			if (t->check_error(msg) != 0) ++aborted;
		}
		if (!any) std::this_thread::yield();
	}
	EXPECT_EQ(collected, count);
	EXPECT_LE(peak, limit);
	int want_aborted = 0;
	for (const Task& t : tasks) {
		if (t.act != Act::work) ++want_aborted;
		EXPECT_EQ(t.result, t.act == Act::work ? t.id : -1) << t.id;
	}
	EXPECT_EQ(aborted, want_aborted);
	// Fatal alerts alone cost a thread: 4 + 4000 / 500 = 12 ids, with the 42 exceptions adding
	// none.
	EXPECT_EQ(g.thread_ids.size(), static_cast<size_t>(threads + count / 500));
}

// The engine's way: a helper thread makes a group while it holds a lock
// that a step at exit takes too.
std::mutex engine_lock;

TEST(WorkerGroup, ThreadThatCannotStartOnAHelperEndsTheProgramWithItsAlert)
{
	qvt::ChildResult r = qvt::run_in_child([] {
		// If this step ran on the helper, which still holds the lock, it would wait for itself and
		// the child would never end.
		std::atexit([] { std::lock_guard<std::mutex> hold(engine_lock); });
		std::thread([] {
			std::lock_guard<std::mutex> hold(engine_lock);
			// Lets one start succeed and fails the next, so the group breaks off half made.
			qvt::FailingThreadStarts fail(1);
			UTL_worker_threads g(2, 4);
		}).join();
		printf("went on\n");
	});
	EXPECT_EQ(r.exit_code, 1) << r.err;
	EXPECT_EQ(r.out,
		"Vireld Error:\n\"pthread_create\" OS error\nerr=11.000000\nResource temporarily unavailable\n\nSorry.\n");
}

TEST_F(WorkerGroupAlerts, ThreadThatCannotStartEndsTheWorkerAndLeavesNothingBehind)
{
	// A joined thread can linger a moment in the process's list of threads.
	auto threads = [] { return std::stoi(qvt::threads_now()); };
	const int threads_before = threads();
	bool made = false;
	std::thread([&] {
		std::lock_guard<std::mutex> hold(engine_lock);
		// Made inside the helper, so that the helper's own start is not counted; two of the
		// group's three threads start and the third fails.
		qvt::FailingThreadStarts fail(2);
		UTL_worker_threads g(3, 4);
		made = true;
	}).join();
	EXPECT_FALSE(made) << "the alert ends the thread that made the group";
	// The lock can be free only if ending the helper unwound its stack and ran the guard's
	// destructor.
	EXPECT_TRUE(engine_lock.try_lock()) << "its locks are let go";
	engine_lock.unlock();
	EXPECT_TRUE(qvt::wait_until([&] { return threads() <= threads_before; }))
		<< "the two threads started are stopped: " << qvt::threads_now();
	// The helper ended, but its alert of level 3 still waits for the main thread, which ends the
	// program with it.
	qvt::ChildResult r = qvt::run_in_child([] { THREAD_check_exception(0); });
	EXPECT_EQ(r.exit_code, alert_exit_status(3));
	EXPECT_EQ(r.out,
		"Vireld Error:\n\"pthread_create\" OS error\nerr=11.000000\nResource temporarily unavailable\n\nSorry.\n");
}

TEST_F(WorkerGroupAlerts, ThreadThatCannotBeReplacedLeavesTheOwnerNotWaiting)
{
	UTL_worker_threads g(1, 4);
	// Comes after the group so that its one thread starts normally; the start that fails is the
	// replacement after the fatal alert.
	qvt::FailingThreadStarts fail(0);
	Task first(1, Act::fatal), second(2);
	g.enqueue_task(&first);
	g.enqueue_task(&second);
	EXPECT_EQ(g.wait_retired_tasks(), &first);
	EXPECT_EQ(g.wait_retired_tasks(), nullptr) << "no thread is left to run the second";
	EXPECT_EQ(g.live_threads(), 0);
	// The second task was never collected, so it still counts although the wait above returned
	// null.
	EXPECT_EQ(g.count_total_tasks(), 1);
	EXPECT_EQ(second.result, -1);
}

}  // namespace
