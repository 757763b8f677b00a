// qv-test: runtime qv_Thread qv_UTL qv_objects qv_OGL qv_GenC
#include <optional>
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_log.h"
#include "Quorvex/objects/alrt.h"
#include "testsupport/qvtest.h"

namespace {

// Gives each test a freshly initialised thread front end with its own log file and home folder. A
// test sends alerts or exceptions from a worker, then checks for them inside qvt::run_in_child,
// because showing a fatal record ends the process. Records queued here are visible in the child,
// and showing them there leaves this process's queue as it was.
class Front : public ::testing::Test {
protected:
	void SetUp() override
	{
		log_path = dir / "log.txt";
		// A shut-down writes the preferences into the home folder.
		home_env.emplace("HOME", dir.path().substr(0, dir.path().size() - 1));
		xer.open(log_path);
		aviarix_log_start();
		// Without threaded OpenGL, THREAD_make_workers gives a pool of no threads. Tests that need
		// pool threads create the pool themselves.
		glExt.threaded_avail = 0;
		// The thread that makes this call counts as the main thread from here on.
		THREAD_init();
	}
	void TearDown() override
	{
		// Some tests shut down themselves. The shut-down also writes to the log, so the log is
		// closed only afterwards.
		if (THREAD_is_inited()) THREAD_shutdown();
		xer.close();
	}
	// Reads the file on disk, so text still buffered in xer is missing until xer.flush() or until
	// a child has written its own lines.
	std::string log() { return qvt::read_file(log_path); }

