/*
 * Passes jobs through one shared queue, which exists between init and shutdown; without it,
 * running does nothing and returns 0.
 */
#include "Quorvex/UTL/UTL_runloop.h"

#include <cstdio>

#include "Quorvex/UTL/UTL_message_queue.h"

namespace {
UTL_message_queue<UTL_runloop_task*>* s_runloop_q = nullptr;

// max < 0: no limit. A null item ends the run and is consumed.
int run_jobs(int max)
{
	if (max == 0 || !s_runloop_q) return 0;
	int ran = 0;
	UTL_runloop_task* job = nullptr;
	while (UTL_message_queue_read(s_runloop_q, job, 0) && job) {
		job->run();
		++ran;
		// Checked before the next read, because a job taken from the queue and not run would be
		// lost.
		if (max > 0 && ran >= max) break;
	}
	return ran;
}
}  // namespace

void UTL_runloop_init() { s_runloop_q = new UTL_message_queue<UTL_runloop_task*>; }

void UTL_runloop_queue(UTL_runloop_task* task) { UTL_message_queue_write(s_runloop_q, task, 0); }

// A negative max becomes 0 here, since run_jobs would take it as no limit.
int UTL_runloop_run(int max) { return run_jobs(max < 0 ? 0 : max); }

int UTL_runloop_drain() { return run_jobs(-1); }

void UTL_runloop_shutdown()
{
	if (!s_runloop_q) return;
	UTL_runloop_task* job = nullptr;
	// Jobs still queued are not run.
	if (UTL_message_queue_read(s_runloop_q, job, 0) && job) {
		printf("WARNING: runloop not empty.\n");
		fflush(stdout);
	}
	delete s_runloop_q;
	s_runloop_q = nullptr;
}
