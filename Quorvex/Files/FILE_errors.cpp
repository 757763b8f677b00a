#include <cerrno>
#include <cstdio>

#include "Quorvex/Files/FILE_compress.h"
#include "Quorvex/Files/FILE_ops.h"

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

std::string error_str(int code)
{
	if (code == 0) return std::string();
	// The 7z decoder's out-of-memory code is the same failure as ENOMEM.
	if (code == P7Z_OUT_OF_MEMORY) code = ENOMEM;
	for (const err_msg_t* row = kErrMsgs; row->message; ++row)
		if (row->code == code) return row->message;
	// The 7z decoder's numbers, kept apart from errno values, read as the
	// system's texts of the same number when no row of their own says more.
	if (code == P7Z_DATA_ERROR || code == P7Z_CRC_ERROR || code == P7Z_ARCHIVE_ERROR)
		return error_str(code - P7Z_CODE_BASE);
	char buf[256];
	snprintf(buf, sizeof(buf), "Error code %d", code);
	return buf;
}

bool show_del_err(int) { return false; }

bool show_make_dir_err(int code) { return code != 0 && code != 17; }
