/*
 * Runs a randomized self-test that puts the same records into a plain std::vector and a
 * packed_pod_vector and checks that both read back alike. The first round appends records and then
 * drops some from the front; the second sorts fresh records and compares binary searches on one
 * column. Mismatches go to UTL_container_fail, and the memory figures of the second container are
 * printed last.
 */
#include "Quorvex/UTL/UTL_packed_pod_vector.h"

#include <algorithm>
#include <cstdio>

#include "Quorvex/GenH/zq_math.h"

namespace {
const char* const pv_file = "Quorvex/UTL/UTL_packed_pod_vector";

// Four 4-byte fields leave no padding, so memcmp sees only field bytes; c fills word 2 as a whole.
struct test_struct {
	float f;
	int i;
	char c[4];
	int j;
};

void check(bool ok, const char* rule, int line)
{
	if (!ok) UTL_container_fail(rule, "UTL_test_packed_pod_vector", pv_file, line);
}

// Word 0 (the float) is kept plainly, the rest as sparse columns.
using packed = packed_pod_vector<test_struct>;

void compare(const std::vector<test_struct>& dumb, const packed& smart)
{
	check(dumb.size() == smart.size(), "dumb.size() == smart.size()", 61);
	for (unsigned i = 0; i < dumb.size(); ++i) {
		test_struct c1 = dumb[i], c2 = smart.at(i);
		check(memcmp(&c1, &c2, sizeof(c1)) == 0, "memcmp(&c1,&c2,sizeof(c1)) == 0", 65);
		test_struct t1 = dumb.at(i), t2 = smart[i];
		check(memcmp(&t1, &t2, sizeof(t1)) == 0, "memcmp(&t1,&t2, sizeof(t1)) == 0", 67);
	}
}

test_struct random_record()
{
	test_struct t;
	t.f = static_cast<float>(int_rand(0, 1000)) / 100.0f;
	t.i = int_rand(0, 10);
	for (char& ch : t.c) ch = static_cast<char>(int_rand('A', 'Z'));
	t.j = int_rand(0, 10);
	return t;
}
}  // namespace

void UTL_test_packed_pod_vector()
{
	std::vector<test_struct> dumb;
	// Mask 1 sets only bit 0, so f is stored plainly and words 1 to 3 go to sparse columns.
	packed smart(1u);
	int n = int_rand(100, 200);
	for (int k = 0; k < n; ++k) {
		test_struct t = random_record();
		dumb.push_back(t);
		smart.push_back(t);
		smart.validate(-1);
	}
	compare(dumb, smart);

	// The drop is drawn separately from n, so it is capped at the size: with 120 records and a
	// draw of 180, all 120 go and both end up empty.
	size_t drop = std::min(static_cast<size_t>(int_rand(100, 200)), dumb.size());
	dumb.erase(dumb.begin(), dumb.begin() + static_cast<std::ptrdiff_t>(drop));
	smart.pop_front_n(static_cast<uint32_t>(drop));
	smart.validate(-1);
	compare(dumb, smart);

	// Sorted by the first int, searched on that column in both forms.
	std::vector<test_struct> sorted;
	for (int k = 0; k < n; ++k) sorted.push_back(random_record());
	std::stable_sort(sorted.begin(), sorted.end(), [](const test_struct& a, const test_struct& b) { return a.i < b.i; });
	packed ordered(1u);
	for (const test_struct& t : sorted) ordered.push_back(t);
	ordered.validate(1);
	compare(sorted, ordered);
	// Keys -1 and 11 lie outside the range asked of int_rand, so searches that end at index 0 and
	// at size() are covered too.
	for (int key = -1; key <= 11; ++key) {
		auto it = std::lower_bound(sorted.begin(), sorted.end(), key, [](const test_struct& t, int k) { return t.i < k; });
		uint32_t i1 = static_cast<uint32_t>(it - sorted.begin());
		uint32_t i2 = ordered.lower_bound_word(1, key);
		check(i1 == i2, "i1 == i2", 98);
	}
	size_t alloc = ordered.mem_allocated(), used = ordered.mem_used();
	printf("Alloc: %zd Used %zd effic: %f\n", alloc, used, alloc ? static_cast<double>(used) / static_cast<double>(alloc) : 0.0);
}
