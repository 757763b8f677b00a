// qv-test: files qv_objects qv_Files
#include <gtest/gtest.h>

#include <cfloat>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/xmap.h"
#include "testsupport/qvtest.h"

namespace {

// Tests the text scanner in xmap_class and the conditional_scanner that filters IF, ELSE and ENDIF
// blocks on top of it. Each case goes through over(), which writes the bytes to a new file and
// points the shared view v at it with the cursor at the start. The scan calls then move v.cursor,
// and at() gives its offset for comparison. Messages go to a log that grows during a test, and
// they name v.path, so they have to be compared before over() switches to another file.
struct Scan : ::testing::Test {
	qvt::TempDir dir;
	xmap_class v{std::string(), 0, 0};
	int files = 0;
	void SetUp() override { xer.open(dir / "log.txt"); }
	// A view over the given bytes.
	xmap_class& over(const std::string& bytes)
	{
		// A new name for each view keeps the paths in the log apart.
		std::string path = dir / ("data" + std::to_string(files++) + ".txt");
		qvt::write_file(path, bytes);
		v.retry(path, 0, 0);
		return v;
	}
	long at() const { return static_cast<long>(v.cursor - v.begin); }
	std::string log()
	{
		// Lines still held in the buffer would be missing from the file without this.
		xer.flush();
		return qvt::read_file(dir / "log.txt");
	}
};

TEST_F(Scan, WordMatch)
{
	// A failed match leaves the cursor on the word, past the blanks before it: "  IFX" ends at 2.
	// A match ends right behind the word and does not consume what follows. With eoln_ok at 0 the
	// word needs a blank, a tab or the delimiter after it, so "SERVERS" at the end of the data
	// fails.
	const struct {
		const char* data;
		const char* word;
		int eoln_ok;
		char delim;
		int result;
		long cursor;
	} cases[] = {
		{"SERVERS", "SERVERS", 1, 0, 1, 7},
		{"SERVERS", "SERVERS", 0, 0, 0, 0},
		{"  IFX", "IF", 0, 0, 0, 2},
		{"A=5", "A", 0, '=', 1, 1},
		{"A=5", "A", 1, 0, 0, 0},
		{"BETAS", "BETA", 1, 0, 0, 0},
		{"\t BETA\tx", "BETA", 0, 0, 1, 6},
		{"BETA\r\n", "BETA", 1, 0, 1, 4},
		{"BETA\r\n", "BETA", 0, 0, 0, 0},
		{"BETA\nX", "BETA", 1, 0, 1, 4},
		{"BET", "BETA", 1, 0, 0, 0},
		{"beta ", "BETA", 1, 0, 0, 0},
		{"  ", "IF", 1, 0, 0, 2},
	};
	for (const auto& c : cases) {
		over(c.data);
		EXPECT_EQ(v.TXT_str_scan_match(c.word, c.eoln_ok, c.delim), c.result) << c.data << " " << c.word;
		EXPECT_EQ(at(), c.cursor) << c.data << " " << c.word;
		// The first call moved the cursor, so the second variant needs a new view to start from
		// the same place.
		over(c.data);
		EXPECT_EQ(v.TXT_str_scan_match_no_inline(c.word, c.eoln_ok, c.delim), c.result) << c.data;
	}
	// The length is given because a plain literal would be cut at the zero byte.
	over(std::string("BETA\0X", 6));
	EXPECT_EQ(v.TXT_str_scan_match("BETA", 1, 0), 1) << "a zero byte ends a line";
	EXPECT_EQ(at(), 4);
}

TEST_F(Scan, RestOfLine)
{
	over("  abc  \r\n\r\n   next");
	std::string s;
	v.TXT_str_scan_eoln(&s);
	EXPECT_EQ(s, "abc  ");
	// The scan runs on over the line end, the blank line and the next line's indent, so the cursor
	// waits on the next text.
	EXPECT_EQ(*v.cursor, 'n');
	v.TXT_str_scan_eoln(&s);
	EXPECT_EQ(s, "next");
	EXPECT_EQ(v.cursor, v.end);
	// A null target skips the line without storing it; at the end of the data the cursor stays
	// put.
	v.TXT_str_scan_eoln(nullptr);
	EXPECT_EQ(v.cursor, v.end);
	v.TXT_str_scan_eoln(&s);
	EXPECT_EQ(s, "");

	// Blank lines, tabs, CR alone, zero bytes.
	over(std::string("\tkey\tvalue\t\r\r\n\n \t\0\0x y\n", 24));
	v.TXT_str_scan_eoln(&s);
	EXPECT_EQ(s, "key\tvalue\t");
	v.TXT_str_scan_eoln(&s);
	EXPECT_EQ(s, "x y");
	// The 24 bytes include the literal's own closing zero, so the last scan must pass that byte as
	// well to reach the end.
	EXPECT_EQ(v.cursor, v.end);
	over("\n\nline");
	v.TXT_str_scan_eoln(&s);
	EXPECT_EQ(s, "") << "an empty first line";
	EXPECT_EQ(*v.cursor, 'l');
}

TEST_F(Scan, Integers)
{
	// Any character that is not a blank or a line end counts as a digit by its distance from '0':
	// in "12a" the 'a' adds 97 - 48 = 49, and 12 * 10 + 49 = 169. An overflow gives 0 and sets the
	// flag, but the cursor still passes the whole number. 4294967297 would wrap to 1 in 32 bits,
	// so its 0 shows that wrapping is caught.
	const struct {
		const char* data;
		int value;
		long cursor;
		int overflow;
	} cases[] = {
		{" -42\n", -42, 4, 0},
		{"+7", 7, 2, 0},
		{"-+7", 7, 3, 0},
		{"12a", 169, 3, 0},
		{" \n", 0, 1, 0},
		{"", 0, 0, 0},
		{"-", 0, 1, 0},
		{"+", 0, 1, 0},
		{"- 5", 0, 1, 0},
		{"1004", 1004, 4, 0},
		{"\t77\t88", 77, 3, 0},
		{"5\r\n6", 5, 1, 0},
		{"2147483647", 2147483647, 10, 0},
		{"-2147483648", INT32_MIN, 11, 0},
		{"2147483648", 0, 10, 1},
		{"-2147483649 1", 0, 11, 1},
		{"99999999999999999999999\n", 0, 23, 1},
		{"4294967297", 0, 10, 1},
	};
	for (const auto& c : cases) {
		over(c.data);
		EXPECT_EQ(v.TXT_int_scan(), c.value) << c.data;
		EXPECT_EQ(at(), c.cursor) << c.data;
		EXPECT_EQ(v.scan_overflow, c.overflow) << c.data;
	}
	// Numbers in a row, and across lines.
	over("12 34\r\n56");
	EXPECT_EQ(v.TXT_int_scan(), 12);
	EXPECT_EQ(v.TXT_int_scan(), 34);
	EXPECT_EQ(v.TXT_int_scan(), 0) << "a line end is not skipped";
	// Steps over the line end that the integer scan stops at; without it each further call would
	// give 0 again.
	v.TXT_str_scan_eoln(nullptr);
	EXPECT_EQ(v.TXT_int_scan(), 56);
	// The table's last row left the flag at 1, so it must have been cleared since.
	EXPECT_EQ(v.scan_overflow, 0);
}

TEST_F(Scan, Floats)
{
	// A minus sign counts wherever it stands: "1-2" collects the digits 1 and 2 and negates the
	// result to -12. The 39-digit row is FLT_MAX itself and still fits, while the longer ones give
	// 0 and set the flag.
	const struct {
		const char* data;
		float value;
		int overflow;
	} cases[] = {
		{"3.25", 3.25f, 0},
		{"-0.5", -0.5f, 0},
		{"1-2", -12.0f, 0},
		{"  7\n", 7.0f, 0},
		{"\n5", 0.0f, 0},
		{"", 0.0f, 0},
		{"+.5", 0.5f, 0},
		{"0.1", 0.1f, 0},
		{"12.5 9", 12.5f, 0},
		{"340282346638528859811704183484516925440", FLT_MAX, 0},
		{"1000000000000000000000000000000000000000000000000", 0.0f, 1},
		{"-1000000000000000000000000000000000000000000000000", 0.0f, 1},
	};
	for (const auto& c : cases) {
		over(c.data);
		EXPECT_FLOAT_EQ(v.TXT_flt_scan_no_inline(), c.value) << c.data;
		EXPECT_EQ(v.scan_overflow, c.overflow) << c.data;
	}
	over("12.5 9");
	v.TXT_flt_scan_no_inline();
	EXPECT_EQ(*v.cursor, ' ');
}

TEST_F(Scan, LineNumbers)
{
	const struct {
		const char* data;
		int line;
	} cases[] = {{"", 1}, {"a\r\nb\r\n", 3}, {"a\nb\n", 3}, {"a\rb\r", 3}, {"a\r\n\nb", 3}};
	for (const auto& c : cases) {
		// The added text puts the cursor on a real line after the move, not at the end of the
		// data.
		over(std::string(c.data) + "end");
		EXPECT_EQ(v.TXT_line_num(), 1);
		v.cursor += strlen(c.data);
		EXPECT_EQ(v.TXT_line_num(), c.line) << c.data;
	}
	xmap_class empty("", 0, 0);
	EXPECT_EQ(empty.TXT_line_num(), 1);
}

TEST_F(Scan, LineReport)
{
	over("one\r\ntwo three\r\nfour");
	// "one\r\n" takes 5 bytes and "two " 4 more, so the cursor is on the second 't' of the line.
	// The report still prints the line from its start.
	v.cursor += 9;  // inside "two three"
	v.TXT_xer_line();
	v.cursor = v.end;
	v.TXT_xer_line();
	EXPECT_EQ(log(), v.path + ":2\ntwo three\n" + v.path + ":3\nfour\n");
}

// ---------------------------------------------------------------------------

struct Conditions : Scan {
	// The lines a reader sees through the filter.
	std::string active(const std::string& text, const conditional_t* table)
	{
		over(text);
		// Directives at the very top are handled by the constructor, since the loop reads a line
		// before its first scan_more.
		conditional_scanner cs(&v, table);
		std::string out;
		while (v.cursor < v.end) {
			std::string line;
			v.TXT_str_scan_eoln(&line);
			if (!line.empty()) out += line + ",";
			// Has to follow each line read: it moves the cursor past directives and switched-off
			// lines to the next line a reader may see.
			cs.scan_more();
		}
		return out;
	}
};

TEST_F(Conditions, Blocks)
{
	// The entry with a null name ends the table.
	const conditional_t debug_off[] = {{"DEBUG", 0}, {nullptr, 0}};
	EXPECT_EQ(active("a\nIF DEBUG\nb\nELSE\nc\nENDIF\nd\n", debug_off), "a,c,d,");
	EXPECT_EQ(active("IF NOT DEBUG\r\nx\r\nENDIF\r\ny", debug_off), "x,y,");
	EXPECT_EQ(active("  IF DEBUG\n  b\n  ENDIF  \n  c", debug_off), "c,");
	EXPECT_EQ(active("IF DEBUG\nIF NOT DEBUG\nb\nELSE\nc\nENDIF\nd\nENDIF\ne", debug_off), "e,")
		<< "nothing inside an inactive block comes on";
	// A directive must be a whole word; longer words that merely begin like one are ordinary text.
	EXPECT_EQ(active("IFX\nELSEWHERE\nENDIFS", debug_off), "IFX,ELSEWHERE,ENDIFS,");
	EXPECT_EQ(log(), "");

	// A block with an unknown variable is read as active, and the mistake is only logged.
	EXPECT_EQ(active("IF UNKNOWN\nx\nENDIF\n", debug_off), "x,");
	EXPECT_EQ(log(), "ERROR: unknown variable for IF statement.\n" + v.path + ":1\nIF UNKNOWN\n");
}

TEST_F(Conditions, ElseIfChains)
{
	const std::string text = "IF A\nfirst\nELSE IF B\nsecond\nELSE\nthird\nENDIF\nafter";
	const struct {
		int a, b;
		const char* lines;
	} cases[] = {
		{1, 0, "first,after,"}, {1, 1, "first,after,"}, {0, 1, "second,after,"}, {0, 0, "third,after,"}};
	for (const auto& c : cases) {
		const conditional_t table[] = {{"A", c.a}, {"B", c.b}, {nullptr, 0}};
		EXPECT_EQ(active(text, table), c.lines) << c.a << c.b;
	}
	const conditional_t table[] = {{"A", 0}, {"B", 1}, {nullptr, 0}};
	// A is 0 and NOT B is false, so the third branch is taken. The fourth has a true condition too
	// but stays off, because one branch has already run.
	EXPECT_EQ(active("IF A\n1\nELSE IF NOT B\n2\nELSE IF B\n3\nELSE IF B\n4\nENDIF", table), "3,");
}

TEST_F(Conditions, Misplaced)
{
	const conditional_t table[] = {{"A", 1}, {nullptr, 0}};
	// The second ELSE is logged and does not switch z on.
	EXPECT_EQ(active("IF A\nx\nELSE\ny\nELSE\nz\nENDIF\nw", table), "x,w,");
	EXPECT_EQ(log(), "WARNING: more than one ELSE statement for an IF statement.\n" + v.path + ":5\nELSE\n");
	EXPECT_EQ(active("ENDIF\nENDIF\nx", table), "x,");
	std::string warn = "WARNING: ENDIF in file is not matched by an IF statement.\n";
	std::string l = log();
	// The log still holds the warning from the block before, so the text is searched for and not
	// compared as a whole.
	EXPECT_NE(l.find(warn + v.path + ":1\nENDIF\n" + warn + v.path + ":2\nENDIF\n"), std::string::npos) << l;
	EXPECT_EQ(active("ELSE\nx", table), "x,");
	EXPECT_NE(log().find("WARNING: ELSE statement is not inside an IF statement.\n" + v.path + ":1\nELSE\n"),
		std::string::npos);
	EXPECT_EQ(active("IF A\nx", table), "x,") << "a block left open is fine";
}

}  // namespace
