#include "Installer-f/utils_job.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "Quorvex/LIN/LIN_window.h"

namespace {

std::mutex lock;
std::condition_variable changed;
std::thread worker;
pid_t worker_owner = 0;
bool running = false;  // started and not yet collected
bool done = false;
bool joined = false;   // job_finish waited for it: its result is still to collect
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
	if (thrown) {
		std::exception_ptr e = thrown;
		thrown = nullptr;
		std::rethrow_exception(e);
	}
	return result;
}

}  // namespace

int job_step(const std::function<int()>& work)
{
	std::unique_lock<std::mutex> hold(lock);
	if (!running) {
		running = true;
		done = false;
		worker_owner = getpid();
		worker = std::thread([work] {
			on_job_thread = true;
			int r = 0;
			std::exception_ptr e;
			try {
				r = work();
			} catch (...) {
				e = std::current_exception();
			}
			std::lock_guard<std::mutex> hold(lock);
			result = r;
			thrown = e;
			done = true;
			changed.notify_all();
		});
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
