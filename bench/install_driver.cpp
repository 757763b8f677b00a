// qv-bench: qv_installer qv_objects qv_LIN qv_Files qv_UTL qv_GenC qv_Thread
// A fresh install of a served release by the install engine, driven by an
// unpaced frame loop as the install screen drives it:
//   bench_install_driver SERVER_LIST MANIFEST DEST_FOLDER
// Prints the run's seconds, files and megabytes, and exits 1 unless the
// installation completed.
#include <chrono>
#include <cstdio>
#include <string>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_plan.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/LIN/LIN_socket.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_installer.h"

int main(int argc, char** argv)
{
	if (argc != 4) {
		fprintf(stderr, "usage: %s SERVER_LIST MANIFEST DEST_FOLDER\n", argv[0]);
		return 2;
	}
	auto start = std::chrono::steady_clock::now();
	KVRNSocket::StartupNetworking();
	snprintf(mnw.platform_text, sizeof(mnw.platform_text), "LIN_64bit");
	installer_init_stg();
	installer_init_temp_path();
	dest_dir_path = argv[3];
	if (dest_dir_path.back() != '/') dest_dir_path += '/';
	xer.open(dest_dir_path.substr(0, dest_dir_path.size() - 1) + ".log");

	// What the manifest fetch leaves: the servers with the release's folder.
	if (UTL_read_server_list(argv[1], server_list) != 0 || UTL_read_directory(argv[2], sim_info) != 0) {
		fprintf(stderr, "cannot read the server list or the manifest\n");
		return 1;
	}
	for (UTL_server_info& s : server_list.servers) s.path += server_list.final_folder + "/";
	init_directory();

	// The destination does not exist: every file is missing.
	set_install_filter(1, 0, 0);
	for (file_history_struct& h : sim_info.files) {
		h.versions.back().local_checksum = "NONE";
		h.versions.back().is_current = 0;
	}
	recalc_disk_sizes();
	if (!choose_files() || make_dirs() != 0) return 1;
	next.reset_all_streams();
	long frames = 0;
	int r = 0;
	while ((r = grab_files()) == 0) ++frames;
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	printf("engine %.3f s, %d files, %.1f MB downloaded, %ld frames, install_error %d\n", seconds, stg.files_to_fetch,
		next.kb_done / 1024.0, frames, stg.install_error);
	xer.close();
	remove_OS_temp_folder();
	return stg.install_error ? 1 : 0;
}
