// Result codes, path rules, platform folders and the file and folder
// operations that every other unit goes through.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Result codes: 0 success, otherwise errno as the failing call left it, one
// of our own codes below, or an archive library's own code passed on as is.

enum {
	ERR_ZIP_OPEN = 20001,
	ERR_ZIP_SHORT_READ = 20002,
	ERR_ZIP_CREATE = 20003,
	ERR_ZIP_WRITE = 20004,
	ERR_ZIP_FORK_TOO_BIG = 20005,
	ERR_FILE_OPEN_READ = 20006,
	ERR_NET_RECONNECT = 20007,
	ERR_NET_BAD_STATE = 20008,
	ERR_NET_NO_CONNECTION = 20009,
	ERR_NET_WRITE_FILE = 20010,
	ERR_NET_NO_SERVER = 20011,
	ERR_ZIP_BAD_FORK_HEADER = 20012,
	ERR_EXE_NO_MZ = 20013,  // no row: shown as "Error code %d"
	ERR_EXE_NO_PE = 20014,  // no row: shown as "Error code %d"
	ERR_ZIP_TOO_LARGE = 20015  // a member unpacks larger than allowed
};

struct err_msg_t {
	int code;
	const char* message;
};
// Rows in display order, ended by a row whose message is null.
extern const err_msg_t kErrMsgs[];

// The English text shown for a code; never translated.
std::string error_str(int code);
// Whether a deletion result is worth showing: never.
bool show_del_err(int code);
// Whether a folder-making result is a failure (an existing folder is not).
bool show_make_dir_err(int code);

// ---------------------------------------------------------------------------
// Paths: '/' only, folders end in '/', relative paths are under app_path.

// While non-zero, set_path_to_full matches each component to the disk's case.
extern int g_case_sensitive;

enum os_dir_type {
	os_dir_this_app = 0,      // the executable's folder
	os_dir_this_exe = 1,      // the executable itself
	os_dir_desktop = 2,       // HOME + "/"
	os_dir_default_apps = 3,  // HOME + "/"
	os_dir_temp = 4,          // this run's private temporary folder
	os_dir_prefs = 5          // HOME + "/.aviarix/", made when asked for
};

// Makes path full (a relative one is under app_path) and, while
// g_case_sensitive, walks it component by component, the disk deciding each:
// - A name the disk does not open under the spelling given (nothing there,
//   not even a link) is missing: the walk stops there, and that rest stays
//   as given. It is never taken for a listed name that folds alike: the
//   disk may hold that one as another name, and would not open it so.
// - A name the disk opens keeps its spelling when its folder lists it so. A
//   folder where the disk does not open a name with its ASCII letters' case
//   turned tells case apart, so lists what it opens as spelled and needs no
//   listing (learned once per folder state, from ASCII letters only: disks
//   fold other letters differently; for a name with none, from the folder's
//   file system where its flags tell: ext4, tmpfs and f2fs folders that do
//   not fold case, XFS and Btrfs).
// - Opened but listed otherwise (a folder that folds case), the name takes
//   the spelling of the listed entry the disk opened: of the spellings that
//   fold alike (FILE_fold_case, which only picks whom to ask), the one that
//   is the same entry (same device and inode; on a FUSE disk, whose inode
//   numbers may name spellings, the same in all it tells of an entry). When
//   none or more than one is, the walk stops there, unknown.
// A folder that cannot be listed but can be passed through leads on as
// given; a listed link that leads nowhere is spelled as listed and missing.
// A folder is listed at most once while it does not change. Thread-safe.
void set_path_to_full(std::string& path);

enum { FILE_PATH_FOUND = 0, FILE_PATH_MISSING = 1, FILE_PATH_UNKNOWN = 2 };
// set_path_to_full, telling how the walk ended: FOUND, every component is there
// (spelled as its folder lists it, or as given where a folder cannot be listed);
// MISSING, from some component on nothing is there under the spelling given
// (that rest as given); UNKNOWN, the disk opens a component under a spelling
// its folder does not list, and which listed entry it opened cannot be told
// (that rest as given).
int FILE_resolve_path(std::string& path);
// For a caller that looks up many entries of one folder itself: whether
// name, an entry the disk opens in the folder at folder (full, ending in
// '/', reached as FILE_resolve_path spells it; st its status), keeps its
// spelling in FILE_resolve_path's walk. False when the walk would spell
// it otherwise or stop there unknown. every_name: whether that holds for
// every name the folder opens while its status stays st (it tells case
// apart).
bool FILE_entry_spelled_as_given(const std::string& folder, const struct stat& st, const std::string& name,
	bool* every_name = nullptr);
// Around a change of this program's own in folder (full, with '/'), so
// that what is known of the folder follows it and the next walk there
// lists it not again: begin right before it (before receives the folder's
// state; true when that is kept through the change), and end after it,
// whatever came of it, with the name it made there and the one it took
// away (either may be empty). A change time that moves while changes of
// the program's own are under way in a folder is taken for theirs.
bool FILE_own_change_begin(const std::string& folder, struct stat& before);
void FILE_own_change_end(const std::string& folder, const struct stat& before, bool begun, const std::string& added,
	const std::string& removed);
