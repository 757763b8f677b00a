// Installation discs: finding a mounted disc, and reading its version file
// ("dvd_version.txt") and the zipped manifest behind it.
#pragma once

#include <string>
#include <vector>

#include "Quorvex/UTL/UTL_installer.h"

// The file whose presence marks a disc for dvd_has_file; empty at start,
// "dvd_version.txt" once UTL_read_dvd_directory has searched.
extern std::string key_file;

// The first mount point (ending in '/') that probe accepts: the entries of
// the mount table in order, then the fixed mount folders; empty for none.
// A folder that anyone may write to, or that belongs to a user other than
// root and this one, is passed over without asking probe. A table that
// cannot be opened (or is not a regular file) is warned about once per run.
std::string UTL_locate_dvd(int (*probe)(const std::string& folder));

// 1 when folder + key_file opens (an empty file counts), else 0.
int dvd_has_file(const std::string& folder);

// Finds a disc when info.source_root is empty, reads its version file and
// the manifest it names into info. 0, 3, 5 the manifest reader's result;
// 1 the version folder was already set or the file names no usable
// VERSION; 6 no disc; 7 the version file is missing or not a disc's.
int UTL_read_dvd_directory(sim_info_struct& info);

class xmap_class;

// Reads an open view of a disc version file into info: 0, or 7 when the
// header is not a disc's. VERSION values that are not one folder name are
// refused (the version folder is then empty) and listed in refused.
int UTL_parse_dvd_version(xmap_class& v, sim_info_struct& info, std::vector<std::string>* refused);

// Whether a name is one folder name: not empty, not "." or "..", no '/',
// no byte below 0x20.
bool UTL_is_folder_name(const std::string& name);

// Test seams: the mount table's path ("/etc/mtab") and the fixed folders.
void UTL_dvd_set_mount_table(const std::string& path);
void UTL_dvd_set_fixed_folders(const std::vector<std::string>& folders);
// How a mount point is looked at (stat when null), for tests that fake an
// owner.
struct stat;
void UTL_dvd_set_stat(int (*fn)(const char*, struct stat*));
// Lets the next unreadable table warn again (tests).
void UTL_dvd_reset_warning();
