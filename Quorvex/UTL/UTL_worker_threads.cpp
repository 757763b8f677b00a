#include "Quorvex/UTL/UTL_worker_threads.h"

#include <cxxabi.h>

#include <exception>

#include "Quorvex/Thread/zq_thread.h"

namespace {
std::string record_text(const exce_class& e)
{
	std::string s = e.text1;
	for (const std::string* t : {&e.text2, &e.text3, &e.text4})
		if (!t->empty()) s += (s.empty() ? "" : " ") + *t;
	return s;
}
}  // namespace

int UTL_work_task::check_error(std::string& message)
{
	if (abort_code) {
		message = abort_text;
		return abort_code;
	}
	return task_error(message);
}

UTL_worker_threads::UTL_worker_threads(int count, int max, retire_hook hook, void* hook_user)
	: max_tasks(max), hook(hook), hook_user(hook_user)
{
	input_queue = new UTL_message_queue<UTL_work_task*>;
	retired_queue = new UTL_message_queue<UTL_work_task*>;
	UTL_critical_section_create(&ids_lock);
	// Should the alert of a thread that could not start unwind this
	// thread, the threads already started must not outlive the group.
	struct undo {
		UTL_worker_threads* group;
		bool armed = true;
		~undo()
		{
			if (armed) group->stop();
		}
	} guard{this};
	for (int i = 0; i < count; ++i)
		if (!start_thread(true)) break;  // the alert returned: one alert is enough
	guard.armed = false;
}

UTL_worker_threads::~UTL_worker_threads() { stop(); }

void UTL_worker_threads::stop()
{
	UTL_critical_section_lock(&ids_lock);
	size_t started = thread_ids.size();
	UTL_critical_section_unlock(&ids_lock);
	// Behind all queued work, so every queued task runs first. A replaced
	// thread's stop item goes to its replacement.
	for (size_t i = 0; i < started; ++i) UTL_message_queue_write(input_queue, static_cast<UTL_work_task*>(nullptr), 0);
	// A thread appends its replacement before it ends, so once thread i is
	// joined, the list already holds whatever it started.
	for (size_t i = 0;; ++i) {
		UTL_critical_section_lock(&ids_lock);
		bool more = i < thread_ids.size();
		unsigned long id = more ? thread_ids[i] : 0, id_b = more ? thread_ids_b[i] : 0;
		UTL_critical_section_unlock(&ids_lock);
		if (!more) break;
		UTL_thread_join(&id, &id_b);
	}
	delete input_queue;
	delete retired_queue;
	UTL_critical_section_destroy(&ids_lock);
}

bool UTL_worker_threads::start_thread(bool with_alert)
{
	unsigned long id = 0, b = 0, c = 0;
	// Counted first: the new thread may end before this returns.
	++live;
	int err = UTL_thread_try_create(thread_func, this, &id, &c, &b);
	if (err != 0) {
		--live;
		if (with_alert) UTL_thread_create_failed(err);
		return false;
	}
	UTL_critical_section_lock(&ids_lock);
	thread_ids.push_back(id);
	thread_ids_b.push_back(b);
	thread_ids_c.push_back(c);
	UTL_critical_section_unlock(&ids_lock);
	return true;
}

void* UTL_worker_threads::thread_func(void* arg)
{
	UTL_worker_threads* group = static_cast<UTL_worker_threads*>(arg);
	for (;;) {
		UTL_work_task* task = nullptr;
		UTL_message_queue_read(group->input_queue, task, -1);
		if (!task) {
			--group->live;
			return nullptr;
		}
		group->run_task(task);
		group->retire(task);
	}
}

void UTL_worker_threads::thread_lost()
{
	// The last thread gone: what is still out never retires, and an owner
	// waiting for it must hear so.
	if (--live == 0 && !hook) UTL_message_queue_write(retired_queue, static_cast<UTL_work_task*>(nullptr), 0);
}

void UTL_worker_threads::retire(UTL_work_task* task)
{
	if (!hook) {
		UTL_message_queue_write(retired_queue, task, 0);
		return;
	}
	// Counted out first: the hook may let the owner go on to destroy the
	// group once nothing is out.
	--total_tasks;
	hook(task, hook_user);
}

// Forced unwinding (pthread_exit) reaches a handler with no object behind
// it, which the sanitizer's null check would take for a fault.
__attribute__((no_sanitize("null"))) void UTL_worker_threads::run_task(UTL_work_task* task)
{
	// A task cut short in an earlier group is passed straight on.
	if (task->abort_code) return;
	try {
		task->do_it();
	} catch (abi::__forced_unwind&) {
		// A fatal alert (or a cancel) is ending this thread. Retire the task
		// with what happened and leave a thread in our place, so the group
		// neither loses the task nor runs short of threads.
		const exce_class* e = THREAD_ending_exception();
		task->abort_code = UTL_work_task_aborted;
		task->abort_text = e ? record_text(*e) : "The worker thread was stopped.";
		// No alert for a replacement that cannot start: this thread is on
		// its way out already, and the fatal record it sent ends the program.
		start_thread(false);
		retire(task);
		thread_lost();
		throw;
	} catch (std::exception& e) {
		task->abort_code = UTL_work_task_aborted;
		task->abort_text = std::string("A task stopped on an unhandled standard exception. ") + e.what();
	} catch (...) {
		task->abort_code = UTL_work_task_aborted;
		task->abort_text = "Caught an unhandled unknown exception";
	}
}

void UTL_worker_threads::enqueue_task(UTL_work_task* task)
{
	++total_tasks;
	UTL_message_queue_write(input_queue, task, 0);
}

UTL_work_task* UTL_worker_threads::check_retired_tasks()
{
	UTL_work_task* task = nullptr;
	if (!UTL_message_queue_read(retired_queue, task, 0) || !task) return nullptr;
	--total_tasks;
	return task;
}

UTL_work_task* UTL_worker_threads::wait_retired_tasks()
{
	if (total_tasks <= 0) return nullptr;
	UTL_work_task* task = nullptr;
	// With no thread left, what has not retired yet never will.
	UTL_message_queue_read(retired_queue, task, live > 0 ? -1 : 0);
	if (!task) return nullptr;
	--total_tasks;
	return task;
}
