// qv-test: gfx qv_shell qv_GenC qv_objects qv_OGL qv_TEX qv_LIN qv_UTL qv_Thread qv_Files
// An interface image that is not a picture ends the start-up: the image
// reader's own alert comes first. So does a system that will not start a
// thread for each processor, before the window opens: the software
// renderer would otherwise wait for ever on the thread it could not start.
// And so does a context the server refuses, with the graphics alert.
#include <sys/resource.h>

#include "Quorvex/LIN/LIN_x11.h"
#include "UTL/failing_thread_starts.h"
#include "shell_fail.h"

TEST(ShellStart, UndecodableInterfaceImageExitsOne)
{
	expect_failed_start({"PING-FILE ERROR!", "RESOURCE:interface.png"});
}

TEST(ShellStart, TooFewThreadsForTheRendererIsTheThreadAlert)
{
	qvt::FailingThreadStarts fail(1);
	expect_failed_start({"\"pthread_create\" OS error", "err=11.000000", "Resource temporarily unavailable"},
		"(UTL_thread:115)");
}

namespace {
// A context the server refuses, with an X error after the call, as it
// refuses one made without the driver a limit on memory kept from loading.
GLXContext indirect_context(Display* d, XVisualInfo* visual, GLXContext share, Bool)
{
	return glXCreateContext(d, visual, share, False);
}
}  // namespace

// The graphics alert, not Xlib's default end: why first, and under a limit
// on memory the limit too.
TEST(ShellStart, ContextTheServerRefusesIsTheGraphicsAlert)
{
	const std::vector<std::string> alert = {
		"I could not set up the graphics for Aviarix! I hope your monitor is at 1024x768 or higher! It must be!",
		"If you reset the resolution, you can try launching Aviarix again, since I am resetting Aviarix to default "
		"resolution now."};
	const std::string why = "The OpenGL window could not be opened: glXCreateContext failed: X error BadValue "
				"(integer parameter out of range for operation).";
	expect_failed_start(alert, "(zq_init:900)", {why}, [] { lin_seams.create_context = indirect_context; });
	// A limit far above what the process uses, which the sanitizers' own
	// reservations fit under too.
	expect_failed_start(alert, "(zq_init:900)",
		{why, "This process may use at most 67108864 MiB of memory (its address-space limit) and uses "}, [] {
			lin_seams.create_context = indirect_context;
			const rlimit space{rlim_t(1) << 46, rlim_t(1) << 46};
			setrlimit(RLIMIT_AS, &space);
		});
}
