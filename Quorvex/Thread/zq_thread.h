// The thread front end: which thread is the main thread, the cross-thread
// error queues, the global thread pool, threads that turn escaping
// exceptions into fatal records, and asynchronous calls.
#pragma once

#include <string>

#include "Quorvex/UTL/UTL_message_queue.h"
#include "Quorvex/UTL/UTL_threadpool.h"

// An alert raised off the main thread, carried to it.
class exce_class {
public:
	exce_class();
	exce_class(std::string text1, std::string text2, std::string text3, std::string text4, const char* file,
		int line, int kind);
	exce_class(const exce_class&) = default;
	exce_class& operator=(const exce_class&) = default;
	virtual ~exce_class() {}

	void MakeFatal() { kind = 3; }
	// Shows the record as an alert on the main thread. Anywhere else it logs
	// the record, shuts down and ends the process.
	void Report();
	// Logs the record and carries on.
	void LogAndContinue();

	std::string text1;
	std::string text2;
	std::string text3;
	std::string text4;
	const char* file;  // not copied: always a string that lives for good
	int line;
	int kind;  // 1 warning, 2 fatal error, 3 internal error
};

// Queues a copy by kind (1 warnings, 2 and 3 fatal; others are dropped).
// A fatal record sent off the main thread ends the calling thread.
void THREAD_send_exception(const exce_class& e);
// Reports and deletes every queued fatal record and, with with_warnings,
// every queued warning. A fatal record on the main thread ends the program.
void THREAD_check_exception(int with_warnings);
// While a fatal record is ending the calling thread (sent, unwinding), that
// record; otherwise null. Lets a catch-all on the way out say what happened.
const exce_class* THREAD_ending_exception();

void THREAD_init();
int THREAD_is_inited();
int THREAD_is_main_thread();
// Writes the processor count to the log, makes g_threadpool and starts the
// run loop.
void THREAD_make_workers();
// Pool size for the given processor count, after "--num_workers" and the
// threaded OpenGL flag.
int THREAD_pool_size(int processors);
void THREAD_shutdown();

extern UTL_threadpool* g_threadpool;

// Starts fn(arg) on a new thread and returns once it has started. With
// wants_gl (and threaded OpenGL allowed) the thread gets its own loader
// context. Exceptions escaping fn become fatal records. A thread the system
// cannot start is the alert of UTL_thread_create; should that return, the
// result is false and the ids are 0.
bool THREAD_create(void* (*fn)(void*), void* arg, unsigned long* thread, unsigned long* copy1,
	unsigned long* copy2, int wants_gl);

class THREAD_call : public UTL_pool_task {
public:
	THREAD_call(void* (*f)(void*), void* a);
	~THREAD_call() override;
	bool do_it(int thread_index) override;
	const char* get_debug_name() override { return "THREAD_call async call"; }

	UTL_message_queue<THREAD_call*>* done;
	void* (*fn)(void*);
	void* arg;
	void* result = nullptr;
};

// Runs fn(arg) on the pool, ahead of waiting work, or at once when the pool
// has no threads.
THREAD_call* THREAD_run_async(void* (*fn)(void*), void* arg);
// 1 once the call has finished. timeout_ms: 0 tests, -1 waits, > 0 waits
// at most that long. Consumes the completion: not called again after 1.
int THREAD_is_done(THREAD_call* call, int timeout_ms);
// The call's result; deletes the call.
void* THREAD_cleanup(THREAD_call* call);
