// qv-test: runtime qv_UTL
// The OS semaphore's waits are wrapped in this program so that a test can
// act at the moment one waiter's timed wait gives up: put a unit in, and let
// another waiter take it before the first one looks again. The wrappers also
// see a wait that could only hang, and fail it at once.
#include <gtest/gtest.h>
#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <thread>

#include "Quorvex/UTL/UTL_atomic.h"
#include "Quorvex/UTL/UTL_thread.h"
#include "testsupport/qvtest.h"

namespace {

struct Hook {
	std::atomic<bool> armed{false};
	pthread_t thread{};
	int stage = 0;  // 0: waiting to time out; 1: timed out; 2: done
	std::function<void()> on_timeout;
	std::function<void()> before_next_wait;
};
Hook hook;

bool hooked() { return hook.armed && pthread_equal(hook.thread, pthread_self()); }

void before_wait()
{
	if (hooked() && hook.stage == 1) {
		hook.stage = 2;
		if (hook.before_next_wait) hook.before_next_wait();
	}
}

int clock_wait(sem_t* s, clockid_t clock, const timespec* t)
{
	int r;
	while ((r = sem_clockwait(s, clock, t)) != 0 && errno == EINTR) {}
	return r;
}

const timespec far_ahead{std::numeric_limits<time_t>::max() / 2, 0};
const timespec long_ago{0, 0};

// The test posts only when the hooked waiter's timed wait times out, so a
// wait of that waiter on an empty semaphore without a deadline in reach is
// never answered. Rather than hang until the tests' patience runs out, fail
// now and post so that the wait, and the test, end. `deadline` is on
// CLOCK_REALTIME; null for none.
void fail_wait_for_good(sem_t* s, const timespec* deadline)
{
	if (!hooked()) return;
	if (deadline) {
		timespec now{};
		clock_gettime(CLOCK_REALTIME, &now);
		if (deadline->tv_sec <= now.tv_sec + static_cast<time_t>(qvt::patience.count())) return;
	}
	int v = -1;
	if (sem_getvalue(s, &v) != 0 || v > 0) return;
	ADD_FAILURE() << "the waiter waits for good (stage " << hook.stage
		<< ") on an empty semaphore that nothing will post to";
	sem_post(s);
}

}  // namespace

extern "C" int sem_wait(sem_t* s)
{
	before_wait();
	fail_wait_for_good(s, nullptr);
	return clock_wait(s, CLOCK_MONOTONIC, &far_ahead);
}

extern "C" int sem_trywait(sem_t* s) noexcept
{
	before_wait();
	// A deadline already past still takes a unit that is there.
	if (clock_wait(s, CLOCK_MONOTONIC, &long_ago) == 0) return 0;
	errno = EAGAIN;
	return -1;
}

extern "C" int sem_timedwait(sem_t* s, const timespec* t)
{
	before_wait();
	fail_wait_for_good(s, t);
	int r = clock_wait(s, CLOCK_REALTIME, t);
	if (r != 0 && errno == ETIMEDOUT && hooked() && hook.stage == 0) {
		hook.stage = 1;
		if (hook.on_timeout) hook.on_timeout();
		errno = ETIMEDOUT;
	}
	return r;
}

namespace {

int os_value(UTL_semaphore* s)
{
	int v = -1;
	sem_getvalue(&s->os_sem, &v);
	return v;
}

// A timed wait on an empty semaphore; at its timeout a unit is posted and,
// when `steal`, another waiter takes it before the first one looks again.
// Neither may hang (a wait that would is failed at once, see
// fail_wait_for_good), and the unit goes to exactly one of them.
TEST(Semaphore, UnitPostedAsAWaitTimesOut)
{
	for (bool steal : {false, true}) {
		SCOPED_TRACE(steal ? "another waiter takes it" : "nobody else waits");
		UTL_semaphore* s = nullptr;
		UTL_semaphore_create(&s, 0);
		auto thief_took = std::make_shared<std::atomic<int>>(0);
		hook.stage = 0;
		hook.on_timeout = [s] { UTL_semaphore_inc(s); };
		hook.before_next_wait = nullptr;
		if (steal)
			hook.before_next_wait = [s, thief_took] {
				std::thread([s, thief_took] { *thief_took = UTL_semaphore_dec(s, -1); }).join();
			};
		auto result = std::make_shared<std::promise<int>>();
		std::future<int> got = result->get_future();
		// A wait stuck for good is left behind rather than waited on.
		std::thread([s, result] {
			hook.thread = pthread_self();
			hook.armed = true;
			int r = UTL_semaphore_dec(s, 20);
			hook.armed = false;
			result->set_value(r);
		}).detach();
		ASSERT_EQ(got.wait_for(qvt::patience), std::future_status::ready);
		EXPECT_GE(hook.stage, steal ? 2 : 1);  // the wait did time out, and the thief ran
		EXPECT_EQ(got.get(), steal ? 0 : 1);
		EXPECT_EQ(thief_took->load(), steal ? 1 : 0);
		EXPECT_EQ(UTL_atomic_load(&s->count), 0);
		EXPECT_EQ(os_value(s), 0);
		UTL_semaphore_destroy(s);
	}
}

}  // namespace
