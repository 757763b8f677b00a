// qv-test: gfx qv_objects qv_LIN qv_OGL qv_GenC qv_UTL qv_Thread qv_Files
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/UTL/UTL_stats.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/reno.h"
#include "Quorvex/objects/wins.h"
#include "testsupport/qvtest.h"

namespace {

// Checks the renderer's default options, their listing as tunables, the naming of capture files
// and the list of display modes, all without opening a window. The objects under test are globals
// (reno, glExt, qtim, g_res_vec, wins), so a test first resets or fills the ones it depends on.
// The mode tests build g_res_vec through add_mode_if_needed, and picking then works with indices
// into that list.
TEST(Reno, Defaults)
{
	reno = reno_class();
	reno.reno_init_from(16, 0);
	// The filter level is held at 4: an anisotropy of 16 here and of 8 further down both give 4,
	// while 1 stays 1.
	EXPECT_EQ(reno.aniso_filter, 4);
	EXPECT_EQ(reno.draw_detail_apt_03, 1);
	EXPECT_EQ(reno.draw_volume_fog01, 1);
	EXPECT_EQ(reno.draw_per_pix_liting, 1);
	EXPECT_EQ(reno.comp_texes, 1);
	EXPECT_FLOAT_EQ(reno.LOD_bias_rat, 1);
	EXPECT_EQ(reno.draw_cars_05, 0);
	EXPECT_EQ(reno.use_detail_textures, 1);

	reno_class first_gen;
	first_gen.reno_init_from(1.0f, 1);
	EXPECT_EQ(first_gen.aniso_filter, 1);
	EXPECT_EQ(first_gen.draw_detail_apt_03, 0);
	EXPECT_EQ(first_gen.draw_volume_fog01, 0);
	EXPECT_EQ(first_gen.draw_per_pix_liting, 0);
	EXPECT_EQ(first_gen.draw_planet, 1) << "the other defaults stay";
	EXPECT_EQ(first_gen.use_bump_maps, 1);

	// From the capability record.
	glExt.max_anisotropy = 8;
	glExt.first_gen_shaders = 1;
	// Takes the same two inputs from glExt. The fog was on after the first call, so the 0 below
	// shows that a second call overwrites earlier values.
	reno.reno_init();
	EXPECT_EQ(reno.aniso_filter, 4);
	EXPECT_EQ(reno.draw_volume_fog01, 0);
}

TEST(Reno, PublishedAsTunables)
{
	UTL_stat::init_stats();
	std::set<std::string> names;
	for (UTL_stat* s : UTL_stat::registry()[5])
		if (std::string(s->name).rfind("reno/", 0) == 0) names.insert(s->name);
	// The set drops repeated names, so this counts distinct ones.
	EXPECT_EQ(names.size(), 21u);
	EXPECT_TRUE(names.count("reno/LOD_bias_rat"));
	EXPECT_TRUE(names.count("reno/use_detail_textures"));
	EXPECT_FALSE(names.count("reno/vsync"));
}

TEST(Capture, NextFreeName)
{
	qvt::TempDir dir;
	char old[4096];
	ASSERT_TRUE(getcwd(old, sizeof(old)));
	// Names are searched for in the current folder, so the test moves into an empty one and goes
	// back at the end.
	ASSERT_EQ(chdir(dir.path().c_str()), 0);
	std::string name;
	gimme_png_mov_paths(".png", name);
	EXPECT_EQ(name, "Vireld_1.png");
	qvt::write_file(dir / "Vireld_1.png", "x");
	qvt::write_file(dir / "Vireld_2.png", "x");
	// Number 3 is left free on purpose: the first gap is used, not the number after the highest.
	// Each extension has its own count, so ".mov" starts at 1.
	qvt::write_file(dir / "Vireld_4.png", "x");
	gimme_png_mov_paths(".png", name);
	EXPECT_EQ(name, "Vireld_3.png");
	gimme_png_mov_paths(".mov", name);
	EXPECT_EQ(name, "Vireld_1.mov");
	EXPECT_EQ(chdir(old), 0);
}

// Without a window the frame's swap and capture touch neither X nor GL.
TEST(Capture, HeadlessSwapIsQuiet)
{
	qtim.snap_req = 1;
	qtim.mov_per_frame();
	// The request is used up even though there is nothing to capture.
	EXPECT_EQ(qtim.snap_req, 0);
}

TEST(Modes, Filter)
{
	g_res_vec.clear();
	struct mode_case {
		int w, h, bits, hz;
		bool kept;
	};
	// The rows build on each other, because a mode is refused when its label is already in the
	// list. Their order therefore matters.
	const mode_case cases[] = {
		{1280, 1024, 32, 60, true},
		{1280, 1024, 32, 75, true},
		{800, 600, 32, 60, false},     // too narrow
		{1280, 700, 32, 60, false},    // too low
		{1024, 720, 32, 0, true},      // the smallest kept, no rate
		{1920, 1080, 16, 60, false},   // not 32 bits
		{1920, 1080, 32, 59, false},   // an unusual rate
		{1920, 1080, 32, 140, true},
		{1280, 1024, 32, 60, false},   // same label again
		{1024, 720, 32, 1, false},     // rate 1 is labelled as no rate: a duplicate... and not a usual rate
	};
	size_t before = 0;
	for (const mode_case& c : cases) {
		add_mode_if_needed(c.w, c.h, c.bits, c.hz);
		// Growth of the list is the sign that a mode was kept.
		EXPECT_EQ(g_res_vec.size() > before, c.kept) << c.w << "x" << c.h << " " << c.bits << " " << c.hz;
		before = g_res_vec.size();
	}
	ASSERT_EQ(g_res_vec.size(), 4u);
	EXPECT_EQ(g_res_vec[0].label, "1280 x 1024, 32 bit (60 hz)");
	EXPECT_EQ(g_res_vec[2].label, "1024 x 720, 32 bit");
}

TEST(Modes, Picking)
{
	g_res_vec.clear();
	g_res_vec.push_back({0, 0, 0, 0, "Default Monitor Settings"});
	add_mode_if_needed(1280, 1024, 32, 60);
	add_mode_if_needed(1280, 1024, 32, 75);
	wins = wins_class();
	EXPECT_EQ(MACIBM_get_picked_mode(), 0) << "the default entry matches no picked mode";
	// A return of 1 means the pick changed. Entry 2 is the 75 hz mode.
	EXPECT_EQ(MACIBM_set_picked_mode(2), 1);
	EXPECT_EQ(wins.pick_hz, 75);
	EXPECT_EQ(MACIBM_get_picked_mode(), 2);
	EXPECT_EQ(MACIBM_set_picked_mode(2), 0) << "picking the picked mode changes nothing";
	EXPECT_EQ(MACIBM_set_picked_mode(3), 0) << "the list's size";
	EXPECT_EQ(wins.pick_w, 1280);
	wins.pick_w = 640;
	// No match gives the list's size, one past the last index, which MACIBM_set_picked_mode
	// refuses. An empty list gives 0 by the same rule.
	EXPECT_EQ(MACIBM_get_picked_mode(), 3) << "none matches";
	g_res_vec.clear();
	EXPECT_EQ(MACIBM_get_picked_mode(), 0);
}

}  // namespace
