// qv-test: wizard qv_shell qv_installer qv_TEX qv_objects qv_OGL qv_LIN qv_Files qv_UTL qv_GenC qv_Thread X11
// The installer's questions in its own window under Xvfb: every push
// button of the changed-file question answers exactly where its bar is
// drawn, and the questions answer Return, Escape and Tab; the alerts'
// buttons sit below their panel; a long path grows the changed-file box.
#include <algorithm>
#include <map>

#include "Installer-f/utils_dvd.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/installer_gl.h"
#include "OGL/text_seam.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "Quorvex/UTL/UTL_language.h"
#include "Quorvex/UTL/UTL_translate.h"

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
	void long_paths_stay_whole();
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
	long_paths_stay_whole();
}

// A path of n characters, in words or in one piece.
std::string long_path(size_t n, bool blanks)
{
	std::string p = "/home/pilot/";
	while (p.size() < n) p += blanks ? "Aviarix 10 Demo copy " : "Aviarix-10-Demo-copy/";
	p.resize(n - 10);
	return p + "/panel.csv";
}

std::string without_blanks(std::string s)
{
	s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
	return s;
}

// However the path wraps, in English and German: the whole question is
// drawn inside the box and above its upper row of buttons, and the box
// inside the window.
void Questions::long_paths_stay_whole()
{
	for (int lang : {0, 2}) {
		if (lang) UTL_translate_load(lang);
		mnw.lang = lang;
		const std::string last = UTL_translate_string("but it appears you have modified this file. What to do?", 0);
		if (lang) { ASSERT_EQ(last.find("What to do?"), std::string::npos) << "no German translation"; }
		for (size_t n : {120, 240})
			for (bool blanks : {false, true}) {
				const std::string path = long_path(n, blanks);
				SCOPED_TRACE("language " + std::to_string(lang) + ", " + path);
				std::vector<btn_draw_op> ops;
				float box[4] = {};
				Script s;
				s.first_frame = &ops;
				s.steps = {{[&box] {
								box[0] = wins.dlg_x;
								box[1] = wins.dlg_y;
								box[2] = wins.dlg_w;
								box[3] = wins.dlg_h;
							},
					Script::none}};
				std::vector<qvt::DrawnLine> lines;
				{
					qvt::TextRecorder rec;
					EXPECT_EQ(s.run([&path] { return select_alert(path, 0); }), -1);
					lines = rec.lines;
				}
				if (n == 240 && !blanks) {
					Script look;  // drawn this time
					look.run([&path] { return select_alert(path, 0); });
					shot(std::string("changed_file_long_path_") + (lang ? "de" : "en"));
				}
				EXPECT_GE(box[1], 0);
				EXPECT_LE(box[1] + box[3], wins.gl_h);
				// One frame's question: the lines that start at its left edge,
				// up to where the first comes again.
				std::vector<qvt::DrawnLine> question;
				for (const qvt::DrawnLine& l : lines) {
					if (l.chars.empty() || l.chars[0].pen_x != box[0] + 20) continue;
					if (!question.empty() && l.text() == question[0].text() && l.chars[0].Y == question[0].chars[0].Y)
						break;
					question.push_back(l);
				}
				std::string text;
				int lowest = 1 << 30, rightmost = -(1 << 30);
				for (const qvt::DrawnLine& l : question) {
					text += l.text();
					for (const qvt::DrawnChar& c : l.chars) {
						lowest = std::min(lowest, c.Y);
						rightmost = std::max(rightmost, c.X);
					}
				}
				EXPECT_NE(without_blanks(text).find(without_blanks(path)), std::string::npos) << text;
				EXPECT_NE(without_blanks(text).find(without_blanks(last)), std::string::npos) << text;
				const std::vector<Bar> bars = push_buttons(ops);
				ASSERT_EQ(bars.size(), 5u);
				float upper_top = 0;
				for (const Bar& bar : bars) upper_top = std::max(upper_top, bar.t);
				EXPECT_GE(lowest, box[1] + upper_top + 2);
				EXPECT_LE(rightmost + 10, box[0] + box[2]);
			}
	}
	UTL_translate_clear();
	mnw.lang = 0;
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
