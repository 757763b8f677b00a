// qv-test: gfx qv_shell qv_GenC qv_objects qv_OGL qv_TEX qv_LIN qv_UTL qv_Thread qv_Files
// An interface image that is not a picture ends the start-up: the image
// reader's own alert comes first.
#include "shell_fail.h"

TEST(ShellStart, UndecodableInterfaceImageExitsOne)
{
	expect_failed_start({"PING-FILE ERROR!", "RESOURCE:interface.png"});
}
