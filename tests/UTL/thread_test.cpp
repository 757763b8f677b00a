// qv-test: runtime qv_UTL
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "Quorvex/UTL/UTL_atomic.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_thread.h"
#include "testsupport/qvtest.h"

namespace {

// Checks the semaphore, sleep, thread, critical section and processor count wrappers. The
// semaphore keeps its own count beside the system one: the count goes below zero by one for each
// waiter, and the system semaphore is posted only when there is a waiter to wake. Tests read both
// after each pattern of use to see that neither keeps a leftover. Misuse that ends the process,
// and messages written to stderr, are checked in a child process.
struct Sem {
	explicit Sem(int n) { UTL_semaphore_create(&s, n); }
	~Sem() { UTL_semaphore_destroy(s); }
	UTL_semaphore* s = nullptr;
};

int os_value(UTL_semaphore* s)
{
	// Starts at -1 so that a failed read cannot pass for an empty semaphore.
	int v = -1;
	sem_getvalue(&s->os_sem, &v);
	return v;
}

TEST(Semaphore, TriesTakeOnlyWhatIsThere)
{
	Sem sem(3);
	for (int i = 0; i < 3; ++i) EXPECT_EQ(UTL_semaphore_dec(sem.s, 0), 1);
	EXPECT_EQ(UTL_semaphore_dec(sem.s, 0), 0);
	EXPECT_EQ(UTL_atomic_load(&sem.s->count), 0);
}

TEST(Semaphore, IncWithoutWaitersPostsNothing)
{
	Sem sem(0);
	UTL_semaphore_inc(sem.s);
	EXPECT_EQ(os_value(sem.s), 0);
	// A wait without limit returns at once here, as the unit is taken from the count alone and the
	// system semaphore stays at 0.
	EXPECT_EQ(UTL_semaphore_dec(sem.s, -1), 1);
	EXPECT_EQ(UTL_atomic_load(&sem.s->count), 0);
}

TEST(Semaphore, TimedWaitGivesUpAndRestoresCount)
{
	Sem sem(0);
	auto t0 = std::chrono::steady_clock::now();
	EXPECT_EQ(UTL_semaphore_dec(sem.s, 50), 0);
	auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
	// Five milliseconds of slack below the 50 asked for.
	EXPECT_GE(ms, 45);
	// The wait took the count to -1, and giving up must put it back, or the next inc would post
	// for a waiter that has gone.
	EXPECT_EQ(UTL_atomic_load(&sem.s->count), 0);
	EXPECT_EQ(os_value(sem.s), 0);
}

TEST(Semaphore, TryWithWaitersFailsWithoutTouchingCount)
{
	Sem sem(0);
	std::thread waiter([&] { EXPECT_EQ(UTL_semaphore_dec(sem.s, -1), 1); });
	while (UTL_atomic_load(&sem.s->count) != -1) std::this_thread::yield();
	// The count is -1, so a try has nothing to take. It must fail without lowering the count,
	// which would look like a second waiter.
	EXPECT_EQ(UTL_semaphore_dec(sem.s, 0), 0);
	EXPECT_EQ(UTL_atomic_load(&sem.s->count), -1);
	UTL_semaphore_inc(sem.s);
	waiter.join();
	EXPECT_EQ(UTL_atomic_load(&sem.s->count), 0);
}

// Units put in while waits time out are never lost and never doubled.
TEST(Semaphore, NoUnitLostAcrossTimeouts)
{
	Sem sem(0);
	const int producers = 4, per = 5000;
	std::atomic<int> taken{0};
	std::atomic<bool> done{false};
	std::vector<std::thread> consumers;
	for (int c = 0; c < 4; ++c)
		consumers.emplace_back([&] {
			// Consumers go on while units remain even after done is set. The 1 ms waits make
			// timeouts race with the producers' posts.
			while (!done || UTL_atomic_load(&sem.s->count) > 0)
				if (UTL_semaphore_dec(sem.s, 1)) ++taken;
		});
	std::vector<std::thread> prod;
	for (int p = 0; p < producers; ++p)
		prod.emplace_back([&] {
			for (int i = 0; i < per; ++i) UTL_semaphore_inc(sem.s);
		});
	for (auto& t : prod) t.join();
	while (taken < producers * per) std::this_thread::yield();
	// Set only when all 20000 units are taken, so each consumer leaves after its current wait.
	done = true;
	for (auto& t : consumers) t.join();
	EXPECT_EQ(taken.load(), producers * per);
	EXPECT_EQ(UTL_atomic_load(&sem.s->count), 0);
	// A unit left here would let a later wait through without a matching inc.
	EXPECT_EQ(os_value(sem.s), 0);
}

TEST(Semaphore, DeadlineCarry)
{
	// 999999 us plus 1 ms is 1000999 us, so one second carries over and 999 us remain. Without the
	// carry tv_nsec would pass the limit of one billion that a timed wait accepts.
	timespec t = UTL_semaphore_deadline(10, 999999, 1);
	EXPECT_EQ(t.tv_sec, 11);
	EXPECT_EQ(t.tv_nsec, 999000);
	t = UTL_semaphore_deadline(5, 0, 2500);
	EXPECT_EQ(t.tv_sec, 7);
	EXPECT_EQ(t.tv_nsec, 500000000);
}

TEST(Threads, SleepOfZeroOrLessReturnsAtOnce)
{
	// A negative time taken as unsigned would sleep for over an hour.
	// Waited for with patience, on a thread of its own that a failed test
	// leaves behind rather than wait on.
	auto returned = std::make_shared<std::promise<void>>();
	std::future<void> done = returned->get_future();
	// The thread holds its own reference to the promise, so the promise outlives the test if the
	// sleep has not returned by then.
	std::thread([returned] {
		UTL_sleep(0);
		UTL_sleep(-5);
		UTL_sleep(-1000000);
		returned->set_value();
	}).detach();
	EXPECT_EQ(done.wait_for(qvt::patience), std::future_status::ready);
}

TEST(Threads, CreateJoinAndIds)
{
	unsigned long id = 0, c1 = 0, c2 = 0;
	// Static, because a lambda that becomes a plain function pointer cannot capture. The join
	// orders its write before the read.
	static unsigned long seen;
	UTL_thread_create(
		[](void* arg) -> void* {
			seen = UTL_get_current_thread();
			return arg;
		},
		reinterpret_cast<void*>(0x1234), &id, &c1, &c2);
	EXPECT_EQ(id, c1);
	EXPECT_EQ(id, c2);
	EXPECT_EQ(UTL_thread_join(&id, nullptr), reinterpret_cast<void*>(0x1234));
	EXPECT_EQ(seen, id);
	EXPECT_NE(seen, UTL_get_current_thread());
}

TEST(Threads, CriticalSectionExcludes)
{
	pthread_mutex_t m;
	UTL_critical_section_create(&m);
	// A plain long: only the lock keeps the increments of four threads from being lost.
	long counter = 0;
	std::vector<std::thread> ts;
	for (int t = 0; t < 4; ++t)
		ts.emplace_back([&] {
			for (int i = 0; i < 20000; ++i) {
				UTL_critical_section_lock(&m);
				++counter;
				UTL_critical_section_unlock(&m);
			}
		});
	for (auto& t : ts) t.join();
	UTL_critical_section_destroy(&m);
	EXPECT_EQ(counter, 80000);
}

TEST(Threads, UnlockOfAnUnheldSectionIsAnInternalError)
{
#ifdef __SANITIZE_THREAD__
	GTEST_SKIP() << "the thread sanitizer ends the program at the unlock itself";
#endif
	qvt::TempDir dir;
	auto r = qvt::run_in_child([&] {
		xer.open(dir / "log.txt");
		pthread_mutex_t m;
		pthread_mutexattr_t a;
		pthread_mutexattr_init(&a);
		pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ERRORCHECK);  // so the system reports the misuse
		pthread_mutex_init(&m, &a);
		UTL_critical_section_unlock(&m);
	});
	EXPECT_EQ(r.exit_code, 1);
	std::string log = qvt::read_file(dir / "log.txt");
	EXPECT_NE(log.find("| \"pthread_mutex_unlock\" OS error\n"), std::string::npos) << log;
	// Error 1 is EPERM, which an error-checking mutex returns when a thread unlocks it without
	// holding it.
	EXPECT_NE(log.find("| err=1.000000\n"), std::string::npos);
	EXPECT_NE(log.find("| (UTL_thread:234)\n"), std::string::npos);
}

