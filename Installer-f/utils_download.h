// The download scheduler: one stream per server of server_list carries the
// plan out, a step per call, once per frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Installer-f/utils_forecast.h"

// How long no server may deliver a file, counted from its first failure,
// before it is given up; every server must have failed it by then too, and
// every other file must have been tried.
constexpr float DOWNLOAD_GIVE_UP_SECONDS = 600.0f;
// How long a failed file rests before it is tried again, and how long a
// stream rests after its server failed to answer, in seconds of the
// engine's clock.
constexpr float DOWNLOAD_REST_SECONDS = 30.0f;

// A download of at most this many bytes (by its announced length) goes to
// the workers in memory: a file of its own in the temporary folder (made,
// written, renamed, read and deleted) costs more than a small file's
// transfer. The cap on deliveries bounds what is held.
constexpr int64_t DOWNLOAD_MEMORY_BYTES = 256 * 1024;

// The engine's clock in seconds: a monotonic clock, which neither a change
// of the time of day nor the frame clock moves, or what the source set here
// returns (nullptr goes back to the monotonic clock). Any thread: a source
// must be safe to call from every thread of the engine.
double download_time();
void download_set_time_source(double (*now)());
// The time of day in ns that files' times are compared with: the real one,
// or while a time source is set, the time of day when it was set moved on
// by that source's clock (so a test's clock decides what counts as
// recent, whatever time really passes).
long long download_wall_ns();
// The earliest time of the engine's clock at which a resting stream, a
// failed file that waits, or a look before a write or a deletion that
// waits for its second read may work again; 0 when nothing waits.
double download_next_wake();
// Whether the run under way only waits for the engine's clock: no stream
// has work it may do now, and nothing is at the workers or waits to be
// taken in (but looks that wait for their second read).
bool download_only_waits();
// Where the engine stands, in a few short lines, for whoever finds a run
// that stopped making progress: its clock against the transfers' thread's
// wait and the first rest's end, each stream with its file and transfer,
// each delivery and where its work is, the workers' tasks and the scan.
// Writes at most size bytes into out (ended with a 0) and returns the
// length. Any thread, or a signal handler on a thread stopped anywhere: it
// allocates nothing, and a lock that stays held is named, not waited for.
size_t download_report(char* out, size_t size);
// The most deliveries under way at once: finished downloads not yet put in
// place or dropped, whether at the workers, waiting for the user's answer
// or kept as a second copy, with the streams' transfers under way.
int download_delivery_cap();
// The streams of the run with a transfer under way.
int download_transfers_under_way();
// The rest after a failure; 0 or less goes back to DOWNLOAD_REST_SECONDS.
float download_rest_seconds();
void download_set_rest_seconds(float seconds);

// The transfers of a run, once per frame from the window's thread. The
// first call of a run starts a thread of its own that carries the
// streams on between the window's turns (the plan's deletions are done
// before, by delete_files); each finished download is unpacked, checked
// and put in place by the workers while its stream goes on. Each call
// takes what the workers are done with (asking about a file the user
// changed), and shows the run's figures in next, stg and the current
// file's names. 1 once every stream is done and nothing waits for another
// attempt, or as soon as install_error of stg is set (no server delivered
// anything while a file waited for the whole give-up time, a local
// failure such as a full disk, or a cancel): then nothing more is fetched
// or put in place, and what is on disk is counted. A run that ends with
// planned files missing sets install_error and logs each of them with its
// reason. Otherwise 0.
int grab_files();

// The last run's files that were planned and are not in place (their count
// and manifest paths), and the last reason a file failed (translated); kept
// until the next run starts.
struct download_outcome {
	int missing = 0;
	std::string reason;
	std::vector<std::string> paths;
	// The planned deletions that did not happen (deletions_not_done), by
	// manifest path; they fail the run too.
	std::vector<std::string> not_deleted;
};
const download_outcome& download_last_outcome();

// Why stream i last failed (translated), empty while it has not failed in
// this run.
std::string download_stream_error(int stream);
// The screens' words for how the last request on HTTP stream id failed.
std::string download_transfer_reason(int id);

// Whether an error is this machine's (a full or failing disk, no
// descriptor or memory left, a file-size limit), not a server's: another
// server's copy would fail the same way.
bool download_machine_failure(int code);

// ".zip", ".7z" or "" by the current version's storage.
std::string suffix_for_file(int index);

// Puts one downloaded file in place: unpacks a zip or 7z archive (the member
// named as the destination, else its first file) into the destination's
// folder, or copies a plain file, then deletes the download. The installed
// file (or a link in its place) is replaced only once the new one is whole. A member that unpacks
// larger than max_bytes is not installed: ERR_ZIP_TOO_LARGE. 0 or the
// error code.
int extract_and_delete_file(std::string archive, std::string destination, uint64_t max_bytes = UINT64_MAX);

// Unpacks or copies one download beside place (the resolved path of the
// file it is to replace, or of where it is to be) under a hidden name of
// this process, and deletes the download. Of an archive only the member
// named leaf is written. 0 with staged holding the new file's path;
// otherwise the error code (ECANCELED once stop is set), with nothing left
// beside. With bytes, the download is held there and archive only names
// it (by its suffix). Any thread.
int stage_download(const std::string& archive, const std::string& place, const std::string& leaf, std::string& staged,
	uint64_t max_bytes = UINT64_MAX, const std::atomic<bool>* stop = nullptr, const std::vector<char>* bytes = nullptr);

// The most a file listed at installed_kb kilobytes may unpack to: the
// listed size, rounded up to whole KiB, and 1 KiB more, since the manifest
// does not say which way its sizes were rounded.
uint64_t unpack_limit(float installed_kb);

// When set, called with the full path of every file grab_files puts in
// place, right after it is there (a cancelled install takes back exactly
// those).
extern void (*grab_files_wrote)(const std::string& path);

// Whether the temporary folder that downloads and disc copies go to is
// there (made on the first call); tells the user when it cannot be made.
bool download_temp_folder_ready();

// Stops the run's thread and its work, forgets its failed attempts and
// drops the download streams' unfinished requests;
// next_class::reset_all_streams calls it.
void grab_files_reset();
