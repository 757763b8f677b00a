// qv-test: runtime qv_UTL
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Quorvex/UTL/UTL_stats.h"
#include "Quorvex/objects/xtim.h"

namespace {

// Checks the statistics registry, the interval timer, remote commands and the two dump functions.
// Registry, command list and time source are shared by the whole process, so tests that add locals
// or a fake clock take them out again before they end. The dump functions write to a FILE, which
// capture turns into a string for comparison.
std::string capture(void (*fn)(FILE*))
{
	char* buf = nullptr;
	size_t len = 0;
	FILE* f = open_memstream(&buf, &len);
	fn(f);
	// Closing brings buf and len up to date, so both are read only afterwards; the buffer is then
	// ours to free.
	fclose(f);
	std::string s(buf, len);
	free(buf);
	return s;
}

UTL_stat early("test/early", 7, 1.5f);

TEST(Stats, RegistrationWaitsForInit)
{
	auto& reg = UTL_stat::registry();
	// This holds only while nothing in the process has called init_stats yet. Objects made after
	// that call, like late, register in their constructor.
	EXPECT_EQ(reg[7].count(&early), 0u);
	UTL_stat::init_stats();
	EXPECT_EQ(reg[7].count(&early), 1u);
	int outside = 3;
	UTL_stat late(&outside, "test/late", 7);
	EXPECT_EQ(reg[7].count(&late), 1u);

	UTL_stat::reset_stats(7);
	EXPECT_EQ(early.value, 0.0f);
	EXPECT_EQ(outside, 3) << "outside variables are not reset";
	UTL_stat::reset_stats(99);
	// count comes first, because indexing a map would itself create the entry being looked for.
	EXPECT_TRUE(reg.count(99) && reg[99].empty());
	// late is a local, so its pointer must leave the registry before the test returns.
	reg[7].erase(&late);
}

// The timer reads the frame clock; the test moves that by hand.
uint64_t fake_us = 0;
uint64_t fake_now() { return fake_us; }

TEST(Stats, TimerAccumulatesIntervals)
{
	fake_us = 5000000;
	xtim_class::set_time_source(fake_now, nullptr);
	UTL_timer_stat t("test/timer", 4);
	t.start();
	fake_us += 100000;
	t.stop();
	EXPECT_FLOAT_EQ(t.last, 0.1f);
	fake_us += 250000;
	t.stop();  // measures from the previous stop
	EXPECT_FLOAT_EQ(t.last, 0.25f);
	// The total adds both intervals, 0.1 + 0.25 seconds, although start was called once.
	EXPECT_FLOAT_EQ(t.value, 0.35f);
	t.start();
	fake_us += 1000;
	t.stop();
	EXPECT_FLOAT_EQ(t.last, 0.001f) << "start sets the mark again";
	xtim_class::set_time_source(nullptr, nullptr);
}

int calls_a = 0, calls_b = 0;
TEST(Stats, RemoteCommandsGetIdsInOrder)
{
	int base = UTL_remote_cmd::free_id;
	UTL_remote_cmd a("A", [] { ++calls_a; });
	UTL_remote_cmd b("B", [] { ++calls_b; });
	EXPECT_EQ(a.id, base);
	EXPECT_EQ(b.id, base + 1);
	UTL_remote_cmd::invoke(nullptr, b.id);
	// An id that no command has runs nothing, so the counts below stay at 0 and 1.
	UTL_remote_cmd::invoke(nullptr, 12345);
	EXPECT_EQ(calls_a, 0);
	EXPECT_EQ(calls_b, 1);
	UTL_remote_cmd::cmd_list = a.next;  // unlist the locals
}

TEST(Stats, HexDump)
{
	// The literal is split because \x01 would otherwise take the C and D after it as further hex
	// digits.
	std::string s = capture([](FILE* f) { dump_hex(f, "AB\x01" "CD", 5); });
	const std::string blank8(8, ' ');
	// Bytes are shown in groups of four, with blanks for the missing ones, and the unprintable
	// 0x01 becomes a dot in the text column.
	EXPECT_EQ(s, " 41420143" " 44      " " " + blank8 + " " + blank8 + "    " + " AB.C D   " + "     " + "     " + "\n");
	EXPECT_EQ(capture([](FILE* f) { dump_hex(f, "", 0); }), "");
	// A row holds 16 bytes, so the 17th starts a second one.
	std::string two = capture([](FILE* f) { dump_hex(f, "0123456789abcdefX", 17); });
	EXPECT_EQ(std::count(two.begin(), two.end(), '\n'), 2);
}

TEST(Stats, StackDumpWithOnlyAPc)
{
	std::string s = capture([](FILE* f) { UTL_dump_stack(f, nullptr, reinterpret_cast<void*>(0x1000)); });
	EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 1);
	// rfind from position 0 matches only at the start of the string.
	EXPECT_EQ(s.rfind("  0) ", 0), 0u) << s;
	EXPECT_NE(s.find(" ( ??? )\n"), std::string::npos);
}

}  // namespace
