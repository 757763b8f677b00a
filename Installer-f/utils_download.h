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

// Puts one downloaded file in place: unpacks a zip or 7z archive (its one
// member, under the destination's name) into the destination's folder, or
// copies a plain file, then deletes the download. 0 or the error code.
int extract_and_delete_file(std::string archive, std::string destination);

// Forgets the run's failed attempts and drops the download streams'
// unfinished requests; next_class::reset_all_streams calls it.
void grab_files_reset();
