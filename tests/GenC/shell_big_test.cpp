// qv-test: gfx qv_shell qv_GenC qv_objects qv_OGL qv_TEX qv_LIN qv_UTL qv_Thread qv_Files
// A 600 x 600 interface image has no colours where start-up reads them.
#include "shell_fail.h"

TEST(ShellStart, InterfaceImageOfTheWrongSizeExitsOne)
{
	expect_failed_start({"I cannot open the graphics interface file!", "Resources/bitmaps/"}, "(zq_init:970)");
}
