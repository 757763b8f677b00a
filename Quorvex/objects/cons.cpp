#include "Quorvex/objects/cons.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Quorvex/GenC/zq_delegate.h"
#include "Quorvex/LIN/LIN_monitor.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_view.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/TEX/TEX_bind.h"
#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/butn_focus.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/mbar.h"
#include "Quorvex/objects/reno.h"
#include "Quorvex/TEX/TEX_bind.h"
#include "Quorvex/objects/wins.h"

cons_class cons;
std::vector<monitor_res_struct> g_res_vec;

namespace {
int num_contexts = 1;

int option_int(const char* name)
{
	return static_cast<int>(strtol(cmdline.get_option(name).c_str(), nullptr, 10));
}

void default_gl_state()
{
	GLfloat ambient[4] = {0, 0, 0, 0};
	glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glAlphaFunc(GL_GREATER, 0);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glDepthFunc(GL_LEQUAL);
	glFogi(GL_FOG_MODE, GL_LINEAR);
	glHint(GL_FOG_HINT, GL_FASTEST);
	glFrontFace(GL_CW);
	glEnable(GL_CULL_FACE);
	glCullFace(GL_BACK);
	glShadeModel(GL_SMOOTH);
	glEnable(GL_DITHER);
	glDisable(GL_INDEX_LOGIC_OP);
	glDisable(GL_STENCIL_TEST);
	glDisable(GL_TEXTURE_1D);
	glDisable(GL_NORMALIZE);
	glDisable(GL_SCISSOR_TEST);
	glEnable(GL_COLOR_MATERIAL);
	glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
	if (WIN_ogl_window_get_actual_fsaa() != 0) glEnable(GL_MULTISAMPLE);
	glDepthMask(GL_FALSE);
	glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
	glEnableClientState(GL_VERTEX_ARRAY);
}
}  // namespace

int cons_class::cons_make(int index)
{
	int x = cmdline.has_option("--monitor_offset_x") ? option_int("--monitor_offset_x") : 0;
	int y = cmdline.has_option("--monitor_offset_y") ? option_int("--monitor_offset_y") : 0;
	int mon_w = 0, mon_h = 0;
	UTL_get_monitor_res(0, nullptr, nullptr, &mon_w, &mon_h, nullptr, nullptr);
	if (index == 1) x = wins.full_screen ? mon_w : wins.win_w;
	if (mon_w > 0) x = std::max(0, (mon_w - wins.win_w) / 2);
	if (mon_h > 0) y = std::max(0, (mon_h - wins.win_h) / 2);
	if (wins.win_w > mon_w || wins.win_h > mon_h) {
		xer << "The window was last: " << wins.win_w << "," << wins.win_h << " and my monitor is " << mon_w << ","
		    << mon_h << ".  Setting window to 1024x768 it fits on screen.\n";
		wins.win_w = 1024;
		wins.win_h = 768;
	}
	int w, h;
	if (wins.full_screen) {
		w = wins.pick_w ? wins.pick_w : mon_w;
		h = wins.pick_h ? wins.pick_h : mon_h;
	} else {
		w = wins.win_w;
		h = wins.win_h;
	}
	wins.gl_w = w;
	wins.gl_h = h;
	if (index == 1) OGL_setstate(1, 0, 1, 0, 1, 1);
	WIN_ogl_window* win = WIN_ogl_window_create(x, y, w, h, w, h, 0, index == 1 ? windows[0] : nullptr);
	windows[index] = win;
	if (!win) return 0;
	delegates[index] = new aviarix_window_delegate(win, index);
	WIN_ogl_window_set_delegate(win, delegates[index]);
	WIN_ogl_window_set_vsync(win, reno.vsync);
	default_gl_state();
	if (index == 1) TEX_reset_bind();
	return 1;
}

void cons_class::cons_nuke(int index)
{
	if (!windows[index]) return;
	WIN_ogl_window_destroy(windows[index]);
	delete delegates[index];
	delegates[index] = nullptr;
	windows[index] = nullptr;
	if (index == 1 && windows[0]) WIN_ogl_window_set_current(windows[0]);
}

WIN_ogl_context* cons_class::cons_make_loader()
{
	// No window, nothing to share: the loader runs without a context.
	if (!windows[0]) return nullptr;
	return WIN_ogl_context_create_with_window(windows[0]);
}

int cons_class::num_cons(int n)
{
	if (n < 0) return num_contexts;
	// A second console shares the first one's objects: none without it
	// (headless runs count consoles all the same).
	if (n == 2 && num_contexts == 1 && windows[0]) {
		cons_make(1);
		if (windows[0]) WIN_ogl_window_set_current(windows[0]);
		OGL_set_back_tex_lighting();
		OGL_make_back_tex();
	} else if (n == 1 && num_contexts == 2) {
		cons_nuke(1);
	}
	num_contexts = n;
	return 0;
}

