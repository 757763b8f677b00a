// The installer's main unit: the globals that hold the installation data
// and the run-state settings the entry point makes.
#pragma once

#include <cstdint>
#include <string>

#include "Installer-f/utils.h"
#include "Quorvex/UTL/UTL_installer.h"

extern sim_info_struct sim_info;           // the manifest being installed or updated
extern UTL_server_info_list server_list;   // the download servers
extern next_class next;                    // the download scheduler's state
extern std::string temp_path;              // this run's private temporary folder, ending in '/'
extern std::string dest_dir_path;          // the installation folder, ending in '/'
extern std::string crnt_file_name;         // the file in progress: its last component
extern std::string crnt_file_path;         // and its whole remote path

// The entry point's settings of stg before the preferences are read: Linux,
// nothing to do yet, the run's counters cleared, then "--os".
void installer_init_stg();
// temp_path from the platform's temporary folder.
void installer_init_temp_path();

// One frame's step of fetching the server list and then the chosen
// release's manifest into sim_info. The screens read the outcome from the
// globals: no servers yet (the list is being fetched), format_version -1
// (the manifest is being fetched), 1000 or 1004 (read), 0 (failed).
void UTL_download_directory();
// Forgets what the fetch keeps between frames (servers that failed, the
// pause before the next request, a list too new to read), so the next step
// starts as the run's first did. The globals above stay as they are.
void UTL_download_directory_reset();
// Why the last attempt of the fetch failed, naming the server (translated);
// empty when the last attempt did not fail.
std::string UTL_download_directory_error();

// The most the manifest archive may be, and its text once unpacked.
constexpr int64_t MANIFEST_ARCHIVE_MAX_BYTES = int64_t{64} << 20;
constexpr uint64_t MANIFEST_TEXT_MAX_BYTES = uint64_t{256} << 20;
// While the server list is not in: why its last fetch failed (translated;
// empty while none has), and the frame time before which no new attempt
// starts.
std::string UTL_server_list_error(float* next_attempt);
