// qv-test: engine qv_installer qv_UTL qv_objects qv_Files qv_Thread qv_GenC
// Work over a whole release on the job's thread: the window's turns go on
// while it runs, its questions are asked on the window's thread, what it
// throws reaches the window, and the program's end answers for the user.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Installer-f/utils_job.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "testsupport/qvtest.h"

// While set, the system refuses to start threads, as under a process or
// address-space limit; std::thread starts its own through this too.
std::atomic<bool> refuse_threads{false};

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*fn)(void*), void* arg) noexcept
{
	if (refuse_threads) return EAGAIN;
	using create_fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
	static const create_fn next = reinterpret_cast<create_fn>(dlsym(RTLD_NEXT, "pthread_create"));
	return next(thread, attr, fn, arg);
}

namespace {

// A gate the work waits at until the test opens it.
struct Gate {
	std::mutex m;
	std::condition_variable cv;
	bool open = false;
	void wait()
	{
		std::unique_lock<std::mutex> hold(m);
		cv.wait(hold, [&] { return open; });
	}
	void let_through()
	{
		std::lock_guard<std::mutex> hold(m);
		open = true;
		cv.notify_all();
	}
};

// job_step until the work's result (each call one window turn).
int turns_until_done(const std::function<int()>& work)
{
	int r;
	while ((r = job_step(work)) == JOB_UNDER_WAY) std::this_thread::yield();
	return r;
}

}  // namespace

TEST(Job, TheTurnsGoOnWhileTheWorkRuns)
{
	static Gate gate;
	std::function<int()> work = [] {
		gate.wait();
		return 7;
	};
	// The work cannot end before the gate opens: every turn meanwhile
	// comes back at once.
	for (int turn = 0; turn < 3; ++turn) {
		EXPECT_EQ(job_step(work), JOB_UNDER_WAY);
		EXPECT_TRUE(job_under_way());
	}
	gate.let_through();
	EXPECT_EQ(turns_until_done(work), 7);
	EXPECT_FALSE(job_under_way());
	// The next work is a new job.
	EXPECT_EQ(turns_until_done([] { return 8; }), 8);
}

TEST(Job, QuestionsAreAskedOnTheWindowsThread)
{
	const std::thread::id window = std::this_thread::get_id();
	static std::thread::id asked_on, worked_on;
	std::function<int()> work = [] {
		worked_on = std::this_thread::get_id();
		const int a = job_ask([] {
			asked_on = std::this_thread::get_id();
			return 4;
		}, -1);
		const int b = job_ask([] { return 5; }, -1);
		return a * 10 + b;
	};
	EXPECT_EQ(turns_until_done(work), 45);
	EXPECT_EQ(asked_on, window);
	EXPECT_NE(worked_on, window);
	// With no job, a question is asked at once, where it is asked.
	EXPECT_EQ(job_ask([] { return 3; }, -1), 3);
}

TEST(Job, WhatTheWorkThrowsReachesTheWindow)
{
	std::function<int()> work = []() -> int { throw std::runtime_error("out of memory"); };
	EXPECT_THROW(turns_until_done(work), std::runtime_error);
	EXPECT_FALSE(job_under_way());
}

TEST(Job, TheEndOfTheProgramAnswersWithTheFallback)
{
	static bool asked = false;
	std::function<int()> work = [] {
		return job_ask([] {
			asked = true;
			return 1;
		}, 3);
	};
	EXPECT_EQ(job_step(work), JOB_UNDER_WAY);
	// The window goes away without another turn: the job ends with the
	// fallback, and nobody is asked.
	job_finish();
	EXPECT_FALSE(asked);
	job_finish();
	// Should the program go on after all, the next turn has the result.
	EXPECT_EQ(job_step(work), 3);
	EXPECT_FALSE(job_under_way());
}

TEST(Job, AThreadThatCannotStartIsTheThreadAlert)
{
	qvt::ChildResult r = qvt::run_in_child([] {
		refuse_threads = true;
		job_step([] { return 1; });
		printf("went on\n");
	});
	EXPECT_EQ(r.signal, 0) << r.err;
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_EQ(r.out,
		"Vireld Error:\n\"pthread_create\" OS error\nerr=11.000000\nResource temporarily unavailable\n\nSorry.\n");
}

TEST(Job, AFatalAlertOnTheJobsThreadIsShownByTheWindowsThread)
{
	qvt::ChildResult r = qvt::run_in_child([] {
		THREAD_init();
		std::function<int()> work = [] {
			MACIBM_alert(0, "Disk on fire", "", "", "", 2);
			return 1;
		};
		while (job_step(work) == JOB_UNDER_WAY) std::this_thread::yield();
		printf("went on\n");
	});
	EXPECT_EQ(r.signal, 0) << r.err;
	EXPECT_EQ(r.exit_code, alert_exit_status(2));
	EXPECT_EQ(r.out, "Vireld Error:\nDisk on fire\n\n\n\nSorry.\n");
}
