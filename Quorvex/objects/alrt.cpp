/*
 * Runs the modal boxes that interrupt the program and, from alrt_per_frame, raises warnings that
 * have become due. alrt_register hands draw_alert and teardown to the alert core; draw_alert then
 * resets OpenGL, opens window 994 and alternates one alert_frame with one round of events until
 * the box is dismissed. MACIBM_nuke_alert runs a similar loop on window 995 and returns the
 * answer. Both loops last only while wins.cur_win still names their own window.
 */
#include "Quorvex/objects/alrt.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <X11/Xlib.h>

#include <vector>

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/LIN/LIN_socket.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/LIN/LIN_x11.h"
#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_string.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_language.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"

alrt_class alrt;

namespace {
// The memory-panic state alrt_per_frame saw last: the message goes out when the state changes, in
// either direction, not on every frame.
int were_we_dead = 0;

bool url_mode(const std::string& text4) { return text4.size() > 7 && text4.compare(0, 7, "http://") == 0; }

// Whatever state the failing code left behind, the box draws in plain 2-D.
void reset_gl_state()
{
	// A glBegin or display list may still be open: the first makes most GL calls errors, the
	// second could record the box instead of drawing it. With neither open these two calls raise
	// errors themselves, so the error flags are drained after them, a fixed number of times so
	// that the loop must end.
	glEnd();
	glEndList();
	for (int i = 0; i < 30; ++i) glGetError();
	if (OGL_nrml_colors) OGL_nrml_colors();
	if (glExt.glUseProgram) glExt.glUseProgram(0);
	if (glExt.framebuf_avail && glExt.glBindFramebufferEXT) glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glDisable(GL_SCISSOR_TEST);
	glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// One frame of window 994; true when the user dismissed it.
bool alert_frame(const std::string* texts, int kind, const std::string& where)
{
	float W = wins.dlg_w;
	OGL_plot_back_col();
	BTN_fillwin(1, 24);
	// The panel ends above the row of buttons at the bottom, and the
	// language list stays inside it.
	BTN_subwin(0, 16, -1, 46, -1, -1, "", &wx, &wy);
	if (kind == 0) {
		std::vector<int> languages;
		UTL_lang_get_languages(languages);
		// Each button works on mnw.lang itself, so Accept or Return only closes the box, and
		// Escape does not. Rows step down by 20: 186, 166, 146.
		for (size_t k = 0; k < languages.size(); ++k)
			BTN_is_int(W / 2 - 25, 186 - 20.0f * static_cast<float>(k), &mnw.lang, languages[k],
				UTL_lang_get_button(languages[k]));
		stls.slot(STLS_WIN_TITLE) = "Language/";
		int accept = BTN_action(static_cast<int>(W / 2), 14, 0, 0, 1, "Accept", "-");
		return accept || return_hit;
	}
	bool url = url_mode(texts[3]);
	const float ys[4] = {215, 175, 135, 95};
	for (int i = 0; i < 4; ++i)
		if (i < 3 || !url) OGL_string(52, W / 2, ys[i], texts[i], 0.9f * W, 0, 1, 1);
	if (kind >= 2) OGL_string(52, W / 2, 55, where, 0.9f * W, 0, 1, 1);
	int understood;
	if (url) {
		if (BTN_action(W / 3, 14, 0, 0, 1, UTL_translate_string("Learn More", 0), "-")) {
			// Learn More also dismisses the box, because return_hit makes this frame's result
			// true.
			return_hit = 1;
			go_to_URL(texts[3]);
		}
		understood = BTN_action(static_cast<int>(2 * W / 3), 14, 0, 0, 1, UTL_translate_string("Understood", 0), "-");
	} else {
		understood = BTN_action(static_cast<int>(W / 2), 14, 0, 0, 1, UTL_translate_string("Understood", 0), "-");
	}
	return understood || return_hit || escape_hit;
}

void draw_alert(int return_window, const std::string* texts, int kind, const std::string& where)
{
	reset_gl_state();
	float mx = mnw.mouse_x, my = mnw.mouse_y;
	wins.start_win(994);
	while (wins.cur_win == 994) {
		if (alert_frame(texts, kind, where)) {
			// Cleared so that the key press that closed this box does not also act on the window
			// that follows.
			return_hit = escape_hit = 0;
			// From kind 2 up, window 994 stays current and the mouse position is not put back.
			if (kind >= 2) return;
			wins.start_win(return_window);
			mnw.mouse_x = mx;
			mnw.mouse_y = my;
			if (wins.cur_win == 994) continue;
			return;
		}
		MACIBM_event_proc_once();
	}
}

// The windows go on the main thread only, on the way out of a fatal alert.
void teardown()
{
	MACIBM_setres(0);
	if (cons.num_cons(-1) == 2) cons.cons_nuke(1);
	cons.cons_nuke(0);
	if (dpy) XUngrabKeyboard(dpy, CurrentTime);
	KVRNSocket::ShutdownNetworking();
	WIN_quit_app();
}
}  // namespace

void alrt_register() { UTL_alert_register(draw_alert, teardown); }

int MACIBM_nuke_alert(std::string name, int can_cancel)
{
	wins.start_win(995);
	while (wins.cur_win == 995) {
		float W = wins.dlg_w, H = wins.dlg_h;
		OGL_plot_back_col();
		BTN_fillwin(1, 24);
		std::string text = UTL_translate_string("Save changes to ", 0) + name + " " + UTL_translate_string("first?", 0);
		OGL_string(52, 20, H - 40, text, W - 40, 0, 0, 1);
		std::string save = UTL_translate_string("Save", 0), dont = UTL_translate_string("Don't Save", 0),
					cancel = UTL_translate_string("Cancel", 0);
		// BTN_action takes the button's centre, so half the text width plus 20 starts the text 20
		// units from the left edge: a text 60 wide is centred at 50.
		if (BTN_action(OGL_measure_string(save) / 2 + 20, 60, 0, 0, 1, save, "-")) {
			wins.start_win(0);
			return 1;
		}
		if (BTN_action(OGL_measure_string(dont) / 2 + 20, 25, 0, 0, 1, dont, "-")) {
			wins.start_win(0);
			return 2;
		}
		// Escape counts as Cancel only when can_cancel is set.
		if (can_cancel && (BTN_action(W - OGL_measure_string(cancel) / 2 - 20, 25, 0, 0, 1, cancel, "-") || escape_hit)) {
			wins.start_win(0);
			return 3;
		}
		MACIBM_event_proc_once();
	}
	return 3;
}

void alrt_class::alrt_per_frame()
{
	if (wins.cur_win != 0) return;
	THREAD_check_exception(1);
	const std::string log_hint = "Please see the log.txt file for a detailed list of missing files.";
	// Window 0 is tested only once, above, so several of these alerts can follow one another in
	// one call. Each failure is muted after its alert, or the next frame would raise it again.
	if (tman.has_scene_load_fail()) {
		__MACIBM_alert(0, "Some scenery textures could not be loaded.",
			"This may be an installation problem or you may have a damaged add-on scenery package.", log_hint, "", 1,
			"Quorvex/objects/alrt", 25);
		tman.mute_scene_load_fail();
	}
	if (tman.has_plane_load_fail()) {
		__MACIBM_alert(0, "Some textures for the aircraft you selected could not be loaded.",
			"This may be an installation problem or you may have a damaged add-on aircraft package.", log_hint, "", 1,
			"Quorvex/objects/alrt", 26);
		tman.mute_plane_load_fail();
	}
	if (tman.has_instl_load_fail()) {
		__MACIBM_alert(0, "Some textures could not be loaded.",
			"This may be an installation problem.  Run the installer/updater again to get these missing textures.",
			log_hint, "", 1, "Quorvex/objects/alrt", 27);
		tman.mute_instl_load_fail();
	}
	int dead = UTL_are_we_mem_panicked();
	if (dead != were_we_dead) {
		UTL_partial_mem_fail_msg();
		were_we_dead = dead;
	}
}
