/*
 * Turns the numeric result codes of file, zip, 7z and network work into sentences for the user,
 * and tells which results of deleting or making a folder count as errors. A code is looked up by
 * linear search in one table, then in a second one, and a code in neither becomes a generic text
 * with its number. Both tables are constant and the functions keep no state, so calls need no
 * order.
 */
#include <minizip/unzip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>

#include "Quorvex/Files/FILE_compress.h"
#include "Quorvex/Files/FILE_ops.h"

// The numeric rows are Linux errno values written as literals, so 11 is EAGAIN and 35 is EDEADLK;
// on a system that numbers errors differently they would pick the wrong text. The closing row ends
// the search by its null message, not by its code, so new rows must go above it and each needs a
// message.
const err_msg_t kErrMsgs[] = {
	{ERR_ZIP_OPEN, "We were unable to open a zip file. It may be missing or damaged"},
	{ERR_ZIP_SHORT_READ, "We were unable to read from a zip file (short-read error). It may be missing or damaged"},
	{ERR_ZIP_CREATE, "We were unable to create a zip file"},
	{ERR_ZIP_WRITE, "We were unable to write to a zip file. It may be missing or damaged"},
	{ERR_ZIP_FORK_TOO_BIG,
		"We cannot compress a zip file because its source file resource fork is more than 2 GB. The source file is "
		"probably damaged"},
	{ERR_FILE_OPEN_READ, "We could not open a file to read from it"},
	{ERR_NET_RECONNECT, "We were unable to connct to the network due to an internal reconnect error"},
	{ERR_NET_BAD_STATE, "We wre unable to connect to the network due to a bad state error"},
	{ERR_NET_NO_CONNECTION, "We could not allocate a connection to the network"},
	{ERR_NET_WRITE_FILE, "We could not write the incoming file from the web to disk"},
	{ERR_NET_NO_SERVER, "We could not find the server over the network"},
	{ERR_ZIP_BAD_FORK_HEADER, "Part of the downloaded zip file is corrupted (the resource fork header is bad)"},
	{11, "Resource temporarily unavailable"},
	{35, "Resource deadlock avoided"},
	{36, "File name too long"},
	{38, "Function not implemented"},
	{39, "Directory not empty"},
	{84, "Wide character encoding error"},
	{7, "Argument list too long"},
	{13, "Permission denied. Perhaps you do not have access to a directory or file system"},
	{9, "Bad file descriptor"},
	{16, "Device busy"},
	{10, "No child processes"},
	{33, "Numerical argument out of domain"},
	{17, "File exists"},
	{14, "Bad address"},
	{27, "File too large"},
	{4, "Interrupted system call"},
	{22, "Invalid argument"},
	{5, "Input/output error"},
	{21, "Is a directory"},
	{24, "Too many open files"},
	{31, "Too many links"},
	{23, "Too many open files in system"},
	{19, "Operation not supported by device"},
	{2, "No such file or directory"},
	{8, "Exec format error"},
	{37, "No locks available"},
	{12, "Out of memory"},
	{28, "No space left on device. Perhaps your hard drive is full"},
	{20, "Not a directory"},
	{25, "Inappropriate ioctl for device"},
	{6, "Device not configured"},
	{1, "Operation not permitted. Perhaps you do not have access to a directory or file system"},
	{32, "Broken pipe"},
	{34, "Result too large"},
	{30, "The destination file system is read-only"},
	{29, "Illegal seek"},
	{3, "No such process"},
	{18, "Cross-device link"},
	{0, nullptr},
};

namespace {
// What the archive readers return beyond the table above: minizip's and
// zlib's codes, the 7z decoder's, our own limit on a member's size, and the
// system's numbers the readers give for an archive they will not unpack or
// a write cut short. None reaches the user as a bare number.
const err_msg_t kArchiveMsgs[] = {
	{UNZ_ERRNO, "We were unable to read a zip file (read error). It may be damaged"},
	{UNZ_END_OF_LIST_OF_FILE, "A file is missing from a zip file. It may be damaged"},
	{UNZ_PARAMERROR, "We were unable to read a zip file (bad parameter). It may be damaged"},
	{UNZ_BADZIPFILE, "A zip file is damaged: its table of files or a file's header is not valid"},
	{UNZ_INTERNALERROR, "We were unable to read a zip file (internal error)"},
	{UNZ_CRCERROR, "A file unpacked from a zip file does not match its checksum (CRC error). The zip file is damaged"},
	{Z_STREAM_ERROR, "The compressed data of a zip file could not be decoded (stream error)"},
	{Z_DATA_ERROR, "The compressed data of a zip file is damaged"},
	{Z_BUF_ERROR, "The compressed data of a zip file ends too early. The zip file is damaged"},
	{Z_VERSION_ERROR, "The installer's zip library is of the wrong version"},
	{ERR_ZIP_TOO_LARGE,
		"A file in an archive unpacks larger than the installer allows. The archive is probably damaged"},
	{P7Z_NOT_IMPLEMENTED, "A 7z file uses a method the installer cannot unpack"},
	{P7Z_FAIL, "We were unable to unpack a 7z file. It may be damaged"},
	{P7Z_DATA_ERROR, "The compressed data of a 7z file is damaged"},
	{P7Z_CRC_ERROR, "A file unpacked from a 7z file does not match its checksum (CRC error). The 7z file is damaged"},
	{P7Z_ARCHIVE_ERROR, "A 7z file is damaged: its headers are not valid"},
	{ENOTSUP, "Operation not supported. An archive may hold an encrypted file or a method the installer cannot unpack"},
	{ECANCELED, "Operation canceled"},
	{EDQUOT, "Disk quota exceeded"},
	{ELOOP, "Too many levels of symbolic links"},
	{0, nullptr},
};
}  // namespace

// Gives an empty string for 0 and a non-empty text for any other code. Memory failures are folded
// into one code before the search: Z_MEM_ERROR (-4) becomes ENOMEM (12) and finds "Out of memory"
// in the first table.
std::string error_str(int code)
{
	// Without this early return, 0 would match no row, as the closing rows are not compared, and
	// would come out as "Error code 0".
	if (code == 0) return std::string();
	// The decoders' out-of-memory codes are the same failure as ENOMEM.
	if (code == P7Z_OUT_OF_MEMORY || code == Z_MEM_ERROR) code = ENOMEM;
	for (const err_msg_t* row = kErrMsgs; row->message; ++row)
		if (row->code == code) return row->message;
	// Reached only when the first table has no match, so a code listed in both would get the first
	// table's wording.
	for (const err_msg_t* row = kArchiveMsgs; row->message; ++row)
		if (row->code == code) return row->message;
	char buf[256];
	// The longest int takes 11 characters, so this text needs at most 23 bytes with its
	// terminator.
	snprintf(buf, sizeof(buf), "Error code %d", code);
	// The std::string result copies the characters before the local buffer goes away.
	return buf;
}

// The code is ignored: no deletion result counts as an error to show.
bool show_del_err(int) { return false; }

// 17 is EEXIST, which mkdir gives when the path already exists, so that result passes as success;
// 13 (permission denied), for example, returns true.
bool show_make_dir_err(int code) { return code != 0 && code != 17; }
