// qv-test: runtime qv_UTL
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "Quorvex/GenH/zq_math.h"
#include "Quorvex/GenH/zq_string.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "testsupport/qvtest.h"

// Checks the formatting helpers at the lengths where their buffers matter, and the random integer
// helper at the edges of its range. Expected results are exact strings or sizes. The one call that
// ends the program runs in a child process, and its log is read afterwards.
TEST(Format, StlPrintfAnyLength)
{
	EXPECT_EQ(stl_printf("%s", ""), "");
	EXPECT_EQ(stl_printf("%09d", 5), "000000005");    // 9: fits the first pass
	EXPECT_EQ(stl_printf("%010d", 5), "0000000005");  // 10: second pass
	std::string big(5000, 'q');
	EXPECT_EQ(stl_printf("<%s|%d>", big.c_str(), 42), "<" + big + "|42>");
}

TEST(Format, OufPrintfWritesExactBytes)
{
	std::ostringstream s;
	ouf_printf(s, "a%cb", '\0');
	EXPECT_EQ(s.str(), std::string("a\0b", 3));
	ouf_printf(s, "%s", std::string(300, 'k').c_str());
	// The second call appends: 3 bytes from before plus 300.
	EXPECT_EQ(s.str().size(), 303u);
}

TEST(Format, SlowStr)
{
	EXPECT_EQ(slow_str("lo=%1.0f hi=%1.0f", 3, 1), "lo=3 hi=1");
	EXPECT_EQ(slow_str("err=%f", 22), "err=22.000000");
	// A format that would overrun the buffer is cut, never overrun.
	EXPECT_EQ(slow_str("%600.1f", 1.0f).size(), 499u);
}

TEST(Format, IntRand)
{
	srand(77);
	int a = rand();
	srand(77);
	EXPECT_EQ(int_rand(5, 5), 5);
	// Had int_rand drawn a number, this would be the second of the seeded sequence, not the first.
	EXPECT_EQ(rand(), a) << "an empty range must not draw";

	std::set<int> seen;
	for (int i = 0; i < 2000; ++i) {
		int v = int_rand(0, 10);
		ASSERT_GE(v, 0);
		ASSERT_LE(v, 10);
		seen.insert(v);
	}
	// Both ends are included, so 0 to 10 gives 11 values; 2000 draws make missing one practically
	// impossible.
	EXPECT_EQ(seen.size(), 11u);
}

TEST(Format, IntRandInvertedRangeIsAnInternalError)
{
	qvt::TempDir dir;
	auto r = qvt::run_in_child([&] {
		xer.open(dir / "log.txt");
		int_rand(3, 1);
	});
	EXPECT_EQ(r.exit_code, 1);
	std::string log = qvt::read_file(dir / "log.txt");
	EXPECT_NE(log.find("| int rand range negative!\n"), std::string::npos) << log;
	EXPECT_NE(log.find("| lo=3 hi=1\n"), std::string::npos);
	EXPECT_NE(log.find("| (zq_math:712)\n"), std::string::npos);
}
