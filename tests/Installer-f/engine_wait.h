// Waiting on the engine in a test: a wait gives up once the tests'
// patience has passed, with a failure that says where the engine stood,
// rather than hold the test until something kills it in silence.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "Installer-f/utils_scan.h"
#include "testsupport/qvtest.h"

namespace qvt {

// Whether the tests' patience, counted from since, has passed, or a disk
// the test uses stopped answering: then a failure names what did not come
// and where the engine stood.
inline bool out_of_patience(std::chrono::steady_clock::time_point since, const char* what)
{
	const std::string stalled = stalled_disk();
	if (!stalled.empty()) {
		ADD_FAILURE() << what << " did not come: " << stalled << "(the report is on stderr)";
		return true;
	}
	if (std::chrono::steady_clock::now() - since <= patience) return false;
	ADD_FAILURE() << what << " did not come in the tests' patience\n" << stall_report();
	return true;
}

// The scan, a step a turn as the window's turns take it, until it is
// complete; false once patience ran out first.
inline bool scan_to_end(int exists_only = 0)
{
	int cursor = 0;
	float progress = 0;
	const auto since = std::chrono::steady_clock::now();
	while (!checksum_directory(cursor, exists_only, progress)) {
		if (out_of_patience(since, "the scan's end")) return false;
		usleep(100);
	}
	return true;
}

}  // namespace qvt
