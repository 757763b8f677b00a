#include "Installer-f/main.h"

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"

sim_info_struct sim_info;
UTL_server_info_list server_list;
next_class next;
std::string temp_path;
std::string dest_dir_path;
std::string crnt_file_name;
std::string crnt_file_path;

void installer_init_stg()
{
	stg.target_os = 3;
	stg.file_action = 3;
	stg.install_error = 0;
	stg.server_index = 0;
	stg.file_fraction = 0;
	stg.stream_count = 0;
	stg.kb_to_download = 0;
	stg.kb_to_install = 0;
	if (cmdline.has_option("--os")) {
		std::string os = cmdline.get_option("--os");
		if (os == "ALL")
			stg.target_os = 0;
		else if (os == "APL")
			stg.target_os = 1;
		else if (os == "IBM")
			stg.target_os = 2;
		else
			stg.target_os = 3;
	}
}

void installer_init_temp_path() { get_OS_abs_path(os_dir_temp, temp_path); }
