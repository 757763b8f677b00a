// qv-test: runtime qv_UTL qv_objects
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_log.h"
#include "Quorvex/objects/alrt.h"
#include "testsupport/qvtest.h"

namespace {

// Raises alerts in child processes, because some kinds end the program, then compares exit code,
// printed text and log with exact strings. The child sets up its command line or log first and
// raises the alert last; the parent reads the log file once the child is gone. Text printed after
// the alert shows whether the call came back. Later tests cover steps at exit, the file size limit
// and the loss of the window.
const char* const rule = "0:00:00.000 E/SYS: +-------------------------------------------------------------------------------\n";

// Builds one whole log entry: rule, five text lines, rule. Empty texts keep their line, so ""
// still yields "| " and a newline.
std::string box(const char* t1, const char* t2, const char* t3, const char* t4, const char* where)
{
	std::string s = rule;
	for (const char* t : {t1, t2, t3, t4, where}) s += std::string("0:00:00.000 E/SYS: | ") + t + "\n";
	return s + rule;
}

struct AlertRun {
	qvt::ChildResult r;
	std::string log;
};

// The log is opened before the alert so the box has somewhere to go. The path
// "./some/dir/unit.cpp" with 77 must come out as "(unit.cpp:77)", folders cut off.
AlertRun alert_in_child(int kind, std::vector<const char*> args = {})
{
	// Made in the parent, so the log can still be read after the child has ended.
	qvt::TempDir dir;
	AlertRun a;
	a.r = qvt::run_in_child([&] {
		args.insert(args.begin(), "prog");
		cmdline.init_unix(static_cast<int>(args.size()), args.data());
		xer.open(dir / "log.txt");
		aviarix_log_start();
		__MACIBM_alert(0, "first", "second", "", "", kind, "./some/dir/unit.cpp", 77);
		// Reaches the output only if the alert call comes back.
		printf("returned");
	});
	a.log = qvt::read_file(dir / "log.txt");
	return a;
}

TEST(Alert, WarningLogsItsBoxAndReturns)
{
	AlertRun a = alert_in_child(1);
	EXPECT_EQ(a.r.exit_code, 0);
	// Each of the four texts takes a line, so the two empty ones leave two blank lines before
	// "Sorry."
	EXPECT_EQ(a.r.out, "Vireld Error:\nfirst\nsecond\n\n\nSorry.\nreturned");
	EXPECT_EQ(a.log, box("first", "second", "", "", "(unit.cpp:77)"));
}

TEST(Alert, FatalAndInternalErrorsExitWithOne)
{
	for (int kind : {2, 3}) {
		AlertRun a = alert_in_child(kind);
		EXPECT_EQ(a.r.exit_code, 1) << kind;
		EXPECT_EQ(a.r.out.find("returned"), std::string::npos);
		EXPECT_EQ(a.log, box("first", "second", "", "", "(unit.cpp:77)"));
	}
}

TEST(Alert, LanguageChooserLogsNothing)
{
	AlertRun a = alert_in_child(0);
	EXPECT_EQ(a.r.exit_code, 0);
	EXPECT_EQ(a.log, "");
}

TEST(Alert, NoAlertModeOnlyLogs)
{
	// Either option silences the printed text but changes neither the log nor the exit code: kind
	// 2 still exits with 1, kind 1 still returns.
	for (const char* opt : {"--qa_script", "--fps_test"}) {
		AlertRun a = alert_in_child(2, {opt});
		EXPECT_EQ(a.r.exit_code, 1);
		EXPECT_EQ(a.r.out, "") << "nothing shown";
		EXPECT_EQ(a.log, box("first", "second", "", "", "(unit.cpp:77)"));
		a = alert_in_child(1, {opt});
		EXPECT_EQ(a.r.exit_code, 0);
		EXPECT_EQ(a.r.out, "returned");
	}
}

TEST(Alert, SourcePathWithoutSlashIsUsedWhole)
{
	qvt::TempDir dir;
	auto r = qvt::run_in_child([&] {
		xer.open(dir / "log.txt");
		__MACIBM_alert(0, "", "", "", "", 3, "plain", 5);
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(qvt::read_file(dir / "log.txt").find("| (plain:5)\n"), std::string::npos);
}

// The step at exit takes a lock the thread that raises the alert holds,
// as the engine's steps do: run there, exit() would wait for ever.
std::mutex held_at_exit;
void step_at_exit()
{
	std::lock_guard<std::mutex> hold(held_at_exit);
	// This text in the output would mean that the steps at exit were run.
	printf("step ran\n");
}

TEST(Alert, FatalAlertOffTheMainThreadEndsAtOnce)
{
	for (int kind : {2, 3}) {
		qvt::TempDir dir;
		auto r = qvt::run_in_child([&] {
			xer.open(dir / "log.txt");
			aviarix_log_start();
			std::atexit(step_at_exit);
			// The main thread sits in join() meanwhile, so only the alert itself can end the
			// process.
			std::thread([kind] {
				std::lock_guard<std::mutex> hold(held_at_exit);
				__MACIBM_alert(0, "Disk on fire", "", "", "", kind, "Quorvex/Files/FILE_ops", 12);
			}).join();
			printf("returned\n");
		});
		EXPECT_EQ(r.exit_code, 1) << kind << r.err;
		EXPECT_EQ(r.out, "Vireld Error:\nDisk on fire\n\n\n\nSorry.\n") << "no step at exit ran";
		EXPECT_EQ(qvt::read_file(dir / "log.txt"), box("Disk on fire", "", "", "", "(FILE_ops:12)"));
	}
}

TEST(Alert, StepAtExitThatNeverEndsDoesNotHoldTheEndBack)
{
	auto r = qvt::run_in_child([] {
		std::atexit([] {
			printf("ending %d\n", UTL_ending() ? 1 : 0);
			// The loop below never lets exit() get as far as flushing stdout, so the text has to
			// be pushed out here.
			fflush(stdout);
			for (;;) pause();
		});
		printf("ending %d\n", UTL_ending() ? 1 : 0);
		__MACIBM_alert(0, "Broken", "", "", "", 3, "unit", 1);
	});
	EXPECT_EQ(r.exit_code, 1) << r.err;
	EXPECT_EQ(r.out, "ending 0\nVireld Error:\nBroken\n\n\n\nSorry.\nending 1\n");
}

TEST(Alert, FileSizeLimitIsAWriteErrorNotASignal)
{
	qvt::TempDir dir;
	auto r = qvt::run_in_child([&] {
		// The default action ends the process. Setting it first makes the result depend on the
		// call below, not on an inherited setting.
		signal(SIGXFSZ, SIG_DFL);
		UTL_ignore_file_size_signal();
		// With a limit of 4096 and a block of 8192, the first write is cut to 4096 bytes; the
		// second starts at the limit and fails with EFBIG.
		rlimit limit{4096, 4096};
		setrlimit(RLIMIT_FSIZE, &limit);
		int fd = open((dir / "big").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		static char block[8192];
		ssize_t first = write(fd, block, sizeof(block));
		ssize_t second = write(fd, block, sizeof(block));
		printf("%zd %zd %s\n", first, second, second < 0 && errno == EFBIG ? "EFBIG" : "other");
	});
	EXPECT_EQ(r.signal, 0);
	EXPECT_EQ(r.out, "4096 -1 EFBIG\n");
}

}  // namespace

namespace {

int drawn = 0;
bool lose_window_while_drawn = false;
// Prints nothing, so any "Vireld Error:" in the output comes from the text path and not from a
// drawn alert.
void drawer(int, const std::string*, int, const std::string&)
{
	++drawn;
	// The window's loss under the box: the shell's handler would end the
	// program here; this one returns.
	if (lose_window_while_drawn) UTL_alert_window_lost();
}

// Once the window can no longer show anything, alerts are told in text; an
// alert drawn when it was lost is told at once, and logged once.
TEST(Alert, AfterTheWindowIsLostAlertsAreToldInText)
{
	qvt::TempDir dir;
	auto r = qvt::run_in_child([&] {
		xer.open(dir / "log.txt");
		aviarix_log_start();
		UTL_alert_register(drawer, nullptr);
		ogl_inited = 1;
		__MACIBM_alert(0, "drawn", "", "", "", 1, "unit.cpp", 1);
		lose_window_while_drawn = true;
		__MACIBM_alert(0, "first", "second", "", "", 1, "unit.cpp", 2);
		__MACIBM_alert(0, "after", "", "", "", 1, "unit.cpp", 3);
		printf("drawn %d", drawn);
	});
	EXPECT_EQ(r.exit_code, 0) << r.err;
	// The first alert is only drawn, the second is drawn and then told, the third is only told:
	// two texts and a count of 2.
	EXPECT_EQ(r.out, "Vireld Error:\nfirst\nsecond\n\n\nSorry.\nVireld Error:\nafter\n\n\n\nSorry.\ndrawn 2");
	EXPECT_EQ(qvt::read_file(dir / "log.txt"), box("drawn", "", "", "", "(unit.cpp:1)") +
			box("first", "second", "", "", "(unit.cpp:2)") + box("after", "", "", "", "(unit.cpp:3)"));
}

}  // namespace
