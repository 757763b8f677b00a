// qv-test: data
// Every benchmark script keeps bench/run's contract: sourcing it defines
// bench_setup, and bench_ref and bench_ours (or, without a reference,
// bench_measure), and runs nothing, so that the runner alone decides what
// is timed and pairs each script with a reference like the others.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/qvtest.h"

namespace {

namespace fs = std::filesystem;

TEST(BenchScripts, SourcingDefinesTheSidesAndRunsNothing)
{
	const std::string top = QV_SOURCE_DIR;
	std::vector<std::string> scripts;
	for (const auto& e : fs::directory_iterator(top + "/bench"))
		if (e.path().extension() == ".sh") scripts.push_back(e.path().string());
	std::sort(scripts.begin(), scripts.end());
	ASSERT_FALSE(scripts.empty());

	// As bench/run sources it, with a build folder that holds nothing: a
	// script that runs a program while being sourced fails here.
	const char* check =
		"set -euo pipefail\n"
		"export QV_BENCH_BIN=/nonexistent/build-bench QV_TOP=\"$1\"\n"
		"source \"$2\"\n"
		"sides='bench_ref bench_ours'\n"
		"declare -F bench_measure >/dev/null && sides=bench_measure\n"
		"for f in bench_setup $sides; do\n"
		"  declare -F \"$f\" >/dev/null || { echo \"no $f\" >&2; exit 3; }\n"
		"done\n";
	for (const std::string& script : scripts) {
		SCOPED_TRACE(script);
		qvt::ChildResult r = qvt::run_in_child([&] {
			execl("/bin/bash", "bash", "-c", check, "bash", top.c_str(), script.c_str(), static_cast<char*>(nullptr));
			_exit(127);
		});
		EXPECT_EQ(r.exit_code, 0) << r.err;
		EXPECT_EQ(r.out, "");
	}
}

}  // namespace
