#include "Quorvex/Thread/zq_thread.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/UTL/UTL_runloop.h"
#include "Quorvex/UTL/UTL_thread_room.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "Quorvex/objects/cons.h"

UTL_threadpool* g_threadpool = nullptr;

namespace {
const char* const unit = "Quorvex/Thread/zq_thread";

// Written by the main thread at start-up and shut-down, read by any thread.
std::atomic<unsigned long> main_thread{0};
std::atomic<int> threads_inited{0};

UTL_message_queue<exce_class*>* warn_exce = nullptr;
UTL_message_queue<exce_class*>* quit_exce = nullptr;

// The fatal record that is ending this thread, for handlers on the way out.
// In a room of the thread's own: it is first made on a thread that may have
// run out of memory.
thread_local UTL_thread_room<exce_class> t_ending;
thread_local bool t_ending_set = false;

struct launch_record {
	void* (*fn)(void*);
	void* arg;
	UTL_message_queue<void*>* started;
	int wants_gl;
	WIN_ogl_context* loader;
};

// Forced unwinding (pthread_exit) reaches a handler with no object behind
// it, which the sanitizer's null check would take for a fault.
__attribute__((no_sanitize("null"))) void* THREAD_launch(void* p)
{
	launch_record* rec = static_cast<launch_record*>(p);
	if (rec->wants_gl == 1 && !MACIBM_set_context_loader(rec->loader)) rec->wants_gl = 0;
	void* (*fn)(void*) = rec->fn;
	void* arg = rec->arg;
	UTL_message_queue_write(rec->started, static_cast<void*>(nullptr), 0);
	// The record lives on the creator's stack: gone from here on.
	try {
		return fn(arg);
	} catch (abi::__forced_unwind&) {
		throw;  // the thread is being ended on purpose
	} catch (exce_class& e) {
		e.MakeFatal();
		THREAD_send_exception(e);
	} catch (std::bad_alloc&) {
		UTL_total_mem_fail_msg();
	} catch (std::exception& e) {
		THREAD_send_exception(exce_class("A thread stopped on an unhandled standard exception.", e.what(), "",
			"", unit, 257, 3));
	} catch (...) {
		THREAD_send_exception(exce_class("Caught an unhandled unknown exception", "", "", "", unit, 259, 3));
	}
	return nullptr;
}

void drain(UTL_message_queue<exce_class*>* q, bool report)
{
	exce_class* e = nullptr;
	while (UTL_message_queue_read(q, e, 0) && e) {
		if (report) e->Report();
		delete e;
	}
}
}  // namespace

exce_class::exce_class() : file("no exception"), line(0), kind(3) {}

exce_class::exce_class(std::string t1, std::string t2, std::string t3, std::string t4, const char* f, int l, int k)
	: text1(std::move(t1)), text2(std::move(t2)), text3(std::move(t3)), text4(std::move(t4)), file(f), line(l),
	  kind(k)
{
}

void exce_class::Report()
{
	if (THREAD_is_inited() && !THREAD_is_main_thread()) {
		// The window and its context belong to the main thread: the record
		// goes there, and a fatal one ends this thread.
		xer << "EXCEPTION REPORTED FROM THREAD!!  File: " << file << ", line " << line << ".\n";
		xer << text1 << "\n" << text2 << "\n" << text3 << "\n" << text4 << "\n";
		xer.flush();
		THREAD_send_exception(*this);
		return;
	}
	__MACIBM_alert(0, text1, text2, text3, text4, kind, file, line);
}

void exce_class::LogAndContinue()
{
	xer << "Logging " << (kind == 0 ? "non-fatal" : "fatal") << " Exception thrown from file: " << file << ", line "
		<< line << ".\n";
	xer << text1 << "\n" << text2 << "\n" << text3 << "\n" << text4 << "\n";
	xer.flush();
}

void THREAD_send_exception(const exce_class& e)
{
	if (e.kind < 1 || e.kind > 3) return;
	if (!THREAD_is_inited()) {
		// No queues yet: an alert before start-up is shown where it is raised.
		exce_class copy(e);
		copy.Report();
		return;
	}
	if (e.kind == 1) {
		UTL_message_queue_write(warn_exce, new exce_class(e), 0);
		return;
	}
	UTL_message_queue_write(quit_exce, new exce_class(e), 0);
	if (THREAD_is_main_thread()) return;
	t_ending.get() = e;
	t_ending_set = true;
	UTL_thread_exit(nullptr);
}

