// qv-test: runtime qv_UTL qv_objects
// The limits of the process in words, each set for real in a child.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>

#include "Quorvex/UTL/UTL_limits.h"
#include "testsupport/qvtest.h"

namespace {

TEST(Limits, MemoryLimitsInWords)
{
	// Far above what the process uses, the sanitizers' reservations too.
	const rlim_t most = rlim_t(1) << 46;
	const struct {
		const char* name;
		int resource;
		const char* words;
	} cases[] = {
		{"none", -1, ""},
		{"address space", RLIMIT_AS,
			"This process may use at most 67108864 MiB of memory \\(its address-space limit\\) and uses [0-9]+ MiB\\."},
		{"data", RLIMIT_DATA,
			"This process may use at most 67108864 MiB of memory for data \\(its data limit\\) and uses [0-9]+ MiB\\."},
	};
	for (const auto& c : cases) {
		auto r = qvt::run_in_child([&] {
			const rlimit none{RLIM_INFINITY, RLIM_INFINITY}, limit{most, most};
			setrlimit(RLIMIT_AS, c.resource == RLIMIT_AS ? &limit : &none);
			setrlimit(RLIMIT_DATA, c.resource == RLIMIT_DATA ? &limit : &none);
			printf("%s", UTL_memory_limit_words().c_str());
		});
		EXPECT_EQ(r.exit_code, 0) << c.name << r.err;
		EXPECT_TRUE(std::regex_match(r.out, std::regex(c.words))) << c.name << ": " << r.out;
	}
}

TEST(Limits, UseCountsWhatTheLimitCounts)
{
	auto r = qvt::run_in_child([] {
		const rlimit tasks{5, 5};
		setrlimit(RLIMIT_NPROC, &tasks);
		const UTL_limit_use space = UTL_address_space_use();
		// As a user of its own (root's test can be one), whose tasks are
		// this process's two threads alone; otherwise at least these two.
		const bool alone = getuid() == 0 && setresuid(54321, 54321, 54321) == 0;
		std::thread t([&] {
			const UTL_limit_use tasks = UTL_user_tasks_use();
			printf("%d %d %d %d", tasks.limited, static_cast<int>(tasks.most),
				alone ? static_cast<int>(tasks.used) : tasks.used >= 2 ? 2 : -1, space.used > (1u << 20));
		});
		t.join();
	});
	EXPECT_EQ(r.exit_code, 0) << r.err;
	EXPECT_EQ(r.out, "1 5 2 1");
}

}  // namespace
