// qv-test: gfx qv_shell qv_GenC qv_objects qv_OGL qv_TEX qv_LIN qv_UTL qv_Thread qv_Files
// Where the system will not start a thread for each processor, start-up
// ends with the thread alert before the window opens: the software
// renderer would otherwise wait for ever on the thread it could not start.
#include "UTL/failing_thread_starts.h"
#include "shell_fail.h"

TEST(ShellStart, TooFewThreadsForTheRendererIsTheThreadAlert)
{
	qvt::FailingThreadStarts fail(1);
	expect_failed_start({"\"pthread_create\" OS error", "err=11.000000"}, "(UTL_thread:115)");
}
