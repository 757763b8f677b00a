// A group of worker threads for long work: tasks go in through an input
// queue and come back, finished, through a retired queue that the owner
// polls once per frame.
#pragma once

#include <pthread.h>

#include <atomic>
#include <string>
#include <vector>

#include "Quorvex/UTL/UTL_message_queue.h"

class UTL_work_task {
public:
	virtual ~UTL_work_task() {}
	// The work, on a worker thread.
	virtual void do_it() = 0;
	// Asked by the owner after retirement: 0 when the task succeeded, else an
	// error code with the text to show in message. A task whose do_it was cut
	// short (a fatal alert, an exception) reports UTL_work_task_aborted and
	// what happened; otherwise the task's own task_error answers. Subclasses
	// give their outcome by overriding task_error.
	virtual int check_error(std::string& message) final;

protected:
	// The outcome of a do_it that ran to its end. By default: success.
	virtual int task_error(std::string& message)
	{
		message.clear();
		return 0;
	}

private:
	friend class UTL_worker_threads;
	int abort_code = 0;  // set when do_it was cut short; such a task is not run again
	std::string abort_text;
};

// check_error's code for a task whose do_it did not run to its end.
enum { UTL_work_task_aborted = -1 };

class UTL_worker_threads {
public:
	// A finished task handed to its owner on the worker thread that ran it,
	// in place of the retired queue: work flows on between the owner's turns.
	using retire_hook = void (*)(UTL_work_task* task, void* user);

	// With hook, no task reaches the retired queue: each goes to hook once
	// its do_it has ended (cut short too), and enqueue_task may be called
	// from any thread. A thread the system cannot start is the alert of
	// UTL_thread_create: on a worker thread it unwinds this constructor,
	// which stops what it started; where it returns, the group goes on with
	// the threads it has (live_threads()).
	UTL_worker_threads(int count, int max_tasks, retire_hook hook = nullptr, void* hook_user = nullptr);
	// Lets every queued task run to its end, then stops and joins the
	// threads. Retired tasks that were not collected are not deleted.
	~UTL_worker_threads();
	UTL_worker_threads(const UTL_worker_threads&) = delete;
	UTL_worker_threads& operator=(const UTL_worker_threads&) = delete;

	// Owner thread only (any thread with a retire hook), while
	// has_free_slot() holds.
	void enqueue_task(UTL_work_task* task);
	bool has_free_slot() const { return total_tasks < max_tasks; }
	int count_total_tasks() const { return total_tasks; }
	// The next retired task without waiting, or null.
	UTL_work_task* check_retired_tasks();
	// The next retired task, waiting for it; null at once when none is out,
	// and once no thread is left to run what is out.
	UTL_work_task* wait_retired_tasks();
	// Threads that run tasks: fewer than asked for when some could not be
	// started, or a thread that a fatal alert ended could not be replaced.
	int live_threads() const { return live; }

	UTL_message_queue<UTL_work_task*>* input_queue = nullptr;  // null item stops a thread
	UTL_message_queue<UTL_work_task*>* retired_queue = nullptr;
	int max_tasks;
	// Enqueued and not yet collected (with a retire hook: not yet handed to it).
	std::atomic<int> total_tasks{0};
	// Ids of the threads in start order, and the two copies thread creation
	// fills. A thread that a fatal alert ends is replaced, and its
	// replacement appended, so they are guarded by ids_lock.
	std::vector<unsigned long> thread_ids;
	std::vector<unsigned long> thread_ids_b;
	std::vector<unsigned long> thread_ids_c;

private:
	static void* thread_func(void* group);
	// with_alert: a failure is the thread alert; else it is only the result.
	bool start_thread(bool with_alert);
	void stop();
	void run_task(UTL_work_task* task);
	void retire(UTL_work_task* task);
	void thread_lost();

	retire_hook hook = nullptr;
	void* hook_user = nullptr;
	std::atomic<int> live{0};

	pthread_mutex_t ids_lock;
};
