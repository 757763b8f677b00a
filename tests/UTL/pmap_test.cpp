// qv-test: files qv_UTL qv_objects
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>

#include "Quorvex/UTL/UTL_pmap.h"
#include "Quorvex/objects/xmap.h"
#include "testsupport/qvtest.h"

namespace {

// Tests a string map of settings whose transfer calls work in both directions: the mode chosen at
// construction decides whether a call stores a variable as text under a key or reads it back.
// Pushed prefixes are joined in front of the key with slashes. A transfer returns 1 when the key
// is there; a read of a missing key returns 0 and leaves the variable alone. The map can also be
// written as lines of the form P key value and read back through a file view, whose cursor shows
// how far the reading got.
TEST(SettingsMap, PrefixesAndTypedTransfers)
{
	io_pmap_class w(IO_write);
	w.push_prefix("a");
	w.push_prefix("b");
	int v = 17;
	EXPECT_EQ(w.io_int(v, "w%d", 3), 1);
	w.pop_prefix();
	w.pop_prefix();
	int plain = -4;
	w.io_int(plain, "top");
	float two = 2.0f, half = 2.5f, inf = INFINITY;
	w.io_flt(two, "f/two");
	w.io_flt(half, "f/half");
	w.io_flt(inf, "f/inf");
	unsigned char byte = 200;
	w.io_byt(byte, "byte");
	char buf[8] = "abc";
	w.io_cst(buf, 8, "cst");
	// Whole floats get one decimal and others nine, so 2.0f becomes 2.0 and 2.5f becomes
	// 2.500000000. The prefixes applied to w3 alone, as both were popped before the other writes.
	pmap_t expect = {{"a/b/w3", "17"}, {"top", "-4"}, {"f/two", "2.0"}, {"f/half", "2.500000000"}, {"f/inf", "inf"},
		{"byte", "200"}, {"cst", "abc"}};
	EXPECT_EQ(w.map, expect);
	EXPECT_EQ(w.prefix, "");

	io_pmap_class r(IO_read);
	r.map = w.map;
	r.map["big"] = "300";
	r.map["long"] = std::string(20, 'x');
	r.map["seven"] = "1234567";
	r.map["huge"] = "99999999999999999999";
	r.map["tiny"] = "-99999999999999999999";
	r.map["junk"] = "  +12abc";
	r.map["word"] = "abc";
	float f = 0;
	EXPECT_EQ(r.io_flt(f, "f/two"), 1);
	EXPECT_EQ(f, 2.0f);
	r.io_flt(f, "f/half");
	EXPECT_EQ(f, 2.5f);
	r.io_flt(f, "f/inf");
	EXPECT_TRUE(std::isinf(f));
	unsigned char b = 0;
	r.io_byt(b, "big");
	EXPECT_EQ(b, 44);  // the low 8 bits of 300
	char small[8];
	// The size counts the terminator, so 8 leaves room for seven characters: the 20 x's are cut to
	// 7, while 1234567 just fits.
	r.io_cst(small, 8, "long");
	EXPECT_STREQ(small, "xxxxxxx");
	r.io_cst(small, 8, "seven");
	EXPECT_STREQ(small, "1234567");
	struct {
		const char* key;
		int want;
	} ints[] = {{"huge", INT_MAX}, {"tiny", INT_MIN}, {"junk", 12}, {"word", 0}, {"top", -4}};
	for (auto c : ints) {
		int x = 5;
		EXPECT_EQ(r.io_int(x, "%s", c.key), 1);
		EXPECT_EQ(x, c.want) << c.key;
	}
	int untouched = 9;
	EXPECT_EQ(r.io_int(untouched, "missing"), 0);
	EXPECT_EQ(untouched, 9);
	r.push_prefix("a");
	r.push_prefix("b");
	int w3 = 0;
	r.io_int(w3, "w3");
	EXPECT_EQ(w3, 17);
}

TEST(SettingsMap, KeysWithPercentAreData)
{
	io_pmap_class w(IO_write);
	int v = 5;
	float f = 1.5f;
	std::string s = "text";
	safe_string ss{"safe"};
	// io_obj takes the key as plain text, unlike io_int, whose key is a printf format. Used as a
	// format, this key would fetch arguments that were not passed.
	w.io_obj(v, "100%s%n%d");
	w.io_obj(f, "rate%");
	w.io_obj(s, "%s%s%s");
	w.io_obj(ss, "%x");
	EXPECT_EQ(w.map["100%s%n%d"], "5");
	EXPECT_EQ(w.map["rate%"], "1.500000000");
	EXPECT_EQ(w.map["%s%s%s"], "text");
	EXPECT_EQ(w.map["%x"], "safe");
	// Long formatted keys are whole.
	std::string long_key(300, 'k');
	w.io_int(v, "%s/end", long_key.c_str());
	EXPECT_EQ(w.map.count(long_key + "/end"), 1u);
}

TEST(SettingsMap, FreeFunctions)
{
	pmap_t m;
	float f = 0.25f;
	int i = -3;
	std::string s = "x y";
	io_pmap_flt(m, IO_write, f, "f%d", 1);
	io_pmap_dob(m, IO_write, f, "d");
	io_pmap_int(m, IO_write, i, "i");
	io_pmap_stl(m, IO_write, s, "s");
	// The free functions write six decimals, so 0.25 becomes 0.250000, where the class would write
	// nine.
	EXPECT_EQ(m, (pmap_t{{"f1", "0.250000"}, {"d", "0.250000"}, {"i", "-3"}, {"s", "x y"}}));
	float g = 0;
	int j = 0;
	EXPECT_EQ(io_pmap_flt(m, IO_read, g, "f1"), 1);
	EXPECT_EQ(io_pmap_int(m, IO_read, j, "i"), 1);
	EXPECT_EQ(g, 0.25f);
	EXPECT_EQ(j, -3);
	EXPECT_EQ(io_pmap_int(m, IO_read, j, "nothing"), 0);
	// A mode that is neither writes an empty text.
	io_pmap_int(m, static_cast<IO_mode>(2), i, "odd");
	EXPECT_EQ(m["odd"], "");
}

// One input text for read_from_disk with what it must return, store and leave unread.
struct disk_case {
	std::string file;
	int result;
	pmap_t map;
	std::string rest;  // where the cursor stops
};

TEST(SettingsMap, ThroughAFile)
{
	qvt::TempDir dir;
	io_pmap_class w(IO_write);
	std::string empty, lead = "  lead", trail = "trail  ", lines = "one\r\ntwo\nthree", slash = "a\\nb";
	w.io_stl(empty, "empty");
	w.io_stl(lead, "lead");
	w.io_stl(trail, "trail");
	w.io_stl(lines, "lines");
	w.io_stl(slash, "slash");
	{
		std::ofstream out(dir / "s.txt");
		w.write_to_disk(out);
		out << "END\nafter\n";
	}
	// Lines come out in key order, not in the order of the calls, and the empty value gets no
	// line. Line breaks turn into backslash escapes, but a backslash already in the text goes out
	// unchanged, so the two characters \n in slash are read back as a line break.
	EXPECT_EQ(qvt::read_file(dir / "s.txt"),
		"P lead   lead\nP lines one\\r\\ntwo\\nthree\nP slash a\\nb\nP trail trail  \nEND\nafter\n");
	io_pmap_class r(IO_read);
	xmap_class view(dir / "s.txt", 0, 0);
	ASSERT_NE(view.begin, nullptr);
	EXPECT_EQ(r.read_from_disk(view, "END"), 1);
	// The END line is consumed, so the next reader of the same view starts right behind it.
	EXPECT_EQ(std::string(view.cursor, view.end), "after\n");
	EXPECT_EQ(r.map, (pmap_t{{"lead", "lead"}, {"lines", "one\r\ntwo\nthree"}, {"slash", "a\nb"}, {"trail", "trail  "}}));
	EXPECT_EQ(r.map.count("empty"), 0u);

	// The result is 1 when END or the end of the file is reached and 0 at a line that does not
	// fit, where the cursor stays. With OTHER the indent is skipped first, so the rest starts at
	// the word itself. Blank lines pass after an entry but not before the first one, and a
	// repeated key keeps its last value.
	disk_case cases[] = {
		{"P a 1\n\n\nP b 2\nEND", 1, {{"a", "1"}, {"b", "2"}}, ""},
		{"P a 1\nP a 2\n", 1, {{"a", "2"}}, ""},
		{"P a 1\n  OTHER x\nP b 2\n", 0, {{"a", "1"}}, "OTHER x\nP b 2\n"},
		{"\nP a 1\n", 0, {}, "\nP a 1\n"},
		{"P a 1\nENDING\n", 0, {{"a", "1"}}, "ENDING\n"},
		{"P a 1\nEND", 1, {{"a", "1"}}, ""},
		{"Pa 1\n", 0, {}, "Pa 1\n"},
		{"P k\nP", 0, {{"k", ""}}, "P"},
		{"", 1, {}, ""},
		{"P a 1\n   ", 1, {{"a", "1"}}, ""},
	};
	for (const disk_case& c : cases) {
		qvt::write_file(dir / "c.txt", c.file);
		xmap_class v(dir / "c.txt", 0, 0);
		io_pmap_class m(IO_read);
		// A view of an empty file has no begin, so there is nothing to read from; no other case
		// may end up here.
		if (!v.begin) {
			EXPECT_TRUE(c.file.empty());
			continue;
		}
		EXPECT_EQ(m.read_from_disk(v, "END"), c.result) << c.file;
		EXPECT_EQ(m.map, c.map) << c.file;
		EXPECT_EQ(std::string(v.cursor, v.end), c.rest) << c.file;
	}
}

}  // namespace
