// qv-test: runtime qv_UTL qv_GenC qv_objects
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_crash_report.h"
#include "Quorvex/objects/alrt.h"
#include "testsupport/qvtest.h"

namespace {

// Checks the crash reporter's command-line questions, the MD5 helper and the start-up in reporter
// mode. The questions read the shared cmdline object that parse fills, so each case parses before
// it asks. Full start-ups run in child processes with HOME set to a temporary folder, where the
// parent then looks for the log file.
void parse(std::vector<const char*> args)
{
	args.insert(args.begin(), "prog");
	cmdline.init_unix(static_cast<int>(args.size()), args.data());
}

// Names must match in full, so "--send_reports" does not count, while a value after '=' makes no
// difference. The two answers are independent and can both be true.
TEST(CrashReport, QuestionsFollowTheCommandLine)
{
	struct Case {
		std::vector<const char*> args;
		bool reporter, disabled;
	} cases[] = {
		{{}, false, false},
		{{"--send_report"}, true, false},
		{{"--report_crash=/tmp/r.txt"}, true, false},
		{{"--dump_file=/tmp/d"}, false, false},
		{{"--no_crash_reporter"}, false, true},
		{{"--report_crash", "--no_crash_reporter"}, true, true},
		{{"--send_reports"}, false, false},
	};
	for (const Case& c : cases) {
		parse(c.args);
		EXPECT_EQ(IsSimACrashReporter(), c.reporter) << (c.args.empty() ? "" : c.args[0]);
		EXPECT_EQ(IsBreakpadDisabled(), c.disabled) << (c.args.empty() ? "" : c.args[0]);
	}
	// Leaves no options behind in the shared object for tests that run later in this process.
	parse({});
}

TEST(CrashReport, Md5OfTexts)
{
	// The RFC 1321 test suite.
	const char* vectors[][2] = {
		{"", "d41d8cd98f00b204e9800998ecf8427e"},
		{"a", "0cc175b9c0f1b6a831c399e269772661"},
		{"abc", "900150983cd24fb0d6963f7d28e17f72"},
		{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
		{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
		{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
		{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
			"57edf4a22be3c955ac49da2e2107b67a"},
	};
	for (auto& v : vectors) EXPECT_EQ(md5_it(v[0]), v[1]) << v[0];
	// Past the plain update's 16-bit length, every byte counts; a NUL too.
	std::string big(70000, 'a');
	// 65535 is the largest 16-bit length. If input were cut there, both digests would be equal; a
	// length wrapped to 70000 - 65536 = 4464 would fail the exact digest below.
	std::string prefix = big.substr(0, 65535);
	EXPECT_NE(md5_it(big), md5_it(prefix));
	EXPECT_EQ(md5_it(big), "0b21388e04a856f824a29c58d71c8d40");
	// The explicit length of 3 keeps the bytes after the NUL; a plain literal would end at "a".
	EXPECT_EQ(md5_it(std::string("a\0b", 3)).size(), 32u);
	EXPECT_NE(md5_it(std::string("a\0b", 3)), md5_it("a"));
}

TEST(CrashReport, ReporterStartUpSurvivesAWarningAndWritesNoLog)
{
	qvt::TempDir home;
	std::string h = home.path().substr(0, home.path().size() - 1);
	for (const char* mode : {"--send_report", "--report_crash=report.txt"}) {
		auto r = qvt::run_in_child([&] {
			// Must come before MACIBM_init so that the log would land in the temporary folder; the
			// parent's environment stays as it was.
			setenv("HOME", h.c_str(), 1);
			const char* argv[] = {"prog", mode, nullptr};
			MACIBM_init(2, argv);
			MACIBM_alert(0, "careful", "", "", "", 1);
			printf("alive");
			// Gets the text out before MACIBM_finishup, however that ends the process.
			fflush(stdout);
			MACIBM_finishup(0);
		});
		EXPECT_EQ(r.exit_code, 0) << mode << r.err;
		EXPECT_NE(r.out.find("alive"), std::string::npos) << mode;
		EXPECT_FALSE(qvt::exists(home / "Aviarix Installer Log.txt")) << mode;
	}
	// Without the option the same start-up writes its log.
	auto r = qvt::run_in_child([&] {
		// This start-up uses the same folder and leaves a log there, so it has to follow the
		// checks that no log exists.
		setenv("HOME", h.c_str(), 1);
		const char* argv[] = {"prog", nullptr};
		MACIBM_init(1, argv);
		MACIBM_finishup(0);
	});
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_TRUE(qvt::exists(home / "Aviarix Installer Log.txt"));
}

}  // namespace
