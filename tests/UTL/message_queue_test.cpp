// qv-test: runtime qv_UTL
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Quorvex/UTL/UTL_atomic.h"
#include "Quorvex/UTL/UTL_message_queue.h"
#include "testsupport/qvtest.h"

namespace {

using Queue = UTL_message_queue<int*>;

// Tests a blocking queue built from an item list, a lock and a semaphore, whose count is the
// number of queued items, or below zero while a reader waits. The tests write distinct addresses,
// read them back with a timeout of 0 (try), some milliseconds, or -1 (wait without limit), and
// compare the order and the count left over. Two tests reach into the list directly to make it
// disagree with the semaphore, which is the state a reader meets when its item has been edited
// away. The later tests use real threads on one queue.
int slots[8];
int* const a = &slots[0];
int* const b = &slots[1];
int* const c = &slots[2];
int* const x = &slots[3];
int* const y = &slots[4];
int* const z = &slots[5];

// Ends on the read's result, not on the item, so a null pointer that was queued is collected like
// any other. The timeout of 0 keeps it from blocking once the queue is empty.
std::vector<int*> drain(Queue* q)
{
	std::vector<int*> out;
	int* item = nullptr;
	while (UTL_message_queue_read(q, item, 0)) out.push_back(item);
	return out;
}

TEST(MessageQueue, TryOnEmptyQueueFailsAndChangesNothing)
{
	Queue q;
	int* item = a;
	EXPECT_FALSE(UTL_message_queue_read(&q, item, 0));
	EXPECT_EQ(item, a);
	EXPECT_EQ(q.sem->count, 0);
	EXPECT_TRUE(q.items.empty());
}

TEST(MessageQueue, FrontAndBackWrites)
{
	Queue q;
	UTL_message_queue_write(&q, a, 0);
	// The 1 puts b ahead of a, while the writes with 0 go to the back, which gives b, a, null, c.
	UTL_message_queue_write(&q, b, 1);
	UTL_message_queue_write(&q, static_cast<int*>(nullptr), 0);
	UTL_message_queue_write(&q, c, 0);
	EXPECT_EQ(drain(&q), (std::vector<int*>{b, a, nullptr, c}));
	EXPECT_EQ(q.sem->count, 0);
}

TEST(MessageQueue, BlockWritesKeepTheirOrder)
{
	int* xyz[] = {x, y, z};
	{
		Queue q;
		UTL_message_queue_write(&q, a, 0);
		// The block goes to the front as a whole and gives x, y, z, a. Three single front writes
		// would give z, y, x, a.
		UTL_message_queue_multi_write(&q, xyz, 3, 1);
		EXPECT_EQ(q.sem->count, 4);
		EXPECT_EQ(drain(&q), (std::vector<int*>{x, y, z, a}));
	}
	{
		Queue q;
		UTL_message_queue_write(&q, a, 0);
		UTL_message_queue_multi_write(&q, xyz, 3, 0);
		// A block of zero items must add neither an item nor a unit.
		UTL_message_queue_multi_write(&q, xyz, 0, 0);
		EXPECT_EQ(drain(&q), (std::vector<int*>{a, x, y, z}));
	}
}

// Edit callback that works on the queue's own list and returns how many items it removed. From a,
// b, c, y, z it removes b and y and returns 2, and the count must fall from 5 to 3 with it. The
// int behind ref counts the calls.
int drop_b_and_y(std::vector<int*>& items, void* ref)
{
	*static_cast<int*>(ref) += 1;
	size_t before = items.size();
	std::erase_if(items, [](int* p) { return p == b || p == y; });
	return static_cast<int>(before - items.size());
}

TEST(MessageQueue, EditRemovesItemsAndTheirUnits)
{
	Queue q;
	for (int* p : {a, b, c, y, z}) UTL_message_queue_write(&q, p, 0);
	int calls = 0;
	EXPECT_EQ(UTL_message_queue_edit(&q, drop_b_and_y, &calls), 2);
	EXPECT_EQ(calls, 1);
	EXPECT_EQ(q.sem->count, 3);
	EXPECT_EQ(drain(&q), (std::vector<int*>{a, c, z}));
	EXPECT_EQ(q.sem->count, 0);
}

// A reader that took its unit but finds the list emptied (as an edit does
// to a reader already past the semaphore) must not return a stale item.
TEST(MessageQueue, ReaderWokenForVanishedItemWaitsAgain)
{
	Queue q;
	std::atomic<int*> got{nullptr};
	std::thread reader([&] {
		int* item = nullptr;
		EXPECT_TRUE(UTL_message_queue_read(&q, item, -1));
		got = item;
	});
	while (UTL_atomic_load(&q.sem->count) != -1) std::this_thread::yield();
	// Hold the lock, hand the waiter a unit, and take the item away again.
	UTL_critical_section_lock(&q.lock);
	q.items.push_back(a);
	// Raises the count from -1 to 0 and wakes the reader, which cannot take a while the lock is
	// held here. Once it finds the list empty it waits again and brings the count back to -1,
	// which the loop below watches for.
	UTL_semaphore_inc(q.sem);
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	q.items.clear();
	UTL_critical_section_unlock(&q.lock);
	while (UTL_atomic_load(&q.sem->count) != -1) std::this_thread::yield();  // waiting again
	EXPECT_EQ(got.load(), nullptr);
	UTL_message_queue_write(&q, c, 0);
	reader.join();
	EXPECT_EQ(got.load(), c);
}

TEST(MessageQueue, TimedReaderGivesUpOnVanishedItem)
{
	Queue q;
	UTL_message_queue_write(&q, a, 0);
	q.items.clear();  // the unit stays, the item is gone
	int* item = nullptr;
	EXPECT_FALSE(UTL_message_queue_read(&q, item, 50));
	// The leftover unit must be used up and the failed wait must leave no claim behind, or the
	// count would not be 0.
	EXPECT_EQ(q.sem->count, 0);
}

TEST(MessageQueue, TimedReadWaitsForAWriter)
{
	Queue q;
	int* item = nullptr;
	auto t0 = std::chrono::steady_clock::now();
	EXPECT_FALSE(UTL_message_queue_read(&q, item, 60));
	// Asks for 55 ms rather than the full 60 to allow for a little clock rounding.
	EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(55));

