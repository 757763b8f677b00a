// qv-test: wizard qv_shell qv_installer qv_TEX qv_objects qv_OGL qv_LIN qv_Files qv_UTL qv_GenC qv_Thread X11
// The installer's text fields and folder chooser as users drive them, in
// its own window under Xvfb with real keys and clicks (XTEST): keys that
// are not characters edit or do nothing in the installation's name and the
// proxy fields, the keypad's Enter answers like Return, and the folder
// chooser shows which row Select picks and names folders as they are.
#include "Installer-f/installer_gl.h"
#include "Installer-f/main.h"
#include "Installer-f/utils_job.h"
#include "Quorvex/GenC/zq_delegate.h"
#include "Quorvex/UTL/UTL_language.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/butn_chooser.h"
#include "Quorvex/objects/http.h"

namespace {

using installer_gl::Installer;
using Keys = std::vector<std::pair<unsigned long, unsigned>>;

// "abc" with the caret at its end, the keys, then "d".
const struct KeyCase {
	const char* what;
	Keys keys;
	const char* want;
} key_cases[] = {
	{"End", {{XK_End, 0}}, "abcd"},
	{"Home", {{XK_Home, 0}}, "dabc"},
	{"End then Home", {{XK_End, 0}, {XK_Home, 0}}, "dabc"},
	{"Left twice, End", {{XK_Left, 0}, {XK_Left, 0}, {XK_End, 0}}, "abcd"},
	{"Home, Right", {{XK_Home, 0}, {XK_Right, 0}}, "adbc"},
	{"Shift+Home selects to the start", {{XK_Home, ShiftMask}}, "d"},
	{"Page Up and Down", {{XK_Prior, 0}, {XK_Next, 0}}, "abcd"},
	{"Insert", {{XK_Insert, 0}}, "abcd"},
	{"F1 and F12", {{XK_F1, 0}, {XK_F12, 0}}, "abcd"},
	{"modifiers and Menu alone", {{XK_Control_L, 0}, {XK_Alt_L, 0}, {XK_Super_L, 0}, {XK_Menu, 0}}, "abcd"},
	{"keypad digits", {{XK_KP_1, 0}, {XK_KP_0, 0}}, "abc10d"},
};

// The last key released, by key code, whoever took it.
int last_up = 0;
WIN_ogl_window_delegate counted{};

// Steps run from a modal box's turn: each act once the previous step's
// wait held and three more turns passed; a few turns after the last, the
// script makes the wizard's window current, which ends the box.
struct Steps {
	struct Step {
		std::function<void()> act;
		std::function<bool()> done;
	};
	std::vector<Step> steps;
	size_t next = 0;
	int settle = 0, turns = 0;
	bool waiting = false, ended_by_script = false;

	static Steps*& current()
	{
		static Steps* s = nullptr;
		return s;
	}
	static void hook()
	{
		Steps& s = *current();
		if (++s.turns > 20000) {
			ADD_FAILURE() << "step " << s.next << " never ended";
			s.ended_by_script = true;
			wins.start_win(0);
			return;
		}
		if (s.waiting && !s.steps[s.next - 1].done()) return;
		s.waiting = false;
		if (++s.settle < 4) return;
		s.settle = 0;
		if (s.next < s.steps.size()) {
			s.waiting = true;
			s.steps[s.next++].act();
		} else {
			s.ended_by_script = true;
			wins.start_win(0);
		}
	}
};

class FieldsGl : public Installer {
protected:
	void SetUp() override
	{
		Installer::SetUp();
		// The program's own key callbacks, noting each release.
		counted = *cons.delegates[0];
		counted.key_press_up = [](void* user, int ch, int vkey, int flags) {
			last_up = vkey;
			return cons.delegates[0]->key_press_up(user, ch, vkey, flags);
		};
		WIN_ogl_window_set_delegate(cons.windows[0], &counted);
	}
	void TearDown() override
	{
		WIN_ogl_window_set_delegate(cons.windows[0], cons.delegates[0]);
		BTN_fillwin_hook = nullptr;
		Installer::TearDown();
	}
	// Interface units of the current window, y up, to its window pixels.
	void at(float x, float y) { in->move(static_cast<int>(x + wins.dlg_x), static_cast<int>(y + wins.dlg_y)); }
	// Empties the field the caret is in (up to 24 characters): few keys at
	// a time, as a queue holds 64 presses and releases.
	void clear_field()
	{
		last_up = 0;
		for (int i = 0; i < 24; ++i) in->key(XK_BackSpace);
	}
	bool backspace_released() const { return last_up == 8; }
	// Types "abc", the keys, then "d".
	void type_case(const Keys& keys)
	{
		last_up = 0;
		in->text("abc");
		for (const auto& [sym, mods] : keys) in->key(sym, mods);
		in->key('d');
	}
	bool d_released() const { return last_up == 68; }  // D

