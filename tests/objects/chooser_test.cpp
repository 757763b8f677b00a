// qv-test: ui qv_objects qv_GenC
#include <gtest/gtest.h>

#include <functional>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn_chooser.h"
#include "objects/ui_turns.h"
#include "testsupport/qvtest.h"

namespace {

TEST(ChooserPaths, StartFolderParentAndSelection)
{
	EXPECT_EQ(BTN_chooser_start("/home/user/", 1), "/home/");
	EXPECT_EQ(BTN_chooser_start("/a/b.txt", 0), "/a/");
	// Nothing to start from: the home folder, a full path (never the
	// application's own folder shown as "/"); a relative folder is the
	// application folder's.
	const char* old_home = getenv("HOME");
	const std::string saved = old_home ? old_home : "";
	setenv("HOME", "/home/someone", 1);
	EXPECT_EQ(BTN_chooser_start("plain", 1), "/home/someone/");
	EXPECT_EQ(BTN_chooser_start("", 1), "/home/someone/");
	unsetenv("HOME");
	EXPECT_EQ(BTN_chooser_start("", 1), "/");
	if (old_home) setenv("HOME", saved.c_str(), 1);
	EXPECT_EQ(BTN_chooser_start("", 16), "sim/");
	EXPECT_EQ(BTN_chooser_start("", 8), app_path + out_path + "replays/");
	EXPECT_EQ(BTN_chooser_start("rel/sub/", 1), app_path + "rel/");
	EXPECT_EQ(BTN_chooser_parent("/"), "/");
	EXPECT_EQ(BTN_chooser_parent("/a/b/"), "/a/");
	std::vector<std::string> names{"docs", "notes.txt"};
	std::vector<int> kinds{1, 0};
	EXPECT_EQ(BTN_chooser_selected("/home/", names, kinds, 0), "/home/docs/");
	EXPECT_EQ(BTN_chooser_selected("//home/", names, kinds, 1), "/home/notes.txt");
	EXPECT_EQ(BTN_chooser_selected("///", names, kinds, 5), "/");  // no such row: the folder itself
	EXPECT_EQ(BTN_chooser_selected("/a//b/", {}, {}, 0), "/a//b/");  // only the leading run
}

TEST(ChooserPaths, LevelsItemsAndStaircase)
{
	std::vector<std::string> levels, stair;
	std::string items;
	BTN_chooser_levels("/a/my-files/x|y/", levels, items, stair);
	EXPECT_EQ(levels, (std::vector<std::string>{"/", "/a/", "/a/my-files/", "/a/my-files/x|y/"}));
	// Names as they are; only the drop-down, which refuses '|', blanks it.
	EXPECT_EQ(BTN_split_items(items, BTN_chooser_item_separator),
		(std::vector<std::string>{"/", "a", "my-files", "x y"}));
	EXPECT_EQ(stair, (std::vector<std::string>{"a", "my-files", "x|y"}));
	BTN_chooser_levels("", levels, items, stair);
	EXPECT_EQ(levels, std::vector<std::string>{"/"});
	EXPECT_EQ(items, "/");
	// Deeper than 300 levels: the last slot takes every further one.
	std::string deep = "/";
	for (int i = 0; i < 310; ++i) deep += "d/";
	BTN_chooser_levels(deep, levels, items, stair);
	EXPECT_EQ(levels.size(), 300u);
	EXPECT_EQ(levels.back(), deep);
}

TEST(FdrComment, VersionOneWithACommentLine)
{
	qvt::TempDir t;
	struct Case {
		const char* text;
		const char* comment;
	} cases[] = {
		{"I\n1 version\nACFT, x\nCOMM, my first landing\nEND\n", " my first landing"},
		{"A\n1 version\ncomm,lower case\n", "lower case"},
		{"I\n2 version\nCOMM, newer\n", ""},
		{"I\n1 version\nACFT, x\n", ""},
		{"", ""},
		{"I\n1 version\nCOMM", ""},
	};
	int i = 0;
	for (const Case& c : cases) {
		std::string p = t.path() + "f" + std::to_string(i++) + ".fdr";
		qvt::write_file(p, c.text);
		EXPECT_EQ(BTN_fdr_comment(p), c.comment) << c.text;
	}
	EXPECT_EQ(BTN_fdr_comment(t.path() + "missing.fdr"), "");
}

// Runs the chooser with one step of input per turn; Escape after the steps
// so that a chooser that ignores them still ends.
struct ChooserRun {
	static std::vector<std::function<void()>>* steps;
	static size_t at;
	static void hook()
	{
		if (at < steps->size())
			(*steps)[at++]();
		else
			keys.handle_key(27, 27, 8);
	}
	int run(int dialog, int kind, std::string* path, std::vector<std::function<void()>> s)
	{
		steps = &s;
		at = 0;
		BTN_modal_turn_hook = hook;
		int r = LIN_WIN_installer_folder_chooser(dialog, kind, path, 0);
		BTN_modal_turn_hook = nullptr;
		return r;
	}
};
std::vector<std::function<void()>>* ChooserRun::steps = nullptr;
size_t ChooserRun::at = 0;

void nothing() {}
void key(int ch, int vk) { keys.handle_key(ch, vk, 8); }
// The window layer's press and release, popup handling included.
void press(float x, float y) { uit::Turns::down_at(x, y); }
void release(float x, float y) { uit::Turns::up_at(x, y); }

class Chooser : public ::testing::Test {
protected:
	void SetUp() override
	{
		for (const char* d : {"alpha/", "beta/sub1/", "beta/sub2/", "beta/sub3/", "gamma/", "a|b/inner/"})
			qvt::make_dirs(t.path() + d);
		wins.start_win(0);
	}
	qvt::TempDir t;
	uit::Turns u;
	ChooserRun c;
};

TEST_F(Chooser, OpensOnTheParentAndSelectReturnsTheMiddleFolder)
{
	std::string path = t.path() + "beta/";
	// Rows: a|b, alpha, beta, gamma: the middle (2) is beta.
	EXPECT_EQ(c.run(999, 1, &path, {nothing, [] { press(280, 18); }, [] { release(280, 18); }}), 1);
	EXPECT_EQ(path, t.path() + "beta/");
	EXPECT_EQ(wins.cur_win, 0);  // the caller's window again
}

TEST_F(Chooser, CancelAndEscapeLeaveThePath)
{
	std::string path = t.path() + "beta/";
	EXPECT_EQ(c.run(999, 1, &path, {[] { press(33, 18); }, [] { release(33, 18); }}), 0);
	EXPECT_EQ(path, t.path() + "beta/");
	EXPECT_EQ(c.run(999, 1, &path, {}), 0);  // Escape
	EXPECT_EQ(path, t.path() + "beta/");
	EXPECT_EQ(wins.cur_win, 0);
}

TEST_F(Chooser, ReturnEntersAFolderAndBackspaceClimbs)
{
	std::string path = t.path() + "beta/";
	EXPECT_EQ(c.run(999, 1, &path,
				  {[] { key(13, 13); }, nothing, [] { press(280, 18); }, [] { release(280, 18); }}),
		1);
	EXPECT_EQ(path, t.path() + "beta/sub2/");
	path = t.path() + "beta/sub2/";
	EXPECT_EQ(c.run(999, 1, &path, {[] { key(8, 8); }, nothing, [] { press(280, 18); }, [] { release(280, 18); }}),
		1);
	EXPECT_EQ(path, t.path() + "beta/");
	EXPECT_GT(level, 0);
}

TEST_F(Chooser, FolderNamedWithABarIsEnteredAndChosen)
{
	std::string path = t.path() + "a|b/inner/";
	EXPECT_EQ(c.run(999, 1, &path, {nothing, [] { press(280, 18); }, [] { release(280, 18); }}), 1);
	EXPECT_EQ(path, t.path() + "a|b/inner/");
}

TEST_F(Chooser, FoldersDeletedWhileItRuns)
{
	std::string path = t.path() + "gamma/";
	std::string base = t.path();
	EXPECT_EQ(c.run(999, 1, &path,
				  {[&] {
					   qvt::remove_tree(base + "gamma/");
					   qvt::remove_tree(base + "beta/");
				   },
					  nothing, nothing, [] { press(280, 18); }, [] { release(280, 18); }}),
		1);
	// The selection was clamped into what is left.
	EXPECT_EQ(path.rfind(base, 0), 0u);
	EXPECT_TRUE(path == base + "alpha/" || path == base + "a|b/") << path;
}

TEST_F(Chooser, NothingChosenOpensOnHomeWithItsFullPath)
{
	// The field the chooser is opened from holds nothing (or a bare name):
	// home is listed and labelled by its real path, and a pick there is a
	// full path.
	const char* old_home = getenv("HOME");
	const std::string saved = old_home ? old_home : "";
	const std::string home = t.path() + "beta";
	setenv("HOME", home.c_str(), 1);
	for (std::string start : {std::string(), std::string("plain")}) {
		SCOPED_TRACE(start);
		std::string path = start, items;
		EXPECT_EQ(c.run(999, 1, &path, {nothing, [] { press(280, 18); }, [] { release(280, 18); }}), 1);
		EXPECT_EQ(path, home + "/sub2/");  // the middle of sub1, sub2, sub3
		std::vector<std::string> levels, stair;
		BTN_chooser_levels(home + "/", levels, items, stair);
		EXPECT_EQ(level, static_cast<int>(levels.size()) - 1);  // the drop-down shows home's own name
	}
	if (old_home) setenv("HOME", saved.c_str(), 1);
	else unsetenv("HOME");
}

TEST_F(Chooser, PathPanelClearOfTheListAndTheSelectionUnderItsRow)
{
	std::vector<btn_draw_op> ops;
	std::string path = t.path() + "beta/";
	BTN_draw_log = &ops;
	c.run(999, 1, &path, {nothing});
	BTN_draw_log = nullptr;
	// The path panel's frame (box 18, cells from (405, 358)) and the list's
	// box (box 19, cells from (1, 289)), as drawn.
	float panel_bottom = 1e9, list_top = -1e9;
	for (const btn_draw_op& o : ops) {
		if (o.kind != btn_draw_op::quad) continue;
		if (o.s0 >= 405 && o.s0 < 505 && o.t0 >= 358 && o.t0 < 458) panel_bottom = std::min(panel_bottom, o.y0);
		if (o.s0 >= 1 && o.s0 < 69 && o.t0 >= 289 && o.t0 < 357) list_top = std::max(list_top, o.y1);
	}
	ASSERT_LT(list_top, 1e8);
	EXPECT_GE(panel_bottom, list_top + 2);
	// The selected row (beta, the middle of the four) is drawn after its
	// selection bar, so the bar does not dim it.
	int bar = -1, row = -1;
	for (int i = 0; i < static_cast<int>(ops.size()); ++i) {
		if (ops[i].kind == btn_draw_op::fill && ops[i].colour == 54 && bar < 0) bar = i;
		if (ops[i].kind == btn_draw_op::text && ops[i].str == "beta" && row < 0) row = i;
	}
	ASSERT_GE(bar, 0);
	ASSERT_GE(row, 0);
	EXPECT_LT(bar, row);
}

TEST_F(Chooser, DropDownPickListsThatLevelNextFrame)
{
	std::string path = t.path() + "beta/sub2/";
	auto pick_parent = [] {
		// The row of the level above the current one, wherever the list
		// has moved to fit the window.
		const mbar_rect& r = mbar.menus[mbar_popup_id].items[level - 1].rect;
		press(160, (r.b + r.t) / 2.0f);
	};
	EXPECT_EQ(c.run(999, 1, &path,
				  {[] { press(160, 437); }, [] { release(160, 437); }, nothing, nothing, pick_parent, nothing,
					  [] { press(280, 18); }, [] { release(280, 18); }}),
		1);
	// t/ listed after the pick (alpha, a|b, beta, gamma) with the selected
	// row kept at 1.
	EXPECT_EQ(path, t.path() + "a|b/");
}

TEST(ChooserAlert, BadDialogEndsTheProgram)
{
	auto r = qvt::run_in_child([] {
		std::string p;
		LIN_WIN_installer_folder_chooser(998, 1, &p, 0);
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.out.find("Bad open_save arg"), std::string::npos);
}

}  // namespace

namespace {

// The question box with a window to draw in (no queued press closes it then).
struct QuestionRun : ChooserRun {
	int ask(std::vector<std::function<void()>> s)
	{
		int saved = ogl_inited;
		ogl_inited = 1;
		steps = new std::vector<std::function<void()>>(std::move(s));
		at = 0;
		BTN_modal_turn_hook = [] {
			if (at < steps->size())
				(*steps)[at++]();
			else
				wins.start_win(0);  // something else took the screen
		};
		int r = msg_alert("Question?", "Yes", "first", "No", "second");
		BTN_modal_turn_hook = nullptr;
		delete steps;
		ogl_inited = saved;
		return r;
	}
};

TEST(QuestionBoxTurns, ButtonsKeysCornersAndOtherWindows)
{
	uit::Turns u;
	QuestionRun q;
	EXPECT_EQ(q.ask({[] { press(96, 127); }, [] { release(96, 127); }}), 1);
	EXPECT_EQ(wins.cur_win, 0);
	EXPECT_EQ(q.ask({[] { press(96, 103); }, [] { release(96, 103); }}), 0);
	// Return, Escape and the corners do nothing: the box is still there
	// when something else finally takes the screen.
	EXPECT_EQ(q.ask({[] { key(13, 13); }, [] { key(27, 27); }, [] { press(5, 255); }, [] { release(5, 255); },
				  [] { press(415, 255); }, [] { release(415, 255); }, nothing}),
		3);
	// Pressed on one button, released on the other: neither fires.
	EXPECT_EQ(q.ask({[] { press(96, 127); }, [] { release(96, 103); }, nothing}), 3);
	EXPECT_EQ(wins.cur_win, 0);
}

}  // namespace
