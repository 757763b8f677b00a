// Zip and 7z archives: unpacking into a folder, a one-entry 7z into memory,
// and packing one file into a new zip.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Unpacks every member of a zip archive into dest (a folder path ending in
// '/', which must exist). name_out, when given, receives the first member's
// name as stored. With use_name only one member is written, under dest +
// *name_out (which is then the caller's input): the plain file whose name's
// last component is that of *member (of *name_out when member is null),
// else the first plain file (use_name 1) or none (use_name 2). 0 or an
// error code: 20001 for an archive that is missing or no zip archive, the
// system's reason when this machine failed (EMFILE, EIO, ENOMEM...), else
// the archive's fault. Members are read at their true sizes, also those
// kept in zip64 fields. A member that is, or unpacks, larger than max_bytes
// is not written (nothing of it stays): ERR_ZIP_TOO_LARGE.
// Once stop (when given) is set, which is looked at before each member and
// each buffer of at most 1 MiB written, the call ends with ECANCELED: the
// member being written is removed (the file it was to replace stays), the
// members finished before it stay, and nothing more is written.
// With bytes, the archive is held there in memory: archive only names it in
// the log.
int zip_to_file(const std::string& archive, const std::string& dest, std::string* name_out, int use_name,
	const std::string* member = nullptr, uint64_t max_bytes = UINT64_MAX, const std::atomic<bool>* stop = nullptr,
	const std::vector<char>* bytes = nullptr);

// Writes every file entry of a 7z archive under dest + its name; folders
// must exist already. name, when given, receives the full path of the last
// file entry handled. With use_name, only one entry is written, under dest +
// *name, chosen as zip_to_file chooses, and bounded by max_bytes as there.
// 0 or an error code; a file that cannot be written, or a read of the
// archive that fails, gives the system's reason (ENOSPC for a full disk),
// as in zip_to_file; memory the decoder cannot have, P7Z_OUT_OF_MEMORY.
// stop as for zip_to_file; it also ends the reading of the archive, so
// decoding past entries that are not written stops too. bytes as for
// zip_to_file.
int p7z_to_file(const std::string& archive, const std::string& dest, std::string* name, int use_name,
	const std::string* member = nullptr, uint64_t max_bytes = UINT64_MAX, const std::atomic<bool>* stop = nullptr,
	const std::vector<char>* bytes = nullptr);

// Unpacks the one entry of a 7z archive into one heap block [begin, end),
// which the caller frees with free(). Both are null unless the result is 0.
int p7z_to_mem(const std::string& archive, char*& begin, char*& end);

// Creates the zip archive zip holding src deflated, named by src's last
// path component. 0 or minizip's result of closing the archive.
int file_to_zip(const std::string& src, const std::string& zip);

// Results of the 7z decoder beyond errno values and our own codes. The
// decoder's own numbers (1 data, 3 CRC, 6 archive) are those of EPERM, ESRCH
// and ENXIO: kept apart from every errno value, so that damage in an
// archive is never taken for this machine's failure.
enum {
	P7Z_CODE_BASE = 20200,
	P7Z_DATA_ERROR = P7Z_CODE_BASE + 1,
	P7Z_CRC_ERROR = P7Z_CODE_BASE + 3,
	P7Z_ARCHIVE_ERROR = P7Z_CODE_BASE + 6,
	P7Z_OUT_OF_MEMORY = static_cast<int>(0x8007000Eu),
	P7Z_NOT_IMPLEMENTED = static_cast<int>(0x80004001u),
	P7Z_FAIL = static_cast<int>(0x80004005u)
};
