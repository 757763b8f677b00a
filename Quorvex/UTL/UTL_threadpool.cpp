/*
 * Runs tasks on threads that all read one message queue. The pending count rises before a task is
 * written to the queue and falls only after it has run or been taken out, so it does not reach
 * zero while work is outstanding. Destruction puts null items at the front, and a thread that
 * reads one returns.
 */
#include "Quorvex/UTL/UTL_threadpool.h"

#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_atomic.h"
#include "Quorvex/UTL/UTL_stats.h"

// Waiting times of the tasks that coordinate every pool thread at once.
UTL_stat sync_time("time/thread_sync_wait", 4, 0.0f);
UTL_stat g_wait_workers("time/wait_workers", 5, 0.0f);

namespace {
struct start_record {
	UTL_threadpool* pool;
	int index;
};
}  // namespace

UTL_threadpool::UTL_threadpool(int count)
{
	queue = new UTL_message_queue<UTL_pool_task*>;
	// A negative count would turn into a huge unsigned size in assign.
	if (count < 0) count = 0;
	thread_ids.assign(count, 0);
	thread_ids_b.assign(count, 0);
	thread_ids_c.assign(count, 0);
	// The id vectors already have their final size, as the threads are given addresses of their
	// elements. Each start_record belongs to its thread, which deletes it; indexes start at 1
	// because 0 marks a helping caller.
	for (int i = 0; i < count; ++i)
		THREAD_create(thread_func, new start_record{this, i + 1}, &thread_ids[i], &thread_ids_c[i],
			&thread_ids_b[i], 1);
}

UTL_threadpool::~UTL_threadpool()
{
	std::vector<UTL_pool_task*> stops(thread_ids.size(), nullptr);
	UTL_message_queue_multi_write(queue, stops.data(), static_cast<int>(stops.size()), 1);
	// The threads read the queue until they meet a null, so all must be joined before it is
	// deleted.
	for (size_t i = 0; i < thread_ids.size(); ++i) UTL_thread_join(&thread_ids[i], &thread_ids_b[i]);
	delete queue;
	queue = nullptr;
}

void* UTL_threadpool::thread_func(void* arg)
{
	start_record* rec = static_cast<start_record*>(arg);
	UTL_threadpool* pool = rec->pool;
	int index = rec->index;
	delete rec;
	for (;;) {
		UTL_pool_task* task = nullptr;
		UTL_message_queue_read(pool->queue, task, -1);
		if (!task) return nullptr;
		pool->finish(task, index);
	}
}

void UTL_threadpool::finish(UTL_pool_task* task, int thread_index)
{
	// The deletion comes before the count drops, so an empty pool has also finished deleting.
	if (task->do_it(thread_index)) delete task;
	UTL_atomic_add_new(&pending, -1);
}

void UTL_threadpool::queue_task(UTL_pool_task* task, int at_front)
{
	// Counted first: a fast thread could otherwise finish the task before it was counted and take
	// pending below zero.
	UTL_atomic_add_new(&pending, 1);
	UTL_message_queue_multi_write(queue, &task, 1, at_front);
}

void UTL_threadpool::queue_tasks(UTL_pool_task** first, UTL_pool_task** last, int at_front)
{
	int n = static_cast<int>(last - first);
	UTL_atomic_add_new(&pending, n);
	UTL_message_queue_multi_write(queue, first, n, at_front);
}

void UTL_threadpool::queue_task_multi(UTL_pool_task* task, int count, int at_front)
{
	if (count <= 0) return;
	// The copies are one pointer and may run at the same time, so do_it may return true at most
	// once, on the last run to end.
	std::vector<UTL_pool_task*> copies(count, task);
	UTL_atomic_add_new(&pending, count);
	UTL_message_queue_multi_write(queue, copies.data(), count, at_front);
}

bool UTL_threadpool::help_a_bit()
{
	UTL_pool_task* task = nullptr;
	if (!UTL_message_queue_read(queue, task, 0) || !task) return false;
	finish(task, 0);
	return true;
}

// Swapping 0 for 0 changes nothing and serves as an atomic read.
bool UTL_threadpool::empty() { return UTL_atomic_cas(&pending, 0, 0); }

int UTL_threadpool::edit_nuke(std::vector<UTL_pool_task*>& queued, void* set)
{
	const std::set<UTL_pool_task*>* doomed = static_cast<const std::set<UTL_pool_task*>*>(set);
	size_t before = queued.size();
	// A task queued three times counts as three here, which matches what pending counted for it.
	std::erase_if(queued, [&](UTL_pool_task* t) { return doomed->count(t) != 0; });
	return static_cast<int>(before - queued.size());
}

int UTL_threadpool::remove_tasks(const std::set<UTL_pool_task*>* tasks)
{
	int removed = UTL_message_queue_edit(queue, edit_nuke, const_cast<std::set<UTL_pool_task*>*>(tasks));
	UTL_atomic_add_new(&pending, -removed);
	return removed;
}
