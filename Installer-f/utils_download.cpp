#include "Installer-f/utils_download.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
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
#include "Quorvex/LIN/LIN_socket.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/OGL/OGL_numbers.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_report.h"
#include "Quorvex/UTL/UTL_thread.h"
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
	std::string why;           // the last failure, in the log's words
	// Per server that failed it: when it first and last did, when its rest
	// on the file ends (it is not tried again before), and whether every
	// one of its failures was the server's own (no answer, or "not now"):
	// then it may join another stream's transfer of it after that rest.
	std::vector<double> first_failed_at, last_failed_at, due_on;
	std::vector<char> only_outages;
	// Per server: its copy asked for more memory than this process has
	// when unpacked alone. That server is not given the file again (its
	// copy is the same bytes); once no other server may send one, it is
	// this machine's limit, told with the unpacking's code.
	std::vector<char> short_on;
	int short_code = 0;
	std::string short_archive;  // the last such copy's download, for the alert
};

std::atomic<double (*)()> time_source{nullptr};
std::atomic<long long> wall_at_source{0};
std::atomic<double> source_at_set{0};
std::atomic<float> rest_seconds{0};

// A stream's names for the file it works on, made once per file.
struct stream_names {
	int file = -1;
	std::string host;
	std::string remote;       // server path + manifest path + suffix
	std::string name;         // its last component
	std::string local;        // the download in temp_path
	std::string destination;  // in dest_dir_path
	int64_t limit = -1;       // the most the server may send
	unsigned retry_seen = ~0u;  // retry_pushes when the retry list last held nothing for it
	double retry_wake = 0;      // and when the first file there that it could take is due
	std::string error;          // why the stream last failed, for the screens
	double began = 0;           // when it took its file (the engine's clock)
	double busy_seconds = 0;    // spent on the transfers it completed
	double bytes_done = 0;      // and their bytes
	// Its transfer as the transfers' thread last left it, for a report:
	// the connection's state (down_class::GetStat; -1 none, -2 looking up
	// the host), the body bytes it has and will have, and when data last
	// came (the engine's clock).
	int net = -1;
	int64_t got = 0, length = -1;
	double heard = 0;
	// Whether the transfer under way had a reply, and whether the server's
	// last transfer ended without any (not found, no connection, or
	// silence): it cannot be reached now.
	bool replied = false;
	bool unreached = false;
	// The pace of its transfers that went through, for the time left; of
	// the one under way, the part done (the file line) and whether its
	// own pace is trusted yet.
	forecast_fit fetched;
	float fraction = 0;
	bool trusted = false;
};

// The pace of a count over the last few seconds of the engine's clock,
// from samples taken as the figures are shown: the pace kept now, not
// since the start.
struct recent_pace {
	std::deque<std::pair<double, double>> samples;  // (time, count), oldest first
	// Takes the count now; its pace per second over the last 10 seconds, 0
	// while less than a quarter second of it is seen or it did not move.
	double add(double now, double count)
	{
		if (samples.empty() || now - samples.back().first >= 0.1) samples.emplace_back(now, count);
		while (samples.size() > 1 && samples.front().first < now - 10) samples.pop_front();
		const auto [then, before] = samples.front();
		return now - then >= 0.25 && count > before ? (count - before) / (now - then) : 0;
	}
};

// Finished downloads handed to the workers to be unpacked, checked and put
// in place, while the streams go on: the stream that fetched each, and its
// names for it (for an alert).
struct delivery {
	int stream;
	std::string archive, destination;
	std::string file;  // a second copy kept while the first is at the workers: its name
	bool in_memory = false;   // or, held in memory, its bytes (file names only its suffix)
	std::vector<char> bytes;
	double handed = 0;  // when it went to the workers (the engine's clock)
};

// A delivery's work at the workers as the figures last saw it, for the
// time left: how far it had come, the step, the pace it keeps, whether
// that pace is trusted yet, and when the step was first seen and how far
// it had come then.
struct placing_seen {
	place_progress progress;
	int step = -1;
	recent_pace pace;
	double last_pace = 0;  // bytes a second
	bool trusted = false;
	double written_pace = 0;  // its writing's, once trusted
	double step_seen = 0, step_count = 0;
};

// The files a run fetches, in the order the streams take them, as sums up
// to each index (files, of them archives, bytes to fetch, bytes to put in
// place, of them unpacked), and those large enough to count one by one in
// the time left. Made once a run.
struct planned_sums {
	std::vector<int> files, archives;
	std::vector<double> download, download_archive, installed, installed_archive;
	std::vector<int> large;  // file indices, in order
	double run_bytes = 0;    // the bytes a run of small files counted as one may hold
	int run_files = 0;       // and its files
};

// An alert of the transfers' thread, for the window's thread to show: a
// file that cannot be put in place, or a download that cannot be saved in
// the temporary folder.
enum { ALERT_EXTRACT = 0, ALERT_SAVE = 1 };
struct pending_alert {
	int code;
	std::string archive, destination;
	int kind = ALERT_EXTRACT;
};

// The run, shared by the window's thread and the transfers' thread and
// guarded by lock. While a run is under way the current versions of
// sim_info are written only under it, by the window's thread, and read by
// the transfers' thread only under it.
struct run_state {
	std::mutex lock;
	// The scheduler, as next_class shows it.
	int cursor = 0;
	std::vector<next_class::stream_info> streams;
	std::deque<int> retry_list;
	float kb_done = 0, installed_kb_done = 0;
	std::map<int, placing_seen> placing;  // by file, of the deliveries
	int file_action = 3;
	float file_fraction = 0;
	std::string file_name, file_path;

	std::unordered_map<int, failure_record> failures;
	// Counts the files put on the retry list, so that a stream that found
	// nothing there for itself looks again only once something new arrives
	// or a resting file it could take is due.
	unsigned retry_pushes = 0;
	std::vector<stream_names> names;
	std::map<int, delivery> deliveries;
	// Second copies of files whose first is at the workers, kept until its
	// outcome: the one put in place if the first is damaged.
	std::map<int, delivery> parked;
	std::vector<char> safe;  // per file: its path stays inside, and no refusal stood at the start
	// Per file: in place, kept or refused in this run; no transfer of it
	// goes on.
	std::vector<char> settled;
	// Paths put in place, for grab_files_wrote on the window's thread.
	std::vector<std::string> wrote;
	// The run ends (a failure of this machine, or servers out of reach).
	bool ended = false;
	std::vector<pending_alert> alerts;
	// When a file was last delivered (none yet: below any time), and the
	// last failure's reason.
	double last_delivery = -1e30;
	std::string last_reason;
	std::atomic<bool> stop{false};  // the transfers' thread ends (read without the lock)
	// A transfer met a limit of this process: the streams take no file
	// until the workers and the other transfers are done.
	bool limit_wait = false;
	// Downloads to remove once the lock is released: removing a large file
	// can take a second or more while much is being written, and the
	// window's thread waits for the lock meanwhile.
	std::vector<std::string> removals;
	// The time left: what the run fetches, the transfers that failed and
	// the paces newly trusted so far, and the reading, with what it last
	// saw of those.
	planned_sums planned;
	int transfers_failed = 0;
	unsigned trusted = 0;
	forecast_reading reading;
	int reading_failed = 0;
	unsigned reading_trusted = 0;
};
run_state run;

// The window's thread only: whether the run began, its end was reported,
// and its outcome.
bool run_begun = false;
bool run_reported = false;
download_outcome outcome;
// The causes the user was told of in this run (the alert's kind, the
// code): one alert each; the other files they meet go to the log and the
// finish screen's count.
std::set<std::pair<int, int>> causes_told;

// The transfers' thread, while one runs, and what wakes it.
bool transfers_running = false;
pid_t transfers_owner = 0;
unsigned long transfers_id = 0, transfers_id_b = 0, transfers_id_c = 0;
int wake_fd = -1;
thread_local bool on_transfers = false;

void wake_transfers()
{
	if (wake_fd < 0) return;
	const uint64_t one = 1;
	ssize_t n = write(wake_fd, &one, sizeof(one));
	(void)n;
}

// Set while the transfers' thread waits for the workers to take another
// delivery: only then does the end of a delivery's work wake it.
std::atomic<bool> waits_for_workers{false};
// Where the transfers' thread last began to wait (the engine's clock) and
// until when (infinity: for the network, a worker or the window alone);
// -1 while it works. For a report.
std::atomic<double> transfers_waited_at{-1}, transfers_wait_until{-1};

// The workers moved on (on a worker): the thread is woken when it waits
// for them, or when a look waits for its second read (its time is due).
void workers_moved()
{
	std::atomic_thread_fence(std::memory_order_seq_cst);
	if (waits_for_workers.exchange(false) || place_next_due() > 0) wake_transfers();
}

// At most this many deliveries are under way at once, collected or not:
// the streams wait for the workers, and for the user's answers, rather
// than fill the temporary folder or the installation's folders with
// staged copies.
int most_deliveries() { return download_delivery_cap(); }

