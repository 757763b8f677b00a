#include "Installer-f/utils_job.h"

#include <cxxabi.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/UTL/UTL_thread.h"

namespace {

std::mutex lock;
std::condition_variable changed;
std::thread worker;
pid_t worker_owner = 0;
bool running = false;  // started and not yet collected
bool done = false;
bool joined = false;   // job_finish waited for it: its result is still to collect
bool job_cut_short = false;  // a fatal alert ended the job's thread
int result = 0;
std::exception_ptr thrown;

// The question the job waits on.
const std::function<int()>* question = nullptr;
int question_fallback = 0;
bool answered = false;
int answer = 0;

thread_local bool on_job_thread = false;

// Under the lock: answers the waiting question, asking it unless only
// the fallback may be given.
void serve(std::unique_lock<std::mutex>& hold, bool ask)
{
	const std::function<int()>* q = question;
	question = nullptr;
	int a = question_fallback;
	if (ask) {
		hold.unlock();
		a = (*q)();
		hold.lock();
	}
	answer = a;
	answered = true;
	changed.notify_all();
}

int collect(std::unique_lock<std::mutex>& hold)
{
	if (!joined) {
		hold.unlock();
		worker.join();
		hold.lock();
	}
	running = false;
	done = false;
	joined = false;
	if (job_cut_short) {
		job_cut_short = false;
		hold.unlock();
		// The alert's record waits for this thread, which shows it and ends
		// the program.
		THREAD_check_exception(0);
		hold.lock();
		throw std::runtime_error("The job's thread was stopped.");
	}
	if (thrown) {
		std::exception_ptr e = thrown;
		thrown = nullptr;
		std::rethrow_exception(e);
	}
	return result;
}

// Forced unwinding (pthread_exit) reaches a handler with no object behind
// it, which the sanitizer's null check would take for a fault.
__attribute__((no_sanitize("null"))) void job_thread_body(const std::function<int()>& work)
{
	on_job_thread = true;
	int r = 0;
	std::exception_ptr e;
	try {
		r = work();
	} catch (abi::__forced_unwind&) {
		// A fatal alert ends this thread and leaves its record for the
		// window's thread. The end must go on: swallowed, it aborts.
		std::lock_guard<std::mutex> hold(lock);
		job_cut_short = true;
		done = true;
		changed.notify_all();
		throw;
	} catch (...) {
		e = std::current_exception();
	}
	std::lock_guard<std::mutex> hold(lock);
	result = r;
	thrown = e;
	done = true;
	changed.notify_all();
}

// The thread could not be made. The alert ends the program; should it
// return, the work is done here and now.
int job_without_thread(std::unique_lock<std::mutex>& hold, const std::function<int()>& work, int err)
{
	running = false;
	hold.unlock();
	if (err)
		UTL_thread_create_failed(err);
	else
		UTL_total_mem_fail_msg();
	return work();
}

}  // namespace

int job_step(const std::function<int()>& work)
{
	std::unique_lock<std::mutex> hold(lock);
	if (!running) {
		running = true;
		done = false;
		worker_owner = getpid();
		// The lock is let go before the alert: its end runs job_finish.
		try {
			worker = std::thread([work] { job_thread_body(work); });
		} catch (const std::system_error& e) {
			return job_without_thread(hold, work, e.code().value());
		} catch (const std::bad_alloc&) {
			return job_without_thread(hold, work, 0);
		}
		// Whatever way the program ends, the job is over before the
		// records it works on are gone.
		static const bool finish_at_exit = std::atexit(job_finish) == 0;
		(void)finish_at_exit;
		WIN_frame_lively();
		return JOB_UNDER_WAY;
	}
	if (question) serve(hold, true);
	if (done) return collect(hold);
	// Keep the turns coming: the end is seen, and questions asked, at once.
	WIN_frame_lively();
	return JOB_UNDER_WAY;
}

bool job_under_way()
{
	std::lock_guard<std::mutex> hold(lock);
	return running;
}

int job_ask(const std::function<int()>& ask, int fallback)
{
	if (!on_job_thread) return ask();
	std::unique_lock<std::mutex> hold(lock);
	question = &ask;
	question_fallback = fallback;
	answered = false;
	// job_finish may be waiting for it.
	changed.notify_all();
	changed.wait(hold, [] { return answered; });
	answered = false;
	return answer;
}

void job_finish()
{
	std::unique_lock<std::mutex> hold(lock);
	// A forked child has no job thread, whatever the records say.
	if (!running || joined || worker_owner != getpid() || on_job_thread) return;
	for (;;) {
		if (question) serve(hold, false);
		if (done) break;
		changed.wait(hold, [] { return done || question != nullptr; });
	}
	hold.unlock();
	worker.join();
	hold.lock();
	// The result stays for the next job_step: a quit the user takes back
	// goes on from it.
	joined = true;
}
