#include "Quorvex/UTL/UTL_dvd.h"

#include <mntent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Installer-f/main.h"
#include "Quorvex/Files/FILE_compress.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_language.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/xmap.h"

std::string key_file;

namespace {

std::string mount_table = "/etc/mtab";
std::vector<std::string> fixed_folders = {"/mnt/cdrom/", "/cdrom/", "/media/cdrom/", "/mnt/dvd/", "/dvd/",
	"/media/dvd/", "/mnt/aviarix/"};
int (*stat_folder)(const char*, struct stat*) = ::stat;
// The table does not become readable during a run: one warning is enough,
// and a screen that searches every second must not raise it every second.
bool table_warned = false;

void warn_no_table()
{
	if (table_warned) return;
	table_warned = true;
	perror("fopen");
	const std::string t1 = "I could not open " + mount_table + "!";
	const std::string t2 = "I cannot scan for CDs without knowing about " + mount_table +
		"! I will try some predefined places, but I will not guarantee that I can find your DVD!";
	const std::string t3 = "Make sure I can read " + mount_table + " next time!";
	__MACIBM_alert(0, t1, t2, t3, "If you have further questions, write to us at linux-support@aviarix.com.", 1,
		"Quorvex/UTL/UTL_installer", 408);
}

// A disc is mounted read-only by root or for this user. A folder anyone may
// write to (/dev/shm, /run/lock, /tmp) or another user's could hold a
// version file of someone else's making, so it is never taken for a disc.
bool trusted_mount_point(const std::string& folder)
{
	struct stat st;
	// A folder that is not there holds no disc either; the probe finds that.
	if (stat_folder(folder.c_str(), &st) != 0) return true;
	if (st.st_mode & S_IWOTH) return false;
	return st.st_uid == 0 || st.st_uid == geteuid();
}

// The table through a non-blocking open: a FIFO in its place must not stop
// the program before its window appears.
FILE* open_table()
{
	int fd = FILE_open_regular(mount_table);
	if (fd < 0) {
		errno = -fd;
		return nullptr;
	}
	FILE* f = fdopen(fd, "r");
	if (!f) {
		int err = errno;
		close(fd);
		errno = err;
	}
	return f;
}

}  // namespace

void UTL_dvd_set_mount_table(const std::string& path) { mount_table = path; }
void UTL_dvd_set_stat(int (*fn)(const char*, struct stat*)) { stat_folder = fn ? fn : ::stat; }
void UTL_dvd_set_fixed_folders(const std::vector<std::string>& folders) { fixed_folders = folders; }
void UTL_dvd_reset_warning() { table_warned = false; }

std::string UTL_locate_dvd(int (*probe)(const std::string& folder))
{
	// getmntent decodes the table's escapes ("\040" for a blank).
	if (FILE* table = open_table()) {
		while (const mntent* e = getmntent(table)) {
			std::string folder = e->mnt_dir;
			if (folder.empty() || folder.back() != '/') folder += '/';
			if (trusted_mount_point(folder) && probe(folder)) {
				endmntent(table);
				return folder;
			}
		}
		endmntent(table);
	} else {
		warn_no_table();
	}
	for (const std::string& folder : fixed_folders)
		if (trusted_mount_point(folder) && probe(folder)) return folder;
	return std::string();
}

int dvd_has_file(const std::string& folder)
{
	xmap_class v(folder + key_file, 0, 0);
	int found = v.begin ? 1 : 0;
	v.close();
	return found;
}

int UTL_read_dvd_directory(sim_info_struct& info)
{
	if (info.source_root.empty()) {
		key_file = "dvd_version.txt";
		info.source_root = UTL_locate_dvd(dvd_has_file);
		if (info.source_root.empty()) return 6;
	}
	if (!info.version_folder.empty()) return 1;

	const std::string version_file = info.source_root + "dvd_version.txt";
	xmap_class v(version_file, 0, 0);
	std::vector<std::string> refused;
	int r = v.begin ? UTL_parse_dvd_version(v, info, &refused) : 7;
	v.close();
	if (r != 0) return 7;
	for (const std::string& name : refused)
		xer << "Disc version file " << version_file << ": VERSION \"" << name
			<< "\" is not one folder name; ignored.\n";
	UTL_limit_lang(version_file);
	if (info.version_folder.empty()) return 1;

	if (temp_path.empty()) installer_init_temp_path();
	const std::string zip = info.source_root + info.version_folder + "/directory.txt.zip";
	const std::string text = temp_path + "directory.txt";
	// A manifest left by an earlier read must not pass for this disc's, and
	// only the manifest itself is written into the temporary folder.
	delete_file(text);
	std::string manifest_name = "directory.txt";
	int e = temp_path.empty() ? ENOENT : zip_to_file(zip, temp_path, &manifest_name, 2);
	if (e != 0)
		__MACIBM_alert(0, UTL_translate_string("DVD scan: The installer cannot extract a file.", 0),
			UTL_string_sub(UTL_translate_string("Error: %1:message%.", 0), error_str(e)),
			UTL_string_sub(UTL_translate_string("Compressed File: %1:file%.", 0), zip),
			UTL_string_sub(UTL_translate_string("Destination Path: %1:file%.", 0), temp_path), 2,
			"Quorvex/UTL/UTL_installer", 560);
	info.product_kind = 1;
	return UTL_read_directory(text, info);
}