	qvt::TempDir dir;
	std::string log_path;
	// Declared after dir and so destroyed before it: the folder outlasts the setting that names
	// it.
	std::optional<qvt::ScopedEnv> home_env;
};

// Runs fn on a thread started by the front end and waits for it to end.
void on_thread(void* (*fn)(void*), void* arg = nullptr)
{
	unsigned long id = 0, b = 0, c = 0;
	THREAD_create(fn, arg, &id, &b, &c, 0);
	EXPECT_EQ(id, b);
	EXPECT_EQ(id, c);
	// Once the join returns, whatever the worker sent is already queued, so callers can check the
	// queues without a race.
	UTL_thread_join(&id, &b);
}

// Counts the alerts a worker came back from. It is never reset, so only one test may use it.
std::atomic<int> reached{0};

TEST_F(Front, MainThreadIsTheOneThatInitialised)
{
	EXPECT_EQ(THREAD_is_inited(), 1);
	EXPECT_EQ(THREAD_is_main_thread(), 1);
	std::atomic<int> other{-1};
	std::thread t([&] { other = THREAD_is_main_thread(); });
	t.join();
	EXPECT_EQ(other, 0);
	THREAD_shutdown();
	EXPECT_EQ(THREAD_is_inited(), 0);
	xer.flush();
	// The whole log is compared, so neither SetUp nor THREAD_init may write a line of its own.
	EXPECT_EQ(log(), "Clean exit from threads.\n");
}

// An alert of kind 0, 1 or 4 returns to the worker, while kind 2 ends it. That makes reached 2:
// one step after the two odd kinds and one after the warning.
TEST_F(Front, WorkerAlertsTravelByKind)
{
	on_thread([](void*) -> void* {
		MACIBM_alert(0, "odd kind", "", "", "", 0);
		__MACIBM_alert(0, "odd kind", "", "", "", 4, "f", 1);
		++reached;
		MACIBM_alert(0, "Heads up", "from a worker", "", "", 1);
		++reached;
		__MACIBM_alert(0, "Worker failed", "t2", "t3", "t4", 2, "Quorvex/Files/FILE_ops", 123);
		++reached;  // never: the worker ends inside the alert
		return nullptr;
	});
	EXPECT_EQ(reached, 2);

	qvt::ChildResult r = qvt::run_in_child([] {
		THREAD_check_exception(1);  // fatal first: shows it and ends
	});
	EXPECT_EQ(r.exit_code, alert_exit_status(2));
	EXPECT_EQ(r.out, "Vireld Error:\nWorker failed\nt2\nt3\nt4\nSorry.\n");
	// The log entry keeps only the last part of the source path: Quorvex/Files/FILE_ops becomes
	// FILE_ops.
	EXPECT_NE(log().find("| (FILE_ops:123)"), std::string::npos);
}

// An argument of 0 looks at the fatal queue only. With 1, each call also takes one warning, oldest
// first, and returns, so the child still ends with 0.
TEST_F(Front, WarningsWaitOnTheirOwnQueue)
{
	on_thread([](void*) -> void* {
		MACIBM_alert(0, "Heads up", "", "", "", 1);
		MACIBM_alert(0, "Second", "", "", "", 1);
		return nullptr;
	});
	qvt::ChildResult r = qvt::run_in_child([] {
		THREAD_check_exception(0);
		printf("fatal queue empty\n");
		THREAD_check_exception(1);
		THREAD_check_exception(1);
	});
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(r.out, "fatal queue empty\nVireld Error:\nHeads up\n\n\n\nSorry.\n"
					 "Vireld Error:\nSecond\n\n\n\nSorry.\n");
}

TEST_F(Front, EscapingExceptionsBecomeFatalRecords)
{
	struct Case {
		void* (*fn)(void*);
		const char* out;
		// For the first two cases this is a line in zq_thread itself, so moving code there means
		// changing 257 and 259 here. A thrown exce_class keeps the file and line it was built
		// with.
		const char* where;
	} cases[] = {
		{[](void*) -> void* { throw std::runtime_error("disk gone"); },
			"Vireld Error:\nA thread stopped on an unhandled standard exception.\ndisk gone\n\n\nSorry.\n",
			"(zq_thread:257)"},
		{[](void*) -> void* { throw 42; }, "Vireld Error:\nCaught an unhandled unknown exception\n\n\n\nSorry.\n",
			"(zq_thread:259)"},
		{[](void*) -> void* { throw exce_class("thrown record", "", "", "", "Quorvex/objects/xmap", 9, 1); },
			"Vireld Error:\nthrown record\n\n\n\nSorry.\n", "(xmap:9)"},
	};
	for (const Case& c : cases) {
		on_thread(c.fn);
		qvt::ChildResult r = qvt::run_in_child([] { THREAD_check_exception(0); });
		EXPECT_EQ(r.out, c.out);
		// A thrown warning record is made fatal on the way out.
		EXPECT_EQ(r.exit_code, 1) << c.out;
		// The child wrote this entry on showing the record, into the log file that both processes
		// use.
		EXPECT_NE(log().find(c.where), std::string::npos) << c.where;
		THREAD_shutdown();  // drops the record in this process
		THREAD_init();
	}
}

// Checks only the alert's heading and the exit status of kind 2, leaving the wording open.
TEST_F(Front, OutOfMemoryOnAThreadIsTheMemoryAlert)
{
	on_thread([](void*) -> void* { throw std::bad_alloc(); });
	qvt::ChildResult r = qvt::run_in_child([] { THREAD_check_exception(0); });
	EXPECT_NE(r.out.find("Vireld Error:"), std::string::npos);
	EXPECT_EQ(r.exit_code, alert_exit_status(2));
}

TEST_F(Front, RecordDefaultsAndFatalConversion)
{
	exce_class d;
	EXPECT_STREQ(d.file, "no exception");
	EXPECT_EQ(d.line, 0);
	EXPECT_EQ(d.kind, 3);
	// Report is called on the main thread here, so the record is shown at once instead of being
	// queued.
	qvt::ChildResult r = qvt::run_in_child([&] { d.Report(); });
	EXPECT_EQ(r.exit_code, alert_exit_status(3));
	EXPECT_NE(log().find("| (no exception:0)"), std::string::npos);

	// A warning made fatal travels on the fatal queue, even from the main
	// thread, which goes on after sending.
	exce_class w("was a warning", "", "", "", "f.cpp", 5, 1);
	// The copy is independent: making it fatal leaves w a warning of kind 1.
	exce_class copy = w;
	copy.MakeFatal();
	EXPECT_EQ(w.kind, 1);
	THREAD_send_exception(copy);
	r = qvt::run_in_child([] { THREAD_check_exception(0); });
	EXPECT_EQ(r.out, "Vireld Error:\nwas a warning\n\n\n\nSorry.\n");
	EXPECT_EQ(r.exit_code, 1);
}

// The heading goes by the kind, 1 reading as fatal and 0 as non-fatal, and the path is written in
// full. An empty text still takes a line, so four lines follow each heading.
TEST_F(Front, LogAndContinueWritesTheRecord)
{
	exce_class e("one", "two", "", "four", "Quorvex/objects/tman", 31, 1);
	e.LogAndContinue();
	exce_class z("zero", "", "", "", "z", 2, 0);
	z.LogAndContinue();
	xer.flush();
	EXPECT_EQ(log(),
		"Logging fatal Exception thrown from file: Quorvex/objects/tman, line 31.\none\ntwo\n\nfour\n"
		"Logging non-fatal Exception thrown from file: z, line 2.\nzero\n\n\n\n");
}

TEST_F(Front, ReportOffTheMainThreadLogsAndGoesToTheMainThread)
{
	// The window belongs to the main thread: a worker's report ends the
	// worker, and the main thread shows it and ends the program with 1.
	qvt::ChildResult r = qvt::run_in_child([] {
		std::thread t([] {
			exce_class e("from afar", "b", "", "", "Quorvex/UTL/UTL_memory", 77, 2);
			e.Report();
			printf("worker went on\n");
		});
		t.join();
		printf("main still here\n");
		// Flushed by hand so that the line gets out however the alert then ends the process.
		fflush(stdout);
		THREAD_check_exception(0);
		printf("not reached\n");
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.out.find("main still here"), std::string::npos) << r.out;
	EXPECT_EQ(r.out.find("worker went on"), std::string::npos) << r.out;
	EXPECT_EQ(r.out.find("not reached"), std::string::npos) << r.out;
	std::string l = log();
	EXPECT_NE(l.find("EXCEPTION REPORTED FROM THREAD!!  File: Quorvex/UTL/UTL_memory, line 77.\nfrom afar\nb\n\n\n"),
		std::string::npos)
		<< l;
	// A second entry, made when the main thread shows the record. The one above came from the
	// worker.
	EXPECT_NE(l.find("| from afar"), std::string::npos) << l;
}

// Without the option the size is one less than the processors, held between 1 and 32: 4 gives 3, 1
// gives 1 and 64 gives 32. The option replaces that number but keeps the same bounds, so 0 and
// "many" give 1 and 40 gives 32. Without threaded OpenGL the size is 0 whatever else is set.
TEST_F(Front, PoolSize)
{
	struct Case {
		int threaded, processors;
		const char* workers;  // null: option absent
		int want;
	} cases[] = {
		{1, 4, nullptr, 3},
		{1, 1, nullptr, 1},
		{1, 64, nullptr, 32},
		{1, 4, "0", 1},
		{1, 4, "5", 5},
		{1, 4, "40", 32},
		{1, 4, "many", 1},
		{1, 4, "99999999999999999999", 32},
		{0, 4, nullptr, 0},
		{0, 64, "8", 0},
	};
	for (const Case& c : cases) {
		std::string opt = c.workers ? std::string("--num_workers=") + c.workers : "--other";
		const char* argv[] = {"prog", opt.c_str()};
		cmdline.init_unix(2, argv);
		glExt.threaded_avail = c.threaded;
		EXPECT_EQ(THREAD_pool_size(c.processors), c.want) << c.processors << " " << opt;
	}
}

// The pointers carry plain integers and are never followed, so 21 goes in and 42 comes out.
void* times_two(void* arg) { return reinterpret_cast<void*>(reinterpret_cast<intptr_t>(arg) * 2); }

// Six workers are asked for, but threaded_avail is 0, so the pool is empty and the calling thread
// has to run the call itself.
TEST_F(Front, WithoutPoolThreadsAsyncCallsRunAtOnce)
{
	const char* argv[] = {"prog", "--num_workers=6"};
	cmdline.init_unix(2, argv);
	THREAD_make_workers();
	ASSERT_NE(g_threadpool, nullptr);
	EXPECT_EQ(g_threadpool->get_num_threads(), 0);
	xer.flush();
	EXPECT_EQ(log(), "CPU count        : " + std::to_string(UTL_count_processors()) + "\n");

	THREAD_call* call = THREAD_run_async(times_two, reinterpret_cast<void*>(21));
	EXPECT_EQ(call->result, reinterpret_cast<void*>(42)) << "ran inside THREAD_run_async";
	EXPECT_EQ(THREAD_is_done(call, 0), 1);
	EXPECT_EQ(THREAD_cleanup(call), reinterpret_cast<void*>(42));
	// Shutting down also removes the pool and clears the global pointer.
	THREAD_shutdown();
	EXPECT_EQ(g_threadpool, nullptr);
}

// Holds the gated call back, so that the two checks before its release are certain to find it
// unfinished.
std::atomic<bool> release_call{false};
void* gated(void* arg)
{
	while (!release_call) std::this_thread::yield();
	return arg;
}

TEST_F(Front, AsyncCallsOnPoolThreads)
{
	g_threadpool = new UTL_threadpool(2);
	THREAD_call* call = THREAD_run_async(gated, reinterpret_cast<void*>(7));
	// The second argument is how long to wait: 0 only asks, 20 gives up after a while, and -1
	// stays until the call is done.
	EXPECT_EQ(THREAD_is_done(call, 0), 0);
	EXPECT_EQ(THREAD_is_done(call, 20), 0);
	release_call = true;
	EXPECT_EQ(THREAD_is_done(call, -1), 1);
	EXPECT_EQ(THREAD_cleanup(call), reinterpret_cast<void*>(7));

	// Many calls at once from the main thread, each collected once.
	std::vector<THREAD_call*> calls;
	for (intptr_t i = 0; i < 500; ++i) calls.push_back(THREAD_run_async(times_two, reinterpret_cast<void*>(i)));
	for (intptr_t i = 0; i < 500; ++i) {
		// A wait that runs out is no failure here, only a reason to ask again. Results must stay
		// with their own call: number 499 gives 998.
		while (!THREAD_is_done(calls[i], 5)) {
		}
		EXPECT_EQ(THREAD_cleanup(calls[i]), reinterpret_cast<void*>(2 * i));
	}
}

TEST_F(Front, FatalRecordShowsWhenAnAsyncCallIsTested)
{
	g_threadpool = new UTL_threadpool(1);
	on_thread([](void*) -> void* {
		MACIBM_alert(0, "Lookup thread failed", "", "", "", 3);
		return nullptr;
	});
	THREAD_call* call = THREAD_run_async(times_two, nullptr);
	qvt::ChildResult r = qvt::run_in_child([&] {
		// The fatal record is reported from inside this call, which therefore does not return.
		THREAD_is_done(call, -1);
		printf("not reached\n");
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_EQ(r.out, "Vireld Error:\nLookup thread failed\n\n\n\nSorry.\n");
	// Here the record is still queued: collect the call without reporting.
	THREAD_call* item = nullptr;
	// Waits until the call has reported itself done, so that it is not deleted while a pool thread
	// still needs it. THREAD_is_done would show the queued record and end the test program.
	UTL_message_queue_read(call->done, item, -1);
	delete call;
}

// THREAD_init has not run, so there is no main thread to pass the warning to and the worker shows
// it itself.
TEST(FrontBeforeInit, AlertsOnThreadsAreShownDirectly)
{
	qvt::ChildResult r = qvt::run_in_child([] {
		glExt.threaded_avail = 0;
		unsigned long id = 0, b = 0, c = 0;
		THREAD_create([](void*) -> void* {
			MACIBM_alert(0, "early warning", "", "", "", 1);
			return nullptr;
		}, nullptr, &id, &b, &c, 0);
		UTL_thread_join(&id, &b);
	});
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(r.out, "Vireld Error:\nearly warning\n\n\n\nSorry.\n");
}

// Three threads meet the same problem but only one warning appears. By the time the constructor
// returns, threaded_avail has dropped to 0, yet all three threads remain.
TEST(FrontOpenGL, MissingLoaderContextWarnsOnce)
{
	qvt::ChildResult r = qvt::run_in_child([] {
		glExt.threaded_avail = 1;
		UTL_threadpool* pool = new UTL_threadpool(3);
		printf("threads %d, threaded %d\n", pool->get_num_threads(), glExt.threaded_avail);
		delete pool;
	});
	EXPECT_EQ(r.exit_code, 0);
	size_t first = r.out.find("There was a problem setting up OpenGL.");
	EXPECT_NE(first, std::string::npos) << r.out;
	EXPECT_EQ(r.out.find("There was a problem", first + 1), std::string::npos) << "only once";
	EXPECT_NE(r.out.find("threads 3, threaded 0\n"), std::string::npos);
}

TEST(FrontInShell, StartUpMakesAnEmptyPoolAndShutDownStopsIt)
{
	qvt::TempDir dir;
	std::string log_path = dir / "log.txt";
	qvt::ChildResult r = qvt::run_in_child([&] {
		std::string home = dir.path().substr(0, dir.path().size() - 1);
		setenv("HOME", home.c_str(), 1);
		std::string opt = "--log_path=" + log_path;
		const char* argv[] = {"prog", opt.c_str(), "--num_workers=8", "--dref:sim/x=1"};
		MACIBM_init(4, argv);
		printf("inited %d main %d threads %d\n", THREAD_is_inited(), THREAD_is_main_thread(),
			g_threadpool ? g_threadpool->get_num_threads() : -1);
		MACIBM_finishup(1);
		printf("after %d pool %d\n", THREAD_is_inited(), g_threadpool != nullptr);
	});
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_NE(r.out.find("inited 1 main 1 threads 0\nafter 0 pool 0\n"), std::string::npos) << r.out;
	std::string l = qvt::read_file(log_path);
	std::string cpu = "CPU count        : " + std::to_string(UTL_count_processors()) + "\n";
	size_t at = l.find(cpu);
	ASSERT_NE(at, std::string::npos) << l;
	// If the option is not in the log, find gives npos, and the check fails then too.
	EXPECT_GT(at, l.find("'--num_workers'='8'")) << "after the option list";
	// The expected line is 25 characters long with its newline, and nothing may be logged after
	// it.
	EXPECT_EQ(l.substr(l.size() - 25), "Clean exit from threads.\n");
}

TEST(ShellStartUp, FileSizeLimitIsNotASignal)
{
	qvt::TempDir dir;
	qvt::ChildResult r = qvt::run_in_child([&] {
		// An ignored signal can be inherited from the parent process, so it is put back to the
		// default first. Only the start-up can then account for "ignored". With the signal
		// ignored, a write past the size limit fails with an error instead of ending the program.
		signal(SIGXFSZ, SIG_DFL);
		std::string opt = "--log_path=" + dir / "log.txt";
		const char* argv[] = {"prog", opt.c_str()};
		MACIBM_init_before_window(2, argv);
		struct sigaction now = {};
		sigaction(SIGXFSZ, nullptr, &now);
		printf("%s\n", now.sa_handler == SIG_IGN ? "ignored" : "default");
	});
	EXPECT_EQ(r.out, "Log path changed to: " + dir / "log.txt" + "\nignored\n");
}

}  // namespace