	std::thread writer([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(30));
		UTL_message_queue_write(&q, b, 0);
	});
	EXPECT_TRUE(UTL_message_queue_read(&q, item, static_cast<int>(std::chrono::milliseconds(qvt::patience).count())));
	EXPECT_EQ(item, b);
	writer.join();
	EXPECT_EQ(q.sem->count, 0);
}

// Many writers and readers: every item arrives exactly once and each
// writer's items arrive in the order written.
TEST(MessageQueue, ManyWritersAndReadersLoseNothing)
{
	constexpr int writers = 4, readers = 3, per_writer = 5000;
	UTL_message_queue<intptr_t>* q = new UTL_message_queue<intptr_t>;
	std::vector<std::vector<intptr_t>> seen(readers);
	std::vector<std::thread> threads;
	for (int r = 0; r < readers; ++r)
		threads.emplace_back([&, r] {
			for (;;) {
				intptr_t v = 0;
				// Reader 1 waits without limit, while readers 0 and 2 give up after 5 ms and try
				// again, so both kinds of wait compete for the same units.
				int timeout = (r % 2) ? -1 : 5;
				if (!UTL_message_queue_read(q, v, timeout)) continue;
				if (v == 0) return;
				seen[r].push_back(v);
			}
		});
	for (int w = 0; w < writers; ++w)
		threads.emplace_back([&, w] {
			for (int i = 1; i <= per_writer; ++i) {
				// Packs writer and sequence number into one value: writer 2, item 7 is 2000007,
				// and dividing by 1000000 gives 2 again. This holds while per_writer stays below
				// 1000000. Since i starts at 1, no item is 0, the value that stops a reader.
				intptr_t v = static_cast<intptr_t>(w) * 1000000 + i;
				if (i % 7 == 0)
					UTL_message_queue_multi_write(q, &v, 1, 0);
				else
					UTL_message_queue_write(q, v, 0);
			}
		});
	for (int w = 0; w < writers; ++w) threads[readers + w].join();
	// The writers are joined by now, so the zeros lie behind all real items. A reader returns on
	// its first zero, so one is needed per reader.
	for (int r = 0; r < readers; ++r) UTL_message_queue_write(q, static_cast<intptr_t>(0), 0);
	for (int r = 0; r < readers; ++r) threads[r].join();

	std::vector<int> count(writers, 0);
	for (const auto& list : seen) {
		// Starts afresh for each reader's list, because order holds between items of one writer as
		// one reader sees them, not across readers.
		std::vector<intptr_t> last(writers, 0);
		for (intptr_t v : list) {
			int w = static_cast<int>(v / 1000000);
			EXPECT_GT(v, last[w]) << "out of order";
			last[w] = v;
			++count[w];
		}
	}
	for (int w = 0; w < writers; ++w) EXPECT_EQ(count[w], per_writer);
	EXPECT_EQ(q->sem->count, 0);
	delete q;
}

TEST(MessageQueue, DestroyingLeavesItemsAlone)
{
	int* item = new int(42);
	Queue* q = new Queue;
	UTL_message_queue_write(q, item, 0);
	UTL_message_queue_write(q, a, 0);
	// Two items are still queued. The queue must not free what they point to: one is read and
	// deleted below, the other lies in a static array.
	delete q;
	EXPECT_EQ(*item, 42);
	delete item;
}

}  // namespace
