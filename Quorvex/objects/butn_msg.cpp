// The window filler and the two-button question box.
#include <deque>

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/wins.h"

namespace {
std::deque<std::string> queued_presses;
std::string this_turns_press;  // empty: nothing fires this turn
}  // namespace

void (*BTN_modal_turn_hook)() = nullptr;
void (*BTN_fillwin_hook)() = nullptr;

void BTN_press(const std::string& label) { queued_presses.push_back(label); }

bool BTN_take_press(const std::string& label)
{
	if (this_turns_press.empty() || label != this_turns_press) return false;
	this_turns_press.clear();
	return true;
}

int BTN_presses_left()
{
	return static_cast<int>(queued_presses.size()) + (this_turns_press.empty() ? 0 : 1);
}

void BTN_fillwin(int mode, int style)
{
	// Modal boxes call this first in every turn: it hands out the turn's
	// queued press, and closes a box nobody can answer.
	if (BTN_fillwin_hook) BTN_fillwin_hook();
	this_turns_press.clear();
	if (!queued_presses.empty()) {
		this_turns_press = queued_presses.front();
		queued_presses.pop_front();
	} else if (!ogl_inited) {
		wins.cur_win = -1;
	}
	float W = wins.dlg_w, H = wins.dlg_h;
	BTN_frame2(mode ? 14 : 15, 0, 0, W, H, stls.slot(STLS_WIN_TITLE), 1);
	if (style == 2)
		BTN_frame1(2, W / 2, H - 50, W, 61);
	else if (style != 24)
		BTN_frame2(style, 10, 10, W - 20, H - 40, "", 1);
}

int msg_alert(std::string title, std::string label1, std::string text1, std::string label2, std::string text2)
{
	wins.start_win(994);
	if (wins.cur_win != 994) return 3;
	for (;;) {
		float W = wins.dlg_w;
		if (BTN_can_draw()) OGL_plot_back_col();
		BTN_fillwin(1, 24);
		BTN_subwin(0, 16, -1, -1, -1, -1, "", nullptr, nullptr);
		BTN_draw_text(52, W / 2, 175, title, W - 40, 1);
		// The two buttons one above the other with a gap between their bars.
		BTN_draw_text(52, 150, 128, text1, W - 210, 0);
		BTN_draw_text(52, 150, 98, text2, W - 210, 0);
		if (BTN_action(96, 130, 100, 0, 1, label1, "-")) {
			wins.start_win(0);
			return 1;
		}
		if (BTN_action(96, 100, 100, 0, 1, label2, "-")) {
			wins.start_win(0);
			return 0;
		}
		if (wins.cur_win != 994 && !ogl_inited)
			xer << "Question not shown (no window): " << title << " [" << label1 << ": " << text1 << "] [" << label2
				<< ": " << text2 << "]\n";
		MACIBM_event_proc_once();
		if (BTN_modal_turn_hook) BTN_modal_turn_hook();
		if (wins.cur_win != 994) return 3;
	}
}
