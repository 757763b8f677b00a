// qv-test: wizard qv_shell qv_installer qv_TEX qv_objects qv_OGL qv_LIN qv_Files qv_UTL qv_GenC qv_Thread X11
// The wizard driver in the installer's own window under Xvfb: GO BACK
// looks like what it is whatever CONTINUE is, a quick click still presses,
// a long installation path stays inside its panel, and the window's close
// box asks what QUIT asks.

#include "Installer-f/installer_gl.h"
#include "Installer-f/main.h"
#include "Quorvex/UTL/UTL_language.h"
#include "Quorvex/UTL/UTL_translate.h"

namespace {

using installer_gl::Installer;

class WizardGl : public Installer {
protected:
	void go_back_looks();
	void quick_click_counts();
	void long_install_paths();
	void close_box_asks();
	// What the window manager sends when its close box is pressed.
	void press_close_box() { qvx::press_close_box(dpy, win); }
};

// One installer per process: the cases run in one test, the close box's
// last since it ends the loop.
TEST_F(WizardGl, GoBackByItsOwnStateAndTheCloseBoxAsksFirst)
{
	go_back_looks();
	quick_click_counts();
	long_install_paths();
	close_box_asks();
}

// The bottom row drawn by the driver for screens that set GO BACK and
// CONTINUE each way.
int back_only(int, wizard_screen& s)
{
	s.back = back_only;
	return 0;
}
int back_and_next(int, wizard_screen& s)
{
	s.back = back_only;
	s.next = back_and_next;
	return 0;
}
int neither(int, wizard_screen&) { return 0; }

void WizardGl::go_back_looks()
{
	SCOPED_TRACE("GO BACK");
	in->move(400, 300);  // the pointer away from the bottom row
	// GO BACK's whole button and CONTINUE's, in window pixels (y up): the
	// forward button ends at 770, GO BACK 10 units left of its frame.
	const float cont_w = btn_cuts[3][0] - btn_cuts[2][0], back_w = btn_cuts[2][0] - btn_cuts[1][0];
	const int back_r = static_cast<int>(760 - (cont_w + 20)), back_l = static_cast<int>(back_r - back_w);
	auto colours = [&](wizard_screen_func f, int l, int r) {
		g_wizard = f;
		turns(4);
		XSync(dpy, False);
		return qvx::x_colours(dpy, win, l - 8, 6, r - l + 16, 32);
	};
	const auto back_normal = colours(back_and_next, back_l, back_r);
	shot("back_and_next");
	const auto back_with_next_greyed = colours(back_only, back_l, back_r);
	shot("back_only");
	const auto back_greyed = colours(neither, back_l, back_r);
	EXPECT_EQ(back_with_next_greyed, back_normal);
	EXPECT_NE(back_greyed, back_normal);
	// CONTINUE itself still greys.
	const int cont_l = static_cast<int>(770 - cont_w);
	EXPECT_NE(colours(back_only, cont_l, 770), colours(back_and_next, cont_l, 770));
}

// A click whose press and release both reach the program before its next
// turn (a quick click on a slow frame) still presses the button.
int clicked_on(int, wizard_screen&) { return 0; }
int to_click(int, wizard_screen& s)
{
	s.choice_labels = {"Choose me"};
	s.choice_targets = {clicked_on};
	return 0;
}

void WizardGl::quick_click_counts()
{
	SCOPED_TRACE("quick click");
	g_wizard = to_click;
	turns(3);
	in->move(500, 350);
	turns(2);
	in->click(1);
	XSync(dpy, False);
	turns(4);
	EXPECT_EQ(g_wizard, clicked_on);
}

// The update's choice of installation with a path of n characters that
// ends in the installation's own folder: nothing of it reaches past the
// panel's frame (x 790), and the label keeps the path's start and that
// folder's name; in English and German.
void WizardGl::long_install_paths()
{
	SCOPED_TRACE("long paths");
	const std::vector<std::string> saved = all_virelds;
	std::string label;
	auto right_of_panel = [&](const std::string& path) {
		all_virelds = {path};
		dest_dir_path.clear();
		g_wizard = net_pick_dest;
		wizard_reset_driver();  // its first frame, in this language
		turns(2);
		std::vector<btn_draw_op> ops;
		BTN_draw_log = &ops;
		turns(1);
		BTN_draw_log = nullptr;
		label.clear();
		for (const btn_draw_op& o : ops)
			if (o.kind == btn_draw_op::text && o.str.rfind("/home/", 0) == 0) label = o.str;
		XSync(dpy, False);
		return qvx::x_colours(dpy, win, 791, 385, 9, 30);
	};
	for (int lang : {0, 2}) {
		if (lang) UTL_translate_load(lang);
		mnw.lang = lang;
		const auto clear = right_of_panel("/home/pilot/Aviarix 10 Demo/");
		for (size_t n : {120, 240})
			for (bool blanks : {false, true}) {
				std::string path = "/home/pilot/";
				while (path.size() < n) path += blanks ? "Flight Sims " : "Flight-Sims-";
				path.resize(n - 11);
				path += "/Last Copy/";
				SCOPED_TRACE("language " + std::to_string(lang) + ", " + path);
				EXPECT_EQ(right_of_panel(path), clear);
				EXPECT_EQ(label.rfind("/home/pilot/Flight", 0), 0u) << label;
				EXPECT_EQ(label.substr(label.size() - 10), "Last Copy/") << label;
				if (n == 240 && !blanks) shot(std::string("pick_destination_long_path_") + (lang ? "de" : "en"));
			}
	}
	UTL_translate_clear();
	mnw.lang = 0;
	all_virelds = saved;
	dest_dir_path.clear();
}

// A screen whose QUIT asks a question; the answer is set by the test.
int asked = 0;
bool answer = false;
bool quit_question()
{
	++asked;
	return answer;
}
int asking(int, wizard_screen& s)
{
	s.back = asking;
	s.quit_callback = quit_question;
	return 0;
}

void WizardGl::close_box_asks()
{
	SCOPED_TRACE("close box");
	g_wizard = asking;
	turns(3);
	ASSERT_EQ(WIN_is_app_done(), 0);
	// Answered "go on": asked once, the program goes on.
	press_close_box();
	EXPECT_TRUE(qvx::pump([] { MACIBM_event_proc_once(); }, [] { return asked > 0; }));
	turns(5);
	EXPECT_EQ(asked, 1);
	EXPECT_EQ(WIN_is_app_done(), 0);
	// A press while a modal window is up is answered once it has closed.
	wins.start_win(998);
	press_close_box();
	turns(5);
	EXPECT_EQ(asked, 1);
	wins.start_win(0);
	turns(3);
	EXPECT_EQ(asked, 2);
	EXPECT_EQ(WIN_is_app_done(), 0);
	// Answered "quit": the loop ends.
	answer = true;
	press_close_box();
	EXPECT_TRUE(qvx::pump([] { MACIBM_event_proc_once(); }, [] { return WIN_is_app_done() != 0; }));
	EXPECT_EQ(asked, 3);
}

}  // namespace
