// qv-test: gfx qv_shell qv_GenC qv_objects qv_OGL qv_TEX qv_LIN qv_UTL qv_Thread qv_Files
// An interface image that is not a picture ends the start-up: the image
// reader's own alert comes first. So does a system that will not start a
// thread for each processor, before the window opens: the software
// renderer would otherwise wait for ever on the thread it could not start.
#include "UTL/failing_thread_starts.h"
#include "shell_fail.h"

TEST(ShellStart, UndecodableInterfaceImageExitsOne)
{
	expect_failed_start({"PING-FILE ERROR!", "RESOURCE:interface.png"});
}

TEST(ShellStart, TooFewThreadsForTheRendererIsTheThreadAlert)
{
	qvt::FailingThreadStarts fail(1);
	expect_failed_start({"\"pthread_create\" OS error", "err=11.000000"}, "(UTL_thread:115)");
}