TEST(Threads, ProcessorCountFromCpuinfo)
{
	qvt::TempDir dir;
	std::string four;
	for (int i = 0; i < 4; ++i) four += "processor\t: " + std::to_string(i) + "\nmodel name\t: Test CPU\n\n";
	qvt::write_file(dir / "four", four);
	EXPECT_EQ(UTL_count_processors_in((dir / "four").c_str()), 4);

	// A line longer than the buffer arrives in pieces; only piece starts count.
	qvt::write_file(dir / "long", "model name" + std::string(600, ' ') + "model name\n");
	EXPECT_EQ(UTL_count_processors_in((dir / "long").c_str()), 1);

	// There is a processor line but no model name line, and only the latter are counted, so
	// detection fails and the answer falls back to 1.
	qvt::write_file(dir / "none", "processor\t: 0\n");
	auto r = qvt::run_in_child([&] {
		xer.open(dir / "log.txt");
		printf("%d", UTL_count_processors_in((dir / "none").c_str()));
		xer.close();
	});
	EXPECT_EQ(r.out, "1");
	EXPECT_NE(r.err.find("did not find any"), std::string::npos);
	EXPECT_EQ(qvt::read_file(dir / "log.txt"), "Linux CPU detect failed -- no processors in /proc/cpuinfo\n");

	r = qvt::run_in_child([&] { printf("%d", UTL_count_processors_in((dir / "missing").c_str())); });
	EXPECT_EQ(r.out, "1");
	// The message names /proc/cpuinfo whatever path was passed in.
	EXPECT_NE(r.err.find("could not open /proc/cpuinfo"), std::string::npos);

	EXPECT_GE(UTL_count_processors(), 1);
}

}  // namespace
