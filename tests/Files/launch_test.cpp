// qv-test: files qv_Files qv_GenC qv_objects qv_Thread
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "Quorvex/Files/FILE_launch.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "testsupport/qvtest.h"

namespace {

const std::string kRecorder = QV_BINARY_DIR "/tools/argv_recorder/qv_argv_recorder";

struct Launch : ::testing::Test {
	qvt::TempDir dir;
	std::string record;

	void SetUp() override
	{
		record = dir / "argv.txt";
		setenv("QV_ARGV_FILE", record.c_str(), 1);
		std::string home = dir.path().substr(0, dir.path().size() - 1);
		setenv("HOME", home.c_str(), 1);
		qvt::make_dirs(dir / "bin/");
		ASSERT_EQ(copy_file(kRecorder, dir / "bin/prog"), 0);
		chmod((dir / "bin/prog").c_str(), 0755);
	}
	// What the started program recorded, once it has; empty, and a
	// failure, when it has not within the tests' patience.
	std::string recorded()
	{
		if (!qvt::wait_until([&] { return qvt::exists(record); })) {
			ADD_FAILURE() << "the started program never wrote " << record;
			return "";
		}
		std::string r = qvt::read_file(record);
		unlink(record.c_str());
		return r;
	}
};

TEST_F(Launch, TheProgramGetsItsPathFirst)
{
	std::string prog = dir / "bin/prog";
	struct Case {
		std::string path, arg;
		int quit_cleanly, with_argv0, status;
		std::string argv;
	} cases[] = {
		{prog, "X", 0, 1, 1, "argc=3\n" + prog + "\n-path\nX\n"},
		{prog, "X", 1, 0, 0, "argc=3\n" + prog + "\n-path\nX\n"},
		{prog, "", 1, 0, 0, "argc=1\n" + prog + "\n"},
		{prog + "/", "two words", 0, 0, 1, "argc=3\n" + prog + "\n-path\ntwo words\n"},
		{"bin/prog", "", 0, 0, 1, "argc=1\n" + prog + "\n"},  // under the application folder
	};
	for (const Case& k : cases) {
		qvt::ChildResult r = qvt::run_in_child([&] {
			app_path = dir.path();
			printf("returned %d", launch_app(k.path, k.arg, k.quit_cleanly, k.with_argv0));
		});
		EXPECT_EQ(r.exit_code, k.status) << k.path << " " << k.arg;
		EXPECT_EQ(r.out, "") << "launch_app does not return once the program runs";
		EXPECT_EQ(recorded(), k.argv) << k.path << " " << k.arg;
	}
}

// The signal set a line "SigIgn:" or "SigBlk:" of /proc/<pid>/status shows.
uint64_t signal_bits(const std::string& status, const std::string& key)
{
	const size_t at = status.find(key + ":");
	return at == std::string::npos ? ~0ull : strtoull(status.c_str() + at + key.size() + 1, nullptr, 16);
}

// The signals this program ignores, and those a thread of it blocks, are
// not the started program's: by either way of starting one, it begins with
// the file-size and broken-pipe signals at their defaults and nothing
// blocked.
TEST_F(Launch, TheProgramStartsWithDefaultSignals)
{
	const std::string signals = dir / "signals.txt";
	setenv("QV_SIGNALS_FILE", signals.c_str(), 1);
	ASSERT_EQ(copy_file(kRecorder, dir / "bin/xdg-open"), 0);
	chmod((dir / "bin/xdg-open").c_str(), 0755);
	const std::string path = getenv("PATH") ? getenv("PATH") : "";
	setenv("PATH", (dir / "bin" + ":" + path).c_str(), 1);
	struct Case {
		const char* route;
		std::function<void()> start;
		int status;
		std::string argv;
	} cases[] = {
		{"launch_app", [&] { launch_app(dir / "bin/prog", "", 0, 0); }, 1, "argc=1\n" + (dir / "bin/prog") + "\n"},
		{"go_to_URL", [&] { printf("%d", go_to_URL("http://example.invalid/page") ? 1 : 0); }, 0,
			"argc=2\nxdg-open\nhttp://example.invalid/page\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.route);
		qvt::ChildResult r = qvt::run_in_child([&] {
			signal(SIGXFSZ, SIG_IGN);
			signal(SIGPIPE, SIG_IGN);
			sigset_t blocked;
			sigemptyset(&blocked);
			sigaddset(&blocked, SIGUSR1);
			sigaddset(&blocked, SIGPIPE);
			sigprocmask(SIG_BLOCK, &blocked, nullptr);
			c.start();
		});
		EXPECT_EQ(r.exit_code, c.status);
		EXPECT_EQ(recorded(), c.argv);
		const std::string seen = qvt::read_file(signals);
		const uint64_t ignored = signal_bits(seen, "SigIgn");
		EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << seen;
		EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << seen;
		EXPECT_EQ(signal_bits(seen, "SigBlk"), 0u) << seen;
		unlink(signals.c_str());
	}
	setenv("PATH", path.c_str(), 1);
	unsetenv("QV_SIGNALS_FILE");
}

TEST_F(Launch, CleanQuitShutsDownAndLogs)
{
	std::string log = dir / "log.txt";
	qvt::ChildResult r = qvt::run_in_child([&] {
		xer.open(log);
		stg.stream_count = 3;
		launch_app(dir / "bin/prog", "X", 1, 0);
	});
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(recorded(), "argc=3\n" + (dir / "bin/prog") + "\n-path\nX\n");
	EXPECT_EQ(qvt::read_file(log), "Launching: " + (dir / "bin/prog") + " with X\nClean exit from threads.\n");
	// The shut-down wrote the preferences.
	EXPECT_NE(qvt::read_file(dir / ".aviarix/Aviarix Installer.prf").find("_stream_count 3\n"), std::string::npos);
}

TEST_F(Launch, AProgramThatCannotStartIsReported)
{
	qvt::write_file(dir / "bin/plain", "not a program");
	chmod((dir / "bin/plain").c_str(), 0644);
	qvt::ChildResult r = qvt::run_in_child([&] {
		// Flushed before each launch: a child that cannot start must not
		// write out what it inherited (a sanitizer's _exit flushes stdio).
		printf("%d ", launch_app(dir / "bin/missing", "", 1, 0));
		fflush(stdout);
		printf("%d ", launch_app(dir / "bin/plain", "X", 0, 0));
		fflush(stdout);
		char* const argv[] = {nullptr};
		printf("%d ", launch_app_lowlevel("/no/such/program", argv, 1));
		fflush(stdout);
		// The failed children are gone, not left as zombies.
		printf("%d", waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD ? 1 : 0);
	});
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(r.out, "2 13 2 1");
	EXPECT_FALSE(qvt::exists(record));
}

TEST_F(Launch, LowLevelEmptyVectorStillNamesTheProgram)
{
	std::string prog = dir / "bin/prog";
	qvt::ChildResult r = qvt::run_in_child([&] {
		char* const none[] = {nullptr};
		launch_app_lowlevel(prog.c_str(), none, 0);
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_EQ(recorded(), "argc=1\n" + prog + "\n");

	r = qvt::run_in_child([&] {
		char a0[] = "custom", a1[] = "--flag";
		char* const argv[] = {a0, a1, nullptr};
		launch_app_lowlevel(prog.c_str(), argv, 0);
	});
	EXPECT_EQ(recorded(), "argc=2\ncustom\n--flag\n");
}

TEST_F(Launch, ForkFailureKeepsTheInstallerRunning)
{
	qvt::ChildResult r = qvt::run_in_child([&] {
		// As root the process limit does not count: become nobody first.
		if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
		rlimit was;
		getrlimit(RLIMIT_NPROC, &was);
		rlimit none{0, was.rlim_max};
		if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(77);
		printf("%d still here", launch_app(dir / "bin/prog", "", 1, 0));
		setrlimit(RLIMIT_NPROC, &was);  // the sanitizer's exit checks need a thread
	});
	if (r.exit_code == 77) GTEST_SKIP() << "cannot limit processes here";
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(r.out, "11 still here");
}

TEST_F(Launch, AProgramStartedFromTheTemporaryFolderKeepsIt)
{
	std::string made = dir / "temp.txt";
	qvt::ChildResult r = qvt::run_in_child([&] {
		std::string temp;
		get_OS_abs_path(os_dir_temp, temp);
		qvt::write_file(made, temp);
		copy_file(kRecorder, temp + "copy");
		chmod((temp + "copy").c_str(), 0755);
		launch_app(temp + "copy", "", 1, 0);
	});
	EXPECT_EQ(r.exit_code, 0);
	std::string temp = qvt::read_file(made);
	ASSERT_FALSE(temp.empty());
	EXPECT_EQ(recorded(), "argc=1\n" + temp + "copy\n");
	EXPECT_TRUE(qvt::exists(temp + "copy")) << "still there for the program that runs from it";
	qvt::remove_tree(temp);

	// Started from elsewhere, the folder goes with the shut-down as usual.
	r = qvt::run_in_child([&] {
		std::string t;
		get_OS_abs_path(os_dir_temp, t);
		qvt::write_file(made, t);
		launch_app(dir / "bin/prog", "", 1, 0);
	});
	EXPECT_EQ(r.exit_code, 0);
	recorded();
	EXPECT_FALSE(qvt::exists(qvt::read_file(made)));
}

}  // namespace
