// Tests that count what the program does with folders, run where other
// programs' mounts are not seen.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "testsupport/qvtest.h"

namespace qvt {

// Runs body in a forked child with a mount namespace of its own where that
// can be had: a disk that another program mounts meanwhile (other tests
// do) makes every folder a new one to the program, and a listing that a
// test counts would come of it. The child's failures are the test's.
inline void with_mounts_of_its_own(const std::function<void()>& body)
{
	const ChildResult r = run_in_child([&] {
		if (unshare(CLONE_NEWNS) == 0) mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
		body();
		fflush(stdout);
		_exit(::testing::Test::HasFailure() ? 1 : 0);
	});
	EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace qvt
