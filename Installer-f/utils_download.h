// The download scheduler: one stream per server of server_list carries the
// plan out, a step per call, once per frame.
#pragma once

#include <string>

// Failed attempts after which a file that every server has failed is given
// up (a file fails at most once on each server before that).
enum { DOWNLOAD_MIN_ATTEMPTS = 3 };
// How long a stream rests after a failure, in frame-clock seconds.
constexpr float DOWNLOAD_REST_SECONDS = 30.0f;

// One step of every stream: deletes, skips or downloads, unpacks and checks
// one file per stream at most. 1 once every stream is done and nothing waits
// for another attempt (the emptied folders are removed then), or as soon as
// install_error of stg is set (a file no server could deliver, or a local
// failure such as a full disk); otherwise 0.
int grab_files();

// ".zip", ".7z" or "" by the current version's storage.
std::string suffix_for_file(int index);

// Puts one downloaded file in place: unpacks a zip or 7z archive (the member
// named as the destination, else its first file) into the destination's
// folder, or copies a plain file, then deletes the download. The installed
// file is replaced only once the new one is whole. 0 or the error code.
int extract_and_delete_file(std::string archive, std::string destination);

// Unpacks or copies one download beside destination under a hidden name of
// this process, as extract_and_delete_file does, and deletes the download.
// 0 with staged holding the new file's path and final_path the full path it
// is to be renamed to; otherwise the error code, with nothing left beside.
int stage_download(const std::string& archive, const std::string& destination, std::string& staged,
	std::string& final_path);

// When set, called with the full path of every file grab_files puts in
// place, right after it is there (a cancelled install takes back exactly
// those).
extern void (*grab_files_wrote)(const std::string& path);

// Forgets the run's failed attempts and drops the download streams'
// unfinished requests; next_class::reset_all_streams calls it.
void grab_files_reset();
