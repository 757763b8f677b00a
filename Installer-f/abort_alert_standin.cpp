/*
 * Asks a modal two-button question in window 997. Each pass draws the text, polls both buttons and
 * runs one turn of the event loop, until a button gives 1 or 0 or another window becomes current,
 * which gives 3.
 */
#include "Installer-f/abort_alert_standin.h"

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/wins.h"

int abort_alert(std::string message, std::string label1, std::string note1, std::string label2, std::string note2)
{
	wins.start_win(997);
	for (;;) {
		// Also catches a window change made during the last turn, before anything is drawn.
		if (wins.cur_win != 997) return 3;
		const float W = wins.dlg_w;
		if (BTN_can_draw()) OGL_plot_back_col();
		BTN_fillwin(1, 24);
		BTN_draw_text(52, 20, 160, message, W - 40, 0);
		BTN_draw_text(52, 150, 53, note1, W - 210, 0);
		BTN_draw_text(52, 150, 28, note2, W - 210, 0);
		if (BTN_action(96, 56, 100, 0, 1, label1, "-")) {
			wins.start_win(0);
			return 1;
		}
		if (BTN_action(96, 31, 100, 0, 1, label2, "-")) {
			wins.start_win(0);
			return 0;
		}
		if (wins.cur_win != 997) {
			if (!ogl_inited) xer << "Question not shown (no window): " << message << "\n";
			return 3;
		}
		// The question cannot be closed by Return or Escape.
		return_hit = escape_hit = 0;
		MACIBM_event_proc_once();
	}
}