// Streams with a transfer under way (but i).
int transfers_under_way(int i = -1)
{
	const int n = static_cast<int>(sim_info.files.size());
	int k = 0;
	for (int j = 0; j < static_cast<int>(run.streams.size()); ++j)
		if (j != i && !run.streams[j].idle && run.streams[j].file_index < n) ++k;
	return k;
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

// Failures of this machine rather than of the server, whatever the file's
// place: another server's copy would fail the same way.
bool machine_failure(int code)
{
	switch (code) {
	case ENOSPC:
	case EDQUOT:
	case EROFS:
	case EACCES:
	case EPERM:
	case EFBIG:
	case EIO:
	case ERR_ZIP_WRITE:
	case ENOBUFS:
		return true;
	default:
		return place_limit_error(code);
	}
}

// The same, or a failure only this file's place causes.
bool local_failure(int code) { return blocked_place(code) || machine_failure(code); }

// Removes a stream's download, but only a file or a link: whatever else is
// at that name (a device, a FIFO) was never ours.
void remove_download(const std::string& path)
{
	struct stat st;
	if (lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) unlink(path.c_str());
}

// The same, later: the lock is held. Only a name no transfer reuses
// before remove_pending runs.
void remove_later(const std::string& path) { run.removals.push_back(path); }

// Removes what remove_later left; the lock is not held.
void remove_pending()
{
	std::vector<std::string> paths;
	{
		std::lock_guard<std::mutex> hold(run.lock);
		paths.swap(run.removals);
	}
	for (const std::string& p : paths) remove_download(p);
}

// Where stream i saves its transfer of file f in the temporary folder.
std::string stream_download_path(int i, int f) { return temp_path + std::to_string(i) + suffix_for_file(f); }

// Why a download cannot be saved in the temporary folder: lack of room
// names that folder, as its disk, not the installation's, is full.
std::string save_reason(int code)
{
	if (code == ENOSPC)
		return UTL_string_sub(
			UTL_translate_string("There is no space left on the disk of the temporary folder %1:folder%", 0), temp_path);
	if (code == EDQUOT)
		return UTL_string_sub(
			UTL_translate_string("Your disk quota is used up on the disk of the temporary folder %1:folder%", 0),
			temp_path);
	return error_str(code);
}

void save_alert(int code, const std::string& destination)
{
	__MACIBM_alert(0, UTL_translate_string("The installer cannot save a download in the temporary folder.", 0),
		UTL_translate_string("Error: ", 0) + save_reason(code),
		UTL_translate_string("Temporary Folder: ", 0) + temp_path,
		UTL_translate_string("Downloading: ", 0) + destination, 1, "Installer-f/utils", 438);
}

void extract_alert(int code, const std::string& archive, const std::string& destination)
{
	__MACIBM_alert(0, UTL_translate_string("The installer cannot extract a file.", 0),
		UTL_translate_string("Error: ", 0) + error_str(code),
		UTL_translate_string("Compressed File: ", 0) + archive,
		UTL_translate_string("Destination: ", 0) + destination, 1, "Installer-f/utils", 437);
}

bool flag_of(const std::vector<char>& flags, int server)
{
	return server >= 0 && server < static_cast<int>(flags.size()) && flags[server];
}

// Whether the server's copy of the file asked for more memory than this
// process has: it is not given the file again.
bool asked_too_much(const failure_record& r, int server) { return flag_of(r.short_on, server); }

// When the file's rest after its failures is over: once every server that
// may still send it failed it, the last of their rests (a server whose
// copy asked too much has no part in it).
double rest_over(const failure_record& r, int servers)
{
	double due = 0;
	for (int s = 0; s < servers; ++s)
		if (flag_of(r.failed_on, s) && !asked_too_much(r, s) && s < static_cast<int>(r.due_on.size()))
			due = std::max(due, r.due_on[s]);
	return due;
}

// When a file can go to this server's stream: at once when this server has
// not failed it yet; once the rest is over when every server that may send
// it has; never (infinity) while another such server has not, nor to a
// server whose copy asked too much. run.lock held, as in every function
// below that reads or writes run.
double take_time(int file, int server, int servers)
{
	auto it = run.failures.find(file);
	if (it == run.failures.end()) return 0;
	const failure_record& r = it->second;
	if (asked_too_much(r, server)) return HUGE_VAL;
	if (!flag_of(r.failed_on, server)) return 0;
	for (int s = 0; s < servers; ++s)
		if (s != server && !flag_of(r.failed_on, s) && !asked_too_much(r, s)) return HUGE_VAL;
	return rest_over(r, servers);
}

// A file from the retry list that the stream may take now, or -1.
int take_retry(int server, int servers, double now)
{
	stream_names& s = run.names[server];
	if (run.retry_list.empty() || (s.retry_seen == run.retry_pushes && now < s.retry_wake)) return -1;
	double wake = HUGE_VAL;
	for (auto it = run.retry_list.begin(); it != run.retry_list.end(); ++it) {
		double at = take_time(*it, server, servers);
		if (at <= now) {
			int f = *it;
			run.retry_list.erase(it);
			return f;
		}
		wake = std::min(wake, at);
	}
	s.retry_seen = run.retry_pushes;
	s.retry_wake = wake;
	return -1;
}

// Streams other than i fetching file f.
int holders(int f, int i = -1)
{
	int k = 0;
	for (int j = 0; j < static_cast<int>(run.streams.size()); ++j)
		if (j != i && !run.streams[j].idle && run.streams[j].file_index == f) ++k;
	return k;
}

// Whether another copy of the file is on its way: fetched by a stream
// other than i, at the workers, or kept for the case that one is damaged.
bool held_elsewhere(int f, int i)
{
	return run.deliveries.count(f) || run.parked.count(f) || holders(f, i) > 0;
}

// Whether the server, rather than the file, failed: it could not be reached
// or answered that it cannot serve now. Its stream rests then; a file that
// arrived damaged or that the server does not have only rests itself.
bool server_fault(http_class& client, int id)
{
	const http_class::http_stream_t* h = client.streams.count(id) ? client.streams[id] : nullptr;
	switch (h ? h->failure : 0) {
	case http_class::failed_status: return h->failure_status >= 500 || h->failure_status == 429;
	case http_class::failed_oversize: return false;
	default: return true;
	}
}

// Whether a failed transfer had no reply at all: the server's name was not
// found, no connection was made, or nothing came.
bool not_reached(http_class& client, int id)
{
	const http_class::http_stream_t* h = client.streams.count(id) ? client.streams[id] : nullptr;
	switch (h ? h->failure : 0) {
	case http_class::failed_address:
	case http_class::failed_lookup:
	case http_class::failed_connect:
	case http_class::failed_silent: return true;
	default: return false;
	}
}

// What the screens say about a failed transfer on HTTP stream id.
std::string transfer_reason(http_class& client, int id)
{
	const http_class::http_stream_t* h = client.streams.count(id) ? client.streams[id] : nullptr;
	// This machine's failure is told as it is, never as the server's.
	if (h && h->file_error) return error_str(h->file_error);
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
std::string transfer_why(http_class& client, int id)
{
	const http_class::http_stream_t* h = client.streams.count(id) ? client.streams[id] : nullptr;
	if (h && h->file_error) return "transfer failed here: " + error_str(h->file_error);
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

bool short_of_memory_here(int f, int servers);

// The file failed on this server (code: the unpacking error, 0 for a failed
// transfer or a wrong digest; why: in the log's words; shown: for the
// screens; outage: the server did not answer, or answered that it cannot
// serve now). It rests and waits for another attempt unless no server has
// delivered it for the whole give-up time: then it is given up once every
// other file has been tried, or at once when no server delivered any file
// in that time either, since the servers are out of reach and the run ends.
void note_failure(int file, int server, int servers, int code, const std::string& why, const std::string& shown,
	bool outage = false)
{
	const double now = download_time();
	failure_record& r = run.failures[file];
	if (static_cast<int>(r.failed_on.size()) < servers) {
		const size_t n = static_cast<size_t>(servers);
		r.failed_on.resize(n, 0);
		r.first_failed_at.resize(n, 0);
		r.last_failed_at.resize(n, 0);
		r.due_on.resize(n, 0);
		r.only_outages.resize(n, 1);
	}
	if (!r.failed_on[server]) {
		r.failed_on[server] = 1;
		r.servers_failed += 1;
		r.first_failed_at[server] = now;
	}
	r.last_failed_at[server] = now;
	r.due_on[server] = now + download_rest_seconds();
	if (!outage) r.only_outages[server] = 0;
	if (r.attempts == 0) r.first_failure = now;
	r.attempts += 1;
	r.why = why;
	run.last_reason = shown;
	run.names[server].error = shown;
	const file_version_struct& v = current(file);
	xer << "Download of " << v.path << " from " << server_list.servers[server].host << " failed (" << why
		<< "), attempt " << r.attempts << ".\n";
	// Another copy may still arrive: the file waits for it, not for a retry.
	if (held_elsewhere(file, server)) return;
	if (short_of_memory_here(file, servers)) return;
	// A copy asked too much: the file waits for another server's until none
	// may send one, and that ends the run as this machine's limit.
	if (r.short_code) {
		run.retry_list.push_back(file);
		run.retry_pushes += 1;
		return;
	}
	const bool overdue = r.servers_failed >= servers && now >= r.first_failure + DOWNLOAD_GIVE_UP_SECONDS;
	const bool unreachable = overdue && run.last_delivery < r.first_failure;
	const bool all_tried = run.cursor >= static_cast<int>(sim_info.files.size());
	if (overdue && (all_tried || unreachable)) {
		xer << "Giving up on " << v.path << ": no server delivered it in " << now - r.first_failure << " seconds.\n";
		// Named by its own names: the stream may have taken another file.
		if (code)
			run.alerts.push_back({code, stream_download_path(server, file), dest_dir_path + v.path});
		if (unreachable) {
			xer << "No server delivered any file in that time: the run ends.\n";
			run.ended = true;
		}
		return;
	}
	run.retry_list.push_back(file);
	run.retry_pushes += 1;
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
// fails it alone; a failure of this machine ends the run. how, when
// given, says more of it in the log.
void local_failure_of(int f, int code, const std::string& archive, const std::string& destination,
	const std::string& how = std::string())
{
	const file_version_struct& v = current(f);
	xer << "Installing " << v.path << " failed here: " << error_str(code) << how << ".\n";
	run.last_reason = error_str(code);
	// With the installation folder itself gone no file has a place.
	if (blocked_place(code) && dir_exists(dest_dir_path)) {
		// Another server's copy would not fit either; the other files may.
		run.failures[f].why = "cannot be made here: " + error_str(code);
		return;
	}
	run.failures[f].why = "failed here: " + error_str(code) + how;
	run.ended = true;
	run.alerts.push_back({code, archive, destination});
}

void drop_parked(int f);

// Whether the server has failed the file for the whole give-up time: its
// failures of it span that time. One that failed once, however long ago,
// and was not asked since, may still send it, as after any outage.
bool failed_for_good(const failure_record& r, int server)
{
	return flag_of(r.failed_on, server) &&
		r.last_failed_at[server] - r.first_failed_at[server] >= DOWNLOAD_GIVE_UP_SECONDS;
}

// Whether another copy of file f (its failures r) than those that asked for
// more memory may still come: one is on its way, or a server whose copy
// did not ask too much has not failed the file for the whole give-up time
// (it rests after a failure and is tried again, whether it answered or
// not). When none may, why_not tells each such server's side.
bool other_copy_may_come(int f, const failure_record& r, int servers, std::string& why_not)
{
	why_not.clear();
	if (held_elsewhere(f, -1)) return true;
	for (int s = 0; s < servers; ++s) {
		if (asked_too_much(r, s)) continue;
		if (!failed_for_good(r, s)) return true;
		why_not += (why_not.empty() ? "" : ", ") + server_list.servers[s].host +
			" sent no copy that could be put in place in the give-up time";
	}
	return false;
}

// A file whose copies asked for more memory than this process has, with no
// other copy to come: this machine's limit, and the run ends naming the
// file and memory. Whether it did.
bool short_of_memory_here(int f, int servers)
{
	auto it = run.failures.find(f);
	if (it == run.failures.end() || !it->second.short_code || run.settled[f]) return false;
	const failure_record& r = it->second;
	std::string others;
	if (other_copy_may_come(f, r, servers, others)) return false;
	std::string how = ", as the copy of ";
	if (others.empty()) {
		how += "every server asked for more memory";
	} else {
		std::string greedy;
		for (int s = 0; s < static_cast<int>(r.short_on.size()); ++s)
			if (r.short_on[s]) greedy += (greedy.empty() ? "" : " and ") + server_list.servers[s].host;
		how += greedy + " asked for more memory and no other server may send one: " + others;
	}
	const int code = r.short_code;
	const std::string archive = r.short_archive;
	drop_parked(f);
	local_failure_of(f, code, archive, dest_dir_path + current(f).path, how);
	return true;
}

// A copy that asked for more memory than this process has when unpacked
// alone: that copy's fault while another server's copy may come, this
// machine's limit once none may. Whether the run goes on with the file.
bool copy_too_large_for_memory(int f, int server, int servers, int code, const delivery& d)
{
	failure_record& r = run.failures[f];
	if (static_cast<int>(r.short_on.size()) < servers) r.short_on.resize(static_cast<size_t>(servers), 0);
	r.short_on[server] = 1;
	r.short_code = code;
	r.short_archive = d.archive;
	return !short_of_memory_here(f, servers);
}

// A file the workers put in place: counted (its download was, as it
// arrived).
void delivered(int f, const std::string& path)
{
	file_version_struct& v = current(f);
	run.wrote.push_back(path);
	run.settled[f] = 1;
	v.is_current = 1;
	v.local_checksum = v.checksum;
	run.installed_kb_done += v.installed_kb;
	run.failures.erase(f);
	run.last_delivery = download_time();
}

// Hands the second copy kept for file f to the workers; false when there
// is none.
bool hand_over_parked(int f)
{
	auto it = run.parked.find(f);
	if (it == run.parked.end()) return false;
	delivery d = std::move(it->second);
	run.parked.erase(it);
	run.kb_done += current(f).download_kb;
	d.handed = download_time();
	place_begin(f, PLACE_DELIVER, d.file, unpack_limit(current(f).installed_kb), d.in_memory ? &d.bytes : nullptr);
	run.deliveries[f] = std::move(d);
	return true;
}

// The file is settled: a second copy kept for it goes.
void drop_parked(int f)
{
	auto it = run.parked.find(f);
	if (it == run.parked.end()) return;
	if (!it->second.in_memory) remove_later(it->second.file);
	run.parked.erase(it);
}

// What came of one delivery (out, as place_collect or place_take gave it).
void take_outcome(int f, const delivery& d, const place_outcome& out, int servers)
{
	file_version_struct& v = current(f);
	switch (out.verdict) {
	case WRITE_GO:
		drop_parked(f);
		delivered(f, out.path);
		return;
	case WRITE_FAILED:
		v.is_current = 0;
		run.kb_done -= v.download_kb;  // to be fetched again, if at all
		if (local_failure(out.code)) {
			local_failure_of(f, out.code, d.archive, d.destination, out.why.empty() ? "" : " (" + out.why + ")");
			return;
		}
		hand_over_parked(f);
		note_failure(f, d.stream, servers, out.code, "cannot be put in place: " + error_str(out.code),
			error_str(out.code));
		return;
	case WRITE_BLOCKED:
		drop_parked(f);
		run.settled[f] = 1;
		v.is_current = 0;
		run.failures[f].why = plan_refusal(f);
		run.last_reason = run.failures[f].why;
		return;
	case WRITE_DAMAGED: {
		v.is_current = 0;
		run.kb_done -= v.download_kb;
		if (place_unpack_memory_error(out.code)) {
			if (!copy_too_large_for_memory(f, d.stream, servers, out.code, d)) return;
			hand_over_parked(f);
			note_failure(f, d.stream, servers, out.code, "cannot be unpacked here: " + error_str(out.code),
				UTL_string_sub(UTL_translate_string("The file that arrived cannot be unpacked: %1:error%", 0),
					error_str(out.code)));
			return;
		}
		// Larger than listed when unpacked: a damaged copy, as a wrong digest.
		const bool oversize = out.code == ERR_ZIP_TOO_LARGE;
		const int code = oversize ? 0 : out.code;
		if (code && local_failure(code)) {
			local_failure_of(f, code, d.archive, d.destination);
			return;
		}
		hand_over_parked(f);
		note_failure(f, d.stream, servers, code,
			code       ? "cannot unpack: " + error_str(code)
				: oversize ? std::string("unpacks larger than its listed size")
						   : std::string("wrong digest"),
			code ? UTL_string_sub(UTL_translate_string("The file that arrived cannot be unpacked: %1:error%", 0),
					   error_str(code))
				 : UTL_translate_string("The file that arrived is not the one listed.", 0));
		run.streams[d.stream].message = UTL_translate_string("Server is not responding normally.", 0);
		return;
	}
	default:
		// The file there stays; kept at the user's word, it is no longer
		// the plan's to install.
		drop_parked(f);
		run.settled[f] = 1;
		if (out.kept_at_word) v.install = 0;
		return;
	}
}

// The deliveries the workers are done with, but those that wait for the
// user's answer. The transfers' thread, as soon as each is done: the
// window's turns, and a question left open, hold up no other delivery.
// Whether it took any.
bool collect_deliveries(int servers)
{
	std::vector<std::pair<int, delivery>> ready;
	{
		std::lock_guard<std::mutex> hold(run.lock);
		if (run.ended) return false;
		for (const auto& [f, d] : run.deliveries)
			if (place_done(f) && !place_asks(f)) ready.emplace_back(f, d);
	}
	bool took = false;
	for (const auto& [f, d] : ready) {
		place_outcome out;
		if (place_take(f, out) == WRITE_WAIT) continue;
		std::lock_guard<std::mutex> hold(run.lock);
		run.deliveries.erase(f);
		take_outcome(f, d, out, servers);
		took = true;
	}
	return took;
}

// The deliveries whose look found a change, each asked about. The window's
// thread; run.lock not held (a question runs turns of its own).
void take_answers(int servers)
{
	std::vector<std::pair<int, delivery>> asking;
	{
		std::lock_guard<std::mutex> hold(run.lock);
		for (const auto& [f, d] : run.deliveries)
			if (place_asks(f)) asking.emplace_back(f, d);
	}
	for (const auto& [f, d] : asking) {
		place_outcome out;
		if (stg.install_error || place_collect(f, out) == WRITE_WAIT) continue;
		std::lock_guard<std::mutex> hold(run.lock);
		run.deliveries.erase(f);
		take_outcome(f, d, out, servers);
	}
}

// A finished transfer goes to the workers, in memory or under a name of
// its own, so that the stream can fetch its next file meanwhile. One that
// cannot be moved is a local failure, told. The transfers' thread.
void hand_over(int f, int i, const stream_names& s, down_class* c)
{
	// What the server sent counts for its stream, whatever becomes of it.
	const float kb = current(f).download_kb;
	run.streams[i].kb_done += kb;
	// Another stream's copy is in place already, or one is kept already.
	if (run.settled[f] || run.parked.count(f)) {
		if (!(c && c->in_memory)) remove_later(s.local);
		return;
	}
	// While another copy is at the workers this one is kept: it goes in
	// only if that one is damaged.
	const bool second = run.deliveries.count(f) != 0;
	const double now = download_time();
	if (c && c->in_memory) {
		delivery d{i, s.local, s.destination, s.local, true, std::move(c->body), now};
		if (second) {
			run.parked[f] = std::move(d);
			return;
		}
		run.kb_done += kb;
		place_begin(f, PLACE_DELIVER, s.local, unpack_limit(current(f).installed_kb), &d.bytes);
		run.deliveries[f] = std::move(d);
		return;
	}
	const std::string moved = temp_path + (second ? "p" : "f") + std::to_string(f) + suffix_for_file(f);
	if (rename(s.local.c_str(), moved.c_str()) != 0) {
		const int code = errno;
		remove_later(s.local);
		local_failure_of(f, code, s.local, s.destination);
		return;
	}
	if (second) {
		run.parked[f] = {i, s.local, s.destination, moved, false, {}, now};
		return;
	}
	run.kb_done += kb;
	place_begin(f, PLACE_DELIVER, moved, unpack_limit(current(f).installed_kb));
	run.deliveries[f] = {i, s.local, s.destination, moved, false, {}, now};
}

// Names of the file a stream takes, once per file.
void prepare_names(int f, int i)
{
	stream_names& s = run.names[i];
	if (s.file == f) return;
	const file_version_struct& v = current(f);
	std::string suffix = suffix_for_file(f);
	s.file = f;
	s.host = server_list.servers[i].host;
	s.remote = server_list.servers[i].path + v.path + suffix;
	size_t end = s.remote.size();
	if (end > 0 && s.remote[end - 1] == '/') --end;
	size_t slash = s.remote.rfind('/', end == 0 ? 0 : end - 1);
	s.name = s.remote.substr(slash == std::string::npos ? 0 : slash + 1,
		end - (slash == std::string::npos ? 0 : slash + 1));
	s.local = stream_download_path(i, f);
	s.destination = dest_dir_path + v.path;
	s.limit = body_limit(v);
}

// The body bytes stream i's transfer has and will have (the listed size
// while the reply has not said); 0 and the listed size before it began.
void transfer_bytes(http_class& client, int i, int f, double& got, double& total)
{
	auto it = client.streams.find(FIRST_HTTP_STREAM + i);
	const down_class* c = it != client.streams.end() ? it->second->conn : nullptr;
	got = c && c->received > 0 ? static_cast<double>(c->received) : 0.0;
	total = c && c->content_length >= 0 ? static_cast<double>(c->content_length)
										: static_cast<double>(current(f).download_kb) * 1024.0;
}

// The pace of a stream's finished transfers, as the join rule reads it (0
// before any).
double join_rate(const stream_names& s) { return s.bytes_done / std::max(s.busy_seconds, 1e-3); }

// Whether stream i may fetch file f beside the stream that holds it, as far
// as its server's failures of the file go: never after the server answered
// that it lacks the file or sent a bad copy, nor once its failures span the
// give-up time; after a server's outage, once its rest on the file is over.
bool may_join_after_failures(int f, int i, double now)
{
	auto it = run.failures.find(f);
	if (it == run.failures.end()) return true;
	const failure_record& r = it->second;
	if (asked_too_much(r, i)) return false;
	if (!flag_of(r.failed_on, i)) return true;
	return flag_of(r.only_outages, i) && now >= r.due_on[i] && !failed_for_good(r, i);
}

// Once nothing is left to take: a file another stream holds, for stream i
// to fetch too, so that the run ends with the faster server. Its holder
// has had it a while and, at the pace it has kept, would take longer for
// the rest than stream i for all of it at its own; of those, the one
// furthest from done. Never one server i failed, nor one two streams
// fetch already. -1 when none; wake: when a holder will have had its file
// long enough.
int pick_join(int i, int servers, double now, http_class& client, double& wake)
{
	const int n = static_cast<int>(sim_info.files.size());
	const double my_rate = join_rate(run.names[i]);
	int best = -1;
	double best_left = 0;
	for (int j = 0; j < servers; ++j) {
		const next_class::stream_info& other = run.streams[j];
		const int f = other.file_index;
		if (j == i || other.idle || f >= n || !run.safe[f] || run.settled[f] || !current(f).install) continue;
		if (run.deliveries.count(f) || run.parked.count(f) || holders(f) > 1) continue;
		if (!may_join_after_failures(f, i, now)) continue;
		// As a sum, the same as the wake: a clock stopped on it has waited.
		const double joinable = run.names[j].began + DOWNLOAD_JOIN_AFTER_SECONDS;
		if (now < joinable) {
			wake = std::min(wake, joinable);
			continue;
		}
		double got, total;
		transfer_bytes(client, j, f, got, total);
		const double left = forecast_holder_left(got, total, now - run.names[j].began);
		if (forecast_join_pays(left, total, my_rate) && left > best_left) {
			best = f;
			best_left = left;
		}
	}
	return best;
}

// Drops the transfer under way on stream i and its partial download.
void drop_transfer(http_class& client, int i, const std::string& local)
{
	auto it = client.streams.find(FIRST_HTTP_STREAM + i);
	if (it != client.streams.end() && it->second->conn &&
		it->second->conn->content_length != it->second->conn->received) {
		delete it->second->conn;
		it->second->conn = nullptr;
	}
	remove_download(local);
}

// One step of stream i on the transfers' thread: takes a file, or moves
// its transfer on as far as the network allows now. Whether anything
// moved; when not, what to wait for goes to fds, or when to look again
// to wake.
bool stream_step(int i, http_class& client, std::vector<pollfd>& fds, double& wake)
{
	const int n = static_cast<int>(sim_info.files.size());
	const int servers = static_cast<int>(server_list.servers.size());
	const double now = download_time();
	stream_names s;
	int f;
	float kb;
	{
		std::unique_lock<std::mutex> hold(run.lock);
		next_class::stream_info& rec = run.streams[i];
		if (run.ended) return false;
		if (rec.retry_time > now) {
			wake = std::min(wake, rec.retry_time);
			return false;
		}
		// Files never tried come first; then a failed file whose rest is
		// over; then one a slower stream still holds. A stream past the end
		// still helps with what failed elsewhere. No new file while the
		// deliveries not yet collected are enough: the end of one wakes the
		// thread.
		if (rec.idle || rec.file_index >= n) {
			// The other streams' transfers count: each ends as a delivery.
			if (static_cast<int>(run.deliveries.size() + run.parked.size()) + transfers_under_way(i) >=
				most_deliveries()) {
				// The workers wake the thread from now on; one done in
				// between is taken at once.
				waits_for_workers = true;
				std::atomic_thread_fence(std::memory_order_seq_cst);
				for (const auto& [g, d] : run.deliveries)
					if (place_done(g) && !place_asks(g)) return true;
				return false;
			}
			// Work that met a limit of this process goes on with what the
			// rest leaves: no new transfer takes room meanwhile.
			if (place_short_of_room()) {
				waits_for_workers = true;
				return false;
			}
			if (run.limit_wait) {
				if (place_in_flight() > 0 || transfers_under_way(i) > 0) {
					waits_for_workers = true;
					return false;
				}
				run.limit_wait = false;
			}
			const bool finished = rec.file_index >= n && !rec.idle;
			int next_file = run.cursor < n ? run.cursor++ : take_retry(i, servers, now);
			if (next_file < 0) next_file = pick_join(i, servers, now, client, wake);
			rec.file_index = next_file < 0 ? n : next_file;
			rec.idle = 0;
			if (next_file < 0) {
				// A failed file it may take later wakes it then; a new one,
				// the window's turn that notes the failure.
				const double retry = run.names[i].retry_wake;
				if (retry > now && retry < HUGE_VAL) wake = std::min(wake, retry);
				return !finished;
			}
			run.names[i].began = now;
			run.names[i].replied = false;
			run.names[i].trusted = false;
			run.names[i].fraction = 0;
			run.names[i].got = 0;
			run.names[i].length = -1;
		}
		f = rec.file_index;
		file_version_struct& v = current(f);
		prepare_names(f, i);
		// Another stream's copy is in place, or the user kept the file
		// there: this transfer is not needed. (Left running, it would go
		// on under the stream's next file.)
		if (run.settled[f]) {
			rec.idle = 1;
			rec.kb_in_flight = 0;
			s = run.names[i];
			hold.unlock();
			drop_transfer(client, i, s.local);
			return true;
		}
		run.file_name = run.names[i].name;
		run.file_path = run.names[i].remote;
		if (!run.safe[f]) {
			run.file_action = 3;
			rec.idle = 1;
			return true;
		}
		// Nothing to fetch; the plan's deletions were done before the
		// downloads began (delete_files), which showed them.
		if (!v.install) {
			if (!v.remove) run.file_action = v.is_current ? 2 : 3;
			rec.idle = 1;
			return true;
		}
		run.file_action = 1;
		s = run.names[i];
		kb = v.download_kb;
	}

	const int id = FIRST_HTTP_STREAM + i;
	client.make_stream_if_needed(id);
	const down_class* before = client.streams[id]->conn;
	const int64_t got = before ? before->received : -1;
	const size_t head = before ? before->in_bytes.size() : 0, out = before ? before->out_bytes.size() : 0;
	const int r =
		client.net_check(id, s.host, s.remote, s.local, s.limit, std::min(s.limit, DOWNLOAD_MEMORY_BYTES));
	down_class* c = client.streams[id]->conn;
	if (r == 0) {
		double p = 0;
		if (c) {
			if (c->content_length == -1 && c->headers_done) {
				// A reply with no length (chunked, or up to the close):
				// what arrived against the listed size, short of the whole.
				const double listed = static_cast<double>(kb) * 1024.0;
				if (listed > 0) p = std::min(static_cast<double>(c->received) * 100.0 / listed, 99.0);
			} else if (c->content_length == -1) {
				p = -1;
			} else if (c->content_length > 0) {
				p = static_cast<double>(c->received) * 100.0 / static_cast<double>(c->content_length);
			}
		}
		const float fraction = static_cast<float>(p * 0.01);
		// The pace this transfer has kept, for the time it still needs.
		double have, total;
		transfer_bytes(client, i, f, have, total);
		const double held = now - s.began;
		{
			std::lock_guard<std::mutex> hold(run.lock);
			stream_names& mine = run.names[i];
			mine.net = c ? c->GetStat() : client.streams[id]->dns_job ? -2 : -1;
			mine.got = c ? c->received : 0;
			mine.length = c ? c->content_length : -1;
			mine.heard = c ? c->last_activity : now;
			if (c && c->headers_done) mine.replied = true, mine.unreached = false;
			mine.fraction = fraction;
			// Its own pace counts once measured over enough of it.
			if (!mine.trusted && have > 0 && forecast_pace_trusted(held, have, total)) {
				mine.trusted = true;
				run.trusted += 1;
			}
			next_class::stream_info& rec = run.streams[i];
			run.file_fraction = fraction;
			rec.kb_in_flight = fraction * kb;
		}
		const bool moved = c != before || (c && (c->received != got || c->in_bytes.size() != head || c->out_bytes.size() != out));
		if (!moved && c && c->socket && c->socket->Descriptor() >= 0) {
			const int st = c->socket->GetStatus();
			short events = POLLIN;
			if (!c->out_bytes.empty() || st != KVRNSocket::status_connected) events |= POLLOUT;
			fds.push_back({c->socket->Descriptor(), events, 0});
		}
		// A silent connection is timed out by net_check: look again now and then.
		wake = std::min(wake, now + 1.0);
		return moved;
	}

	if (r == 2) remove_download(s.local);
	std::unique_lock<std::mutex> hold(run.lock);
	run.names[i].net = -1;
	next_class::stream_info& rec = run.streams[i];
	rec.kb_in_flight = 0;
	if (run.ended) return true;
	if (r == 2) {
		const int saving = client.streams[id]->file_error;
		// No descriptor or memory for the transfer while other work holds
		// them: fetched again, from any server, once that work is done.
		if ((place_limit_error(saving) || saving == ENOBUFS) && (place_in_flight() > 0 || transfers_under_way(i) > 0)) {
			xer << "Fetching " << current(f).path << " met a limit of this process (" << error_str(saving)
				<< "): it is fetched again once the other work is done.\n";
			rec.idle = 1;
			run.retry_list.push_front(f);
			run.retry_pushes += 1;
			run.limit_wait = true;
			return true;
		}
		if (saving && local_failure(saving)) {
			// The temporary folder, not the server: another server's copy
			// would not fit either.
			run.last_reason = save_reason(saving);
			xer << "Saving " << current(f).path << " failed here: " << run.last_reason << ".\n";
			run.failures[f].why = "saving failed here: " + run.last_reason;
			run.ended = true;
			run.alerts.push_back({saving, s.local, s.destination, ALERT_SAVE});
			return true;
		}
		rec.idle = 1;
		run.transfers_failed += 1;
		stream_names& mine = run.names[i];
		mine.unreached = !mine.replied && not_reached(client, id);
		const bool outage = server_fault(client, id);
		note_failure(f, i, servers, 0, transfer_why(client, id), transfer_reason(client, id), outage);
		if (outage) rec.retry_time = now + download_rest_seconds();
		rec.message = UTL_translate_string("Server is not responding normally.", 0);
		return true;
	}
	stream_names& mine = run.names[i];
	mine.unreached = false;
	const double received = c && c->received > 0 ? static_cast<double>(c->received) : 0.0;
	mine.busy_seconds += std::max(0.0, now - mine.began);
	mine.bytes_done += received;
	mine.fetched.add(received, now - mine.began);
	rec.idle = 1;
	hand_over(f, i, s, client.streams[id]->conn);
	hold.unlock();
	remove_pending();
	return true;
}

// The transfers' thread: every stream goes on as far as it can, then the
// thread waits for the network, a worker, the window or a rest's end.
void* transfers(void* arg)
{
	on_transfers = true;
	pthread_setname_np(pthread_self(), "qv-transfers");
	http_class* client = static_cast<http_class*>(arg);
	const int servers = static_cast<int>(server_list.servers.size());
	for (;;) {
		if (run.stop) break;
		std::vector<pollfd> fds;
		double wake = HUGE_VAL;
		// What the workers are done with first: it may free a stream's next
		// delivery, or end a transfer another stream's copy made needless.
		bool moved = collect_deliveries(servers);
		remove_pending();
		for (int i = 0; i < servers; ++i) moved = stream_step(i, *client, fds, wake) || moved;
		place_pump();
		if (moved) continue;
		const double due = place_next_due();
		if (due > 0) wake = std::min(wake, due);
		fds.push_back({wake_fd, POLLIN, 0});
		const double now = download_time(), left = wake - now;
		const int timeout_ms = left >= 1.0 ? 1000 : left <= 0 ? 0 : static_cast<int>(std::ceil(left * 1000.0));
		transfers_wait_until = wake;
		transfers_waited_at = now;
		if (poll(fds.data(), fds.size(), timeout_ms) > 0 && (fds.back().revents & POLLIN)) {
			uint64_t count;
			ssize_t got = read(wake_fd, &count, sizeof(count));
			(void)got;
		}
		transfers_waited_at = -1;
	}
	delete client;
	return nullptr;
}

void transfers_stop()
{
	if (!transfers_running) return;
	if (transfers_owner != getpid()) {
		// A forked child: the thread is the parent's.
		transfers_running = false;
		return;
	}
	// The program's end, come on the thread itself (a fatal alert there,
	// maybe with the run's lock held): it stops at its next turn, and
	// nothing of it is joined or locked here.
	run.stop = true;
	if (on_transfers) return;
	wake_transfers();
	// A fatal alert's end joins no thread that may be stuck.
	if (UTL_ending()) return;
	UTL_thread_join(&transfers_id, &transfers_id_b);
	transfers_running = false;
	run.stop = false;
}

void transfers_start()
{
	if (wake_fd < 0) wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	// A client of the run's own: the global one belongs to the window's thread.
	http_class* client = new http_class;
	client->proxy_host = http.proxy_host;
	client->proxy_port = http.proxy_port;
	client->proxy_port_int = http.proxy_port_int;
	client->dns_cache = http.dns_cache;
	client->clock = download_time;
	client->drives_frames = false;
	place_work_done = workers_moved;
	// The workers first, from here: the transfers' thread hands them work
	// with the run's lock held, where no thread may fail to be made.
	place_prepare();
	// A file-size limit comes back as EFBIG from the write, named with its
	// file, not as a signal that ends the program unexplained (unless the
	// host program chose what the signal does).
	struct sigaction size_signal;
	if (sigaction(SIGXFSZ, nullptr, &size_signal) == 0 && size_signal.sa_handler == SIG_DFL)
		UTL_ignore_file_size_signal();
	if (!THREAD_create(transfers, client, &transfers_id, &transfers_id_c, &transfers_id_b, 0)) {
		// Told by the thread alert: nothing is fetched.
		delete client;
		std::lock_guard<std::mutex> hold(run.lock);
		run.last_reason = error_str(EAGAIN);
		run.ended = true;
		return;
	}
	transfers_running = true;
	transfers_owner = getpid();
	// Whatever way the program ends, the thread is gone before the
	// workers stop, and both before the run's records are.
	place_end_at_exit(transfers_stop);
}

void plan_sums();

// The start of a run, on its first call: what the streams may fetch, and
// the thread that fetches it.
void begin_run()
{
	run_begun = true;
	outcome = download_outcome();
	causes_told.clear();
	const int n = static_cast<int>(sim_info.files.size());
	std::lock_guard<std::mutex> hold(run.lock);
	run.last_delivery = -1e30;
	run.last_reason.clear();
	run.ended = false;
	run.placing.clear();
	run.streams.assign(server_list.servers.size(), next_class::stream_info());
	run.names.assign(server_list.servers.size(), stream_names());
	run.safe.assign(static_cast<size_t>(n), 0);
	run.settled.assign(static_cast<size_t>(n), 0);
	run.parked.clear();
	run.wrote.clear();
	for (int f = 0; f < n; ++f) {
		const file_version_struct& v = current(f);
		if (!v.path.empty() && v.path.back() == '/' && v.install)
			__MACIBM_alert(0, "I am working through the list and found a path that has no file!",
				"This is impossible to download or delete!", "It is:", v.path, 2, "Installer-f/utils", 513);
		run.safe[f] = manifest_path_safe(v.path) && plan_refusal(f).empty();
	}
	run.transfers_failed = 0;
	run.trusted = 0;
	run.reading.reset();
	run.reading_failed = 0;
	run.reading_trusted = 0;
	plan_sums();
}

// Tells grab_files_wrote the paths put in place. The window's thread.
void tell_wrote(const std::vector<std::string>& paths)
{
	if (grab_files_wrote)
		for (const std::string& p : paths) grab_files_wrote(p);
}

// The end of a run, once: every planned file that is not in place is
// logged with its reason; any such file makes the run a failure. The
// transfers' thread and the workers are done by then.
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
		auto it = run.failures.find(static_cast<int>(f));
		std::string why = it != run.failures.end() ? it->second.why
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
		outcome.reason = run.last_reason.empty() ? refused_why : run.last_reason;
		xer << outcome.missing << " planned files are not installed.\n";
	}
	// Deletions that a limit of this process kept from reading what was
	// there: the files stay, and the run did not carry its plan out.
	// They are this run's: taken once.
	std::vector<deletion_not_done> kept = deletions_not_done_take();
	for (const deletion_not_done& d : kept) outcome.not_deleted.push_back(d.path);
	if (!kept.empty()) {
		stg.install_error = 1;
		if (outcome.reason.empty()) outcome.reason = kept.back().why;
		xer << kept.size() << " planned deletions did not happen.\n";
	}
}

// A run that ends early (a failure, a cancel): nothing more is fetched,
// the workers stop, and what they put in place meanwhile is counted before
// the run is reported, so that the report and the records say what is on
// disk.
void end_run_early()
{
	transfers_stop();
	std::vector<std::pair<int, std::string>> written;
	place_stop(&written);
	std::vector<std::string> wrote;
	{
		std::lock_guard<std::mutex> hold(run.lock);
		for (const auto& [f, path] : written) {
			auto it = run.deliveries.find(f);
			if (it != run.deliveries.end())
				delivered(f, path);
			else
				run.wrote.push_back(path);
		}
		run.deliveries.clear();
		for (const auto& [f, d] : run.parked)
			if (!d.in_memory) remove_later(d.file);
		run.parked.clear();
		wrote.swap(run.wrote);
	}
	remove_pending();
	tell_wrote(wrote);
}

// Whether file f is still to arrive: wanted, and no copy of it arrived.
bool still_to_arrive(int f)
{
	return f >= 0 && f < static_cast<int>(run.settled.size()) && run.safe[f] && !run.settled[f] &&
		current(f).install && !run.deliveries.count(f) && !run.parked.count(f);
}

// The sums of the files a run fetches, in the order the streams take them
// (begin_run, once).
void plan_sums()
{
	planned_sums& p = run.planned;
	const int n = static_cast<int>(sim_info.files.size());
	p = planned_sums();
	p.files.assign(static_cast<size_t>(n) + 1, 0);
	p.archives = p.files;
	p.download.assign(static_cast<size_t>(n) + 1, 0.0);
	p.installed = p.installed_archive = p.download_archive = p.download;
	double whole = 0;
	for (int f = 0; f < n; ++f) {
		const file_version_struct& v = current(f);
		const bool wanted = run.safe[f] && v.install && !v.remove;
		const bool archive = wanted && (v.compression == 0x40 || v.compression == 0x80);
		const double download = wanted ? std::max(0.0f, v.download_kb) * 1024.0 : 0.0;
		const double installed = wanted ? std::max(0.0f, v.installed_kb) * 1024.0 : 0.0;
		p.files[f + 1] = p.files[f] + wanted;
		p.archives[f + 1] = p.archives[f] + archive;
		p.download[f + 1] = p.download[f] + download;
		p.download_archive[f + 1] = p.download_archive[f] + (archive ? download : 0.0);
		p.installed[f + 1] = p.installed[f] + installed;
		p.installed_archive[f + 1] = p.installed_archive[f] + (archive ? installed : 0.0);
		whole += download + installed;
	}
	// Each of these is at least a 256th of the whole: at most 256 of them.
	const double large = std::max(2.0 * 1048576, whole / 256);
	for (int f = 0; f < n; ++f)
		if (p.files[f + 1] > p.files[f] &&
			(p.download[f + 1] - p.download[f]) + (p.installed[f + 1] - p.installed[f]) >= large)
			p.large.push_back(f);
	p.run_bytes = std::max(1048576.0, p.download[n] / 128);
	p.run_files = std::max(16, p.files[n] / 64);
}

// A job of the forecast for files [from, to) no stream took yet.
forecast_input::job planned_job(int from, int to)
{
	const planned_sums& p = run.planned;
	forecast_input::job j;
	j.files = p.files[to] - p.files[from];
	j.archives = p.archives[to] - p.archives[from];
	j.download = p.download[to] - p.download[from];
	j.download_archive = p.download_archive[to] - p.download_archive[from];
	j.installed = p.installed[to] - p.installed[from];
	j.installed_archive = p.installed_archive[to] - p.installed_archive[from];
	return j;
}

// A job of the forecast for one file, and what the rules let each stream
// do with it: take it (when), or fetch it beside its holder. A server that
// failed the file never counts as delivering it beside another.
forecast_input::job file_job(int f, int servers, bool held, double listed)
{
	forecast_input::job j = planned_job(f, f + 1);
	j.files = 1;
	j.download = listed;
	j.taken = held;
	auto it = run.failures.find(f);
	if (it == run.failures.end()) return j;
	j.may_join.assign(static_cast<size_t>(servers), 1);
	for (int s = 0; s < servers; ++s) j.may_join[s] = !flag_of(it->second.failed_on, s);
	return j;
}

// The engine's forecast of the time left, from where the run stands: the
// files no stream took yet (the large ones one by one, the others in
// runs), the failed ones that wait, the transfers under way and the files
// at the workers, each as the rules that decide will have it go.
double forecast_now(double now)
{
	const int n = static_cast<int>(sim_info.files.size());
	const int servers = static_cast<int>(run.streams.size());
	const planned_sums& p = run.planned;
	if (static_cast<int>(p.files.size()) != n + 1) return -1;
	forecast_input in;
	in.now = now;
	// Files no stream took yet.
	for (int at = run.cursor; at < n;) {
		auto large = std::lower_bound(p.large.begin(), p.large.end(), at);
		const int stop = large == p.large.end() ? n : *large;
		while (at < stop) {
			const int by_files =
				static_cast<int>(std::upper_bound(p.files.begin() + at, p.files.end(), p.files[at] + p.run_files) -
					p.files.begin()) - 1;
			const int by_bytes = static_cast<int>(
				std::upper_bound(p.download.begin() + at, p.download.end(), p.download[at] + p.run_bytes) -
				p.download.begin()) - 1;
			const int to = std::min(stop, std::max(at + 1, std::min(by_files, by_bytes)));
			if (p.files[to] > p.files[at]) in.jobs.push_back(planned_job(at, to));
			at = to;
		}
		if (stop < n) {
			in.jobs.push_back(file_job(stop, servers, false, p.download[stop + 1] - p.download[stop]));
			at = stop + 1;
		}
	}
	// Failed files that wait, each for the servers the rules give it to; a
	// long list's tail as one run any stream may take.
	const size_t apart = 64;
	forecast_input::job tail;
	tail.files = 0;
	size_t listed = 0;
	auto take_times = [&](int f, int holder) {
		std::vector<double> at(static_cast<size_t>(servers));
		for (int s = 0; s < servers; ++s) at[s] = s == holder ? HUGE_VAL : take_time(f, s, servers);
		return at;
	};
	for (int f : run.retry_list) {
		if (!still_to_arrive(f)) continue;
		if (listed++ < apart) {
			forecast_input::job j = file_job(f, servers, false, p.download[f + 1] - p.download[f]);
			j.take_at = take_times(f, -1);
			in.jobs.push_back(std::move(j));
			continue;
		}
		const forecast_input::job one = planned_job(f, f + 1);
		tail.files += one.files;
		tail.archives += one.archives;
		tail.download += one.download;
		tail.download_archive += one.download_archive;
		tail.installed += one.installed;
		tail.installed_archive += one.installed_archive;
	}
	if (tail.files > 0) in.jobs.push_back(tail);
	// The transfers under way, each of a stream that counts as delivering;
	// a file held only by one that does not goes to the others as they
	// may take it.
	in.streams.resize(static_cast<size_t>(servers));
	std::map<int, int> held;  // file -> its job
	for (int i = 0; i < servers; ++i) {
		const next_class::stream_info& rec = run.streams[i];
		const stream_names& s = run.names[i];
		forecast_input::stream& st = in.streams[i];
		st.able = rec.retry_time <= now && !s.unreached;
		st.rate = join_rate(s);
		st.pace = s.fetched.pace();
		const int f = rec.file_index;
		if (rec.idle || !still_to_arrive(f)) continue;
		const double length = s.length >= 0 ? static_cast<double>(s.length) : p.download[f + 1] - p.download[f];
		auto it = held.find(f);
		if (it == held.end()) {
			it = held.emplace(f, static_cast<int>(in.jobs.size())).first;
			in.jobs.push_back(file_job(f, servers, true, length));
		}
		forecast_input::job& j = in.jobs[it->second];
		if (st.able) {
			j.taken = true;
			j.take_at.clear();
			st.job = it->second;
			st.got = static_cast<double>(s.got);
			st.began = s.began;
			st.pace_now = s.trusted && now > s.began ? st.got / (now - s.began) : 0.0;
		} else if (!j.taken) {
			j.take_at = take_times(f, i);
		}
	}
	// The files at the workers, in the order they took them.
	std::vector<std::pair<double, int>> order;
	for (const auto& [f, d] : run.deliveries)
		if (!place_asks(f)) order.emplace_back(d.handed, f);
	std::sort(order.begin(), order.end());
	for (const auto& [handed, f] : order) {
		auto seen = run.placing.find(f);
		if (seen == run.placing.end()) continue;
		const place_progress& pr = seen->second.progress;
		forecast_input::placing_file w;
		w.step = pr.step;
		w.archive = suffix_for_file(f) != "";
		w.download = std::max(0.0f, current(f).download_kb) * 1024.0;
		w.installed = std::max(0.0f, current(f).installed_kb) * 1024.0;
		w.written = static_cast<double>(pr.written);
		w.checked = static_cast<double>(pr.checked);
		w.pace_now = seen->second.trusted ? seen->second.last_pace : 0.0;
		const double step_count = static_cast<double>(pr.step == PLACE_STEP_CHECKING ? pr.checked : pr.written);
		if (!seen->second.trusted && now > seen->second.step_seen && step_count > seen->second.step_count)
			w.pace_seen = (step_count - seen->second.step_count) / (now - seen->second.step_seen);
		w.pace_written = seen->second.written_pace;
		in.placing.push_back(w);
	}
	in.workers = place_workers();
	place_paces(in.write_plain, in.write_archive, in.check);
	return forecast_seconds(in);
}

// The file line: the file of the transfer taken last that is still
// needed, as far as the furthest of its transfers came; with none, a file
// the workers put in place. Never a transfer that is dropped or whose
// file arrived already.
void show_file_line()
{
	if (run.file_action != 1) return;
	int line = -1;
	for (int i = 0; i < static_cast<int>(run.streams.size()); ++i) {
		const next_class::stream_info& rec = run.streams[i];
		if (rec.idle || !still_to_arrive(rec.file_index)) continue;
		if (line < 0 || run.names[i].began > run.names[line].began) line = i;
	}
	if (line >= 0) {
		const int f = run.streams[line].file_index;
		float fraction = run.names[line].fraction;
		for (int i = 0; i < static_cast<int>(run.streams.size()); ++i)
			if (!run.streams[i].idle && run.streams[i].file_index == f) fraction = std::max(fraction, run.names[i].fraction);
		crnt_file_name = run.names[line].name;
		crnt_file_path = run.names[line].remote;
		stg.file_fraction = fraction;
		return;
	}
	// Downloaded whole, being put in place: the one furthest from done.
	int placing = -1;
	double most = -1;
	for (const auto& [f, d] : run.deliveries) {
		auto seen = run.placing.find(f);
		if (place_asks(f) || seen == run.placing.end()) continue;
		const place_progress& pr = seen->second.progress;
		if (pr.step == PLACE_STEP_DONE) continue;
		const double left = 2 * static_cast<double>(current(f).installed_kb) * 1024.0 -
			static_cast<double>(pr.written) - static_cast<double>(pr.checked);
		if (left > most) placing = f, most = left;
	}
	if (placing < 0) return;
	const std::string& path = current(placing).path;
	crnt_file_name = path.substr(path.rfind('/') + 1) + suffix_for_file(placing);
	crnt_file_path = path + suffix_for_file(placing);
	stg.file_fraction = 1;
}

// The figures the screens show, from the run's.
void show_figures()
{
	next.cursor = run.cursor;
	next.streams = run.streams;
	next.retry_list = run.retry_list;
	next.kb_done = std::max(0.0f, run.kb_done);
	next.installed_kb_done = run.installed_kb_done;
	// The arrived files the workers put in place, each as far as its
	// unpacking and check have come and at the pace it keeps now.
	const double now = download_time();
	next.placing.clear();
	next.installed_kb_placing = 0;
	for (auto it = run.placing.begin(); it != run.placing.end();)
		it = run.deliveries.count(it->first) ? std::next(it) : run.placing.erase(it);
	for (const auto& [f, d] : run.deliveries) {
		if (place_asks(f)) continue;
		placing_seen& seen = run.placing[f];
		const place_progress p = seen.progress = place_progress_of(f);
		next_class::placing_file pf;
		pf.installed_kb = current(f).installed_kb;
		pf.written_kb = static_cast<float>(p.written / 1024.0);
		pf.checked_kb = static_cast<float>(p.checked / 1024.0);
		pf.step = p.step;
		// Each step's pace is its own, newly known once it can be trusted.
		const bool checking = p.step == PLACE_STEP_CHECKING;
		const double count = static_cast<double>(checking ? p.checked : p.written);
		if (p.step != seen.step) {
			if (seen.step == PLACE_STEP_WRITING && seen.trusted) seen.written_pace = seen.last_pace;
			seen.pace = recent_pace();
			seen.trusted = false;
			seen.last_pace = 0;
			seen.step_seen = now;
			seen.step_count = count;
		}
		seen.step = p.step;
		if (checking || p.step == PLACE_STEP_WRITING) {
			seen.last_pace = seen.pace.add(now, count);
			(checking ? pf.check_pace : pf.write_pace) = static_cast<float>(seen.last_pace / 1024);
			const double size = std::max(0.0f, pf.installed_kb) * 1024.0;
			if (!seen.trusted && seen.last_pace > 0 &&
				forecast_pace_trusted(now - seen.step_seen, count - seen.step_count, size)) {
				seen.trusted = true;
				run.trusted += 1;
			}
		}
		next.installed_kb_placing += pf.installed_kb;
		next.placing.push_back(pf);
	}
	forecast_pace plain, archive, check;
	place_paces(plain, archive, check);
	next.place_write_pace = static_cast<float>((plain.known() ? plain : archive).per_second / 1024);
	next.place_check_pace = static_cast<float>(check.per_second / 1024);
	// A file two streams fetch counts once, by the copy further on; one
	// that arrived already counts as arrived.
	const int files = static_cast<int>(sim_info.files.size());
	next.kb_in_flight = 0;
	for (size_t i = 0; i < run.streams.size(); ++i) {
		const next_class::stream_info& rec = run.streams[i];
		const int f = rec.file_index;
		if (rec.idle || f < 0 || f >= files || !still_to_arrive(f)) continue;
		bool counted = false;
		for (size_t j = 0; j < run.streams.size() && !counted; ++j) {
			const next_class::stream_info& o = run.streams[j];
			counted = j != i && !o.idle && o.file_index == rec.file_index &&
				(o.kb_in_flight > rec.kb_in_flight || (o.kb_in_flight == rec.kb_in_flight && j < i));
		}
		if (!counted) next.kb_in_flight += rec.kb_in_flight;
	}
	stg.file_action = run.file_action;
	stg.file_fraction = run.file_fraction;
	crnt_file_name = run.file_name;
	crnt_file_path = run.file_path;
	show_file_line();
	// The time left: the forecast, which may rise beyond the time passed
	// only on a pace newly trusted or a failed transfer.
	next.transfers_failed = run.transfers_failed;
	const bool lifted = run.transfers_failed != run.reading_failed || run.trusted != run.reading_trusted;
	const double forecast = forecast_now(now);
	if (forecast >= 0) {
		next.time_left = run.reading.next(forecast, now, lifted);
		run.reading_failed = run.transfers_failed;
		run.reading_trusted = run.trusted;
	} else {
		next.time_left = -1;
	}
}

}  // namespace

void (*grab_files_wrote)(const std::string& path) = nullptr;

namespace {
// A plain download held in memory, written as a new file at path (a hidden
// name of ours: nothing may be there). 0 or the error code.
int write_new_file(const std::string& path, const std::vector<char>& bytes, const std::atomic<bool>* stop)
{
	if (stop && *stop) return ECANCELED;
	const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
	if (fd < 0) return errno;
	int r = FILE_write_all(fd, bytes.data(), bytes.size());
	if (close(fd) != 0 && !r) r = errno;
	return r;
}
}  // namespace

std::string suffix_for_file(int index)
{
	int c = current(index).compression;
	if (c == 0x40) return ".zip";
	if (c == 0x80) return ".7z";
	return std::string();
}

int stage_download(const std::string& archive, const std::string& place, const std::string& leaf, std::string& staged,
	uint64_t max_bytes, const std::atomic<bool>* stop, const std::vector<char>* bytes)
{
	staged.clear();
	const std::string folder = folder_of_path(place);
	const std::string hidden = FILE_beside_name();
	std::string name = hidden;  // p7z_to_file turns it into a full path
	// The unpacking writes and renames in the folder: what is known of it
	// follows.
	struct stat before;
	const bool begun = FILE_own_change_begin(folder, before);
	int v;
	if (ends_with(archive, ".7z"))
		v = p7z_to_file(archive, folder, &name, 1, &leaf, max_bytes, stop, bytes);
	else if (ends_with(archive, ".zip"))
		v = zip_to_file(archive, folder, &name, 1, &leaf, max_bytes, stop, bytes);
	else if (bytes)
		v = write_new_file(folder + hidden, *bytes, stop);
	else
		v = copy_file(archive, folder + hidden, UINT64_MAX, stop);
	// Kept for another try when a limit of this process stopped it.
	if (!bytes && !place_limit_error(v)) delete_file(archive);
	if (v == 0) staged = folder + hidden;
	else unlink((folder + hidden).c_str());
	FILE_own_change_end(folder, before, begun, v == 0 ? hidden : std::string(), std::string());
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
	if (double (*source)() = time_source.load()) return source();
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
}  // namespace

void download_set_time_source(double (*now)())
{
	if (now) {
		wall_at_source = real_wall_ns();
		source_at_set = now();
	}
	time_source = now;
}

long long download_wall_ns()
{
	double (*source)() = time_source.load();
	if (!source) return real_wall_ns();
	return wall_at_source + static_cast<long long>((source() - source_at_set) * 1e9);
}

double download_next_wake()
{
	// A file that some server has not failed yet waits only for that
	// server's stream.
	const double now = download_time();
	const int servers = static_cast<int>(server_list.servers.size());
	double wake = HUGE_VAL;
	{
		std::lock_guard<std::mutex> hold(run.lock);
		for (const next_class::stream_info& rec : run.streams)
			if (rec.retry_time > now) wake = std::min(wake, rec.retry_time);
		for (int f : run.retry_list)
			for (int s = 0; s < servers; ++s)
				if (const double at = take_time(f, s, servers); at > now) wake = std::min(wake, at);
	}
	// A look before a write or a deletion that waits for its second read.
	const double look = place_next_due();
	if (look > now) wake = std::min(wake, look);
	return wake == HUGE_VAL ? 0 : wake;
}

size_t download_report(char* out, size_t size)
{
	UTL_report_text r(out, size);
	const double now = download_time(), waited = transfers_waited_at, until = transfers_wait_until;
	r.add("engine clock %.3f; ", now);
	if (!transfers_running)
		r.add("no transfers' thread\n");
	else if (transfers_owner != getpid())
		r.add("the transfers' thread is the parent's\n");
	else if (waited < 0)
		r.add("the transfers' thread is working\n");
	else if (until == HUGE_VAL)
		r.add("the transfers' thread has waited since %.3f for the network, a worker or the window\n", waited);
	else
		r.add("the transfers' thread has waited since %.3f, until %.3f at the latest\n", waited, until);
	if (!UTL_report_lock(run.lock)) {
		r.add("the run's lock stays held\n");
	} else {
		std::lock_guard<std::mutex> hold(run.lock, std::adopt_lock);
		const int n = static_cast<int>(sim_info.files.size());
		r.add("run: %d of %d files taken, %zu on the retry list, %zu deliveries, %zu second copies%s\n", run.cursor, n,
			run.retry_list.size(), run.deliveries.size(), run.parked.size(), run.ended ? ", ended" : "");
		static const char* const net_words[] = {"looking up the host", "no connection", "no socket", "connecting",
			"socket error", "closed", "sending the request", "receiving the body", "waiting for the reply"};
		double wake = HUGE_VAL;
		for (size_t i = 0; i < run.streams.size(); ++i) {
			const next_class::stream_info& rec = run.streams[i];
			r.add("stream %zu (%s): ", i, i < server_list.servers.size() ? server_list.servers[i].host.c_str() : "?");
			if (rec.file_index >= n || rec.file_index < 0) {
				r.add("nothing left");
			} else {
				r.add("file %d %s, %s", rec.file_index, current(rec.file_index).path.c_str(), rec.idle ? "idle" : "fetching");
				if (!rec.idle && i < run.names.size()) {
					const stream_names& s = run.names[i];
					r.add(": %s, %lld of %lld bytes, data last at %.3f", net_words[std::clamp(s.net, -2, 6) + 2],
						static_cast<long long>(s.got), static_cast<long long>(s.length), s.heard);
				}
			}
			if (rec.retry_time > now) {
				r.add(", rests until %.3f", rec.retry_time);
				wake = std::min(wake, rec.retry_time);
			}
			r.add("\n");
		}
		const int servers = static_cast<int>(server_list.servers.size());
		for (int f : run.retry_list)
			for (int s = 0; s < servers; ++s)
				if (const double at = take_time(f, s, servers); at > now) wake = std::min(wake, at);
		if (wake < HUGE_VAL) r.add("first rest ends at %.3f\n", wake);
		int listed = 0;
		for (const auto& [f, d] : run.deliveries)
			if (listed++ < 8) r.add("delivery %d %s: %s\n", f, current(f).path.c_str(), place_where(f));
		if (listed > 8) r.add("and %d more deliveries\n", listed - 8);
	}
	place_report(r);
	scan_report(r);
	return r.used;
}

bool download_only_waits()
{
	const double now = download_time();
	const int n = static_cast<int>(sim_info.files.size());
	const int servers = static_cast<int>(server_list.servers.size());
	std::lock_guard<std::mutex> hold(run.lock);
	if (place_in_flight() > 0) return false;
	for (const auto& [f, d] : run.deliveries)
		if (place_done(f)) return false;
	// With the deliveries at the cap, a stream takes nothing new until one
	// is collected: the looks that wait for their second read hold them.
	const bool capped = static_cast<int>(run.deliveries.size() + run.parked.size()) + transfers_under_way() >=
		most_deliveries();
	for (int i = 0; i < static_cast<int>(run.streams.size()); ++i) {
		const next_class::stream_info& rec = run.streams[i];
		if (rec.retry_time > now) continue;
		if (rec.file_index < n && !rec.idle) return false;
		if (capped) continue;
		if (run.cursor < n) return false;
		for (int f : run.retry_list)
			if (take_time(f, i, servers) <= now) return false;
	}
	return true;
}

int download_delivery_cap()
{
	static const int processors = UTL_count_processors();
	return std::max(4, 2 * processors) + 2 * static_cast<int>(server_list.servers.size());
}

int download_transfers_under_way()
{
	std::lock_guard<std::mutex> hold(run.lock);
	return transfers_under_way();
}

float download_rest_seconds()
{
	const float rest = rest_seconds;
	return rest > 0 ? rest : DOWNLOAD_REST_SECONDS;
}

void download_set_rest_seconds(float seconds) { rest_seconds = seconds; }

const download_outcome& download_last_outcome() { return outcome; }

std::string download_transfer_reason(int id) { return transfer_reason(http, id); }

bool download_machine_failure(int code) { return machine_failure(code); }

std::string download_stream_error(int stream)
{
	std::lock_guard<std::mutex> hold(run.lock);
	if (stream < 0 || stream >= static_cast<int>(run.names.size())) return std::string();
	return run.names[stream].error;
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
	// Not put in place: the file there stays as it is. What the workers
	// put in place meanwhile counts as delivered, so that a plan made
	// after this sees it as it is.
	end_run_early();
	std::lock_guard<std::mutex> hold(run.lock);
	for (const stream_names& s : run.names)
		if (!s.local.empty()) remove_download(s.local);
	run.cursor = 0;
	run.streams.clear();
	run.retry_list.clear();
	run.kb_done = run.installed_kb_done = 0;
	run.placing.clear();
	run.file_action = 3;
	run.file_fraction = 0;
	run.names.clear();
	run.failures.clear();
	run.alerts.clear();
	run.settled.clear();
	run.retry_pushes = 0;
	run.ended = false;
	run.limit_wait = false;
	run.planned = planned_sums();
	run.transfers_failed = 0;
	run.trusted = 0;
	run.reading.reset();
	run_begun = false;
	run_reported = false;
}

int grab_files()
{
	if (!run_begun) begin_run();
	if (temp_path.empty()) {
		// Told once: a run that failed already has said why.
		const bool ready = stg.install_error ? (installer_init_temp_path(), !temp_path.empty())
											 : download_temp_folder_ready();
		if (!ready) {
			stg.install_error = 1;
			return 1;
		}
	}
	if (!transfers_running && !run_reported && !stg.install_error) transfers_start();
	const int servers = static_cast<int>(server_list.servers.size());
	const int n = static_cast<int>(sim_info.files.size());

	take_answers(servers);
	std::vector<pending_alert> alerts;
	std::vector<std::string> wrote;
	bool done = false;
	{
		std::lock_guard<std::mutex> hold(run.lock);
		alerts.swap(run.alerts);
		wrote.swap(run.wrote);
		if (run.ended) stg.install_error = 1;
		// A stream resting after a failure would only find the end when it
		// wakes: nothing is left for it once the cursor is at the end and
		// the retry list is empty.
		const double now = download_time();
		done = run.retry_list.empty() && run.deliveries.empty() && run.parked.empty();
		for (const next_class::stream_info& rec : run.streams)
			if (rec.file_index < n && !(rec.idle && rec.retry_time > now && run.cursor >= n)) done = false;
		show_figures();
	}
	tell_wrote(wrote);
	for (const pending_alert& a : alerts) {
		if (!causes_told.insert({a.kind, a.code}).second) {
			xer << "Not told again (as before: " << error_str(a.code) << "): " << a.destination << ".\n";
			continue;
		}
		if (a.kind == ALERT_SAVE)
			save_alert(a.code, a.destination);
		else
			extract_alert(a.code, a.archive, a.destination);
	}
	if (stg.install_error) {
		end_run_early();
		show_figures();
		report_run();
		return stg.install_error;
	}
	if (done) {
		transfers_stop();
		remove_pending();
		report_run();
		return 1;
	}
	// A turn passed: the thread looks at the clock again (a test's moves
	// only when the test moves it).
	wake_transfers();
	WIN_frame_lively();
	return 0;
}