	void name_field();
	void proxy_fields();
	void chooser_shows_its_selection();
};

// One installer per process: the cases run in one test.
TEST_F(FieldsGl, KeysInTheFieldsAndTheChooser)
{
	name_field();
	proxy_fields();
	chooser_shows_its_selection();
}

// The installation's name on the destination screen.
void FieldsGl::name_field()
{
	SCOPED_TRACE("installation name");
	g_wizard = demo_pick_dest;
	turns(3);
	shot("fields_destination");
	auto name = [] {
		std::string d = dest_dir_path.substr(0, dest_dir_path.size() - 1);
		return d.substr(d.rfind('/') + 1);
	};
	for (const KeyCase& c : key_cases) {
		SCOPED_TRACE(c.what);
		// Right of the text, inside the field: the caret at its end.
		at(750, 203);
		in->click();
		ASSERT_TRUE(qvx::pump([] { MACIBM_event_proc_once(); }, [] { return mnw.released[0] != 0; }));
		turns(2);
		clear_field();
		ASSERT_TRUE(qvx::pump([] { MACIBM_event_proc_once(); }, [this] { return backspace_released(); }));
		turns(3);
		type_case(c.keys);
		ASSERT_TRUE(qvx::pump([] { MACIBM_event_proc_once(); }, [this] { return d_released(); }));
		turns(3);
		EXPECT_EQ(name(), c.want) << dest_dir_path;
	}
	// A click in the field's upper part, above its line of text and right
	// of the text: the caret goes to the end, not before the name.
	const std::string before = name();
	at(750, 213);
	in->click();
	ASSERT_TRUE(qvx::pump([] { MACIBM_event_proc_once(); }, [] { return mnw.released[0] != 0; }));
	turns(3);
	shot("fields_destination_upper_click");
	last_up = 0;
	in->key('e');
	ASSERT_TRUE(qvx::pump([] { MACIBM_event_proc_once(); }, [] { return last_up == 69; }));  // E
	turns(3);
	EXPECT_EQ(name(), before + "e") << dest_dir_path;
	// The sizes of the last name are worked out before the next screen: a
	// job left running would write its figures over what comes next.
	EXPECT_TRUE(qvt::wait_until([this] {
		turns(1);
		return !job_under_way();
	}));
	g_wizard = demo_start;
	turns(3);
}

// The preferences window's proxy host and port; the keypad's Enter closes
// the window as Return does.
void FieldsGl::proxy_fields()
{
	SCOPED_TRACE("proxy fields");
	std::vector<std::string> got;
	Steps s;
	for (float y : {52.0f, 20.0f}) {
		std::string* field = y > 30 ? &http.proxy_host : &http.proxy_port;
		for (const KeyCase& c : key_cases) {
			s.steps.push_back({[this, y] {
				at(570, y + 3);
				in->click();
			}, [] { return mnw.released[0] != 0; }});
			s.steps.push_back({[this] { clear_field(); }, [this] { return backspace_released(); }});
			s.steps.push_back({[this, &c] { type_case(c.keys); }, [this] { return d_released(); }});
			s.steps.push_back({[&got, field] { got.push_back(*field); }, [] { return true; }});
		}
	}
	s.steps.push_back({[this] { shot("fields_prefs"); }, [] { return true; }});
	s.steps.push_back({[this] { in->key(XK_KP_Enter); }, [] { return false; }});
	Steps::current() = &s;
	BTN_fillwin_hook = Steps::hook;
	handle_prefs();
	BTN_fillwin_hook = nullptr;
	Steps::current() = nullptr;
	EXPECT_FALSE(s.ended_by_script) << "the keypad's Enter left the window open";
	EXPECT_EQ(wins.cur_win, 0);
	const size_t n = std::size(key_cases);
	ASSERT_EQ(got.size(), 2 * n);
	for (size_t i = 0; i < 2 * n; ++i)
		EXPECT_EQ(got[i], key_cases[i % n].want) << (i < n ? "host: " : "port: ") << key_cases[i % n].what;
	http.proxy_host.clear();
	http.proxy_port.clear();
	turns(3);
}

// The folder chooser over a tree with dashes in its names, in English,
// French, German and Russian: the selected row stands out from the list as
// much as the focus frame does, and the path shows names as they are.
void FieldsGl::chooser_shows_its_selection()
{
	SCOPED_TRACE("chooser");
	const std::string base = dir / "tree/my-demo-copy/";
	for (const char* d : {"alpha-1/", "beta/", "gamma/", "delta/", "epsilon/"}) qvt::make_dirs(base + d);
	for (int lang : {0, 1, 2, 3}) {
		SCOPED_TRACE(lang);
		UTL_translate_load(lang);
		mnw.lang = lang;
		std::vector<btn_draw_op> ops;
		Steps s;
		std::map<qvx::Rgb, int> row, list_only;
		s.steps.push_back({[&] {
			XSync(dpy, False);
			// The selected row (the middle one of five, at the list's centre
			// y 180) and a plain row two below it, between the icons and the
			// names' ends.
			auto band = [&](float y) {
				return qvx::x_colours(dpy, win, static_cast<int>(10 + 30 + wins.dlg_x),
					static_cast<int>(y - 4 + wins.dlg_y), 200, 8);
			};
			row = band(180);
			list_only = band(180 - 2 * BTN_list_row_pitch);
			shot(std::string("fields_chooser_") + kLangInfo[lang].iso_code);
		}, [] { return true; }});
		s.steps.push_back({[] {}, [] { return true; }});
		Steps::current() = &s;
		BTN_modal_turn_hook = Steps::hook;
		BTN_draw_log = &ops;
		std::string path = base + "gamma/";
		LIN_WIN_installer_folder_chooser(999, 1, &path, 0);
		BTN_draw_log = nullptr;
		BTN_modal_turn_hook = nullptr;
		Steps::current() = nullptr;
		// The brightest colour of the selected row's band is far from the
		// list's own: the bar and its frame, not a shade of the list.
		auto brightest = [](const std::map<qvx::Rgb, int>& m) {
			int best = 0;
			for (const auto& [c, n] : m) best = std::max(best, c.r + c.g + c.b);
			return best;
		};
		auto commonest = [](const std::map<qvx::Rgb, int>& m) {
			std::pair<qvx::Rgb, int> best{};
			for (const auto& e : m)
				if (e.second > best.second) best = e;
			return best.first;
		};
		const qvx::Rgb plain = commonest(list_only), bar = commonest(row);
		EXPECT_GE(std::abs(bar.r + bar.g + bar.b - (plain.r + plain.g + plain.b)), 60) << bar << " on " << plain;
		EXPECT_GE(brightest(row) - (plain.r + plain.g + plain.b), 300);
		// The path's names and the drop-down's current level, as they are.
		bool stair = false, dropdown = false;
		for (const btn_draw_op& o : ops)
			if (o.kind == btn_draw_op::text && o.str == "my-demo-copy") (o.colour == 56 ? stair : dropdown) = true;
		EXPECT_TRUE(stair);
		EXPECT_TRUE(dropdown);
	}
	mnw.lang = 0;
	UTL_translate_clear();
	turns(3);
}

}  // namespace
