// The texts the install screens show: sizes, rates, times left, the
// progress lines and the disk-space summary.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Installer-f/main.h"
#include "Installer-f/wizard.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_dvd.h"
#include "Installer-f/utils_place.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/OGL/OGL_string.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/http.h"
#include "Quorvex/objects/xtim.h"

namespace {
std::string tr(const char* s) { return UTL_translate_string(s, 0); }

// A count for a sentence: truncated, and 0 for nan or anything negative, so
// a sentence never reads "-3 seconds" or a huge number.
int whole(float v)
{
	// Written as not-greater rather than v <= 0, because each comparison with nan is false: nan
	// lands here too instead of reaching the cast.
	if (!(v > 0)) return 0;
	// This is the largest float below 2^31. Casting a float of 2^31 or more to int is undefined,
	// so such values, infinity included, stop at this count.
	if (v >= 2147483520.0f) return 2147483520;
	return static_cast<int>(v);
}
}  // namespace

std::string flt_str(const char* format, float x)
{
	// The format must take exactly one floating-point value; text beyond 255 characters is cut
	// off.
	char buf[256];
	snprintf(buf, sizeof(buf), format, static_cast<double>(x));
	return buf;
}

std::string int_str(int n)
{
	char buf[32];
	snprintf(buf, sizeof(buf), "%d", n);
	return buf;
}

std::string size_string(float kb)
{
	// GB starts at 1000 MB, not at 1024, so the MB form never grows past four digits: 1024000 KB
	// reads "1000 MB", anything larger starts at "1.0 GB". The limits are exclusive, so 1024 KB
	// still reads as KB.
	if (kb > 1024000.0f) return flt_str("%.1f GB", kb / 1048576.0f);
	if (kb > 1024.0f) return flt_str("%.0f MB", kb / 1024.0f);
	return flt_str("%.0f KB", kb);
}

std::string rate_str(float r)
{
	// Truncated before the plural form is chosen, so number and noun agree: 1.9 gives 1 and the
	// singular form.
	int n = whole(r);
	return UTL_string_sub(UTL_translate_plural(n, "%1:rate% kilobyte/second", "%1:rate% kilobytes/second"), int_str(n));
}

std::string get_time_str_one_unit(float s)
{
	// nan fails the comparison as well and becomes 0.
	if (!(s >= 0)) s = 0;
	int n;
	std::string form;
	// Each unit lasts until two of the next are full: 119.9 reads as 119 seconds, 120 as 2
	// minutes, 7199 as 119 minutes, 7200 as 2 hours. Truncation drops the remainder, so 179
	// seconds also reads as 2 minutes.
	if (s < 120) {
		n = whole(s);
		form = UTL_translate_plural(n, "%1:seconds% second", "%1:seconds% seconds");
	} else if (s < 7200) {
		n = whole(s / 60);
		form = UTL_translate_plural(n, "%1:minutes% minute", "%1:minutes% minutes");
	} else {
		n = whole(s / 3600);
		form = UTL_translate_plural(n, "%1:hours% hour", "%1:hours% hours");
	}
	return UTL_string_sub(form, int_str(n));
}