void THREAD_check_exception(int with_warnings)
{
	if (!THREAD_is_inited()) return;
	drain(quit_exce, true);
	if (with_warnings) drain(warn_exce, true);
}

const exce_class* THREAD_ending_exception() { return t_ending_set ? t_ending.find() : nullptr; }

void THREAD_init()
{
	main_thread = UTL_get_current_thread();
	warn_exce = new UTL_message_queue<exce_class*>;
	quit_exce = new UTL_message_queue<exce_class*>;
	threads_inited = 1;
}

int THREAD_is_inited() { return threads_inited.load(); }

int THREAD_is_main_thread() { return UTL_get_current_thread() == main_thread.load() ? 1 : 0; }

int THREAD_pool_size(int processors)
{
	int n = processors;
	if (cmdline.has_option("--num_workers")) {
		long v = strtol(cmdline.get_option("--num_workers").c_str(), nullptr, 10);
		if (v > 64) v = 64;
		if (v < -64) v = -64;
		n = static_cast<int>(v) + 1;
	}
	if (!glExt.threaded_avail) return 0;
	n -= 1;
	if (n < 1) n = 1;
	if (n > 32) n = 32;
	return n;
}

void THREAD_make_workers()
{
	int n = UTL_count_processors();
	xer << "CPU count        : " << n << "\n";
	g_threadpool = new UTL_threadpool(THREAD_pool_size(n));
	UTL_runloop_init();
}

void THREAD_shutdown()
{
	delete g_threadpool;
	g_threadpool = nullptr;
	UTL_runloop_shutdown();
	// Records nobody reported (warnings are never shown) are freed here.
	if (warn_exce) drain(warn_exce, false);
	if (quit_exce) drain(quit_exce, false);
	delete warn_exce;
	warn_exce = nullptr;
	delete quit_exce;
	quit_exce = nullptr;
	threads_inited = 0;
	xer << "Clean exit from threads.\n";
}

bool THREAD_create(void* (*fn)(void*), void* arg, unsigned long* thread, unsigned long* copy1,
	unsigned long* copy2, int wants_gl)
{
	launch_record rec{fn, arg, nullptr, 0, nullptr};
	if (glExt.threaded_avail && wants_gl) {
		rec.wants_gl = 1;
		rec.loader = cons.cons_make_loader();
		if (!rec.loader) {
			rec.wants_gl = 0;
			glExt.threaded_ogl_failed();
		}
	}
	// Freed however this ends: the alert of a thread that could not start
	// ends a worker that asked for it by unwinding.
	std::unique_ptr<UTL_message_queue<void*>> started_q(new UTL_message_queue<void*>);
	rec.started = started_q.get();
	// A thread that never started never signals: no wait for it.
	bool started = UTL_thread_create(THREAD_launch, &rec, thread, copy1, copy2);
	if (started) {
		void* ignored = nullptr;
		UTL_message_queue_read(rec.started, ignored, -1);
	}
	if (rec.loader && !rec.wants_gl) glExt.threaded_ogl_failed();
	return started;
}

THREAD_call::THREAD_call(void* (*f)(void*), void* a) : done(new UTL_message_queue<THREAD_call*>), fn(f), arg(a) {}

THREAD_call::~THREAD_call() { delete done; }

bool THREAD_call::do_it(int)
{
	result = fn(arg);
	UTL_message_queue_write(done, this, 0);
	return false;
}

THREAD_call* THREAD_run_async(void* (*fn)(void*), void* arg)
{
	THREAD_call* call = new THREAD_call(fn, arg);
	if (g_threadpool && g_threadpool->get_num_threads() > 0)
		g_threadpool->queue_task(call, 1);
	else
		call->do_it(-1);
	return call;
}

int THREAD_is_done(THREAD_call* call, int timeout_ms)
{
	THREAD_check_exception(0);
	if (!g_threadpool || g_threadpool->get_num_threads() == 0) return 1;
	THREAD_call* item = nullptr;
	int finished = UTL_message_queue_read(call->done, item, timeout_ms) && item ? 1 : 0;
	THREAD_check_exception(0);
	return finished;
}

void* THREAD_cleanup(THREAD_call* call)
{
	THREAD_check_exception(0);
	void* result = call->result;
	delete call;
	return result;
}
