// qv-test: runtime qv_UTL qv_objects
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "testsupport/qvtest.h"

namespace {

using Options = std::map<std::string, std::string>;

// Feeds argument lists or a single text to the shared cmdline object and compares the resulting
// option map, lookups and printed listings. Each parse replaces the options of the one before, so
// lookups answer for the latest call. Options that print something and exit are run in a child
// process, where the exit code and output can be checked.
Options parse(std::vector<const char*> args)
{
	// Stands in the program name's place; it never shows up among the options, so an empty list
	// gives an empty map.
	args.insert(args.begin(), "prog");
	cmdline.init_unix(static_cast<int>(args.size()), args.data());
	Options out;
	cmdline.get_options(out);
	return out;
}

// An argument splits at its first '=', so "a=b=c" gives "a" and "b=c". An empty key is dropped,
// and a later duplicate wins even when it has no value: "--a=1" then "--a" leaves "".
TEST(CommandLine, ArgumentsBecomeKeysAndValues)
{
	struct Case {
		std::vector<const char*> args;
		Options want;
	} cases[] = {
		{{}, {}},
		{{"--num_workers=4"}, {{"--num_workers", "4"}}},
		{{"--fps_test"}, {{"--fps_test", ""}}},
		{{"a=b=c"}, {{"a", "b=c"}}},
		{{"=value", "", "--x="}, {{"--x", ""}}},
		{{"--lang=de", "--lang=fr"}, {{"--lang", "fr"}}},
		{{"-path", "/home/me/Vireld/"}, {{"-path", ""}, {"/home/me/Vireld/", ""}}},
		{{"--pref:_proxy_host=h", "--dref:sim/x=1", "--pref:=v"},
			{{"--pref:_proxy_host", "h"}, {"--dref:sim/x", "1"}, {"--pref:", "v"}}},
		{{"--a=1", "--a"}, {{"--a", ""}}},
	};
	for (const Case& c : cases) {
		std::string label;
		for (const char* a : c.args) label += std::string("[") + a + "]";
		EXPECT_EQ(parse(c.args), c.want) << label;
	}
}

TEST(CommandLine, LookupsAreExactAndCaseSensitive)
{
	parse({"--fps_test", "--num_workers=4", "--Lang=de"});
	EXPECT_TRUE(cmdline.has_option("--fps_test"));
	EXPECT_EQ(cmdline.get_option("--fps_test"), "");
	EXPECT_EQ(cmdline.get_option("--num_workers"), "4");
	EXPECT_FALSE(cmdline.has_option("--lang"));
	EXPECT_FALSE(cmdline.has_option("num_workers"));
	// An absent option and one without a value both give "", so only has_option tells them apart.
	EXPECT_EQ(cmdline.get_option("--absent"), "");
}

TEST(CommandLine, NoAlertsUnderTestOptions)
{
	parse({"--lang=de"});
	EXPECT_FALSE(UTL_cmdline::no_alerts());
	// The option's presence counts, whatever its value.
	parse({"--fps_test=123"});
	EXPECT_TRUE(UTL_cmdline::no_alerts());
	parse({"--qa_script"});
	EXPECT_TRUE(UTL_cmdline::no_alerts());
}

// There is no program name here: the first word is already an option. Quotes keep blanks inside a
// value, and an unclosed quote runs to the end of the text. A closing quote ends the value, so the
// x after it becomes a key of its own. Unlike in an argument list, a leading '=' is skipped and
// the word behind it kept.
TEST(CommandLine, OneTextSplitsAtBlanksAndQuotes)
{
	struct Case {
		const char* text;
		Options want;
	} cases[] = {
		{"", {}},
		{"   \t ", {}},
		{"--fps_test --num_workers=4", {{"--fps_test", ""}, {"--num_workers", "4"}}},
		{"  --log_path=\"/tmp/my log.txt\" -h", {{"--log_path", "/tmp/my log.txt"}, {"-h", ""}}},
		{"--log_path=\"/tmp/open ended", {{"--log_path", "/tmp/open ended"}}},
		{"=skipped --a=1 --a=2", {{"--a", "2"}, {"skipped", ""}}},
		{"--a= --b", {{"--a", ""}, {"--b", ""}}},
		{"--q=\"\"x", {{"--q", ""}, {"x", ""}}},
	};
	for (const Case& c : cases) {
		// init_win runs the informational options too; none of these has one.
		cmdline.init_win(c.text);
		Options got;
		cmdline.get_options(got);
		EXPECT_EQ(got, c.want) << "[" << c.text << "]";
	}
}

// The line is printed only if parsing returns, so its absence shows that an option ended the
// program.
qvt::ChildResult run_options(std::vector<const char*> args)
{
	return qvt::run_in_child([&] {
		parse(args);
		printf("start-up went on\n");
	});
}

TEST(CommandLine, VersionAndHelpPrintAndExit)
{
	qvt::ChildResult r = run_options({"--version"});
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(r.out, "Aviarix Demo Installer 3.22r1\n");

	for (const char* opt : {"-h", "--help"}) {
		r = run_options({opt});
		EXPECT_EQ(r.exit_code, 0) << opt;
		EXPECT_EQ(r.out, UTL_cmdline_usage) << opt;
	}
	// Searching backwards from position 0 can match only at the start, which makes this a prefix
	// test.
	EXPECT_EQ(std::string(UTL_cmdline_usage).rfind("Usage: Aviarix [options...]\n\n", 0), 0u);

	r = run_options({"--lang=de"});
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(r.out, "start-up went on\n");
}

// Only one option prints: version rather than help, and the command listing rather than either.
TEST(CommandLine, InformationalOptionsTakeTurns)
{
	qvt::ChildResult r = run_options({"--help", "--version"});
	EXPECT_EQ(r.out, "Aviarix Demo Installer 3.22r1\n");
	r = run_options({"--help", "--version", "--cmnds=sim/operation/"});
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(r.out, "quicktime_record_toggle\nquit\nscreenshot\n");
}

// A listing shows one level below the prefix, with a slash after each folder. A complete command
// or an unknown prefix lists nothing, yet still exits with 0.
TEST(CommandLine, CommandListing)
{
	struct Case {
		const char* arg;
		const char* want;
	} cases[] = {
		{"--cmnds", "sim/\n"},
		{"--cmnds=", "sim/\n"},
		{"--cmnds=sim/", "general/\nnone/\noperation/\n"},
		{"--cmnds=sim/operation/quit", ""},
		{"--cmnds=nowhere/", ""},
	};
	for (const Case& c : cases) {
		qvt::ChildResult r = run_options({c.arg});
		EXPECT_EQ(r.exit_code, 0) << c.arg;
		EXPECT_EQ(r.out, c.want) << c.arg;
	}
}

TEST(CommandLine, CommandListingOfAllPadsPaths)
{
	qvt::ChildResult r = run_options({"--cmnds=all"});
	EXPECT_EQ(r.exit_code, 0);
	std::vector<std::string> lines;
	size_t start = 0;
	// Each pass takes the text up to the next newline and moves start past it; text after the last
	// newline would not be counted.
	for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
		lines.push_back(r.out.substr(start, nl - start));
	ASSERT_EQ(lines.size(), 40u);
	// Paths are filled up to 50 characters, then a blank and the description follow.
	// "sim/none/none" has 13, so 37 blanks are added.
	EXPECT_EQ(lines[0], "sim/none/none" + std::string(50 - 13, ' ') + " Do nothing at all!");
	EXPECT_EQ(lines[2], "sim/operation/quicktime_record_toggle" + std::string(50 - 37, ' ') +
			" Toggle recording of QuickTime movie.");
	EXPECT_EQ(lines[39].substr(0, 51), "sim/general/rot_right_slow" + std::string(50 - 26, ' ') + " ");
}

}  // namespace
