// The installer program.
#include "Installer-f/program/shell_standin.h"
#include "Installer-f/wizard.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/LIN/LIN_window.h"

int main(int argc, char** argv)
{
	// The hook is set before installer_main, so that it is in place by the time start-up runs.
	installer_window_standin = program_standin_open_window;
	installer_main(argc, argv);
	WIN_run_app(program_standin_pre, program_standin_post);
	MACIBM_finishup(1);
	return 0;
}
