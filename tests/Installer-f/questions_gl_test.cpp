// qv-test: wizard qv_shell qv_installer qv_TEX qv_objects qv_OGL qv_LIN qv_Files qv_UTL qv_GenC qv_Thread X11
// The installer's questions in its own window under Xvfb: every push
// button of the changed-file question answers exactly where its bar is
// drawn, and the questions answer Return, Escape and Tab; the alerts'
// buttons sit below their panel.
#include <map>

#include "Installer-f/utils_dvd.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/installer_gl.h"
#include "Quorvex/UTL/UTL_alert.h"

namespace {

using installer_gl::Installer;
using installer_gl::Script;

// A push button's bar as drawn (sheet cells of bar style 3 and 4), in
// dialog units, pixel edges: columns l ... r - 1, rows b ... t - 1.
struct Bar {
	float l, b, r, t;
	std::string label;
	bool has(int x, int y) const { return x >= l && x < r && y >= b && y < t; }
};

std::vector<Bar> push_buttons(const std::vector<btn_draw_op>& ops)
{
	std::vector<Bar> bars;
	for (const btn_draw_op& o : ops) {
		if (o.kind != btn_draw_op::quad || o.slot != 1021 || o.s0 < 304 || o.s0 >= 356 || o.t0 != 486) continue;
		// The cells of one bar follow each other left to right.
		if (!bars.empty() && bars.back().b == o.y0 && bars.back().r == o.x0)
			bars.back().r = o.x1;
		else
			bars.push_back({o.x0, o.y0, o.x1, o.y1, {}});
	}
	for (Bar& bar : bars)
		for (const btn_draw_op& o : ops)
			if (o.kind == btn_draw_op::text && bar.label.empty() && o.x0 > bar.l && o.x0 < bar.r && o.y0 > bar.b &&
				o.y0 < bar.t)
				bar.label = o.str;
	return bars;
}

const std::map<std::string, int> changed_file_answers = {
	{"OVERWRITE THE OLD FILE", 1},
	{"KEEP THE OLD FILE", 2},
	{"CANCEL THE WHOLE INSTALLATION!", 3},
	{"OVERWRITE EVERY OLD FILE IN THIS DIRECTORY", 4},
	{"KEEP EVERY OLD FILE IN THIS DIRECTORY", 5},
};

int changed_file() { return select_alert("/home/pilot/Aviarix 10 Demo/Aircraft/panel.csv", 0); }

int quit_question()
{
	return abort_alert("Are you sure you want to cancel the installation?", "Cancel", "the installation.",
		"Continue", "the installation process.");
}

class Questions : public Installer {
protected:
	// A click (press and release) at dialog pixel (x, y).
	std::vector<Script::Step> click(int x, int y)
	{
		auto at = [this, x, y] { in->move(x + static_cast<int>(wins.dlg_x), y + static_cast<int>(wins.dlg_y)); };
		return {{[this, at] {
					 at();
					 in->button(1, true);
				 },
					Script::press},
			{[this] { in->button(1, false); }, Script::release}};
	}
	Script::Step key(unsigned long keysym, unsigned mods = 0)
	{
		return {[this, keysym, mods] { in->key(keysym, mods); }, Script::key};
	}
	void keys_answer();
	void alert_buttons_clear_of_the_panel();
};

// One installer per process: the cases run in one test.
TEST_F(Questions, ButtonsAnswerWhereDrawnAndKeysAnswerToo)
{
	std::vector<btn_draw_op> ops;
	Script look;
	look.first_frame = &ops;
	EXPECT_EQ(look.run(changed_file), -1);
	shot("changed_file_question");
	const std::vector<Bar> bars = push_buttons(ops);
	ASSERT_EQ(bars.size(), 5u);
	for (const Bar& bar : bars) ASSERT_EQ(changed_file_answers.count(bar.label), 1u) << bar.label;
	// The button drawn at a pixel, the later one where bars overlap; -1
	// for none.
	auto drawn_at = [&](int x, int y) {
		int answer = -1;
		for (const Bar& bar : bars)
			if (bar.has(x, y)) answer = changed_file_answers.at(bar.label);
		return answer;
	};
	// The pixels just inside and just outside each edge of each bar.
	for (const Bar& bar : bars) {
		const int cx = static_cast<int>((bar.l + bar.r) / 2), cy = static_cast<int>((bar.b + bar.t) / 2);
		const int l = static_cast<int>(bar.l), r = static_cast<int>(bar.r), b = static_cast<int>(bar.b),
				  t = static_cast<int>(bar.t);
		const int points[][2] = {
			{cx, t - 1}, {cx, t}, {cx, t - 3}, {cx, b}, {cx, b - 1}, {l, cy}, {l - 1, cy}, {r - 1, cy}, {r, cy}};
		for (const auto& p : points) {
			SCOPED_TRACE(bar.label + " at " + std::to_string(p[0]) + "," + std::to_string(p[1]));
			Script s;
			s.steps = click(p[0], p[1]);
			EXPECT_EQ(s.run(changed_file), drawn_at(p[0], p[1]));
		}
	}
	// No two bars touch.
	for (size_t i = 0; i < bars.size(); ++i)
		for (size_t j = i + 1; j < bars.size(); ++j) {
			const Bar &a = bars[i], &c = bars[j];
			const bool apart = a.r < c.l || c.r < a.l || a.t < c.b || c.t < a.b;
			EXPECT_TRUE(apart) << a.label << " / " << c.label;
		}
	keys_answer();
	alert_buttons_clear_of_the_panel();
}

// The alert's and the language chooser's single button below their panel:
// the panel's box (cells from (203, 358)) ends above the button's bar.
void Questions::alert_buttons_clear_of_the_panel()
{
	for (int kind : {1, 0}) {
		SCOPED_TRACE(kind == 1 ? "alert" : "language chooser");
		std::vector<btn_draw_op> ops;
		in->key(XK_Return);  // dismisses either once it is up
		BTN_draw_log = &ops;
		MACIBM_alert(0, kind ? "Something to say." : "-", kind ? "More of it." : "-", "-", "-", kind);
		BTN_draw_log = nullptr;
		float panel_bottom = 1e9, button_top = -1e9;
		for (const btn_draw_op& o : ops) {
			if (o.kind != btn_draw_op::quad || o.slot != 1021) continue;
			if (o.s0 >= 203 && o.s0 < 303 && o.t0 >= 358 && o.t0 < 458) panel_bottom = std::min(panel_bottom, o.y0);
			if (o.s0 >= 304 && o.s0 < 356 && o.t0 == 486) button_top = std::max(button_top, o.y1);
		}
		ASSERT_GT(button_top, 0);
		EXPECT_GE(panel_bottom, button_top + 2);
	}
}

// Return, Escape and Tab in the quit and changed-file questions.
void Questions::keys_answer()
{
	SCOPED_TRACE("keys");
	struct Case {
		const char* name;
		int (*box)();
		std::vector<std::pair<unsigned long, unsigned>> keys;
		int answer;
	} cases[] = {
		// The quit question: Continue (0) is the default and Escape's.
		{"quit: Return", quit_question, {{XK_Return, 0}}, 0},
		{"quit: Escape", quit_question, {{XK_Escape, 0}}, 0},
		{"quit: Tab, Return", quit_question, {{XK_Tab, 0}, {XK_Return, 0}}, 1},
		{"quit: Shift+Tab, Return", quit_question, {{XK_Tab, ShiftMask}, {XK_Return, 0}}, 1},
		{"quit: Tab, Tab, Return", quit_question, {{XK_Tab, 0}, {XK_Tab, 0}, {XK_Return, 0}}, 0},
		// The changed-file question: keeping the file is the default, the
		// cancel Escape's; Tab goes along the upper row, then the lower.
		{"file: Return", changed_file, {{XK_Return, 0}}, 2},
		{"file: Escape", changed_file, {{XK_Escape, 0}}, 3},
		{"file: Tab, Return", changed_file, {{XK_Tab, 0}, {XK_Return, 0}}, 3},
		{"file: Tab, Tab, Return", changed_file, {{XK_Tab, 0}, {XK_Tab, 0}, {XK_Return, 0}}, 4},
		{"file: Shift+Tab, Return", changed_file, {{XK_Tab, ShiftMask}, {XK_Return, 0}}, 1},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Script s;
		for (const auto& k : c.keys) s.steps.push_back(key(k.first, k.second));
		EXPECT_EQ(s.run(c.box), c.answer);
	}
	// A click beside the buttons drops the focus; Return still answers with
	// the default.
	Script s;
	s.steps = click(400, 100);
	s.steps.push_back(key(XK_Return));
	EXPECT_EQ(s.run(quit_question), 0);
	// The focused button is framed: Continue, the lower one, at first.
	std::vector<btn_draw_op> ops;
	Script look;
	look.first_frame = &ops;
	EXPECT_EQ(look.run(quit_question), -1);
	int frames = 0;
	for (const btn_draw_op& o : ops)
		if (o.kind == btn_draw_op::frame) {
			++frames;
			EXPECT_LT(o.y0, 30);
			EXPECT_GT(o.y1, 30);
		}
	EXPECT_EQ(frames, 1);
}

}  // namespace
