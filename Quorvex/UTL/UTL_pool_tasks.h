// Tasks that coordinate every thread of a pool at once; each is queued once
// per pool thread.
#pragma once

#include <cstdint>
#include <string>

#include "Quorvex/UTL/UTL_message_queue.h"
#include "Quorvex/UTL/UTL_threadpool.h"

// A rendezvous: every pool thread stops; the last to arrive runs fn once,
// then all go on. Not queued again before the previous rendezvous is over.
class UTL_threadpool_sync : public UTL_pool_task {
public:
	UTL_threadpool_sync(UTL_threadpool* pool, const char* debug_name);
	~UTL_threadpool_sync() override;
	void queue_me(void (*fn)(void*), void* arg, int delete_when_done, int at_front);
	bool do_it(int thread_index) override;
	const char* get_debug_name() override { return debug_name; }

	UTL_semaphore* sem = nullptr;
	UTL_threadpool* pool;
	void (*fn)(void*) = nullptr;
	void* arg = nullptr;
	volatile int32_t arrived = 0;
	int expected = 0;
	int delete_when_done = 0;
	const char* debug_name;
};

// Parks every pool thread; the owner feeds them work through queue_task and
// releases them with restart_pool. The pool's own queue waits meanwhile.
class UTL_threadpool_barrier : public UTL_pool_task {
public:
	UTL_threadpool_barrier(UTL_threadpool* pool, const char* debug_name);
	~UTL_threadpool_barrier() override;
	void halt_pool_start(int at_front);
	// Returns once every pool thread is parked.
	void halt_pool_finish();
	void queue_task(UTL_pool_task* task);
	// Returns once every pool thread has left.
	void restart_pool();
	bool do_it(int thread_index) override;
	const char* get_debug_name() override { return debug_name; }

	UTL_message_queue<UTL_pool_task*>* queue = nullptr;
	UTL_semaphore* sem = nullptr;
	UTL_threadpool* pool;
	const char* debug_name;
};

// Spreads subtasks over the pool's threads and the caller. Order: add_task
// for each, launch_workers, help_and_wait; then reuse or delete it.
class UTL_threadpool_swarm : public UTL_pool_task {
public:
	explicit UTL_threadpool_swarm(const std::string& name);
	~UTL_threadpool_swarm() override;
	void add_task(UTL_pool_task* task);
	void launch_workers(UTL_threadpool* pool);
	// Runs subtasks here too, then waits for all of them and for every
	// launched pool thread to leave, reporting fatal worker records meanwhile.
	void help_and_wait();
	bool do_it(int thread_index) override;
	const char* get_debug_name() override { return name.c_str(); }

	std::string name;
	int workers = 0;
	int tasks = 0;
	UTL_message_queue<UTL_pool_task*>* queue = nullptr;
	UTL_semaphore* workers_done = nullptr;
	UTL_semaphore* tasks_done = nullptr;

private:
	void run_subtasks(int thread_index);
};
