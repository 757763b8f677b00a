// qv-test: runtime qv_UTL
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_log.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/objects/xtim.h"
#include "testsupport/qvtest.h"

namespace {

class LogTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		path = dir / "log.txt";
		xer.open(path);
		xtim.real_time = 0;
		aviarix_log_start();
	}
	void TearDown() override
	{
		aviarix_log_stop();
		xer.close();
	}
	std::string file() { return qvt::read_file(path); }

	qvt::TempDir dir;
	std::string path;
};

TEST_F(LogTest, PrefixCarriesClockPriorityAndTag)
{
	struct Case {
		float t;
		int prio;
		const char* tag;
		const char* prefix;
	} cases[] = {
		{3725.5f, 3, "SYS", "1:02:05.500 E/SYS: "},
		{0.0f, 0, "NET", "0:00:00.000 D/NET: "},
		{61.25f, 1, "X", "0:01:01.250 I/X: "},
		{59.9996f, 2, "T", "0:00:60.000 W/T: "},  // rounded by the format, not carried
	};
	for (const Case& c : cases) {
		xtim.real_time = c.t;
		aviarix_log_write(c.prio, c.tag, "hello %d", 7);
	}
	aviarix_log_flush();
	std::string expect;
	for (const Case& c : cases) expect += std::string(c.prefix) + "hello 7\n";
	EXPECT_EQ(file(), expect);
}

TEST_F(LogTest, LineFeedIsAddedOnlyWhenMissing)
{
	aviarix_log_write(1, "A", "one\n");
	aviarix_log_write(1, "A", "two");
	aviarix_log_write(1, "A", "%s", "");
	aviarix_log_flush();
	EXPECT_EQ(file(), "0:00:00.000 I/A: one\n0:00:00.000 I/A: two\n0:00:00.000 I/A: \n");
}

TEST_F(LogTest, OverlongLineIsCutTo4095BytesPlusLineFeed)
{
	std::string big(10000, 'x');
	aviarix_log_write(3, "SYS", "%s", big.c_str());
	aviarix_log_flush();
	std::string f = file();
	ASSERT_EQ(f.size(), 4096u);
	EXPECT_EQ(f.back(), '\n');
	EXPECT_EQ(f.substr(0, 19), "0:00:00.000 E/SYS: ");
	EXPECT_EQ(f.find_first_not_of('x', 19), 4095u);
}

TEST_F(LogTest, TextReachesFileOnlyOnRecycleOrFlush)
{
	std::string block(1024, 'a');
	for (int i = 0; i < 64; ++i) {
		block[0] = static_cast<char>('A' + i % 26);
		aviarix_log_write_raw(block.data(), block.data() + block.size());
	}
	EXPECT_EQ(file().size(), 0u) << "four chunks hold 64 KiB without touching the file";

	const char one = '!';
	aviarix_log_write_raw(&one, &one + 1);
	std::string f = file();
	ASSERT_EQ(f.size(), 16384u) << "the oldest chunk went out whole";
	EXPECT_EQ(f[0], 'A');

	aviarix_log_flush();
	f = file();
	ASSERT_EQ(f.size(), 65537u);
	EXPECT_EQ(f.back(), '!');

	aviarix_log_flush();  // nothing new: nothing written
	EXPECT_EQ(file().size(), 65537u);
}

TEST_F(LogTest, FlushedTextIsNotWrittenTwiceOnRecycle)
{
	aviarix_log_write_raw("abc", "abc" + 3);
	aviarix_log_flush();
	std::string fill(65536, 'z');
	aviarix_log_write_raw(fill.data(), fill.data() + fill.size());
	aviarix_log_flush();
	std::string f = file();
	EXPECT_EQ(f.size(), 3u + 65536u);
	EXPECT_EQ(f.substr(0, 4), "abcz");
}

TEST_F(LogTest, DisplayLinesWrapAndSplit)
{
	aviarix_log_write_raw("abcdefghij\n", "abcdefghij\n" + 11);
	EXPECT_EQ(aviarix_log_get_line_count(10), 2);
	std::vector<std::string> lines;
	aviarix_log_get_line_range(0, 3, 10, lines);
	EXPECT_EQ(lines, (std::vector<std::string>{"abcdefghij", "", ""}));
	aviarix_log_get_line_range(0, 0, 10, lines);
	EXPECT_EQ(lines, std::vector<std::string>{""});
	aviarix_log_get_line_range(1, 1, 4, lines);  // "abcd|efgh|ij" then the line feed
	EXPECT_EQ(lines, std::vector<std::string>{"efgh"});
}

