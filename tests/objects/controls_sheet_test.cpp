// qv-test: ui qv_objects qv_TEX qv_OGL
// The controls on the installer's own interface sheet, as start-up loads
// it, saved as pictures for looking at.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/objects/butn_chooser.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/xmap.h"
#include "objects/ui_turns.h"
#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"

namespace {

// Draws one of each of several controls with the real interface sheet in an 800 x 600 window on a
// virtual X server, and saves the result as controls_sheet.png. The sheet is decoded into the
// scratch block and loaded as texture 1021, the colours are assigned, and then the same draw
// lambda runs for three frames around a synthetic click. The one automatic check on the drawing is
// a single pixel; the rest is judged by eye.
TEST(ControlsSheet, ScreenOfControls)
{
	qvx::Xvfb server(1024, 768);
	ASSERT_TRUE(server.ok());
	qvx::GlWindow win(800, 600);
	ASSERT_TRUE(win.ok());
	OGL_state_forget();
	OGL_nrml_colors();
	glViewport(0, 0, 800, 600);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	// One unit is one pixel with the origin at the bottom left, so control positions, click
	// positions and the pixel probe share coordinates.
	glOrtho(0, 800, 0, 600, -1, 1);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	scratch_array = scratch_block();
	glExt.init_extensions();
	tman.TEX_init();
	std::string path = "RESOURCE:interface.png";
	xmap_class view(path, 0, 0);
	ASSERT_NE(view.begin, nullptr);
	unsigned char* dst = scratch_array;
	TEX_image_desc d;
	ASSERT_EQ(TEX_load_png(path, &view, dst, GL_RGBA, 0, 0, png_alpha_keep, 1, d, nullptr, 16777216), 1);
	scratch_dx = d.width;
	scratch_dy = d.height;
	ASSERT_EQ(tman.load_texture(tex_fail_silent, 1021, 0x200242, 2, "scratch_array-interface"), 1021);
	colr.col_assign(43, 0.16f, 0.18f, 0.22f);
	colr.col_assign(61, 1, 1, 1);
	for (int id : {47, 49, 52, 54}) colr.col_assign(id, 0.95f, 0.95f, 0.95f);
	colr.col_assign(56, 1, 0.85f, 0.3f);
	colr.col_assign(66, 0.3f, 0.45f, 0.8f);
	colr.col_assign(85, 0.5f, 0.7f, 1);
	colr.col_assign(45, 1, 1, 1);
	colr.flash = 1;
	wins.dlg_x = wins.dlg_y = 0;

	uit::Turns u(800, 600);
	std::string name = "Aviarix demo", folder = "/home";
	int box = 1, radio = 2, lang = 1, scroll = 3, sel = 4, num = 1234;
	char code[8] = "AB1";
	std::vector<std::string> rows{"Applications", "Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"};
	auto draw = [&] {
		// Scaled to bytes this is 40.8, 45.9 and 56.1, the Rgb{41, 46, 56} that the pixel check
		// compares against; change both together.
		glClearColor(0.16f, 0.18f, 0.22f, 1);
		glClear(GL_COLOR_BUFFER_BIT);
		BTN_frame2(14, 20, 20, 760, 560, "Controls", 1);
		BTN_action(120, 540, 0, 0, 1, "Install", "-");
		BTN_action(260, 540, 0, 0, 1, "Cancel", "A note beside the button");
		BTN_bool(140, 500, &box, "Check|Right text", 0);
		BTN_is_int(140, 470, &radio, 1, "One");
		BTN_is_int(240, 470, &radio, 2, "Two");
		BTN_enterstring(140, 430, &name, 40, "Name", 200, 1);
		BTN_int(500, 500, &num, 5, 1, "Number");
		BTN_chars(500, 440, code, 3, "Code");
		// The row bounds 0 and 6 are inclusive and must match the seven entries in rows.
		BTN_list_and_search(2, 100, 250, 250, 140, &scroll, &sel, 0, 6, &folder, "Path", BTN_name_from_vector, &rows,
			nullptr, nullptr, nullptr, nullptr);
		BTN_textlist(560, 380, &lang, "English;French;German", "Language", ';');
	};
	u.frame(draw);
	// Press and release land on the drop-down's line at (560, 380); a quick click leaves its list
	// open, so the picture shows it unfolded.
	u.down(570, 383);
	u.frame(draw);
	u.up(570, 383);
	u.frame(draw);
	glFinish();
	// The button body is drawn from the sheet: something other than the
	// background lies under the first button.
	EXPECT_FALSE(qvx::gl_pixel(100, 548).near(qvx::Rgb{41, 46, 56}, 3));
	win.swap();
	EXPECT_TRUE(qvx::save_png(win.dpy(), win.win(), std::string(QV_BINARY_DIR) + "/controls_sheet.png"));
}

}  // namespace
