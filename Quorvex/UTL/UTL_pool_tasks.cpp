/*
 * Coordinates all threads of a pool by queueing one task object once per thread and counting
 * threads in and out with semaphores. The sync holds threads until the last one arrives, the
 * barrier keeps them on a private queue until it is fed nulls, and the swarm lets them and the
 * caller empty a shared queue. In the barrier and the swarm, a subtask whose do_it returns true is
 * deleted by the thread that ran it.
 */
#include "Quorvex/UTL/UTL_pool_tasks.h"

#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_atomic.h"
#include "Quorvex/UTL/UTL_stats.h"
#include "Quorvex/objects/xtim.h"

extern UTL_stat sync_time;

UTL_threadpool_sync::UTL_threadpool_sync(UTL_threadpool* pool, const char* debug_name)
	: pool(pool), debug_name(debug_name)
{
	UTL_semaphore_create(&sem, 0);
}

UTL_threadpool_sync::~UTL_threadpool_sync() { UTL_semaphore_destroy(sem); }

void UTL_threadpool_sync::queue_me(void (*f)(void*), void* a, int delete_me, int at_front)
{
	// All fields are set before the task is queued, since a pool thread may enter do_it at once.
	arrived = 0;
	arg = a;
	fn = f;
	delete_when_done = delete_me;
	expected = pool->get_num_threads();
	pool->queue_task_multi(this, expected, at_front);
}

bool UTL_threadpool_sync::do_it(int)
{
	// With 4 threads, the first three wait and the fourth runs fn, then posts 3 units. Waiting
	// threads cannot take a second copy, so each thread accounts for one arrival.
	if (UTL_atomic_add_new(&arrived, 1) == expected) {
		if (fn) fn(arg);
		for (int i = 0; i < expected - 1; ++i) UTL_semaphore_inc(sem);
	} else {
		UTL_semaphore_dec(sem, -1);
	}
	// Read before leaving: once the count is 0 the task may be gone.
	bool delete_me = delete_when_done != 0;
	// Every thread has arrived before the count starts to fall, so exactly one of them brings it
	// to 0 and may ask for deletion.
	return UTL_atomic_add_new(&arrived, -1) == 0 && delete_me;
}

UTL_threadpool_barrier::UTL_threadpool_barrier(UTL_threadpool* pool, const char* debug_name)
	: pool(pool), debug_name(debug_name)
{
	queue = new UTL_message_queue<UTL_pool_task*>;
	UTL_semaphore_create(&sem, 0);
}

UTL_threadpool_barrier::~UTL_threadpool_barrier()
{
	delete queue;
	UTL_semaphore_destroy(sem);
}

void UTL_threadpool_barrier::halt_pool_start(int at_front)
{
	pool->queue_task_multi(this, pool->get_num_threads(), at_front);
}

// Takes the unit each thread posts on parking. restart_pool takes the leaving units from the same
// semaphore, so this call must come first or the two would be confused.
void UTL_threadpool_barrier::halt_pool_finish()
{
	for (int i = 0; i < pool->get_num_threads(); ++i) UTL_semaphore_dec(sem, -1);
}

void UTL_threadpool_barrier::queue_task(UTL_pool_task* task) { UTL_message_queue_write(queue, task, 0); }

void UTL_threadpool_barrier::restart_pool()
{
	int n = pool->get_num_threads();
	// One null per thread: a thread stops at the first null it reads, so none is left over for the
	// next halt.
	for (int i = 0; i < n; ++i) UTL_message_queue_write<UTL_pool_task*>(queue, nullptr, 0);
	for (int i = 0; i < n; ++i) UTL_semaphore_dec(sem, -1);
}

bool UTL_threadpool_barrier::do_it(int thread_index)
{
	UTL_semaphore_inc(sem);
	for (;;) {
		UTL_pool_task* task = nullptr;
		UTL_message_queue_read(queue, task, -1);
		if (!task) break;
		if (task->do_it(thread_index)) delete task;
	}
	// The last use of the barrier by this thread; once restart_pool has collected these units, the
	// owner can delete it.
	UTL_semaphore_inc(sem);
	return false;  // the barrier belongs to its owner
}

UTL_threadpool_swarm::UTL_threadpool_swarm(const std::string& n) : name(n)
{
	queue = new UTL_message_queue<UTL_pool_task*>;
	UTL_semaphore_create(&workers_done, 0);
	UTL_semaphore_create(&tasks_done, 0);
}

UTL_threadpool_swarm::~UTL_threadpool_swarm()
{
	delete queue;
	UTL_semaphore_destroy(workers_done);
	UTL_semaphore_destroy(tasks_done);
}

void UTL_threadpool_swarm::add_task(UTL_pool_task* task)
{
	UTL_message_queue_write(queue, task, 0);
	// A plain counter, so tasks are added from the owner's thread alone.
	++tasks;
}

void UTL_threadpool_swarm::launch_workers(UTL_threadpool* pool)
{
	workers = pool->get_num_threads();
	pool->queue_task_multi(this, workers, 1);
}

void UTL_threadpool_swarm::run_subtasks(int thread_index)
{
	UTL_pool_task* task = nullptr;
	// Does not wait: a thread leaves as soon as it finds the queue empty and would miss tasks
	// added later.
	while (UTL_message_queue_read(queue, task, 0) && task) {
		if (task->do_it(thread_index)) delete task;
		UTL_semaphore_inc(tasks_done);
	}
}

bool UTL_threadpool_swarm::do_it(int thread_index)
{
	run_subtasks(thread_index);
	// Always counted, so that the owner can wait for every thread to leave
	// before it deletes the swarm; nothing here touches it afterwards.
	UTL_semaphore_inc(workers_done);
	return false;
}

namespace {
// Takes one unit, reporting fatal records of other threads every 5 seconds.
void take_reporting(UTL_semaphore* s)
{
	while (!UTL_semaphore_dec(s, 5000)) THREAD_check_exception(0);
}
}  // namespace

// With 5 tasks and 4 pool threads it collects 5 task units, then 4 leaving units, even from
// threads that found nothing to do. Both semaphores are then back at zero for reuse. The time
// added to sync_time covers the waiting, not the subtasks run here.
void UTL_threadpool_swarm::help_and_wait()
{
	run_subtasks(-1);
	uint64_t start = xtim_class::microsecs();
	for (int i = 0; i < tasks; ++i) take_reporting(tasks_done);
	tasks = 0;
	for (int i = 0; i < workers; ++i) take_reporting(workers_done);
	sync_time.value += static_cast<float>(static_cast<double>(xtim_class::microsecs() - start) / 1000000.0);
	workers = 0;
}
