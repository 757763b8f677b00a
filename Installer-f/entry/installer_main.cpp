// The installer's entry point: start-up, the label sheet, the preferences,
// then the window loop until the program quits.
#include <unistd.h>

#include <string>

#include "Installer-f/app_frame.h"
#include "Installer-f/main.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/pref.h"

int main(int argc, char** argv)
{
	std::string folder;
	get_OS_abs_path(os_dir_this_app, folder);
	if (!folder.empty() && chdir(folder.c_str()) != 0) perror("chdir");
	MACIBM_init(argc, argv);
	APP_load_label_sheet();

	std::string desktop, apps, temp, prefs;
	get_OS_abs_path(os_dir_desktop, desktop);
	get_OS_abs_path(os_dir_default_apps, apps);
	installer_init_temp_path();
	get_OS_abs_path(os_dir_prefs, prefs);
	xer << "os_dir_this_app\t\t=" << folder << "\n";
	xer << "os_dir_desktop\t\t=" << desktop << "\n";
	xer << "os_dir_default_apps\t=" << apps << "\n";
	xer << "os_dir_temp\t\t\t=" << temp_path << "\n";
	xer << "os_dir_prefs\t\t\t=" << prefs << "\n\n";
	xer.flush();

	installer_init_stg();
	pref.IO_set(11, 0);

	WIN_run_app(MACIBM_pre_event_proc, MACIBM_post_event_proc);
	MACIBM_finishup(1);
	return 0;
}
