// qv-test: files qv_Files qv_objects
#include <gtest/gtest.h>

#include <set>

#include "Quorvex/Files/FILE_compress.h"
#include "Quorvex/Files/FILE_ops.h"

namespace {

TEST(ErrorStr, TextsOfCodes)
{
	const struct {
		int code;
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
		{-103, "Error code -103"},
		{20015, "Error code 20015"},
		// The 7z decoder's out-of-memory code reads as memory that ran out.
		{P7Z_OUT_OF_MEMORY, "Out of memory"},
		{P7Z_FAIL, "Error code -2147467259"},
	};
	for (const auto& c : cases) EXPECT_EQ(error_str(c.code), c.text) << c.code;
}

TEST(ErrorStr, TableHasFiftyDistinctRowsInOrder)
{
	std::set<int> codes;
	int rows = 0;
	for (const err_msg_t* row = kErrMsgs; row->message; ++row, ++rows) codes.insert(row->code);
	EXPECT_EQ(rows, 50);
	EXPECT_EQ(codes.size(), 50u);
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
	EXPECT_FALSE(show_make_dir_err(0));
	EXPECT_FALSE(show_make_dir_err(17));
	EXPECT_TRUE(show_make_dir_err(13));
	EXPECT_TRUE(show_make_dir_err(2));
	for (int code : {0, 2, 13, 39, 20001, -1}) EXPECT_FALSE(show_del_err(code)) << code;
}

}  // namespace