// Draws the summary and returns 1 when the install may go on, 0 when the destination's disk or a
// separate temporary disk is too small.
int UTIL_disk_space(const std::string& enough_text, const std::string& short_text, bool disc_copies)
{
	uint64_t total = 0, free = 0;
	// A disk that cannot be measured does not block the install: the answer is 1 and nothing is
	// drawn.
	if (get_free_space(dest_dir_path, &total, &free) != 0) return 1;
	const float free_kb = static_cast<float>(free / 1000), total_kb = static_cast<float>(total / 1000);
	const float needed_kb = stg.kb_to_install;
	const bool fits = !(needed_kb > free_kb);
	std::string status = fits ? enough_text : short_text;
	// The downloads (or the copies off a disc) wait in the temporary
	// folder to be unpacked: on a disk of its own, that disk must hold as
	// many of the largest as may wait there at once.
	bool temp_fits = true;
	uint64_t temp_total = 0, temp_free = 0;
	// On a shared disk, without a temporary folder, or when its disk cannot be measured, this test
	// is skipped and temp_fits stays true.
	if (!temp_path.empty() && !FILE_same_disk(temp_path, dest_dir_path) &&
		get_free_space(temp_path, &temp_total, &temp_free) == 0) {
		const int64_t temp_needed = disc_copies ? temp_room_needed(2 * DVD_TASKS_IN_FLIGHT, 0)
												: temp_room_needed(download_delivery_cap(), DOWNLOAD_MEMORY_BYTES);
		// Compared in bytes, as both values come; the division by 1000 below is for display only.
		temp_fits = static_cast<uint64_t>(temp_needed) <= temp_free;
		const std::string temp_line =
			UTL_string_sub(tr("Free disk space for the downloads in the temporary folder %1:folder path%: %2:free disk "
							  "space% (%3:required disk space% needed)"),
				temp_path, size_string(static_cast<float>(temp_free / 1000)),
				size_string(static_cast<float>(temp_needed / 1000)));
		const std::string temp_short = tr("You do not have enough free disk space in the temporary folder for the "
										  "downloads. Please free some space on its disk.");
		// If only the temporary disk is short, its message replaces enough_text, so the screen
		// does not promise enough space while the result is 0. If both are short, both messages
		// show.
		if (!temp_fits) status = fits ? temp_short : status + "\n" + temp_short;
		status = temp_line + "\n\n" + status;
	}
	std::string text = UTL_string_sub(tr("Disk size: %1:total disk space%\nFree disk space: %2:free disk space%\nDisk "
										 "space needed to install: %3:required disk space%\n\n%4:status message%"),
		size_string(total_kb), size_string(free_kb), size_string(needed_kb), status);
	// Left-aligned with the screen's text above it, and as wide; a summary
	// longer than the room above the buttons starts higher.
	const float room = 130 - 55 + OGL_string_height("-", 540, 0);
	// y grows upwards. With a line height of 15, room is 90: a text up to 90 high starts at 130,
	// one 120 high starts at 160, so its lower end stays where it was.
	const float y = std::max(130.0f, 130 + OGL_string_height(text, 540, 0) - room);
	BTN_draw_text(54, 230, y, text, 540, 0);
	return fits && temp_fits ? 1 : 0;
}

// Moves p towards the installed share by a fraction k that grows with the frame time, so feeding
// the result back in glides at much the same pace at different frame rates. With dt 0.1, k is 0.5:
// p 0.2 and target 0.6 give 0.4. From dt 0.2 on it jumps to the target.
float demo_smooth_progress(float p, float dt, float installed_kb, float total_kb)
{
	// Nothing to install is all done.
	float target = total_kb > 0 ? installed_kb / total_kb : 1.0f;
	if (!std::isfinite(target)) target = 1.0f;
	float k = std::clamp(5 * dt, 0.0f, 1.0f);
	float r = (1 - k) * p + k * target;
	// A nan in p or dt passes through the clamp of k and would stick in each later result; it
	// restarts from 0 here.
	if (!std::isfinite(r)) r = 0;
	return std::clamp(r, 0.0f, 1.0f);
}

// True when at least one stream waits for its retry time and no other stream has a file to work
// on.
bool downloads_resting()
{
	const float now = download_time();
	// The two lists may differ in length; only indexes valid in both are looked at.
	const int servers = static_cast<int>(std::min(server_list.servers.size(), next.streams.size()));
	const int files = static_cast<int>(sim_info.files.size());
	// Only while some file is still to be fetched: a stream that rests
	// after the last one failed holds up nothing the workers still do.
	if (next.cursor >= files && next.retry_list.empty()) return false;
	// Stays false without servers, or when no stream is waiting.
	bool resting = false;
	for (int i = 0; i < servers; ++i) {
		const next_class::stream_info& st = next.streams[i];
		// The retry time is tested first, so a waiting stream counts as resting even if it still
		// holds a file. A stream whose file_index is past the list is idle and decides nothing.
		if (st.retry_time > now)
			resting = true;
		else if (st.file_index < files)
			return false;
	}
	return resting;
}

