// qv-test: ui qv_objects qv_GenC
#include <gtest/gtest.h>

#include <functional>

#include "Quorvex/objects/butn_chooser.h"
#include "objects/ui_turns.h"
#include "testsupport/qvtest.h"

namespace {

TEST(ChooserPaths, StartFolderParentAndSelection)
{
	EXPECT_EQ(BTN_chooser_start("/home/user/", 1), "/home/");
	EXPECT_EQ(BTN_chooser_start("/a/b.txt", 0), "/a/");
	EXPECT_EQ(BTN_chooser_start("plain", 1), "");
	EXPECT_EQ(BTN_chooser_start("", 16), "sim/");
	EXPECT_EQ(BTN_chooser_start("", 8), "Output/replays/");
	EXPECT_EQ(BTN_chooser_start("", 1), "");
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
	EXPECT_EQ(items, "/-a-my files-x y");
	EXPECT_EQ(stair, (std::vector<std::string>{"a", "my files", "x y"}));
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
