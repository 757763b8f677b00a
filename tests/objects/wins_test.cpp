// qv-test: gfx qv_objects qv_LIN qv_OGL qv_GenC qv_UTL qv_Thread qv_Files
#include <gtest/gtest.h>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/butn_focus.h"
#include "Quorvex/objects/mbar.h"
#include "Quorvex/objects/help.h"
#include "Quorvex/objects/wins.h"

namespace {

struct origin_case {
	int gl_w, gl_h, id;
	float x, y, w, h;
};

// No window exists here: the starts run without any X or GL call.
TEST(Wins, StartOrigins)
{
	const origin_case cases[] = {
		{800, 600, 0, 0, 0, 800, 600},
		{800, 600, 994, 190, 170, 420, 260},
		{800, 600, -1, 0, 0, 1024, 768},  // negative origins become 0
		{2560, 1080, 994, 430, 410, 420, 260},  // centred on the left half
		{2160, 1080, 994, 870, 410, 420, 260},  // exactly twice as wide: no halving
		{3240, 1080, 994, 1410, 410, 420, 260},  // three times: no halving either
		{1024, 768, 999, 232, 147, 561, 474},
		{801, 601, 1000, 236, 64, 330, 474},  // halves round away from zero
		{1280, 1024, 5, 0, 0, 1280, 1024},
	};
	for (const origin_case& c : cases) {
		wins = wins_class();
		wins.gl_w = c.gl_w;
		wins.gl_h = c.gl_h;
		wins.ui_scale = 1;
		wins.start_win(c.id);
		EXPECT_EQ(wins.cur_win, c.id);
		EXPECT_EQ(wins.dialog_id, c.id);
		EXPECT_FLOAT_EQ(wins.dlg_x, c.x) << c.gl_w << "x" << c.gl_h << " id " << c.id;
		EXPECT_FLOAT_EQ(wins.dlg_y, c.y) << c.gl_w << "x" << c.gl_h << " id " << c.id;
		EXPECT_FLOAT_EQ(wins.dlg_w, c.w);
		EXPECT_FLOAT_EQ(wins.dlg_h, c.h);
	}
}

TEST(Wins, StartResetsWindowState)
{
	wins = wins_class();
	wins.gl_w = 800;
	wins.gl_h = 600;
	stls.slot(STLS_WIN_TITLE) = "old";
	wins.start_win(-1);
	EXPECT_EQ(stls.slot(STLS_WIN_TITLE), "old") << "the start-up window keeps the title";
	EXPECT_EQ(plot_init_lights, 1);

	mnw.clicked[0] = mnw.button_down[0] = mnw.clicked[1] = mnw.button_down[1] = 1;
	mnw.wheel_clicks = 3;
	mbar.open_menu = 4;
	help.text = "left over";
	wins.start_win(994);
	EXPECT_EQ(stls.slot(STLS_WIN_TITLE), "BE ADVISED");
	EXPECT_TRUE(help.text.empty()) << "starting a window runs the mouse help";
	EXPECT_EQ(mbar.open_menu, -1);
	for (int b = 0; b < 2; ++b) {
		EXPECT_EQ(mnw.clicked[b], 0) << "a pending click belongs to the old window";
		EXPECT_EQ(mnw.button_down[b], 0);
	}
	EXPECT_EQ(mnw.wheel_clicks, 0);
	wins.start_win(0);
	EXPECT_EQ(stls.slot(STLS_WIN_TITLE), "BE ADVISED") << "id 0 keeps the title";
}

}  // namespace
