// The install plan and what surrounds the transfer of files: which file of
// the manifest to install, delete or leave alone, the size totals the
// screens show, the folders an installation needs, and the deletions.
#pragma once

#include <set>
#include <string>
#include <vector>

// Folders (full paths ending in '/') that held files the downloader deleted;
// the downloader removes the ones left empty when its run ends. Lives for
// the whole process and is never cleared.
extern std::set<std::string> deleted_files;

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

// The plan: sets install, remove and progress_start of the current version
// of every file from the scan's local_checksum, asking before a file the
// user changed is replaced or deleted. A file that is there but cannot be
// read counts as changed; when dropped from the release it is kept. A file
// this platform no longer gets counts as dropped. Histories whose paths
// lead to one file (alike but for case, or listed twice) are one file:
// the release's copies are those of all of them, and it goes only when
// none still installs it. 1 when made, 0 when the user cancelled (the
// plan must not be acted on then).
int choose_files();
// Right before the current version of history is put in place (install)
// or deleted (remove) at target (its install_path, the very path the write
// renames over or unlinks): whether the file there is still what the scan
// saw, or a copy of some version. A file changed or made since, or changing
// while it is read, is asked about before it is replaced, and kept when it
// was to be deleted. 1 go ahead; 0 leave the file as it is (install or
// remove is cleared then, unless the user cancelled the whole
// installation, which sets stg.install_error).
int confirm_before_write(int history, const std::string& target);
// Why make_dirs left a file of the plan out (its name is too long for the
// file system, or something of the user's is in the way), with the error
// it would meet in code; empty when it did not.
std::string plan_refusal(int history, int* code = nullptr);
// The modal question about one user-modified file (full path; gone 1 when
// it would be deleted). 1 act, 2 keep, 3 cancel (or the box was closed),
// 4 act on this and every later one in its folder, 5 keep them all.
int select_alert(std::string path, int gone);

// kb_to_download, kb_to_install, files_to_fetch and files_to_delete of stg
// from the manifest, the filter, the tile selection and the scan.
void recalc_disk_sizes();
// Makes the installation folder, the folders of every file to install and
// the standard folders. 0, or the error of the first folder that could not
// be made (after make_dir_error told the user). With made, every folder it
// created (not those that were there) is appended, ending in '/'. With
// fresh, the installation folder itself must be new: EEXIST, untold, when
// anything has that name. A file whose name is too long for the file
// system, whose folder a file is in the way of, or whose place a folder
// takes, is left out (plan_refusal), the rest goes on.
int make_dirs(std::vector<std::string>* made = nullptr, bool fresh = false);
void make_dir_error(std::string path, int error);
// Deletes every file the plan marks for deletion (unless changed since the
// scan) and marks it missing, then removes the folders that this left
// empty but those the installation keeps. Comes before make_dirs, so that
// a file may take the place of a folder the release dropped and the other
// way round. words begin each log line.
void delete_files(const char* words = "DELETING  file ");
