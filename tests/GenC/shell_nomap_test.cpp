// qv-test: gfx qv_shell qv_GenC qv_objects qv_OGL qv_TEX qv_LIN qv_UTL qv_Thread qv_Files
// Without the map image the texture manager's fatal alert ends start-up.
#include "shell_fail.h"

TEST(ShellStart, MissingMapExitsOne) { expect_failed_start({"RESOURCE:map.png"}); }
