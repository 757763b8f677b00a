// qv-test: runtime qv_UTL qv_objects
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_packed_pod_vector.h"
#include "Quorvex/UTL/UTL_sparse_vector.h"
#include "testsupport/qvtest.h"

namespace {

using sv = sparse_vector<unsigned int, int>;
using pairs_t = std::vector<std::pair<unsigned, unsigned>>;

// Checks sparse_vector and packed_pod_vector against plain std::vector contents and hand-worked
// layouts. The vector keeps a list of pairs, each the first element index of a segment and the
// offset of its first stored value. A segment with one stored value repeats it up to the next
// segment, and one with several holds them literally. Tests build vectors by appending, cut them
// from the front, search them, and run validate, which ends the process when a layout rule fails,
// so the broken layouts are tried in a child process.
sv make(std::initializer_list<int> values)
{
	sv v;
	for (int x : values) v.push_back(x);
	return v;
}

TEST(SparseVector, AppendingStoresRunsOnce)
{
	// In {1, 2, 3, 3} the second 3 splits the literal segment: {0, 0} covers 1 and 2, and {2, 2}
	// starts the run at element 2, stored offset 2. {1, 2} has no repeat and stays one segment.
	struct Case {
		std::vector<int> values;
		pairs_t pairs;
		std::vector<int> stored;
	} cases[] = {
		{{5, 5, 5}, {{0, 0}}, {5}},
		{{1, 2, 3, 3}, {{0, 0}, {2, 2}}, {1, 2, 3}},
		{{1, 1, 2}, {{0, 0}, {2, 1}}, {1, 2}},
		{{1, 2}, {{0, 0}}, {1, 2}},
		{{4, 4, 4, 7, 7, 1}, {{0, 0}, {3, 1}, {5, 2}}, {4, 7, 1}},
		{{1, 2, 2, 2, 3}, {{0, 0}, {1, 1}, {4, 2}}, {1, 2, 3}},
	};
	for (const Case& c : cases) {
		sv v;
		for (int x : c.values) v.push_back(x);
		EXPECT_EQ(v.pairs(), c.pairs) << testing::PrintToString(c.values);
		EXPECT_EQ(v.stored(), c.stored) << testing::PrintToString(c.values);
		// Asserted, because the loop after it indexes v up to the expected size.
		ASSERT_EQ(v.size(), c.values.size());
		for (unsigned i = 0; i < c.values.size(); ++i) EXPECT_EQ(v[i], c.values[i]);
		v.validate(false);
	}
}

TEST(SparseVector, DroppingFromTheFront)
{
	sv v = make({5, 5, 5});
	v.pop_front_n(1);
	EXPECT_EQ(v.size(), 2u);
	EXPECT_EQ(v.stored(), std::vector<int>{5});
	// Dropping exactly size() elements must leave no pair and no stored value behind, since
	// validate wants an empty index when the count is zero.
	v.pop_front_n(v.size());
	EXPECT_EQ(v.size(), 0u);
	EXPECT_TRUE(v.pairs().empty());
	EXPECT_TRUE(v.stored().empty());
	v.validate(true);
	v.push_back(9);  // usable again after emptying
	EXPECT_EQ(v[0], 9);

	// Cutting inside a literal segment drops the values before the cut.
	sv w = make({1, 2, 3, 3, 3, 4});
	w.pop_front_n(1);
	EXPECT_EQ(w.stored(), (std::vector<int>{2, 3, 4}));
	EXPECT_EQ(w.pairs(), (pairs_t{{0, 0}, {1, 1}, {4, 2}}));
	// The elements are now 2, 3, 3, 3, 4, so the cut drops the 2 and one 3. The stored 3 stays for
	// the two left, and the segment of 4 moves from element 4 to 2.
	w.pop_front_n(2);  // into the run of 3
	EXPECT_EQ(w.stored(), (std::vector<int>{3, 4}));
	EXPECT_EQ(w.pairs(), (pairs_t{{0, 0}, {2, 1}}));
	w.validate(true);
}

TEST(SparseVector, LowerBound)
{
	sv v = make({1, 2, 3, 3});
	struct {
		int key;
		// Position of the first element not less than the key; key 4 is above them all and gives
		// the size, 4.
		unsigned at;
	} cases[] = {{3, 2}, {4, 4}, {0, 0}, {1, 0}, {2, 1}};
	for (auto c : cases) EXPECT_EQ(v.lower_bound(c.key), c.at) << c.key;
	sv runs = make({2, 2, 2, 5, 5, 9});
	// Keys 0 to 10 cover values below, inside, between and above the runs.
	for (int key = 0; key <= 10; ++key) {
		std::vector<int> plain = {2, 2, 2, 5, 5, 9};
		EXPECT_EQ(runs.lower_bound(key), std::lower_bound(plain.begin(), plain.end(), key) - plain.begin()) << key;
	}
	EXPECT_EQ(sv().lower_bound(3), 0u);
}

TEST(SparseVector, MatchesAPlainVectorOnRandomData)
{
	// The fixed seed makes a failing round repeatable. A spread of 1 gives one long run, and
	// larger spreads mix runs with literals.
	std::mt19937 rng(12345);
	for (int round = 0; round < 50; ++round) {
		std::vector<int> dumb;
		sv smart;
		int n = 1 + static_cast<int>(rng() % 300);
		int spread = 1 + static_cast<int>(rng() % 6);
		for (int i = 0; i < n; ++i) {
			int x = static_cast<int>(rng() % spread);
			dumb.push_back(x);
			smart.push_back(x);
			if (rng() % 40 == 0) {
				// k may equal the size, so a cut can also empty both vectors before appending goes
				// on.
				unsigned k = rng() % (dumb.size() + 1);
				dumb.erase(dumb.begin(), dumb.begin() + k);
				smart.pop_front_n(k);
			}
		}
		smart.validate(false);
		ASSERT_EQ(smart.size(), dumb.size());
		for (unsigned i = 0; i < dumb.size(); ++i) ASSERT_EQ(smart.at(i), dumb[i]) << round << " " << i;
		std::sort(dumb.begin(), dumb.end());
		// lower_bound needs ascending values, so the sorted data goes into a new vector, where
		// validate(true) also checks the order.
		sv sorted;
		for (int x : dumb) sorted.push_back(x);
		sorted.validate(true);
		for (int key = -1; key <= spread; ++key)
			ASSERT_EQ(sorted.lower_bound(key), std::lower_bound(dumb.begin(), dumb.end(), key) - dumb.begin());
	}
}

// Reaches the storage to break the rules on purpose.
struct broken : sv {
	void set(pairs_t p, std::vector<int> d, unsigned count)
	{
		index_ = std::move(p);
		data_ = std::move(d);
		count_ = count;
	}
};

TEST(SparseVector, ValidateEndsWithTheBrokenRule)
{
	// Each row breaks the rule it names. For example {1, 2} claims two stored values before
	// element 1, and a count of 2 leaves the segment starting at element 2 with no elements.
	struct Case {
		pairs_t pairs;
		std::vector<int> data;
		unsigned count;
		bool sorted;
		const char* rule;
		int line;
	} cases[] = {
		{{{0, 0}}, {1}, 0, false, "index_.empty()", 464},
		{{}, {}, 2, false, "!index_.empty()", 470},
		{{{0, 0}, {1, 2}}, {1, 2, 3}, 3, false, "index_[n].first >= index_[n].second", 457},
		{{{0, 0}, {2, 1}, {2, 2}}, {1, 2, 3}, 4, false, "index_[n-1].first < index_[n].first", 460},
		{{{1, 0}}, {1}, 3, false, "index_.front().first==0", 468},
		{{{0, 0}, {2, 1}}, {1, 2}, 2, false, "count_ > index_.back().first", 471},
		{{{0, 0}}, {3, 1}, 2, true, "data_[n-1] <= data_[n]", 476},
	};
	qvt::TempDir dir;
	for (const Case& c : cases) {
		auto r = qvt::run_in_child([&] {
			xer.open(dir / "log.txt");
			broken b;
			b.set(c.pairs, c.data, c.count);
			b.validate(c.sorted);
			// Reached only if validate returns, so this word in the output means that the broken
			// rule went unnoticed.
			printf("passed");
		});
		EXPECT_EQ(r.exit_code, 1) << c.rule;
		EXPECT_NE(r.out.find(c.rule), std::string::npos) << c.rule << "\n" << r.out;
		EXPECT_NE(r.out.find("rel_assert Error!"), std::string::npos) << r.out;
		EXPECT_EQ(r.out.find("passed"), std::string::npos);
		std::string where = "(UTL_sparse_vector:" + std::to_string(c.line) + ")";
		EXPECT_NE(qvt::read_file(dir / "log.txt").find(where), std::string::npos) << where;
	}
	// The same vector without the order rule passes.
	broken ok;
	ok.set({{0, 0}}, {3, 1}, 2);
	ok.validate(false);
}

TEST(SparseVector, SelfTestsPass)
{
	auto r = qvt::run_in_child([] {
		for (int i = 0; i < 20; ++i) {
			UTL_test_sparse_vector();
			UTL_test_packed_pod_vector();
		}
	});
	EXPECT_EQ(r.exit_code, 0) << r.out;
	EXPECT_NE(r.out.find("Mem used: "), std::string::npos);
	EXPECT_NE(r.out.find("Alloc: "), std::string::npos);
}

// Three four-byte members leave no padding, so memcmp compares only values that were set.
struct rec {
	float f;
	int key;
	int tag;
};

TEST(PackedPodVector, KeepsRecordsByteForByte)
{
	packed_pod_vector<rec> p(1u);
	std::vector<rec> plain;
	for (int i = 0; i < 100; ++i) {
		// f changes with each record, key every ten records and tag never, which mixes literal
		// data with short and long runs.
		rec r{static_cast<float>(i) * 0.5f, i / 10, 7};
		plain.push_back(r);
		p.push_back(r);
	}
	p.validate(1);
	p.pop_front_n(15);
	plain.erase(plain.begin(), plain.begin() + 15);
	ASSERT_EQ(p.size(), plain.size());
	for (unsigned i = 0; i < plain.size(); ++i) {
		rec a = p[i];
		EXPECT_EQ(memcmp(&a, &plain[i], sizeof(rec)), 0) << i;
	}
	// Word 1 is key. Key 5 first appears in record 50, and 15 records were dropped, so it is found
	// at 35.
	EXPECT_EQ(p.lower_bound_word(1, 5), 35u);
	// Long runs cost little: far less than the plain records.
	EXPECT_LT(p.mem_used(), plain.size() * sizeof(rec));
}

}  // namespace