std::string demo_file_line()
{
	// The fraction is the last transfer's, not the file's the name shows.
	if (stg.file_action == 1 && downloads_resting()) return tr("Waiting for the servers to answer.");
	switch (stg.file_action) {
	case 0: return UTL_string_sub(tr("Deleting %1:file% because that file is no longer needed!"), crnt_file_name);
	case 1: {
		// Truncation keeps 100 for a complete transfer: a fraction of 0.999 shows 99.
		float f = std::clamp(stg.file_fraction, 0.0f, 1.0f);
		return UTL_string_sub(tr("Downloading and installing %1:file%, currently %2:progress%% done with that file."),
			crnt_file_name, int_str(whole(100 * f)));
	}
	case 2: return UTL_string_sub(tr("Skipping %1:file% because it is already installed."), crnt_file_name);
	case 3: return UTL_string_sub(tr("Skipping %1:file% because you don't need it."), crnt_file_name);
	default: return "";
	}
}

// Sets elapsed on each path, also when it returns an empty text, because demo_status_text divides
// by it afterwards.
std::string transfer_time_left(float& elapsed)
{
	const float moved = next.kb_in_flight + next.kb_done;
	elapsed = xtim.real_time - next.start_time;
	// At least one second, which rules out division by zero and absurd rates just after the start.
	if (!(elapsed > 1)) elapsed = 1;
	// The engine's forecast, once some pace it trusts tells it; and the rate
	// of all so far.
	if (!(moved > 0) || !(next.time_left >= 0)) return "";
	// An average since the start, 6000 KB in 30 seconds giving 200, while the time left is the
	// separate forecast; the two need not multiply out to the remaining size.
	const float rate = moved / elapsed;
	const float left = next.time_left;
	const int n = static_cast<int>(server_list.servers.size());
	return UTL_string_sub(UTL_translate_plural(n,
							  "About %1:time% left in the install, downloading at %2:rate% with %3:number% download "
							  "stream.",
							  "About %1:time% left in the install, downloading at %2:rate% with %3:number% "
							  "simultaneous servers."),
		get_time_str_one_unit(left), rate_str(rate), int_str(n));
}

// i must be a valid index in both next.streams and server_list.servers; nothing is checked here.
std::string stream_wait_line(int i)
{
	const next_class::stream_info& st = next.streams[i];
	const int k = whole(st.retry_time - download_time());
	std::string out = UTL_string_sub(UTL_translate_plural(k,
										 "\n\n%1:server%: %2:errormessage%.  Will retry in %3:seconds% second.",
										 "\n\n%1:server%: %2:errormessage%.  Will retry in %3:seconds% seconds."),
		server_list.servers[i].host, st.message, int_str(k));
	const std::string error = download_stream_error(i);
	if (!error.empty()) out += UTL_string_sub(tr("\nLast error: %1:error%"), error);
	return out;
}

std::string missing_files_text(bool update)
{
	const download_outcome& o = download_last_outcome();
	const int kept = static_cast<int>(o.not_deleted.size());
	// Empty means that nothing is missing and nothing was left undeleted.
	if (o.missing <= 0 && kept <= 0) return "";
	std::string out = "\n\n";
	if (o.missing > 0)
		out += UTL_string_sub(UTL_translate_plural(o.missing, "%1:number% file could not be installed.",
								  "%1:number% files could not be installed."),
			int_str(o.missing));
	if (kept > 0)
		out += std::string(o.missing > 0 ? "  " : "") +
			UTL_string_sub(UTL_translate_plural(kept, "%1:number% file that this version no longer has could not be "
													  "deleted.",
							   "%1:number% files that this version no longer has could not be deleted."),
				int_str(kept));
	if (!o.reason.empty()) out += "  " + UTL_string_sub(tr("The last reason: %1:reason%"), o.reason);
	// A few are named; the log names every one.
	auto few = [](const std::vector<std::string>& paths) {
		std::string files;
		// All or none: three paths are listed, four give an empty string, and the caller then
		// leaves out the whole line.
		if (paths.size() <= 3)
			for (const std::string& p : paths) files += (files.empty() ? "" : ", ") + p;
		return files;
	};
	if (const std::string files = few(o.paths); !files.empty())
		out += "\n" + UTL_string_sub(tr("Not installed: %1:files%"), files);
	if (const std::string files = few(o.not_deleted); !files.empty())
		out += "\n" + UTL_string_sub(tr("Not deleted: %1:files%"), files);
	out += "\n\n";
	out += update ? tr("Run this update again to install the missing files.")
				  : tr("Choose \"Update the Aviarix Demo\" when you start this installer again to install the missing "
					   "files.");
	return out;
}

