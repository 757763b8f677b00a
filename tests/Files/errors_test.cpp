// qv-test: files qv_Files qv_objects
#include <gtest/gtest.h>

#include <minizip/unzip.h>
#include <zlib.h>

#include <cerrno>
#include <set>

#include "Quorvex/Files/FILE_compress.h"
#include "Quorvex/Files/FILE_ops.h"

namespace {

// Checks how error_str turns a numeric code into text and how two predicates judge a code. The
// first two tests look codes up by literal number and by library constant; the third walks
// kErrMsgs itself and feeds each row back through error_str, so the table and the function must
// agree. The tests share no state and can run in any order.
TEST(ErrorStr, TextsOfCodes)
{
	const struct {
		int code;
		// Compared in full, so changing one letter of a message fails here and both places must be
		// edited together.
		const char* text;
	} cases[] = {
		{0, ""},
		{28, "No space left on device. Perhaps your hard drive is full"},
		{20001, "We were unable to open a zip file. It may be missing or damaged"},
		{20007, "We were unable to connct to the network due to an internal reconnect error"},
		{20008, "We wre unable to connect to the network due to a bad state error"},
		{20012, "Part of the downloaded zip file is corrupted (the resource fork header is bad)"},
		{2, "No such file or directory"},
		{13, "Permission denied. Perhaps you do not have access to a directory or file system"},
		{18, "Cross-device link"},
		{84, "Wide character encoding error"},
		// Codes without a row.
		{20013, "Error code 20013"},
		{20014, "Error code 20014"},
		{26, "Error code 26"},
		{-7, "Error code -7"},
		{-101, "Error code -101"},
		{20016, "Error code 20016"},
	};
	for (const auto& c : cases) EXPECT_EQ(error_str(c.code), c.text) << c.code;
}

// Every code the archive readers return is told in words: minizip's and
// zlib's, the 7z decoder's, the limit on a member's size, and the system's
// numbers they give for a member they will not unpack or a stop.
TEST(ErrorStr, ArchiveReadersCodesHaveWords)
{
	// zlib's codes here run from -2 to -6 and minizip's are -100 and -102 to -105. The value -101
	// falls between them, which is why the test above expects the bare number for it.
	const struct {
		int code;
		const char* text;
	} cases[] = {
		{UNZ_ERRNO, "We were unable to read a zip file (read error). It may be damaged"},
		{UNZ_END_OF_LIST_OF_FILE, "A file is missing from a zip file. It may be damaged"},
		{UNZ_PARAMERROR, "We were unable to read a zip file (bad parameter). It may be damaged"},
		{UNZ_BADZIPFILE, "A zip file is damaged: its table of files or a file's header is not valid"},
		{UNZ_INTERNALERROR, "We were unable to read a zip file (internal error)"},
		{UNZ_CRCERROR,
			"A file unpacked from a zip file does not match its checksum (CRC error). The zip file is damaged"},
		{Z_STREAM_ERROR, "The compressed data of a zip file could not be decoded (stream error)"},
		{Z_DATA_ERROR, "The compressed data of a zip file is damaged"},
		{Z_MEM_ERROR, "Out of memory"},
		{Z_BUF_ERROR, "The compressed data of a zip file ends too early. The zip file is damaged"},
		{Z_VERSION_ERROR, "The installer's zip library is of the wrong version"},
		{ERR_ZIP_OPEN, "We were unable to open a zip file. It may be missing or damaged"},
		{ERR_ZIP_SHORT_READ, "We were unable to read from a zip file (short-read error). It may be missing or damaged"},
		{ERR_ZIP_TOO_LARGE,
			"A file in an archive unpacks larger than the installer allows. The archive is probably damaged"},
		// The 7z decoder's data, CRC and archive errors: a damaged copy,
		// not a system failure of the same number.
		{P7Z_DATA_ERROR, "The compressed data of a 7z file is damaged"},
		{P7Z_CRC_ERROR, "A file unpacked from a 7z file does not match its checksum (CRC error). The 7z file is damaged"},
		{P7Z_ARCHIVE_ERROR, "A 7z file is damaged: its headers are not valid"},
		{P7Z_OUT_OF_MEMORY, "Out of memory"},
		{P7Z_NOT_IMPLEMENTED, "A 7z file uses a method the installer cannot unpack"},
		{P7Z_FAIL, "We were unable to unpack a 7z file. It may be damaged"},
		{ENOTSUP,
			"Operation not supported. An archive may hold an encrypted file or a method the installer cannot unpack"},
		{ECANCELED, "Operation canceled"},
		{EDQUOT, "Disk quota exceeded"},
		{ELOOP, "Too many levels of symbolic links"},
		{EINVAL, "Invalid argument"},
		{ENOSPC, "No space left on device. Perhaps your hard drive is full"},
	};
	// The loop goes on after a mismatch, so the code is streamed to tell which row failed.
	for (const auto& c : cases) EXPECT_EQ(error_str(c.code), c.text) << c.code;
}

TEST(ErrorStr, TableHasFiftyDistinctRowsInOrder)
{
	std::set<int> codes;
	int rows = 0;
	// A null message ends the walk, not a code of 0. The set drops repeats while rows counts them:
	// two rows with one code would give 50 rows but 49 codes.
	for (const err_msg_t* row = kErrMsgs; row->message; ++row, ++rows) codes.insert(row->code);
	EXPECT_EQ(rows, 50);
	EXPECT_EQ(codes.size(), 50u);
	// These positions pin the layout: codes from 20001 come first, system error numbers start at
	// index 12, and the end row sits at index 50. A row inserted or moved shifts them and fails
	// here.
	EXPECT_EQ(kErrMsgs[0].code, 20001);
	EXPECT_EQ(kErrMsgs[11].code, 20012);
	EXPECT_EQ(kErrMsgs[12].code, 11);
	EXPECT_EQ(kErrMsgs[49].code, 18);
	EXPECT_EQ(kErrMsgs[50].code, 0);
	// Every row's text is what error_str gives for its code.
	for (const err_msg_t* row = kErrMsgs; row->message; ++row) EXPECT_EQ(error_str(row->code), row->message);
}

TEST(ErrorStr, ReportPredicates)
{
	// 0 is success and 17 is EEXIST, a folder that is already there; neither is worth a report. A
	// refused permission (13) or a missing parent (2) is.
	EXPECT_FALSE(show_make_dir_err(0));
	EXPECT_FALSE(show_make_dir_err(17));
	EXPECT_TRUE(show_make_dir_err(13));
	EXPECT_TRUE(show_make_dir_err(2));
	// Not even a folder that is not empty (39) or a missing file (2) makes a failed delete
	// reportable.
	for (int code : {0, 2, 13, 39, 20001, -1}) EXPECT_FALSE(show_del_err(code)) << code;
}

}  // namespace
