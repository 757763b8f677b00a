// A fixed set of long-lived threads running tasks from one shared queue.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "Quorvex/UTL/UTL_message_queue.h"

class UTL_pool_task {
public:
	virtual ~UTL_pool_task() {}
	// thread_index: 1..N on the pool's threads, 0 when a caller helps
	// (help_a_bit), -1 when run directly on the calling thread.
	// Returns true when the pool is to delete the task afterwards.
	virtual bool do_it(int thread_index) = 0;
	virtual const char* get_debug_name() = 0;
};

class UTL_threadpool {
public:
	// count may be 0: such a pool never runs anything.
	explicit UTL_threadpool(int count);
	// Each thread stops after the task in hand; waiting tasks never run.
	~UTL_threadpool();
	UTL_threadpool(const UTL_threadpool&) = delete;
	UTL_threadpool& operator=(const UTL_threadpool&) = delete;

	int get_num_threads() const { return static_cast<int>(thread_ids.size()); }
	void queue_task(UTL_pool_task* task, int at_front);
	// Queues [first, last) as one block.
	void queue_tasks(UTL_pool_task** first, UTL_pool_task** last, int at_front);
	// Queues the same task count times as one block.
	void queue_task_multi(UTL_pool_task* task, int count, int at_front);
	// Runs one waiting task on the calling thread; false when none waited.
	bool help_a_bit();
	// True when nothing is queued or running.
	bool empty();
	// Takes the queued (not started) tasks in the set out of the queue; they
	// are neither run nor deleted. Returns how many were taken.
	int remove_tasks(const std::set<UTL_pool_task*>* tasks);
	static int edit_nuke(std::vector<UTL_pool_task*>& queued, void* set);

	std::vector<unsigned long> thread_ids;
	std::vector<unsigned long> thread_ids_b;
	std::vector<unsigned long> thread_ids_c;
	UTL_message_queue<UTL_pool_task*>* queue = nullptr;  // null item stops a thread
	volatile int32_t pending = 0;  // queued or running tasks

private:
	static void* thread_func(void* record);
	void finish(UTL_pool_task* task, int thread_index);
};
