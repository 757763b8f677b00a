// Jobs that any thread hands to the main thread; they run when the main
// thread drains the queue.
#pragma once

class UTL_runloop_task {
public:
	virtual ~UTL_runloop_task() {}
	// Does the job on the thread that runs the loop. The loop neither keeps
	// nor deletes the job afterwards.
	virtual void run() = 0;
};

void UTL_runloop_init();
// Any thread; only while the run loop is started.
void UTL_runloop_queue(UTL_runloop_task* task);
// Runs at most max queued jobs without waiting; returns how many ran.
int UTL_runloop_run(int max);
// Runs every queued job without waiting; returns how many ran.
int UTL_runloop_drain();
void UTL_runloop_shutdown();
