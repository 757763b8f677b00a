#include "Installer-f/program/shell_standin.h"

#include <GL/gl.h>

#include "Installer-f/wizard.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_view.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn_focus.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/help_standin.h"
#include "Quorvex/objects/keys.h"
#include "Quorvex/objects/mbar.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xtim.h"
#include "tools/imagegen/imagegen_layout.h"

void program_standin_open_window()
{
	WIN_initialize(0);
	wins.win_w = 800;
	wins.win_h = 600;
	mbar.mbar_nuke_menus(1);
	keys.keys_io(0);
	if (!cons.cons_make(0)) return;
	glExt.init_extensions();
	ogl_inited = 1;
	OGL_state_forget();
	OGL_nrml_colors();
	tman.load_texture(tex_fail_alert, 1021, 0x200242, 2, "RESOURCE:interface.png");
	tman.load_texture(tex_fail_alert, 1043, 0x200201, 2, "RESOURCE:background.png");
	// The interface colours are painted into the sheet.
	for (const imagegen::swatch& s : imagegen::interface_colours)
		colr.col_assign(s.palette_id, s.r / 255.0f, s.g / 255.0f, s.b / 255.0f);
	// The current step: the accent of the selected tab, readable on the panel.
	colr.col_assign(77, 1.0f, 226 / 255.0f, 140 / 255.0f);
	wins.start_win(0);
	MACIBM_turn_standin = program_standin_turn;
}

int program_standin_pre()
{
	MACIBM_pre_event_proc();
	return 0;
}

void program_standin_post()
{
	xtim.xtim_update();
	keys.run_repeat_keys();
	BTN_begin_focus_ring();
	OGL_pix_specs(0);
	if (wins.cur_win < 991 || wins.cur_win > 1004) {
		APP_update();
		help.mouse_help_per_wind(wins.cur_win);
	}
	mbar.mbar_draw_menus();
	OGL_sbuff();
	// Cleared for the next frame here, not before drawing: a modal window
	// draws its frame before it runs the turn that shows it.
	glClearColor(0, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	APP_per_event_proc();
}

void program_standin_turn()
{
	program_standin_pre();
	WIN_event_loop(0);
	program_standin_post();
}
