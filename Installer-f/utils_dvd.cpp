#include "Installer-f/utils_dvd.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "Installer-f/main.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_place.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/Files/FILE_compress.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/GenH/zq_string.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_thread.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/wins.h"

namespace {

UTL_worker_threads* copy_pool = nullptr;
UTL_worker_threads* unzip_pool = nullptr;
int install_err_num = 0;
std::string install_err_msg;

// What the current install put on disk, for a cancel to take back.
std::vector<std::string> made_files;
std::set<std::string> made_folders;

bool ends_with(const std::string& s, const char* tail)
{
	size_t n = strlen(tail);
	return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The checksum names the temporary copy, so it must be a digest and
// nothing else (a "../x" would name a file outside the temporary folder).
bool is_digest(const std::string& s)
{
	if (s.size() != 32) return false;
	for (char c : s)
		if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
	return true;
}

std::string lower(std::string s)
{
	for (char& c : s)
		if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
	return s;
}

file_version_struct* current(int index)
{
	auto& versions = sim_info.files[index].versions;
	return versions.empty() ? nullptr : &versions.back();
}

bool to_install(int index)
{
	const file_version_struct* v = current(index);
	return v && v->install;
}

// The user cancelled the whole installation when asked about a changed
// file: nothing more is put in place, and the run ends once the workers
// are idle.
bool cancelled = false;

// Tasks whose checked file the workers are putting in place, after a look
// there that may ask about a file the user changed since the scan; the
// others go on meanwhile.
std::vector<dvd_unpack_task*> placing;

// What came of a task's file: in place, refused, failed, or kept (the
// user's, or nothing more is written after a cancel). False while the
// workers are at it.
bool placed(dvd_unpack_task* t)
{
	place_outcome out;
	const int verdict = place_collect(t->index, out);
	if (verdict == WRITE_WAIT) return false;
	if (!out.path.empty()) t->final = out.path;
	switch (verdict) {
	case WRITE_GO: {
		t->wrote = 1;
		file_version_struct& v = *current(t->index);
		v.local_checksum = v.checksum;
		v.is_current = 1;
		break;
	}
	case WRITE_BLOCKED:
		t->error = "The file " + t->final + " " + plan_refusal(t->index, &t->result) + "; it is not installed.";
		break;
	case WRITE_FAILED:
		t->result = out.code;
		t->error = "I was unable to put the file " + t->final + " in place.";
		break;
	default:
		if (stg.install_error) cancelled = true;
		if (out.kept_at_word) current(t->index)->install = 0;
		break;
	}
	return true;
}

// Ends a task whose file is in place, refused or kept: notes what it wrote
// and returns its outcome.
int finish(dvd_unpack_task* t, std::string& message)
{
	if (t->wrote) made_files.push_back(t->final);
	if (t->damaged) current(t->index)->is_current = 0;
	int e = t->check_error(message);
	delete t;
	return e;
}

// Collects a task the unpack group is done with, on the main thread: its
// checked file goes to the workers to be put in place (the task is kept in
// placing and counts as fine for now), or, after a cancel, is removed.
int collect(dvd_unpack_task* t, std::string& message)
{
	if (!t->staged.empty() && !cancelled) {
		place_begin(t->index, PLACE_WRITE, t->staged);
		t->staged.clear();
		placing.push_back(t);
		message.clear();
		return 0;
	}
	if (!t->staged.empty()) unlink(t->staged.c_str());
	t->staged.clear();
	return finish(t, message);
}

// The tasks whose files the workers are done with. The first failure's
// code, its text into message.
int collect_placed(std::string& message)
{
	int first = 0;
	for (auto it = placing.begin(); it != placing.end();) {
		if (!placed(*it)) {
			++it;
			continue;
		}
		std::string m;
		const int e = finish(*it, m);
		it = placing.erase(it);
		if (e && !first) {
			first = e;
			message = m;
		}
	}
	return first;
}

// Stopped: what the workers put in place is noted; the rest is not put in
// place.
void drop_placing()
{
	std::vector<std::pair<int, std::string>> written;
	place_stop(&written);
	for (const auto& [index, path] : written) made_files.push_back(path);
	for (dvd_unpack_task* t : placing) delete t;
	placing.clear();
}

void destroy_groups()
{
	drop_placing();
	delete copy_pool;
	delete unzip_pool;
	copy_pool = nullptr;
	unzip_pool = nullptr;
	cancelled = false;
}

}  // namespace

// ---------------------------------------------------------------------------

dvd_unpack_task::dvd_unpack_task(int history, const std::string& temp_folder) : index(history)
{
	const file_version_struct& v = *current(index);
	const std::string suffix = suffix_for_file(index);
	archive = !suffix.empty();
	// Where the scan found its place (a file the release renamed by case
	// keeps its spelling), else spelled as its folder lists it once the
	// copy begins (on the worker).
	final = v.local_found == FILE_PATH_FOUND && !v.local_path.empty() ? v.local_path : dest_dir_path + v.path;
	source = sim_info.source_root + sim_info.version_folder + "/" + v.path + suffix;
	digest = lower(v.checksum);
	// The listed size with the slack a download gets (as much again, at least
	// 1 MiB): a disc file that is larger, or endless, is not the listed one.
	const uint64_t listed = v.download_kb > 0 ? static_cast<uint64_t>(v.download_kb) * 1024 : 0;
	copy_limit = listed + std::max<uint64_t>(listed, 1 << 20);
	unpack_max = unpack_limit(v.installed_kb);
	if (!manifest_path_safe(v.path)) {
		result = EINVAL;
		error = "The file " + v.path + " would lie outside the installation folder; it is not installed.";
		return;
	}
	int refused_code = 0;
	const std::string refusal = plan_refusal(index, &refused_code);
	if (!refusal.empty()) {
		result = refused_code;
		error = "The file " + final + " " + refusal + "; it is not installed.";
		return;
	}
	if (!is_digest(v.checksum)) {
		result = EINVAL;
		error = "The checksum \"" + v.checksum + "\" of the file " + v.path +
			" is not an MD5 digest, so its temporary copy cannot be named; it is not installed.";
		return;
	}
	// A plain file is copied beside its place under a hidden name and goes
	// there once checked (do_it names it); an archive is copied into the
	// temporary folder.
	if (archive) temp = temp_folder + digest + "_" + std::to_string(index) + suffix;
}

dvd_unpack_task::~dvd_unpack_task()
{
	if (!stg.log_actions) return;
	xer << "EXPANDING file " << final << ", with result=" << result << ".";
	if (result) xer << " " << error;
	xer << "\n";
}

void dvd_unpack_task::do_it()
{
	if (phase == 0) {
		phase = 1;
		if (result) return;
		set_path_to_full(final);
		if (!archive) temp = folder_of_path(final) + FILE_beside_name();
		result = copy_file(source, temp, copy_limit);
		if (result) error = "I was unable to copy the file " + source + " from the DVD to the hard drive.";
		return;
	}
	if (result) return;
	const std::string folder = folder_of_path(final);
	std::string copy = temp;
	if (archive) {
		// Only the member named like the file is written, beside it, so no
		// other member of a disc's archive lands anywhere.
		const std::string hidden = FILE_beside_name();
		const std::string leaf = final.substr(folder.size());
		std::string name = hidden;
		int r = ends_with(temp, ".7z") ? p7z_to_file(temp, folder, &name, 1, &leaf, unpack_max)
									   : zip_to_file(temp, folder, &name, 1, &leaf, unpack_max);
		if (r) {
			unlink((folder + hidden).c_str());
			result = r;
			if (r == ERR_ZIP_TOO_LARGE) {
				// Larger than listed: a damaged copy, as a wrong digest.
				delete_file(temp);
				damaged = true;
				error = "The file " + final +
					" read from the DVD unpacks larger than its listed size; it is not installed.";
			} else {
				error = "I was unable to unzip the file " + temp + " to the folder " + folder + ".";
			}
			return;
		}
		copy = folder + hidden;
	}
	std::string got;
	int m = calc_file_md5(copy, got);
	if (archive) delete_file(temp);
	if (m != 0 || got != digest) {
		unlink(copy.c_str());
		damaged = true;
		result = m ? m : EIO;
		error = "The file " + final + " read from the DVD does not match its checksum; it was deleted.";
		return;
	}
	// The main thread puts it in place (collect).
	staged = copy;
}

int dvd_unpack_task::task_error(std::string& message)
{
	message = error;
	return result;
}

// ---------------------------------------------------------------------------

int install_files(int& cursor, int disc)
{
	if (!copy_pool) {
		copy_pool = new UTL_worker_threads(1, DVD_TASKS_IN_FLIGHT);
		unzip_pool = new UTL_worker_threads(UTL_count_processors(), DVD_TASKS_IN_FLIGHT);
	}
	if (temp_path.empty()) installer_init_temp_path();
	if (temp_path.empty()) {
		// Copies would land beside the program.
		install_err_num = ENOENT;
		install_err_msg = "The installer cannot make a temporary folder.";
		return 3;
	}
	const int n = static_cast<int>(sim_info.files.size());
	if (cursor < n && !cancelled) {
		while (cursor < n && !to_install(cursor)) ++cursor;
		while (cursor < n && copy_pool->has_free_slot()) {
			const file_version_struct* v = current(cursor);
			if (v && v->disc != disc) break;
			if (v && v->install) copy_pool->enqueue_task(new dvd_unpack_task(cursor, temp_path));
			++cursor;
		}
	}
	while (unzip_pool->has_free_slot())
		if (UTL_work_task* t = copy_pool->check_retired_tasks())
			unzip_pool->enqueue_task(t);
		else
			break;
	{
		std::string message;
		const int e = collect_placed(message);
		if (e && !cancelled) {
			install_err_num = e;
			install_err_msg = message;
			return 3;
		}
	}
	while (UTL_work_task* t = unzip_pool->check_retired_tasks()) {
		std::string message;
		int e = collect(static_cast<dvd_unpack_task*>(t), message);
		if (e && !cancelled) {
			// Kept until the screen asks: a later good file must not clear it.
			install_err_num = e;
			install_err_msg = message;
			return 3;
		}
	}
	const bool idle =
		copy_pool->count_total_tasks() == 0 && unzip_pool->count_total_tasks() == 0 && placing.empty();
	if ((cursor >= n || cancelled) && idle) {
		destroy_groups();
		return 1;
	}
	if (cursor < n && idle && to_install(cursor) && current(cursor)->disc != disc) return 2;
	return 0;
}

int install_files_kill()
{
	if (!copy_pool) {
		place_stop();  // deletions under way end too
		return 1;
	}
	// Whatever was copied is still unpacked, so no copy is left half done.
	while (UTL_work_task* t = copy_pool->wait_retired_tasks()) unzip_pool->enqueue_task(t);
	while (UTL_work_task* t = unzip_pool->wait_retired_tasks()) {
		std::string message;
		collect(static_cast<dvd_unpack_task*>(t), message);
	}
	// And put in place, but for those that wait a window for a second look.
	for (;;) {
		std::string message;
		collect_placed(message);
		bool busy = false;
		for (const dvd_unpack_task* t : placing) busy = busy || !place_waiting(t->index);
		if (!busy) break;
		usleep(1000);
	}
	destroy_groups();
	return 1;
}

int install_files_get_error(std::string& message)
{
	message = install_err_msg;
	int e = install_err_num;
	install_err_msg.clear();
	install_err_num = 0;
	return e;
}

void install_files_begin()
{
	made_files.clear();
	made_folders.clear();
	if (dest_dir_path.empty()) return;
	std::set<std::string> wanted;
	// The installation folder and the folders above it.
	for (size_t p = dest_dir_path.find('/', 1); p != std::string::npos; p = dest_dir_path.find('/', p + 1))
		wanted.insert(dest_dir_path.substr(0, p + 1));
	for (const file_history_struct& h : sim_info.files) {
		if (h.versions.empty()) continue;
		const file_version_struct& v = h.versions.back();
		if (v.install && manifest_path_safe(v.path)) collect_folders(dest_dir_path + v.path, wanted);
	}
	// The installer's own folders, as make_dirs makes them.
	for (const std::string& f : installation_standard_folders())
		wanted.insert(dest_dir_path + f + (f.back() == '/' ? "" : "/"));
	for (const std::string& f : wanted)
		if (!dir_exists(f)) made_folders.insert(f);
}

int install_files_remove_made()
{
	int deleted = 0;
	for (const std::string& f : made_files) {
		int r = delete_file(f);
		if (stg.log_actions) xer << "cancel: DELETING  file " << f << ", with result=" << r << ".\n";
		if (r == 0) ++deleted;
	}
	made_files.clear();
	remove_empty_folders(made_folders);
	made_folders.clear();
	return deleted;
}

// ---------------------------------------------------------------------------

int abort_alert(std::string message, std::string label1, std::string note1, std::string label2, std::string note2)
{
	wins.start_win(997);
	for (;;) {
		if (wins.cur_win != 997) return 3;
		OGL_plot_back_col();
		BTN_fillwin(1, 24);
		OGL_string(52, 20, 160, message, wins.dlg_w - 40, 0, 0, 1);
		OGL_string(52, 150, 59, note1, wins.dlg_w - 210, 0, 0, 1);
		OGL_string(52, 150, 27, note2, wins.dlg_w - 210, 0, 0, 1);
		// The second answer goes on with the work: it is the default for
		// Return and what Escape means.
		int answer = -1;
		if (BTN_action_focus(96, 62, 100, label1, "-", 0)) answer = 1;
		if (BTN_action_focus(96, 30, 100, label2, "-", 1) || (answer < 0 && (escape_hit || return_hit))) answer = 0;
		if (answer >= 0) {
			// The key that answered is used up.
			return_hit = escape_hit = 0;
			wins.start_win(0);
			return answer;
		}
		MACIBM_event_proc_once();
		if (BTN_modal_turn_hook) BTN_modal_turn_hook();
	}
}