std::string demo_status_text(float p)
{
	// Nothing is shown for the first hundredth of the progress, nor for nan.
	if (!(p > 0.01f)) return "";
	const float now = download_time();
	float elapsed;
	std::string out = transfer_time_left(elapsed);
	// No transfer backs a rate or a time left while every stream waits.
	const bool resting = downloads_resting();
	// Only the text is dropped; elapsed keeps its value.
	if (resting) out.clear();
	const int n = static_cast<int>(server_list.servers.size());
	for (int i = 0; i < n; ++i) {
		const std::string& host = server_list.servers[i].host;
		const int files = static_cast<int>(sim_info.files.size());
		// A waiting stream is reported first, whatever else holds. While all rest, the servers
		// that are not waiting read as finished; otherwise a server does so once its stream has
		// run past the file list.
		if (i < static_cast<int>(next.streams.size()) && next.streams[i].retry_time > now) {
			out += stream_wait_line(i);
		} else if (resting || (i < static_cast<int>(next.streams.size()) && next.streams[i].file_index >= files)) {
			out += UTL_string_sub(tr("\n\n%1:server% is finished."), host);
		} else {
			// A server that has no stream yet shows a rate of 0. Streams share one elapsed time,
			// so each rate is an average since the start.
			float kb = i < static_cast<int>(next.streams.size()) ? next.streams[i].kb_in_flight + next.streams[i].kb_done : 0;
			out += UTL_string_sub(tr("\n\nDownloading at %1:rate% from %2:server%."), rate_str(kb / elapsed), host);
		}
	}
	return out;
}

std::string server_list_wait_text()
{
	float next_attempt = 0;
	const std::string error = UTL_server_list_error(&next_attempt);
	if (error.empty()) return "";
	std::string out = "\n" + UTL_string_sub(tr("\nLast error: %1:error%"), error);
	// Rounded up, so 0.2 seconds reads as 1 second and the countdown never shows 0; a time already
	// reached gives 0 or less and the other text.
	const float left = std::ceil(next_attempt - xtim.real_time);
	if (left > 0)
		out += UTL_string_sub(tr("\nNext attempt in %1:time%."), get_time_str_one_unit(left));
	else
		out += tr("\nTrying again now.");
	return out;
}

// Returns 0 to 100, or -1 while the length is unknown. Without a connection it returns 0 and
// leaves both outputs untouched, so callers must initialise them.
int demo_fetch_percent(int* received_out, int* length_out)
{
	auto it = http.streams.find(1);
	if (it == http.streams.end() || !it->second || !it->second->conn) return 0;
	const int64_t len = it->second->conn->content_length, got = it->second->conn->received;
	// The outputs are int, so counts past 2 GiB are capped; the percentage below uses the full
	// 64-bit values.
	if (received_out) *received_out = static_cast<int>(std::min<int64_t>(got, INT32_MAX));
	if (length_out) *length_out = static_cast<int>(std::min<int64_t>(len, INT32_MAX));
	if (len < 0) return -1;
	// An empty body is complete.
	if (len == 0) return 100;
	// Multiplied before dividing, as got / len alone would be 0 until the end: 50 of 200 gives 25.
	// More bytes than announced still give 100.
	return static_cast<int>(std::clamp<int64_t>(got * 100 / len, 0, 100));
}

std::string install_name_refusal(const std::string& name)
{
	// Only builds the message; name is not tested here.
	return UTL_string_sub(tr("The install name '%1:install name%' cannot be used: it must be a single folder "
							 "name, without '/', and not '.' or '..'.\n\nPlease change the install name."),
		name);
}