bool is_path_full(const std::string& path);
void get_OS_abs_path(os_dir_type kind, std::string& out);
void get_path_with_path(std::string& out, const std::string& path);
void set_path_to_right_dirchars(std::string& path);
int ResolveShortcut(std::string& path);

// Removes this run's temporary folder with everything in it (shut-down and
// normal exit do this). A later os_dir_temp request makes a new one.
void remove_OS_temp_folder();
// Removes this user's temporary folders of earlier runs whose process is
// gone (the owner is in the folder's name); returns how many. The folder
// this process runs from (its executable or working folder) is kept.
int remove_stale_OS_temp_folders();
// When path lies in this run's temporary folder, leaves the folder on disk
// for whoever runs from it (a program started from there) and returns 1.
int keep_OS_temp_folder_for(const std::string& path);

// ---------------------------------------------------------------------------
// Files and folders. Every path may be relative; each operation makes its
// own copy full.

bool file_exists(const std::string& path);
bool dir_exists(const std::string& path);

int make_folder(const std::string& path);
int delete_file(const std::string& path);
int rename_file(const std::string& folder, const std::string& old_name, const std::string& new_name);
// Copies a regular file only (a FIFO, device or folder is EINVAL, so a
// listed file can never block the copy or read without end). A source of
// more than max_bytes fails with EFBIG and leaves dst as it was. Once stop
// (when given) is set, which is looked at before each MiB is copied, the
// copy ends with ECANCELED and leaves dst as it was too.
int copy_file(const std::string& src, const std::string& dst, uint64_t max_bytes = UINT64_MAX,
	const std::atomic<bool>* stop = nullptr);
int copy_file_recursive(const std::string& src, const std::string& dst);
int recursive_delete_folder(const std::string& folder);
// The size and the space this user may fill, in bytes, of the file system
// that holds the folder path (a trailing '/' or none): the one it leads to
// when it exists (through a link, or as a mount point), else the one of the
// nearest folder above it that exists, where it would be made. 0 or errno.
int get_free_space(const std::string& path, uint64_t* total, uint64_t* free);
// Whether two folders (a trailing '/' or none) are on one file system, each
// taken as get_free_space takes it; true when either cannot be told.
bool FILE_same_disk(const std::string& a, const std::string& b);
// Whether the file system holding path (which exists) keeps a change time
// of its own, so that an unchanged change time shows unchanged bytes. False
// for FAT, exFAT and FUSE, and when that cannot be told.
bool FILE_keeps_change_time(const std::string& path);
void eject_dvd(const std::string& path);
int make_file_large_address_aware(const std::string& path);

int opensave_getitems(const std::string& folder, int list_kind, std::vector<std::string>& names,
	std::vector<int>& kinds);
int opensave_takeit(const std::string& folder, const std::string& name, int list_kind, int& entry_kind);

// A file being replaced is written beside its target first and renamed over
// it once complete, so a failed write never costs the old file.
// Creates the file to write beside target (a full path) and returns its
// descriptor, or -errno. temp receives its path, final_path the file that the
// rename will replace (a symbolic link's target, so the link survives).
int FILE_create_beside(const std::string& target, std::string& temp, std::string& final_path);
// A new hidden name for a file of this process beside its target:
// ".qv-unpack-<pid>-<number>", never the same twice in one process.
std::string FILE_beside_name();
// While set, every name FILE_beside_name hands out on this thread is also
// appended here, before it is used: work that breaks off (an exception)
// removes what it left beside its targets.
extern thread_local std::vector<std::string>* FILE_beside_names_made;
// Removes the files and links in folder left beside their targets by
// processes that are gone (killed mid-write), and the empty folders such a
// process made there to see whether a folder could be; returns how many.
int FILE_remove_stale_beside(const std::string& folder);
// Opens path (full) for reading only when it is a regular file: a FIFO is
// never waited on, a device never read. The descriptor (blocking again),
// or -errno; anything but a regular file is -EINVAL (-EISDIR a folder).
int FILE_open_regular(const std::string& path);
// The same for name in the folder open as folder (a descriptor, or
// AT_FDCWD), a link at name itself followed only with follow (else it is
// -ELOOP). status receives what name is, before any open, whatever it is.
int FILE_open_regular_at(int folder, const std::string& name, struct stat* status = nullptr, bool follow = true);
// Opens the folder at path (full) for looking up its entries, by a walk
// that meets no link on the way (-ELOOP when it does; -ENOSYS from a
// kernel that cannot walk so), with its status in status when given. The
// descriptor (O_PATH) or -errno.
int FILE_open_folder_straight(const std::string& path, struct stat* status = nullptr);
// Writes all count bytes, retrying short writes; 0 or the error number.
int FILE_write_all(int fd, const char* bytes, size_t count);
// While set on a thread, called there with the count of each write that
// thread makes through FILE_write_all and of each read for a file's
// digest: how far a long unpack, copy or check has come.
extern thread_local void (*FILE_count_bytes)(size_t count);
