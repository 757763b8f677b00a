// The install plan and what surrounds the transfer of files: which file of
// the manifest to install, delete or leave alone, the size totals the
// screens show, the folders an installation needs, and the deletions.
#pragma once

#include <set>
#include <string>
#include <vector>

// Whether a manifest path names a file inside the installation folder: not
// empty, not absolute, no ".." component, no byte below 0x20. Files whose
// path fails are never installed or deleted.
bool manifest_path_safe(const std::string& path);

// Every folder between a file (a full path) and dest_dir_path, the latter
// excluded, into the set.
void collect_folders(const std::string& file, std::set<std::string>& into);
// Removes the folders of the set that are empty, deepest first, so that a
// folder emptied by its children goes too, but none of keep (compared
// regardless of case). Only folders strictly inside dest_dir_path that no
// link leads to are touched.
void remove_empty_folders(const std::set<std::string>& folders, const std::set<std::string>* keep = nullptr);
// The folders an installation keeps however empty: those of the plan's
// files to install and the installer's own (full paths ending in '/').
std::set<std::string> installation_folders();

// Which histories lead to one file, into same_file and shares_file of
// every history: those whose entries (the scan's local_entry) are one, by
// spellings the disk takes for one or by a link to a folder on the way.
// A name the release installs that is not there takes the place of a file
// of a name alike but for case that the release no longer installs here
// (a rename by case keeps the spelling on disk). One history decides for
// the file: of those the release installs here, one named as the entry
// is listed, else one whose path leads there through no link to a folder,
// else the last in manifest order; else the last. Another that the
// release installs there with other bytes cannot be: it is refused
// (plan_refusal).
void group_shared_files();
// The other files the release installs under names alike but for case
// (and not known to be one entry): the disk may take them for one, which
// only shows once one is there. Empty for most.
const std::vector<int>& plan_name_mates(int history);
// The digests that are copies of the release for the file of history: of
// every version of every history that leads to it.
std::vector<std::string> release_digests(int history);
// The answer about a file the user changed (full path as spelled on disk):
// 1 act, 0 keep, -1 cancel the whole installation. An answer for a whole
// folder stands for the rest of the run and asks nothing more; note ends
// the log line.
int plan_ask_changed(const std::string& full, bool gone, const std::string& want, const std::string& have,
	const char* note = "");

// The plan: sets install, remove and progress_start of the current version
// of every file from the scan's local_checksum, asking before a file the
// user changed is replaced or deleted. A file that is there but cannot be
// read counts as changed; when dropped from the release it is kept. One
// that a limit of this process kept from being read makes no plan (0, and
// plan_failure tells which, the user told). A file
// this platform no longer gets counts as dropped. Histories that lead to
// one file are one file: the release's copies are those of all of them,
// and it goes only when none still installs it. 1 when made, 0 when the
// user cancelled (the plan must not be acted on then). Begins a run: the
// answers for whole folders, the refusals and the work under way of an
// earlier run are forgotten.
int choose_files();

// How many plans choose_files has begun: what is done once a plan can tell.
int plan_count();
// Why the last choose_files made no plan though nobody cancelled: a file
// that a limit of this process (scan_limit_error) kept from being read,
// its full path in path; the user was told. 0 otherwise.
int plan_failure(std::string* path = nullptr);
// What the user is told of a file a limit of this process kept from
// being read (full path) for the reason code.
std::string plan_unreadable_text(int code, const std::string& path);
// Records why the file of history is not put in place (plan_refusal); the
// first reason stands.
void plan_refuse(int history, int code, const std::string& why);
// Forgets what an earlier run left: its refusals, and its looks, writes
// and deletions under way (stopped). choose_files begins a run with it.
void plan_run_reset();
// Why a file of the plan is not put in place (its name is too long for
// the file system, or something of the user's is in the way), with the
// error it would meet in code; empty when nothing refused it.
std::string plan_refusal(int history, int* code = nullptr);
// The modal question about one user-modified file (full path; gone 1 when
// it would be deleted). 1 act, 2 keep, 3 cancel (or the box was closed),
// 4 act on this and every later one in its folder, 5 keep them all.
int select_alert(std::string path, int gone);
// The path the open question about a changed file shows; empty while none
// is open.
const std::string& select_alert_path();

// kb_to_download, kb_to_install, files_to_fetch and files_to_delete of stg
// from the manifest, the filter, the tile selection and the scan.
void recalc_disk_sizes();

// The stages of make_dirs.
enum {
	MAKE_DIRS_ALL = 0,  // a run with nothing to delete
	// Before anything is deleted: makes every folder that nothing stands
	// in the way of, and checks that each one a file to be deleted stands
	// in could be made beside it; every failure that stops the run comes
	// here.
	MAKE_DIRS_BEFORE_DELETIONS = 1,
	// After the deletions: makes the rest; nothing stops the run any more,
	// a folder that cannot be made fails the files it would hold.
	MAKE_DIRS_AFTER_DELETIONS = 2,
};
// Makes the installation folder, the folders of every file to install and
// the standard folders. 0, or the error of the first folder that could not
// be made (after make_dir_error told the user). With made, every folder it
// created (not those that were there) is appended, ending in '/'. With
// fresh, the installation folder itself must be new: EEXIST, untold, when
// anything has that name. A file whose name is too long for the file
// system, or whose folder something of the user's is in the way of (a
// file, a link that may not be followed), is left out (plan_refusal), the
// rest goes on.
int make_dirs(std::vector<std::string>* made = nullptr, bool fresh = false, int stage = MAKE_DIRS_ALL);
void make_dir_error(std::string path, int error);
// Deletes every file the plan marks for deletion, each once the look at it
// lets it go (on the workers), and marks it missing; then removes the
// folders that this, or an earlier run stopped before it could tidy up,
// left empty, but those the installation keeps. A call per frame: 0 while
// a deletion is under way, 1 once all are done. words begin each log line.
int delete_files(const char* words = "DELETING  file ");
// The planned deletions of the last run that a limit of this process kept
// from reading what is there, so that the file stays: each its manifest
// path and the reason, in the log's words. The run reports them as
// failures. Taken (and forgotten) by the run's report; a new run's
// deletions forget them too.
struct deletion_not_done {
	std::string path, why;
};
std::vector<deletion_not_done> deletions_not_done_take();
// The steps of a run between the plan (choose_files) and the transfers, a
// call per frame, first on the plan's frame: every check that can stop the
// run, before anything is deleted (the folders, the temporary folder);
// then the deletions; then the folders the deletions made room for. 1 once
// the transfers may begin; 0 while a deletion is under way; -1 when the
// run cannot start (the user was told, and nothing was deleted).
int prepare_run(int first, const char* delete_words = "DELETING  file ");
