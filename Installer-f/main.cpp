#include "Installer-f/main.h"

#include <algorithm>
#include <vector>

#include "Installer-f/utils_download.h"
#include "Quorvex/Files/FILE_compress.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/GenH/zq_math.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_settings.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/http.h"
#include "Quorvex/objects/xtim.h"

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

// ---------------------------------------------------------------------------
// Manifest fetch

namespace {

// Failures one server may have within one fetch before it is passed over.
// A server that sends an archive that cannot be unpacked would send the
// same one again, so that uses up its tries at once.
constexpr int kServerTries = 3;
// Frame-clock seconds between a failed attempt and the next request, so a
// server that refuses at once is not asked (and logged) every frame.
constexpr float kRetryPause = 1.0f;

// What the fetch keeps between frames beyond the globals; made anew each
// time a server list is read.
struct fetch_memory {
	std::vector<int> failures;  // by index in server_list.servers
	float not_before = 0;       // no request before this frame time
	bool warned = false;        // the unpack warning has been shown
};
fetch_memory fetch;
// Why the last attempt failed, for the screens.
std::string fetch_error;
// The failure of this machine's that the log told last; 0 once anything
// else happened. A limit that lasts is logged once, not at every try.
int manifest_told_here = 0;

// A failed request of the fetch on HTTP stream id to host, in the screens'
// words; what names the fetched file when it was too large.
std::string fetch_failure(int id, const std::string& host, const char* too_large)
{
	const http_class::http_stream_t* h = http.streams.count(id) ? http.streams[id] : nullptr;
	if (h && h->failure == http_class::failed_oversize)
		return UTL_string_sub(UTL_translate_string(too_large, 0), host);
	return UTL_string_sub(UTL_translate_string("The download from %1:server% failed.", 0), host) + " " +
		download_transfer_reason(id);
}
// The maker's server list is in a format this installer cannot read; it
// will not change during this run, so it is not asked for again.
bool list_too_new = false;

// The current server failed (used_up: it will not do better). The next
// attempt goes to a server drawn at random among those that failed least;
// once every server has used up its tries the fetch ends as failed.
void manifest_server_failed(bool used_up)
{
	manifest_told_here = 0;
	const int n = static_cast<int>(server_list.servers.size());
	fetch.failures.resize(n, 0);
	int& f = fetch.failures[stg.server_index];
	f = used_up ? kServerTries : f + 1;
	int fewest = kServerTries;
	for (int c : fetch.failures) fewest = std::min(fewest, c);
	if (fewest >= kServerTries) {
		xer << "The manifest could not be fetched from any of the " << n << " servers.\n";
		sim_info.format_version = 0;
		return;
	}
	std::vector<int> candidates;
	for (int i = 0; i < n; ++i)
		if (fetch.failures[i] == fewest) candidates.push_back(i);
	stg.server_index = candidates[int_rand(0, static_cast<int>(candidates.size()) - 1)];
	fetch.not_before = xtim.real_time + kRetryPause;
}

void server_list_step()
{
	if (list_too_new || xtim.real_time < fetch.not_before) return;
	int os_error = 0;
	int r = UTL_download_server_list(server_list, &os_error);
	if (r == 2) return;
	fetch_error.clear();
	if (r == 4) fetch_error = fetch_failure(0, UTL_web_host(), "The server list from %1:server% is larger than 1 MiB.");
	if (r == 0) {
		sim_info.clear();
		sim_info.format_version = -1;
		sim_info.version_folder = stg.get_beta ? server_list.beta_folder : server_list.final_folder;
		fetch = fetch_memory();
		fetch.failures.assign(server_list.servers.size(), 0);
		// The screens name the server at server_index from now on.
		if (stg.server_index < 0 || stg.server_index >= static_cast<int>(server_list.servers.size()))
			stg.server_index = 0;
		if (server_list.servers.empty()) {
			// Asked for again, after a pause.
			fetch_error = UTL_translate_string("There was a problem reading information from the servers.", 0);
			fetch.not_before = xtim.real_time + kRetryPause;
			return;
		}
		if (sim_info.version_folder.empty()) {
			// Nothing could ever be fetched: that is a failed fetch.
			xer << "The server list names no folder for the " << (stg.get_beta ? "beta" : "regular")
				<< " release.\n";
			sim_info.format_version = 0;
			return;
		}
		for (UTL_server_info& s : server_list.servers) s.path += sim_info.version_folder + "/";
		return;
	}
	if (r == 5) {
		list_too_new = true;
		new_format("");
		return;
	}
	if (r != 4) fetch_error = UTL_translate_string("There was a problem reading information from the servers.", 0);
	// The list arrived and this machine cannot read it back: no fault of
	// the server's.
	if (r == 3 && download_machine_failure(os_error)) fetch_error = error_str(os_error);
	fetch.not_before = xtim.real_time + kRetryPause;
}

// The fetch failed here, not at the server (no descriptor or memory left,
// the disk): the reason is told, and the same server is asked again after
// a pause, its tries untouched.
void manifest_failed_here(int code)
{
	if (code != manifest_told_here) xer << "Fetching the manifest failed here: " << error_str(code) << ".\n";
	manifest_told_here = code;
	fetch_error = error_str(code);
	fetch.not_before = xtim.real_time + kRetryPause;
}

}  // namespace

