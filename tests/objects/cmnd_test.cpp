// qv-test: runtime qv_objects qv_UTL
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quorvex/objects/cmnd.h"

namespace {

using Names = std::vector<std::string>;

// The vectors run in parallel, one index per command, so they must have the same length. A count
// of 0 and a value of -1 are the starting state.
TEST(CommandTable, BuiltFromTheDefaults)
{
	ASSERT_EQ(cmnd.paths.size(), 40u);
	for (auto* v : {&cmnd.enum_names, &cmnd.descriptions}) EXPECT_EQ(v->size(), 40u);
	EXPECT_EQ(cmnd.types.size(), 40u);
	EXPECT_EQ(cmnd.counts, std::vector<int>(40, 0));
	EXPECT_EQ(cmnd.values, std::vector<float>(40, -1.0f));
	EXPECT_EQ(cmnd.enum_names[39], "cmnd_rot_slow_rgt");
	EXPECT_EQ(cmnd.paths[2], "sim/operation/quicktime_record_toggle");
	EXPECT_EQ(cmnd.types[19], 3);
	EXPECT_EQ(cmnd.types[20], 2);
}

TEST(CommandTable, LookupByNameAndAlias)
{
	// A table of its own, because aliases added to the global one would stay for the other tests
	// in the process.
	cmnd_class table;
	EXPECT_EQ(table.get_cmnd_by_name("sim/operation/quit"), 3);
	// 0 is the answer for a miss, and part of a path is not a match.
	EXPECT_EQ(table.get_cmnd_by_name("sim/operation/qui"), 0);
	EXPECT_EQ(table.get_cmnd_by_name("quit"), 0);
	table.alias_cmd("quit", 3);
	EXPECT_EQ(table.get_cmnd_by_name("quit"), 3);
	table.alias_cmd("quit", 5);
	EXPECT_EQ(table.get_cmnd_by_name("quit"), 5);
	table.alias_cmd("sim/general/up", 7);  // an alias beats a path of the same text
	EXPECT_EQ(table.get_cmnd_by_name("sim/general/up"), 7);
}

// The new index is the size before the call, 40 and then 41. Of two equal paths the lookup finds
// the earlier one.
TEST(CommandTable, AddedCommandsAreDynamic)
{
	cmnd_class table;
	EXPECT_EQ(table.add_cmd("plugin/do_it", "Does it."), 40);
	EXPECT_EQ(table.add_cmd("plugin/do_it", "Again."), 41);  // duplicates are not checked
	EXPECT_EQ(table.enum_names[40], "DYNAMIC");
	EXPECT_EQ(table.types[40], 2);
	EXPECT_EQ(table.values[41], -1.0f);
	EXPECT_EQ(table.get_cmnd_by_name("plugin/do_it"), 40);
	EXPECT_EQ(table.try_all_desc_translations(), 42);
}

// The text grows to the longest start shared by the matching paths: zoom_in and zoom_out agree up
// to "zoom_". The result is 1 for a match even if nothing was added, and case counts.
TEST(CommandTable, TabCompletion)
{
	struct Case {
		const char* partial;
		int ret;
		const char* want;
	} cases[] = {
		{"sim/general/zo", 1, "sim/general/zoom_"},
		{"sim/op", 1, "sim/operation/"},
		{"", 1, "sim/"},
		{"sim/operation/quit", 1, "sim/operation/quit"},
		{"Sim/", 0, "Sim/"},
		{"nothing", 0, "nothing"},
	};
	for (const Case& c : cases) {
		std::string s = c.partial;
		EXPECT_EQ(cmnd.tab_complete_cmnd(s), c.ret) << c.partial;
		EXPECT_EQ(s, c.want) << c.partial;
	}
}

// Words are split at blanks and tabs, matched without regard to case, and must all occur in the
// path. No words keeps the whole table.
TEST(CommandTable, FilterByWords)
{
	Names out{"stale"};
	cmnd.get_cmnds_by_filter(" ZOOM\tfast ", out);
	EXPECT_EQ(out, (Names{"sim/general/zoom_in_fast", "sim/general/zoom_out_fast"}));
	cmnd.get_cmnds_by_filter("", out);
	EXPECT_EQ(out.size(), 40u);
	cmnd.get_cmnds_by_filter("left right", out);
	EXPECT_TRUE(out.empty());
}

// Lists the next step after the prefix, once per name and in table order, with a slash if the path
// goes on. The prefix is plain text and may end inside a name, as "zoom_" does.
TEST(CommandTable, StepsBelowAPath)
{
	cmnd_class table;
	struct Case {
		const char* prefix;
		Names want;
	} cases[] = {
		{"sim/", {"none/", "operation/", "general/"}},
		{"sim/operation/", {"screenshot", "quicktime_record_toggle", "quit"}},
		{"sim/operation/quit", {}},
		{"", {"sim/"}},
		{"sim/general/zoom_", {"in", "out", "in_fast", "out_fast", "in_slow", "out_slow"}},
	};
	for (const Case& c : cases) {
		Names out{"stale"};
		table.get_cmds_in_path(c.prefix, out);
		EXPECT_EQ(out, c.want) << c.prefix;
	}
	table.add_cmd("plugin/deep/one", "");
	table.add_cmd("plugin/deep/two", "");
	table.add_cmd("plugin/top", "");
	Names out;
	table.get_cmds_in_path("", out);
	EXPECT_EQ(out, (Names{"sim/", "plugin/"}));
	table.get_cmds_in_path("plugin/", out);
	EXPECT_EQ(out, (Names{"deep/", "top"}));
}

}  // namespace