void MACIBM_live_resize(int width, int height)
{
	if (width == 0 || height == 0) return;
	mbar.mbar_shift_menu_bar(static_cast<float>(height - wins.gl_h));
	wins.gl_w = width;
	wins.gl_h = height;
	if (!wins.full_screen) {
		wins.win_w = width;
		wins.win_h = height;
	}
	OGL_pix_specs(0);
	wins.start_win(wins.cur_win);
}

void MACIBM_make_window_draggable(int index, int flag)
{
	if (!cons.windows[index]) return;
	glFlush();
	WIN_ogl_window_set_style(cons.windows[index], flag ? 0 : 2);
}

void MACIBM_go_full_screen(int mode)
{
	if (mode == wins.full_screen) return;
	int mon_w = 0, mon_h = 0;
	if (mode) {
		wins.full_screen = 1;
		glFlush();
		for (WIN_ogl_window* w : cons.windows)
			if (w) WIN_ogl_window_set_style(w, 2);
		UTL_get_monitor_res(0, nullptr, nullptr, &mon_w, &mon_h, nullptr, nullptr);
		if (wins.pick_w || wins.pick_h) {
			UTL_set_monitor_res(0, wins.pick_w, wins.pick_h, 32, wins.pick_hz);
		} else {
			MACIBM_set_monitor_res(0, 0, 0, 0);
			UTL_get_monitor_res(0, nullptr, nullptr, &mon_w, &mon_h, nullptr, nullptr);
		}
		int w = wins.pick_w ? wins.pick_w : mon_w;
		int h = wins.pick_h ? wins.pick_h : mon_h;
		int rect[4] = {0, 0, w, h};
		if (cons.windows[0]) WIN_ogl_window_set_position(cons.windows[0], rect);
		int right[4] = {w, 0, 2 * w, h};
		if (cons.windows[1]) WIN_ogl_window_set_position(cons.windows[1], right);
		return;
	}
	wins.full_screen = 0;
	if (wins.pick_w || wins.pick_h) UTL_restore_monitor_res(0);
	UTL_get_monitor_res(0, nullptr, nullptr, &mon_w, &mon_h, nullptr, nullptr);
	int left = (mon_w - wins.win_w) / 2, top = (mon_h - wins.win_h) / 2;
	int rect[4] = {left, top, left + wins.win_w, top + wins.win_h};
	int style = wins.win_h >= mon_h ? 2 : 0;
	for (WIN_ogl_window* w : cons.windows)
		if (w) WIN_ogl_window_set_style(w, style);
	if (WIN_is_app_done()) return;
	if (cons.windows[0]) WIN_ogl_window_set_position(cons.windows[0], rect);
	int right[4] = {rect[0] + wins.win_w, rect[1], rect[2] + wins.win_w, rect[3]};
	if (cons.windows[1]) WIN_ogl_window_set_position(cons.windows[1], right);
}

int MACIBM_set_monitor_res(int width, int height, int bpp, int hz)
{
	if (width || height) return UTL_set_monitor_res(0, width, height, bpp, hz) != 0;
	UTL_restore_monitor_res(0);
	return 1;
}

void MACIBM_get_res_now(int& width, int& height, int& bpp, int& hz)
{
	UTL_get_monitor_res(0, nullptr, nullptr, &width, &height, &bpp, &hz);
}

void add_mode_if_needed(int width, int height, int bits, int hz)
{
	char label[128];
	if (hz <= 1)
		snprintf(label, sizeof(label), "%d x %d, %d bit", width, height, bits);
	else
		snprintf(label, sizeof(label), "%d x %d, %d bit (%d hz)", width, height, bits, hz);
	static const int rates[] = {0, 60, 70, 72, 75, 80, 85, 90, 100, 140};
	if (width < 1024 || height < 720 || bits != 32) return;
	if (std::find(std::begin(rates), std::end(rates), hz) == std::end(rates)) return;
	for (const monitor_res_struct& m : g_res_vec)
		if (m.label == label) return;
	g_res_vec.push_back({width, height, bits, hz, label});
}

void MACIBM_find_monitor_modes()
{
	g_res_vec.clear();
	monitor_res_struct def;
	def.label = UTL_translate_string("Default Monitor Settings", 0);
	g_res_vec.push_back(def);
	UTL_get_all_monitor_modes(0, add_mode_if_needed);
}

int MACIBM_get_picked_mode()
{
	for (size_t i = 0; i < g_res_vec.size(); ++i)
		if (g_res_vec[i].width == wins.pick_w && g_res_vec[i].height == wins.pick_h &&
			g_res_vec[i].hz == wins.pick_hz)
			return static_cast<int>(i);
	return static_cast<int>(g_res_vec.size());
}

int MACIBM_set_picked_mode(int index)
{
	if (index < 0 || index >= static_cast<int>(g_res_vec.size())) return 0;
	const monitor_res_struct& m = g_res_vec[static_cast<size_t>(index)];
	int changed = m.width != wins.pick_w || m.height != wins.pick_h || m.hz != wins.pick_hz;
	wins.pick_w = m.width;
	wins.pick_h = m.height;
	wins.pick_hz = m.hz;
	return changed;
}
