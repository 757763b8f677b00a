// qv-test: ui qv_objects
#include <gtest/gtest.h>

#include "Quorvex/UTL/UTL_language.h"
#include "Quorvex/objects/alrt.h"
#include "objects/ui_turns.h"
#include "testsupport/qvtest.h"

namespace {

using uit::Turns;

struct Bar {
	Turns u;
	Bar()
	{
		wins.gl_w = 800;
		wins.gl_h = 600;
	}
};

TEST(MenuBar, TitleBoxesAndPlugins)
{
	Bar b;
	mbar.mbar_create_menu(0, 0, "File");
	mbar.mbar_create_menu(1, 0, "Plugins");
	mbar.mbar_create_menu(2, 0, "Help");
	int r0 = static_cast<int>(BTN_measure("File") + 30);
	const mbar_rect &m0 = mbar.menus[0].rect, &m1 = mbar.menus[1].rect, &m2 = mbar.menus[2].rect;
	EXPECT_EQ(m0.l, 0);
	EXPECT_EQ(m0.r, r0);
	EXPECT_EQ(m0.b, 582);
	EXPECT_EQ(m0.t, 600);
	EXPECT_EQ(m1.l, r0);
	EXPECT_EQ(m2.l, r0);  // the box after "Plugins" starts where it starts
	// Menu 0 again restarts the bar; a 45-byte title keeps 40 bytes.
	mbar.mbar_create_menu(0, 0, std::string(45, 'x'));
	EXPECT_EQ(mbar.menus[0].rect.l, 0);
	EXPECT_EQ(mbar.menus[0].title.size(), 40u);
}

TEST(MenuBar, RowsLayoutRemovalAndSubmenus)
{
	Bar b;
	mbar.mbar_create_menu(0, 0, "File");
	mbar.mbar_append_menu_item(0, 0, 10, "Open");
	mbar.mbar_append_menu_item(0, 1, 11, "-");
	mbar.mbar_append_menu_item(0, 2, 12, "Quit");
	mbar.mbar_append_menu_item(0, 3, 13, "More");
	const std::vector<item_struct>& it = mbar.menus[0].items;
	EXPECT_EQ(it[0].rect.b, 568);
	EXPECT_EQ(it[0].rect.t, 580);
	EXPECT_EQ(it[1].rect.b, 566);
	EXPECT_EQ(it[1].rect.t, 568);
	EXPECT_EQ(it[2].rect.b, 554);
	EXPECT_EQ(it[3].rect.b, 542);
	int width = static_cast<int>(std::max({40.f, BTN_measure("Open") + 40, BTN_measure("Quit") + 40,
		BTN_measure("More") + 40, BTN_measure("-") + 40}));
	for (const item_struct& i : it) EXPECT_EQ(i.rect.r - i.rect.l, width);
	mbar.mbar_create_menu(1, 0 * 300 + 3, "Sub");
	EXPECT_EQ(mbar.menus[1].parent, 0);
	EXPECT_EQ(mbar.menus[1].rect.b, 542);
	mbar.mbar_remove_menu_item(0, 2);  // 12 high
	EXPECT_EQ(it.size(), 3u);
	EXPECT_EQ(it[2].text, "More");
	EXPECT_EQ(it[2].rect.b, 554);
	EXPECT_EQ(mbar.menus[1].rect.b, 554);
	EXPECT_EQ(mbar.menus[1].parent_item, 3);
	// Row 6 of a 3-row menu: empty rows in between, never picked.
	mbar.mbar_append_menu_item(0, 6, 16, "Far");
	EXPECT_EQ(it.size(), 7u);
	EXPECT_TRUE(it[4].text.empty());
	// Missing rows and negative ids change nothing.
	mbar.mbar_rename_menu_item(0, 50, "x");
	mbar.mbar_remove_menu_item(0, 50);
	mbar.mbar_remove_menu_item(-1, 0);
	mbar.mbar_append_menu_item(-3, 0, 1, "x");
	mbar.mbar_nuke_menu(-1);
	EXPECT_EQ(it.size(), 7u);
	// A press on the title opens the menu; a press on a row picks it.
	wins.cur_win = 0;
	b.u.down(5, 590);
	EXPECT_EQ(mbar.open_menu, 0);
	b.u.down(5, 574);
	EXPECT_EQ(mbar.open_menu, -1);
}

TEST(MenuFile, ReadsMenusAndSkipsBrokenOnes)
{
	Bar b;
	qvt::TempDir t;
	std::string folder = t.path() + "menus/" + UTL_lang_get_folder(mnw.lang);
	qvt::make_dirs(folder);
	qvt::write_file(folder + "good.txt",
		"I\n1 version\n"
		"0 File\n10 Open\n12 -\nLine without digits\n-\n"
		"3 Sub menu\n5 Inside\n-\n"     // submenu on row 3? row 3 does not exist: skipped
		"-5 Negative\n7 Row\n-\n"       // negative parent: skipped
		"NoSpace\n-\n"                  // no space: skipped
		"0 \xC3 bad\n1 Last row without an end line\n");
	mbar.mbar_read_menus(t.path(), "good.txt");
	const menu_struct& m0 = mbar.menus[0];
	EXPECT_EQ(m0.title, "File");
	ASSERT_EQ(m0.items.size(), 3u);
	EXPECT_EQ(m0.items[0].command, 10);
	EXPECT_EQ(m0.items[1].command, 12);
	EXPECT_EQ(m0.items[1].text, "-");
	EXPECT_EQ(m0.items[2].command, -1);
	EXPECT_EQ(m0.items[2].text, "Line without digits");
	EXPECT_TRUE(mbar.menus[1].title.empty());
	EXPECT_TRUE(mbar.menus[1].items.empty());
	EXPECT_TRUE(mbar.menus[2].items.empty());
	EXPECT_TRUE(mbar.menus[3].items.empty());
	EXPECT_EQ(mbar.menus[4].title, "\xC3 bad");  // logged, kept
	ASSERT_EQ(mbar.menus[4].items.size(), 1u);
	auto r = qvt::run_in_child([&] { mbar.mbar_read_menus(t.path(), "missing.txt"); });
	EXPECT_EQ(r.exit_code, alert_exit_status(2));
	EXPECT_NE(r.out.find("Cannot open file!"), std::string::npos);
}

// Malformed title and row lines, each the first menu of its own file: none
// may throw or abort, and the menu that follows is still read in its place.
TEST(MenuFile, MalformedLinesNeverStopTheReader)
{
	struct Case {
		const char* what;
		std::string lines;
		std::string title;  // of menu 0
		size_t rows;        // of menu 0
	} cases[] = {
		{"parent code then blanks", "0   \n1 Row\n-\n", "", 1},
		{"parent code then one blank", "0 \n-\n", "", 0},
		{"parent code then a tab", "0 \t\n-\n", "\t", 0},
		{"submenu code then blanks", "300   \n-\n", "", 0},
		{"blanks and a NUL", std::string("0  \0  \n-\n", 9), "", 0},
		{"code alone", "0\n1 Row\n-\n", "", 0},
		{"sign alone", "- \n", "", 0},
		{"long code", std::string(600, '0') + " T\n-\n", "", 0},
		{"huge code", "99999999999 T\n-\n", "", 0},
		{"row of digits alone", "0 T\n12\n-\n", "T", 1},
		{"row of 0xCA bytes", "0 T\n7 \xCA\xCA\n-\n", "T", 1},
		{"row of blanks after digits", "0 T\n7    \n-\n", "T", 1},
		{"title cut by the end", "0 ", "", 0},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		Bar b;
		qvt::TempDir t;
		std::string folder = t.path() + "menus/" + UTL_lang_get_folder(mnw.lang);
		qvt::make_dirs(folder);
		bool ends_early = c.lines.back() == ' ';
		qvt::write_file(folder + "m.txt", "I\n1 version\n" + c.lines + (ends_early ? "" : "0 After\n5 Five\n-\n"));
		EXPECT_NO_THROW(mbar.mbar_read_menus(t.path(), "m.txt"));
		EXPECT_EQ(mbar.menus[0].title, c.title);
		EXPECT_EQ(mbar.menus[0].items.size(), c.rows);
		if (ends_early || c.lines.find("\n-\n") == std::string::npos) continue;
		EXPECT_EQ(mbar.menus[1].title, "After");
		ASSERT_EQ(mbar.menus[1].items.size(), 1u);
		EXPECT_EQ(mbar.menus[1].items[0].command, 5);
	}
}

}  // namespace
