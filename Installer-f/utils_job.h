// Work that goes over the whole release at once (the scan of a new
// destination, the sizes, the plan, its folders) runs on a thread of its
// own, so that the window goes on drawing however large the release. The
// window's thread touches none of the release's records while it runs, and
// asks the user what the work needs asked.
#pragma once

#include <functional>

// job_step's answer while the work goes on.
constexpr int JOB_UNDER_WAY = -1000;

// Window's thread, once a turn: starts work on the job's thread when no
// job is under way, asks a question the job waits on, and once the work is
// done returns what it returned (an exception it threw is thrown here).
// Called with the same work until then.
int job_step(const std::function<int()>& work);

// Whether a job runs (its records are not the window's).
bool job_under_way();

// From the job's thread: runs ask on the window's thread at its next turn
// and returns its answer; anywhere else runs it at once. When the program
// ends first, the answer is fallback, not asked.
int job_ask(const std::function<int()>& ask, int fallback);

// Window's thread, where the program may end: waits for the job,
// answering its questions with their fallbacks. Its result is still the
// next job_step's.
void job_finish();
