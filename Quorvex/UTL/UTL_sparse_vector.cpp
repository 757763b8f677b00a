/*
 * Checks the run-storing vector by giving it and a plain std::vector the same random contents and
 * comparing them after appending, after dropping from the front and when searching. The first
 * mismatch goes through check to the alert and aborts.
 */
#include "Quorvex/UTL/UTL_sparse_vector.h"

#include <cstdio>
#include <cstdlib>

#include "Quorvex/GenH/zq_math.h"
#include "Quorvex/objects/alrt.h"

void UTL_container_fail(const char* rule, const char* function, const char* file, int line)
{
	__MACIBM_alert(0, "rel_assert Error! Possibly an out of range vector! Attach the debugger and see who called this!",
		rule, function, "Please report this to Corvanth.", 3, file, line);
	abort();  // the internal-error alert never returns
}

namespace {
const char* const sv_file = "Quorvex/UTL/UTL_sparse_vector";

void check(bool ok, const char* rule, int line)
{
	if (!ok) UTL_container_fail(rule, "UTL_test_sparse_vector", sv_file, line);
}

void compare(const std::vector<int>& dumb, const sparse_vector<unsigned int, int>& smart)
{
	check(dumb.size() == smart.size(), "dumb.size() == smart.size()", 505);
	for (unsigned i = 0; i < dumb.size(); ++i) {
		// Both access paths are compared, since at adds a range check before using the operator.
		check(dumb.at(i) == smart.at(i), "dumb.at(i) == smart.at(i)", 508);
		check(dumb[i] == smart[i], "dumb[i] == smart[i]", 509);
	}
}
}  // namespace

void UTL_test_sparse_vector()
{
	std::vector<int> dumb;
	sparse_vector<unsigned int, int> smart;
	int n = int_rand(100, 200);
	for (int i = 0; i < n; ++i) {
		// The narrow value range makes equal neighbours likely, so runs and single values both
		// occur.
		int v = int_rand(0, 10);
		dumb.push_back(v);
		smart.push_back(v);
		smart.validate(false);
	}
	compare(dumb, smart);

	// Capped at the size, so the test can reach both the partial drop and the complete clearing,
	// for instance 150 from 120 elements.
	size_t drop = std::min(static_cast<size_t>(int_rand(100, 200)), dumb.size());
	dumb.erase(dumb.begin(), dumb.begin() + static_cast<std::ptrdiff_t>(drop));
	smart.pop_front_n(static_cast<unsigned>(drop));
	smart.validate(false);
	compare(dumb, smart);

	// Searching needs sorted contents: rebuild both from the sorted values.
	std::vector<int> sorted;
	for (int i = 0; i < n; ++i) sorted.push_back(int_rand(0, 10));
	std::sort(sorted.begin(), sorted.end());
	sparse_vector<unsigned int, int> ordered;
	for (int v : sorted) ordered.push_back(v);
	ordered.validate(true);
	compare(sorted, ordered);
	// Keys -1 and 11 lie outside the requested values 0 to 10, covering results at index 0 and at
	// size().
	for (int key = -1; key <= 11; ++key) {
		unsigned i1 = static_cast<unsigned>(std::lower_bound(sorted.begin(), sorted.end(), key) - sorted.begin());
		unsigned i2 = ordered.lower_bound(key);
		check(i1 == i2, "i1 == i2", 531);
	}
	size_t used = ordered.mem_used(), alloc = ordered.mem_allocated();
	printf("Mem used: %zd.\nMem allocated:%zd.\nEfficiency:%f.\n", used, alloc,
		alloc ? static_cast<double>(used) / static_cast<double>(alloc) : 0.0);
}
