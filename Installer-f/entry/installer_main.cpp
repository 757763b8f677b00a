// The installer's entry point: start-up, then the window loop with the
// wizard until the program quits.
#include "Installer-f/wizard.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/objects/alrt.h"

int main(int argc, char** argv)
{
	wizard_open_page = go_to_URL;
	wizard_install_driver();
	installer_start_early();
	MACIBM_init(argc, argv);
	installer_start_late(argc, argv);
	WIN_run_app(MACIBM_pre_event_proc, MACIBM_post_event_proc);
	MACIBM_finishup(1);
	return 0;
}