void UTL_download_directory_reset()
{
	fetch = fetch_memory();
	list_too_new = false;
	fetch_error.clear();
	manifest_told_here = 0;
}

std::string UTL_server_list_error(float* next_attempt)
{
	if (next_attempt) *next_attempt = fetch.not_before;
	return fetch_error;
}

std::string UTL_download_directory_error() { return fetch_error; }

void UTL_download_directory()
{
	if (temp_path.empty()) installer_init_temp_path();
	if (temp_path.empty()) {
		// Without a folder of our own the files would land beside the
		// program: nothing is fetched.
		if (!fetch.warned) {
			fetch.warned = true;
			xer << "No temporary folder: the server list and the manifest are not fetched.\n";
			__MACIBM_alert(0, UTL_translate_string("The installer cannot make a temporary folder.", 0),
				UTL_translate_string("Please check that the temporary folder exists and can be written to.", 0), "",
				"", 1, "Installer-f/main", 560);
		}
		return;
	}
	const std::string zip = temp_path + "directory.txt.zip";
	const std::string text = temp_path + "directory.txt";
	const std::string& folder = temp_path;

	// The list's and the manifest's requests, asked again and again under
	// a limit of this machine's that lasts, log it once.
	for (int id : {0, 1}) {
		http.make_stream_if_needed(id);
		http.streams[id]->once_per_reason = true;
	}
	if (server_list.valid == 0 || server_list.servers.empty()) {
		server_list_step();
		return;
	}
	if (!sim_info.files.empty() || sim_info.version_folder.empty()) return;
	// 0 here: every server failed, or the manifest was too new to read.
	if (sim_info.format_version == 0) return;
	if (xtim.real_time < fetch.not_before) return;

	const int n = static_cast<int>(server_list.servers.size());
	if (stg.server_index < 0 || stg.server_index >= n) stg.server_index = 0;
	const UTL_server_info& s = server_list.servers[stg.server_index];
	int r = http.net_check(1, s.host, s.path + "directory.txt.zip", zip, MANIFEST_ARCHIVE_MAX_BYTES);
	if (r == 0) return;
	if (r != 1) {
		const int here = http.streams.count(1) && http.streams[1] ? http.streams[1]->file_error : 0;
		if (download_machine_failure(here)) {
			manifest_failed_here(here);
			return;
		}
		fetch_error = fetch_failure(1, s.host, "The manifest from %1:server% is larger than 64 MiB.");
		manifest_server_failed(false);
		return;
	}
	fetch_error.clear();

	// A manifest left by an earlier fetch must not pass for this archive's.
	delete_file(text);
	// Only the manifest itself is written: nothing else an archive holds
	// (links above all) may land where the downloads go.
	std::string manifest_name = "directory.txt";
	int e = zip_to_file(zip, folder, &manifest_name, 2, nullptr, MANIFEST_TEXT_MAX_BYTES);
	if (e == ERR_ZIP_TOO_LARGE) {
		// Not damaged, only too large to be a manifest: that server's copy is
		// passed over, as one that cannot be fetched.
		xer << "The manifest from " << s.host << " unpacks to more than " << MANIFEST_TEXT_MAX_BYTES
			<< " bytes.\n";
		fetch_error = UTL_string_sub(
			UTL_translate_string("The manifest from %1:server% unpacks to more than 256 MiB.", 0), s.host);
		manifest_server_failed(true);
	} else if (e != 0 && download_machine_failure(e)) {
		manifest_failed_here(e);
	} else if (e != 0) {
		fetch_error = UTL_string_sub(UTL_translate_string("The download from %1:server% failed.", 0), s.host);
		std::string t1 = UTL_translate_string("The installer cannot extract a file.", 0);
		std::string t2 = UTL_string_sub(UTL_translate_string("Error: %1:message%.", 0), error_str(e));
		std::string t3 = UTL_string_sub(UTL_translate_string("Compressed File  %1:file%.", 0), zip);
		std::string t4 = UTL_string_sub(UTL_translate_string("Destination Path: %1:file%.", 0), folder);
		// One warning per fetch; further damaged archives only reach the log.
		if (!fetch.warned) {
			fetch.warned = true;
			__MACIBM_alert(0, t1, t2, t3, t4, 1, "Installer-f/main", 597);
		} else {
			xer << t1 << " " << t2 << " " << t3 << " " << t4 << " (server " << s.host << ")\n";
		}
		manifest_server_failed(true);
	} else {
		int os_error = 0;
		r = UTL_read_directory(text, sim_info, &os_error);
		if (r == 0) {
			manifest_told_here = 0;
			init_directory();
		} else if (r == 3 && download_machine_failure(os_error)) {
			sim_info.format_version = -1;
			manifest_failed_here(os_error);
		} else if (r == 3) {
			// The archive held no manifest: that server's fault, not a reason
			// to end the program while other servers may have a good copy.
			xer << "I tried to read a directory file that does not exist! The file is: " << text << " (server "
				<< s.host << ")\n";
			sim_info.format_version = -1;
			manifest_server_failed(true);
		} else if (r == 5) {
			new_format(text);
		}
	}
	delete_file(zip);
}