TEST_F(LogTest, CarriageReturnLineFeedEndsTwoLines)
{
	aviarix_log_write_raw("ab\r\ncd", "ab\r\ncd" + 6);
	EXPECT_EQ(aviarix_log_get_line_count(80), 2);
	std::vector<std::string> lines;
	aviarix_log_get_line_range(0, 3, 80, lines);
	EXPECT_EQ(lines, (std::vector<std::string>{"ab", "", "cd"}));
}

// Lines written through the log and straight to xer from many threads all
// reach the file whole. (Mixing both kinds may split a log line where a
// recycled chunk ends, so each kind is checked on its own.)
TEST_F(LogTest, WritersOnManyThreadsLoseNothing)
{
	const int threads = 8, per = 2000;
	for (bool plain : {false, true}) {
		std::vector<std::thread> pool;
		for (int t = 0; t < threads; ++t)
			pool.emplace_back([t, plain] {
				for (int i = 0; i < per; ++i) {
					if (plain)
						xer << "plain " << t << " " << i << "\n";
					else
						aviarix_log_write(1, "W", "thread %d line %d", t, i);
				}
			});
		for (auto& th : pool) th.join();
		aviarix_log_flush();
		std::string f = file();
		for (int t = 0; t < threads; ++t)
			for (int i = 0; i < per; ++i) {
				std::string line = plain ? "\nplain " + std::to_string(t) + " " + std::to_string(i) + "\n"
										 : "I/W: thread " + std::to_string(t) + " line " + std::to_string(i) + "\n";
				ASSERT_NE(f.find(line), std::string::npos) << line;
			}
	}
}

TEST(LogUnstarted, WritingBeforeStartGoesStraightToTheFile)
{
	qvt::TempDir dir;
	xer.open(dir / "l.txt");
	aviarix_log_write(2, "EARLY", "before start");
	aviarix_log_flush();
	xer.close();
	EXPECT_EQ(qvt::read_file(dir / "l.txt"), "0:00:00.000 W/EARLY: before start\n");
}

// What a thread holds back, waiting for its line's end, reaches the file
// when the thread ends.
TEST(LogUnstarted, AThreadsUnfinishedLineReachesTheFileWhenItEnds)
{
	qvt::TempDir dir;
	xer.open(dir / "l.txt");
	std::thread([] { xer << "no line end " << 7; }).join();
	xer.close();
	EXPECT_EQ(qvt::read_file(dir / "l.txt"), "no line end 7");
}

// With neither a log nor a file the lines are dropped: the stream notes
// the failure, nothing reaches standard output or error, and nothing held
// back turns up once a file is opened.
TEST(LogUnstarted, WritingWithNoFileAndNoLogDoesNotCrash)
{
	qvt::TempDir dir;
	qvt::ChildResult r = qvt::run_in_child([&] {
		xer.close();
		aviarix_log_write(3, "SYS", "nowhere to go");
		aviarix_log_flush();
		xer << "dropped\n";
		xer.flush();
		printf("failed=%d", xer.fail() ? 1 : 0);
		fflush(stdout);
		xer.open(dir / "later.txt");
		xer << "after\n";
		xer.close();
	});
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(r.out, "failed=1");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(qvt::read_file(dir / "later.txt"), "after\n");
}

// A thread's first line, written when memory has run out, is written or
// dropped, and the process goes on: whatever the log needs for a new
// thread, nothing of it may end the process. With and without the reserve
// and the allocation handler of the program's start-up.
TEST(LogOutOfMemory, AThreadsFirstLineWithNoMemoryLeftIsWrittenOrDropped)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	GTEST_SKIP() << "the sanitizer's shadow memory takes more address space than any limit leaves";
#endif
	for (const bool start_up : {false, true}) {
		SCOPED_TRACE(start_up ? "with the reserve" : "without the reserve");
		qvt::TempDir dir;
		auto r = qvt::run_in_child([&] {
			xer.open(dir / "log.txt");
			if (start_up) UTL_init_reserve_fund();
			xer << "main " << 1 << "\n";
			rlimit limit{qvt::address_space_now() + (64 << 20), RLIM_INFINITY};
			if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
			pthread_t thread;
			auto body = [](void*) -> void* {
				const qvt::TakenMemory taken = qvt::take_all_memory();
				xer << "thread " << 2 << " at " << 3.5 << "\n";
				qvt::give_back_memory(taken);
				return nullptr;
			};
			if (pthread_create(&thread, nullptr, body, nullptr) != 0) _exit(12);
			pthread_join(thread, nullptr);
			xer << "main again\n";
			xer.close();
		});
		EXPECT_EQ(r.signal, 0) << r.err;
		EXPECT_EQ(r.exit_code, 0) << r.err;
		const std::string log = qvt::read_file(dir / "log.txt");
		EXPECT_TRUE(log == "main 1\nthread 2 at 3.5\nmain again\n" || log == "main 1\nmain again\n") << log;
	}
}

}  // namespace
