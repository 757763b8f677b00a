#include "Installer-f/utils_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <unordered_map>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_place.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/Files/FILE_compress.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/OGL/OGL_numbers.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/http.h"
#include "Quorvex/objects/xtim.h"

namespace {

// The download streams use HTTP streams from this id on, one per server.
enum { FIRST_HTTP_STREAM = 5 };

// What went wrong with one file so far in this run.
struct failure_record {
	std::vector<char> failed_on;  // per server
	int servers_failed = 0;
	int attempts = 0;
	double first_failure = 0;  // engine clock
	double due = 0;            // not tried again before this, once every server failed it
	std::string why;          // the last failure, in the log's words
};
std::unordered_map<int, failure_record> failures;

double (*time_source)() = nullptr;
float rest_seconds = 0;

// The run so far: when a file was last delivered (none yet: below any
// time), the last failure's reason, and whether the end was reported.
double last_delivery = -1e30;
std::string last_reason;
bool run_begun = false;
bool run_reported = false;
download_outcome outcome;

// Counts the files put on the retry list, so that a stream that found
// nothing there for itself looks again only once something new arrives or
// a resting file it could take is due.
unsigned retry_pushes = 0;

// A stream's names for the file it works on, made once per file.
struct stream_names {
	int file = -1;
	std::string remote;       // server path + manifest path + suffix
	std::string name;         // its last component
	std::string local;        // the download in temp_path
	std::string destination;  // in dest_dir_path
	bool safe = false;        // the path stays inside the installation folder
	unsigned retry_seen = ~0u;  // retry_pushes when the retry list last held nothing for it
	double retry_wake = 0;      // and when the first file there that it could take is due
	std::string error;        // why the stream last failed, for the screens
};
std::vector<stream_names> names;

// Finished downloads handed to the workers to be unpacked, checked and put
// in place, while the streams go on: the stream that fetched each, and its
// names for it (for an alert).
struct delivery {
	int stream;
	std::string archive, destination;
};
std::map<int, delivery> deliveries;

// At most this many deliveries are under way at once: the streams wait
// for the workers rather than fill the temporary folder.
size_t most_deliveries()
{
	static const int processors = UTL_count_processors();
	return static_cast<size_t>(std::max(4, 2 * processors) + 2 * static_cast<int>(server_list.servers.size()));
}

bool ends_with(const std::string& s, const char* tail)
{
	size_t n = strlen(tail);
	return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

file_version_struct& current(int index) { return sim_info.files[index].versions.back(); }

// Failures that only this file's place causes (a folder where it goes, a
// file where its folder goes, a folder gone meanwhile): the file fails
// alone, and the others go on.
bool blocked_place(int code)
{
	switch (code) {
	case ENOENT:
	case ENOTDIR:
	case EISDIR:
	case EEXIST:
	case ENOTEMPTY:
	case ENAMETOOLONG:
	case ELOOP:
		return true;
	default:
		return false;
	}
}

// Failures of this machine rather than of the server: another server's copy
// would fail the same way.
bool local_failure(int code)
{
	if (blocked_place(code)) return true;
	switch (code) {
	case ENOSPC:
	case EDQUOT:
	case EROFS:
	case EACCES:
	case EPERM:
	case EFBIG:
	case EIO:
	case EMFILE:
	case ENFILE:
	case ERR_ZIP_WRITE:
		return true;
	default:
		return false;
	}
}

// Removes a stream's download, but only a file or a link: whatever else is
// at that name (a device, a FIFO) was never ours.
void remove_download(const std::string& path)
{
	struct stat st;
	if (lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) unlink(path.c_str());
}

void extract_alert(int code, const std::string& archive, const std::string& destination)
{
	__MACIBM_alert(0, UTL_translate_string("The installer cannot extract a file.", 0),
		UTL_translate_string("Error: ", 0) + error_str(code),
		UTL_translate_string("Compressed File: ", 0) + archive,
		UTL_translate_string("Destination: ", 0) + destination, 1, "Installer-f/utils", 437);
}

// When a file can go to this server's stream: at once when this server has
// not failed it yet; once its rest is over when every server has; never
// (infinity) while only some servers, this one among them, have.
double take_time(int file, int server, int servers)
{
	auto it = failures.find(file);
	if (it == failures.end()) return 0;
	const failure_record& r = it->second;
	if (r.servers_failed >= servers) return r.due;
	if (server >= static_cast<int>(r.failed_on.size()) || !r.failed_on[server]) return 0;
	return HUGE_VAL;
}

// A file from the retry list that the stream may take now, or -1.
int take_retry(int server, int servers, double now)
{
	stream_names& s = names[server];
	if (next.retry_list.empty() || (s.retry_seen == retry_pushes && now < s.retry_wake)) return -1;
	double wake = HUGE_VAL;
	for (auto it = next.retry_list.begin(); it != next.retry_list.end(); ++it) {
		double at = take_time(*it, server, servers);
		if (at <= now) {
			int f = *it;
			next.retry_list.erase(it);
			return f;
		}
		wake = std::min(wake, at);
	}
	s.retry_seen = retry_pushes;
	s.retry_wake = wake;
	return -1;
}

// Whether the server, rather than the file, failed: it could not be reached
// or answered that it cannot serve now. Its stream rests then; a file that
// arrived damaged or that the server does not have only rests itself.
bool server_fault(int id)
{
	const http_class::http_stream_t* h = http.streams.count(id) ? http.streams[id] : nullptr;
	switch (h ? h->failure : 0) {
	case http_class::failed_status: return h->failure_status >= 500 || h->failure_status == 429;
	case http_class::failed_oversize: return false;
	default: return true;
	}
}

// What the screens say about a failed transfer on HTTP stream id.
std::string transfer_reason(int id)
{
	const http_class::http_stream_t* h = http.streams.count(id) ? http.streams[id] : nullptr;
	switch (h ? h->failure : 0) {
	case http_class::failed_lookup:
		return UTL_translate_string("The server's name cannot be found.", 0);
	case http_class::failed_connect:
		return UTL_translate_string("The server cannot be reached.", 0);
	case http_class::failed_status: {
		std::string code;
		int_to_str(h->failure_status, &code, 1, 0, 0);
		return UTL_string_sub(UTL_translate_string("The server answered with error %1:code%.", 0), code);
	}
	case http_class::failed_short:
		return UTL_translate_string("The connection ended before the file was complete.", 0);
	case http_class::failed_oversize:
		return UTL_translate_string("The server sent more than the listed size of the file.", 0);
	case http_class::failed_silent:
		return UTL_translate_string("The server stopped sending.", 0);
	case http_class::failed_malformed:
		return UTL_translate_string("The server's reply could not be read.", 0);
	default:
		return UTL_translate_string("The download failed.", 0);
	}
}

// The same in the log's words.
std::string transfer_why(int id)
{
	const http_class::http_stream_t* h = http.streams.count(id) ? http.streams[id] : nullptr;
	switch (h ? h->failure : 0) {
	case http_class::failed_address: return "transfer failed: the address cannot be used";
	case http_class::failed_lookup: return "transfer failed: host name not found";
	case http_class::failed_connect: return "transfer failed: the connection broke before a reply";
	case http_class::failed_status: return "transfer failed: the server answered " + std::to_string(h->failure_status);
	case http_class::failed_short: return "transfer failed: the reply ended early";
	case http_class::failed_oversize: return "transfer failed: the reply is larger than the file's listed size";
	case http_class::failed_silent: return "transfer failed: nothing arrived for too long";
	case http_class::failed_malformed: return "transfer failed: the reply's length or chunks are malformed";
	default: return "transfer failed";
	}
}

// The file failed on this server (code: the unpacking error, 0 for a failed
// transfer or a wrong digest; why: in the log's words; shown: for the
// screens). It rests and waits for another attempt unless no server has
// delivered it for the whole give-up time: then it is given up once every
// other file has been tried, or at once when no server delivered any file
// in that time either, since the servers are out of reach and the run ends.
void note_failure(int file, int server, int servers, int code, const std::string& why, const std::string& shown)
{
	const double now = download_time();
	failure_record& r = failures[file];
	if (static_cast<int>(r.failed_on.size()) < servers) r.failed_on.resize(static_cast<size_t>(servers), 0);
	if (!r.failed_on[server]) {
		r.failed_on[server] = 1;
		r.servers_failed += 1;
	}
	if (r.attempts == 0) r.first_failure = now;
	r.attempts += 1;
	r.due = now + download_rest_seconds();
	r.why = why;
	last_reason = shown;
	names[server].error = shown;
	const file_version_struct& v = current(file);
	xer << "Download of " << v.path << " from " << server_list.servers[server].host << " failed (" << why
		<< "), attempt " << r.attempts << ".\n";
	const bool overdue = r.servers_failed >= servers && now - r.first_failure >= DOWNLOAD_GIVE_UP_SECONDS;
	const bool unreachable = overdue && last_delivery < r.first_failure;
	const bool all_tried = next.cursor >= static_cast<int>(sim_info.files.size());
	if (overdue && (all_tried || unreachable)) {
		xer << "Giving up on " << v.path << ": no server delivered it in " << now - r.first_failure << " seconds.\n";
		if (code) extract_alert(code, names[server].local, names[server].destination);
		if (unreachable) {
			xer << "No server delivered any file in that time: the run ends.\n";
			stg.install_error = 1;
		}
		return;
	}
	next.retry_list.push_back(file);
	retry_pushes += 1;
}

// The most a server may send for a file: its listed size, and as much
// again or 1 MiB more, whichever is larger. A server that sends more fails
// that file instead of filling the temporary folder.
int64_t body_limit(const file_version_struct& v)
{
	const double listed = v.download_kb > 0 ? static_cast<double>(v.download_kb) * 1024.0 : 0.0;
	const double limit = listed + std::max(1048576.0, listed);
	return limit < 9.0e18 ? static_cast<int64_t>(limit) : INT64_MAX;
}

// A file that failed here, not on the server: a place something blocks
// fails it alone; a failure of this machine ends the run.
void local_failure_of(int f, int code, const std::string& archive, const std::string& destination)
{
	const file_version_struct& v = current(f);
	xer << "Installing " << v.path << " failed here: " << error_str(code) << ".\n";
	last_reason = error_str(code);
	// With the installation folder itself gone no file has a place.
	if (blocked_place(code) && dir_exists(dest_dir_path)) {
		// Another server's copy would not fit either; the other files may.
		failures[f].why = "cannot be made here: " + error_str(code);
		return;
	}
	failures[f].why = "failed here: " + error_str(code);
	stg.install_error = 1;
	extract_alert(code, archive, destination);
}

// A file the workers put in place: counted.
void delivered(int f, int i, const std::string& path)
{
	next_class::stream_info& rec = next.streams[i];
	file_version_struct& v = current(f);
	if (grab_files_wrote) grab_files_wrote(path);
	v.is_current = 1;
	v.local_checksum = v.checksum;
	next.kb_done += v.download_kb;
	rec.kb_done += v.download_kb;
	next.installed_kb_done += v.installed_kb;
	failures.erase(f);
	last_delivery = download_time();
}

// What came of one delivery; false while it is under way.
bool take_outcome(int f, const delivery& d, int servers)
{
	place_outcome out;
	file_version_struct& v = current(f);
	switch (place_collect(f, out)) {
	case WRITE_WAIT:
		return false;
	case WRITE_GO:
		delivered(f, d.stream, out.path);
		return true;
	case WRITE_FAILED:
		v.is_current = 0;
		if (local_failure(out.code))
			local_failure_of(f, out.code, d.archive, d.destination);
		else
			note_failure(f, d.stream, servers, out.code, "cannot be put in place: " + error_str(out.code),
				error_str(out.code));
		return true;
	case WRITE_BLOCKED:
		v.is_current = 0;
		failures[f].why = plan_refusal(f);
		last_reason = failures[f].why;
		return true;
	case WRITE_DAMAGED: {
		v.is_current = 0;
		// Larger than listed when unpacked: a damaged copy, as a wrong digest.
		const bool oversize = out.code == ERR_ZIP_TOO_LARGE;
		const int code = oversize ? 0 : out.code;
		if (code && local_failure(code)) {
			local_failure_of(f, code, d.archive, d.destination);
			return true;
		}
		note_failure(f, d.stream, servers, code,
			code       ? "cannot unpack: " + error_str(code)
				: oversize ? std::string("unpacks larger than its listed size")
						   : std::string("wrong digest"),
			code ? UTL_string_sub(UTL_translate_string("The file that arrived cannot be unpacked: %1:error%", 0),
					   error_str(code))
				 : UTL_translate_string("The file that arrived is not the one listed.", 0));
		next.streams[d.stream].message = UTL_translate_string("Server is not responding normally.", 0);
		return true;
	}
	default:
		return true;  // the file there stays the user's
	}
}

// The deliveries the workers are done with.
void take_deliveries(int servers)
{
	for (auto it = deliveries.begin(); it != deliveries.end() && !stg.install_error;) {
		if (take_outcome(it->first, it->second, servers))
			it = deliveries.erase(it);
		else
			++it;
	}
}

// A finished transfer goes to the workers under a name of its own, so that
// the stream can fetch its next file meanwhile. One that cannot be moved
// is a local failure, told.
void hand_over(int f, int i)
{
	stream_names& s = names[i];
	const std::string moved = temp_path + "f" + std::to_string(f) + suffix_for_file(f);
	if (rename(s.local.c_str(), moved.c_str()) != 0) {
		const int code = errno;
		remove_download(s.local);
		local_failure_of(f, code, s.local, s.destination);
		return;
	}
	place_begin(f, PLACE_DELIVER, moved, unpack_limit(current(f).installed_kb));
	deliveries[f] = {i, s.local, s.destination};
}

// Names and checks of the file a stream takes, once per file.
void prepare_names(int f, int i)
{
	stream_names& s = names[i];
	if (s.file == f) return;
	const file_version_struct& v = current(f);
	std::string suffix = suffix_for_file(f);
	s.file = f;
	s.remote = server_list.servers[i].path + v.path + suffix;
	size_t end = s.remote.size();
	if (end > 0 && s.remote[end - 1] == '/') --end;
	size_t slash = s.remote.rfind('/', end == 0 ? 0 : end - 1);
	s.name = s.remote.substr(slash == std::string::npos ? 0 : slash + 1,
		end - (slash == std::string::npos ? 0 : slash + 1));
	std::string index;
	int_to_str(i, &index, 1, 0, 0);
	s.local = temp_path + index + suffix;
	s.destination = dest_dir_path + v.path;
	if (!v.path.empty() && v.path.back() == '/')
		__MACIBM_alert(0, "I am working through the list and found a path that has no file!",
			"This is impossible to download or delete!", "It is:", v.path, 2, "Installer-f/utils", 513);
	s.safe = manifest_path_safe(v.path) && plan_refusal(f).empty();
}

// The end of a run, once: every planned file that is not in place is
// logged with its reason; any such file makes the run a failure.
void report_run()
{
	if (run_reported) return;
	run_reported = true;
	outcome = download_outcome();
	std::string refused_why;
	for (size_t f = 0; f < sim_info.files.size(); ++f) {
		const file_history_struct& h = sim_info.files[f];
		if (h.versions.empty()) continue;
		const file_version_struct& v = h.versions.back();
		if (!v.install || v.is_current) continue;
		auto it = failures.find(static_cast<int>(f));
		std::string why = it != failures.end() ? it->second.why
			: !plan_refusal(static_cast<int>(f)).empty() ? plan_refusal(static_cast<int>(f))
			: !manifest_path_safe(v.path)      ? std::string("its path leads out of the installation folder")
											   : std::string("not tried before the run ended");
		xer << "Not installed: " << v.path << " (" << why << ").\n";
		if (refused_why.empty() && !plan_refusal(static_cast<int>(f)).empty()) refused_why = why;
		outcome.missing += 1;
		outcome.paths.push_back(v.path);
	}
	if (outcome.missing) {
		stg.install_error = 1;
		// Files refused before any transfer leave no reason of their own.
		outcome.reason = last_reason.empty() ? refused_why : last_reason;
		xer << outcome.missing << " planned files are not installed.\n";
	}
}

}  // namespace

void (*grab_files_wrote)(const std::string& path) = nullptr;

std::string suffix_for_file(int index)
{
	int c = current(index).compression;
	if (c == 0x40) return ".zip";
	if (c == 0x80) return ".7z";
	return std::string();
}

int stage_download(const std::string& archive, const std::string& place, const std::string& leaf, std::string& staged,
	uint64_t max_bytes)
{
	staged.clear();
	const std::string folder = folder_of_path(place);
	const std::string hidden = FILE_beside_name();
	std::string name = hidden;  // p7z_to_file turns it into a full path
	int v;
	if (ends_with(archive, ".7z"))
		v = p7z_to_file(archive, folder, &name, 1, &leaf, max_bytes);
	else if (ends_with(archive, ".zip"))
		v = zip_to_file(archive, folder, &name, 1, &leaf, max_bytes);
	else
		v = copy_file(archive, folder + hidden);
	delete_file(archive);
	if (v == 0) staged = folder + hidden;
	else unlink((folder + hidden).c_str());
	return v;
}

int extract_and_delete_file(std::string archive, std::string destination, uint64_t max_bytes)
{
	std::string place = destination, staged;
	set_path_to_full(place);
	int v = stage_download(archive, place, destination.substr(folder_of_path(destination).size()), staged, max_bytes);
	if (stg.log_actions) xer << "EXPANDING file " << destination << ", with result=" << v << ".\n";
	if (v == 0 && rename(staged.c_str(), place.c_str()) != 0) {
		v = errno;
		unlink(staged.c_str());
	}
	return v;
}

uint64_t unpack_limit(float installed_kb)
{
	// One step up covers the float the listed whole number was stored in.
	const double kb = installed_kb > 0 ? std::ceil(static_cast<double>(std::nextafter(installed_kb, INFINITY))) : 0.0;
	const double limit = (kb + 1.0) * 1024.0;
	return limit < 1.8e19 ? static_cast<uint64_t>(limit) : UINT64_MAX;
}

// The rests and the give-up time are spans of time passed: a clock that the
// time of day steps back or forward would cut them short or stretch them.
// Counted from the first reading, so that the screens' float copies of
// it stay exact to the millisecond.
double download_time()
{
	if (time_source) return time_source();
	auto monotonic = [] {
		timespec t;
		clock_gettime(CLOCK_MONOTONIC, &t);
		return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
	};
	static const double start = monotonic();
	return monotonic() - start;
}

namespace {
long long real_wall_ns()
{
	timespec t;
	clock_gettime(CLOCK_REALTIME, &t);
	return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}
long long wall_at_source = 0;
double source_at_set = 0;
}  // namespace

void download_set_time_source(double (*now)())
{
	time_source = now;
	if (now) {
		wall_at_source = real_wall_ns();
		source_at_set = now();
	}
}

long long download_wall_ns()
{
	if (!time_source) return real_wall_ns();
	return wall_at_source + static_cast<long long>((time_source() - source_at_set) * 1e9);
}

double download_next_wake()
{
	// A file that some server has not failed yet waits only for that
	// server's stream.
	const double now = download_time();
	const int servers = static_cast<int>(server_list.servers.size());
	double wake = HUGE_VAL;
	for (const next_class::stream_info& rec : next.streams)
		if (rec.retry_time > now) wake = std::min(wake, rec.retry_time);
	for (int f : next.retry_list) {
		auto it = failures.find(f);
		if (it != failures.end() && it->second.servers_failed >= servers && it->second.due > now)
			wake = std::min(wake, it->second.due);
	}
	// A look before a write or a deletion that waits for its second read.
	const double look = place_next_due();
	if (look > now) wake = std::min(wake, look);
	return wake == HUGE_VAL ? 0 : wake;
}

float download_rest_seconds() { return rest_seconds > 0 ? rest_seconds : DOWNLOAD_REST_SECONDS; }

void download_set_rest_seconds(float seconds) { rest_seconds = seconds; }

const download_outcome& download_last_outcome() { return outcome; }

std::string download_transfer_reason(int id) { return transfer_reason(id); }

std::string download_stream_error(int stream)
{
	if (stream < 0 || stream >= static_cast<int>(names.size())) return std::string();
	return names[stream].error;
}

bool download_temp_folder_ready()
{
	if (temp_path.empty()) installer_init_temp_path();
	if (!temp_path.empty()) return true;
	// Downloads would land beside the program: no install without a folder
	// of our own.
	xer << "No temporary folder: nothing is downloaded.\n";
	__MACIBM_alert(0, UTL_translate_string("The installer cannot make a temporary folder.", 0),
		UTL_translate_string("Please check that the temporary folder exists and can be written to.", 0), "", "", 1,
		"Installer-f/utils", 480);
	return false;
}

void grab_files_reset()
{
	// A request cut short would otherwise carry on into the next run's
	// first file on the same stream.
	for (auto& [id, s] : http.streams) {
		if (id < FIRST_HTTP_STREAM || !s->conn) continue;
		if (s->conn->content_length == s->conn->received) continue;
		delete s->conn;
		s->conn = nullptr;
	}
	for (const stream_names& s : names)
		if (!s.local.empty()) remove_download(s.local);
	names.clear();
	// Not put in place: the file there stays as it is. What the workers
	// put in place meanwhile is told all the same.
	std::vector<std::string> written;
	place_stop(&written);
	if (grab_files_wrote)
		for (const std::string& path : written) grab_files_wrote(path);
	deliveries.clear();
	failures.clear();
	retry_pushes = 0;
	run_begun = false;
	run_reported = false;
}

int grab_files()
{
	if (!run_begun) {
		// The last run's outcome stays for its finish screen until now.
		run_begun = true;
		outcome = download_outcome();
		last_delivery = -1e30f;
		last_reason.clear();
	}
	if (temp_path.empty()) {
		// Told once: a run that failed already has said why.
		const bool ready = stg.install_error ? (installer_init_temp_path(), !temp_path.empty())
											 : download_temp_folder_ready();
		if (!ready) {
			stg.install_error = 1;
			return 1;
		}
	}
	const int n = static_cast<int>(sim_info.files.size());
	const int servers = static_cast<int>(server_list.servers.size());
	const double now = download_time();

	next.kb_in_flight = 0;
	for (next_class::stream_info& rec : next.streams) rec.kb_in_flight = 0;
	take_deliveries(servers);

	for (int i = 0; i < servers && !stg.install_error; ++i) {
		if (static_cast<int>(next.streams.size()) < i + 1) {
			next.streams.resize(static_cast<size_t>(i) + 1);
		} else if (next.streams[i].retry_time > now) {
			continue;
		}
		if (static_cast<int>(names.size()) < i + 1) names.resize(static_cast<size_t>(i) + 1);
		next_class::stream_info& rec = next.streams[i];

		// Files never tried come first; then a failed file whose rest is over.
		// A stream past the end still helps with what failed elsewhere. No
		// new file while the workers have enough to put in place.
		if ((rec.idle || rec.file_index >= n) && deliveries.size() >= most_deliveries()) continue;
		if (rec.idle || rec.file_index >= n) {
			int f = next.cursor < n ? next.cursor++ : take_retry(i, servers, now);
			rec.file_index = f < 0 ? n : f;
			rec.idle = 0;
		}
		if (rec.file_index >= n) continue;

		const int f = rec.file_index;
		file_version_struct& v = current(f);
		prepare_names(f, i);
		stream_names& s = names[i];
		crnt_file_path = s.remote;
		crnt_file_name = s.name;

		if (!s.safe) {
			stg.file_action = 3;
			rec.idle = 1;
			continue;
		}

		// Nothing to fetch; the plan's deletions were done before the
		// downloads began (delete_files), which showed them.
		if (!v.install) {
			if (!v.remove) stg.file_action = v.is_current ? 2 : 3;
			rec.idle = 1;
			continue;
		}

		stg.file_action = 1;
		const int id = FIRST_HTTP_STREAM + i;
		int r = http.net_check(id, server_list.servers[i].host, s.remote, s.local, body_limit(v));
		if (r == 0) {
			http.make_stream_if_needed(id);
			const down_class* c = http.streams[id]->conn;
			double p = 0;
			if (c) {
				if (c->content_length == -1 && c->headers_done) {
					// A reply with no length (chunked, or up to the close):
					// what arrived against the listed size, short of the whole.
					const double listed = static_cast<double>(v.download_kb) * 1024.0;
					if (listed > 0) p = std::min(static_cast<double>(c->received) * 100.0 / listed, 99.0);
				} else if (c->content_length == -1) {
					p = -1;
				} else if (c->content_length > 0) {
					p = static_cast<double>(c->received) * 100.0 / static_cast<double>(c->content_length);
				}
			}
			float fraction = static_cast<float>(p * 0.01);
			stg.file_fraction = fraction;
			next.kb_in_flight += fraction * v.download_kb;
			rec.kb_in_flight += fraction * v.download_kb;
		} else if (r == 2) {
			remove_download(s.local);
			int saving = http.streams[id]->file_error;
			if (saving && local_failure(saving)) {
				// The temporary folder, not the server: another server's copy
				// would not fit either.
				xer << "Saving " << v.path << " failed here: " << error_str(saving) << ".\n";
				failures[f].why = "saving failed here: " + error_str(saving);
				last_reason = error_str(saving);
				stg.install_error = 1;
				extract_alert(saving, s.local, s.destination);
				break;
			}
			note_failure(f, i, servers, 0, transfer_why(id), transfer_reason(id));
			rec.idle = 1;
			if (server_fault(id)) rec.retry_time = now + download_rest_seconds();
			rec.message = UTL_translate_string("Server is not responding normally.", 0);
		} else {
			hand_over(f, i);
			rec.idle = 1;
		}
	}

	if (stg.install_error) {
		report_run();
		return stg.install_error;
	}

	// A stream resting after a failure would only find the end when it
	// wakes: nothing is left for it once the cursor is at the end and the
	// retry list is empty.
	bool done = next.retry_list.empty() && deliveries.empty();
	for (const next_class::stream_info& rec : next.streams)
		if (rec.file_index < n && !(rec.idle && rec.retry_time > now && next.cursor >= n)) done = false;
	if (!done) return 0;
	report_run();
	return 1;
}
