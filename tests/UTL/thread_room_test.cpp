// qv-test: runtime qv_UTL
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "Quorvex/UTL/UTL_thread_room.h"
#include "testsupport/qvtest.h"

namespace {

std::mutex ends_lock;
std::string ends;

// Says when it ends; the second makes the third as it ends, as a
// destructor that writes to the log makes the thread's stream again.
template <int N>
struct marker {
	~marker();
	std::string name = "unnamed";
};
thread_local UTL_thread_room<marker<1>> first;
thread_local UTL_thread_room<marker<2>> second;
thread_local UTL_thread_room<marker<3>> third;

template <int N>
marker<N>::~marker()
{
	if (N == 2) third.get().name = "made at the end";
	std::lock_guard<std::mutex> hold(ends_lock);
	ends += name + " " + std::to_string(N) + ";";
}

// Each thread has objects of its own, made at their first use and ended
// when the thread ends, the last made first, and those made while they end
// as well.
TEST(ThreadRoom, AThreadsObjectsAreItsOwnAndEndWithIt)
{
	ends.clear();
	first.get().name = "main's";
	std::thread([] {
		EXPECT_EQ(first.find(), nullptr);
		EXPECT_FALSE(first.ends_with_thread());
		marker<1>& one = first.get();
		EXPECT_EQ(one.name, "unnamed");
		EXPECT_EQ(&first.get(), &one);
		EXPECT_EQ(first.find(), &one);
		EXPECT_TRUE(first.ends_with_thread());
		one.name = "thread's";
		second.get().name = "thread's";
	}).join();
	EXPECT_EQ(ends, "thread's 2;thread's 1;made at the end 3;");
	EXPECT_EQ(first.get().name, "main's");
	EXPECT_EQ(second.find(), nullptr);
}

qvt::TakenMemory taken_memory;
void* spare[2];
const std::function<void()>* first_touch = nullptr;

// Takes all memory but two small blocks, and then does its first touch.
void* touch_with_no_memory_left(void*)
{
	spare[0] = malloc(sizeof(exce_class));
	spare[1] = malloc(3 * sizeof(void*));  // a list node: two links and the item
	taken_memory = qvt::take_all_memory();
	(*first_touch)();
	return nullptr;
}

// Room for a record and its place on a queue, as a thread near the end of
// memory may find, and nothing more.
void give_back_spare()
{
	for (void*& p : spare) {
		free(p);
		p = nullptr;
	}
}

// A thread that first touches what the program keeps for each thread
// when memory has run out goes on, and so does the process: nothing of
// what is made for the thread may end the process. A fatal record ends the
// thread and then the program as its alert does.
TEST(ThreadRoomOutOfMemory, AThreadsFirstTouchWithNoMemoryLeftGoesOn)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	GTEST_SKIP() << "the sanitizer's shadow memory takes more address space than any limit leaves";
#endif
	qvt::TempDir dir;
	const std::string file = dir / "file.txt";
	qvt::write_file(file, "some bytes");
	int opened = -1;
	const exce_class record("Out of room.", "On a thread.", "", "", "here", 7, 2);
	struct Case {
		const char* name;
		std::function<void()> touch;
		int exit_code;
		std::string out;
	} cases[] = {
		{"a fatal record", [&] {
			 give_back_spare();
			 THREAD_send_exception(record);
		 }, alert_exit_status(2),
			"Vireld Error:\nOut of room.\nOn a thread.\n\n\nSorry.\n"},
		{"a first file operation", [&] { opened = FILE_open_regular(file); }, 0, "opened"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		auto r = qvt::run_in_child([&] {
			THREAD_init();
			first_touch = &c.touch;
			const rlimit limit{qvt::address_space_now() + (64 << 20), RLIM_INFINITY};
			if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
			pthread_t thread;
			if (pthread_create(&thread, nullptr, touch_with_no_memory_left, nullptr) != 0) _exit(12);
			pthread_join(thread, nullptr);
			qvt::give_back_memory(taken_memory);
			give_back_spare();
			THREAD_check_exception(0);
			if (opened >= 0) printf("opened");
		});
		EXPECT_EQ(r.signal, 0) << r.err;
		EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
		EXPECT_EQ(r.out, c.out) << r.err;
	}
}

}  // namespace
