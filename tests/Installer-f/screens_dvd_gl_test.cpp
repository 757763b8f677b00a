// qv-test: wizard qv_shell qv_installer qv_TEX qv_objects qv_OGL qv_LIN qv_Files qv_UTL qv_GenC qv_Thread qv_release_gen X11
// The disc screens drawn in the installer's own window under Xvfb: the
// world map's plain map and bands read back, SELECT NONE and SELECT ALL
// pressed with XTEST, and a picture of each screen (QV_SHOTS names a
// folder to keep them in).
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Installer-f/main.h"
#include "Quorvex/GenC/zq_init.h"
#include "Installer-f/screens_dvd.h"
#include "Installer-f/utils.h"
#include "Installer-f/utils_dvd.h"
#include "Installer-f/utils_plan.h"
#include "Installer-f/utils_scan.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/UTL/UTL_dvd.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xmap.h"
// The shared fixture brings Xlib, whose macros come last.
#include "Installer-f/installer_gl.h"

namespace {

struct image {
	int w = 0, h = 0;
	std::vector<unsigned char> px;
	const unsigned char* at(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
};

image load_map()
{
	image img;
	xmap_class view("RESOURCE:map.png", 0, 0);
	if (!view.begin) return img;
	unsigned char* px = nullptr;
	TEX_image_desc d;
	if (!TEX_load_png("RESOURCE:map.png", &view, px, GL_RGBA, 0, 0, png_alpha_keep, 1, d, nullptr)) return img;
	img.w = d.width;
	img.h = d.height;
	img.px.assign(px, px + size_t(d.width) * d.height * 4);
	free(px);
	return img;
}

class DvdGl : public installer_gl::Installer {
protected:
	void SetUp() override
	{
		Installer::SetUp();
		if (HasFatalFailure()) return;
		temp_path = dir / "tmp/";
		qvt::make_dirs(temp_path);
		UTL_dvd_set_mount_table(table);
		UTL_dvd_set_fixed_folders({});
		const std::string cmd = std::string(QV_RELEASE_GEN) + " --out '" + rel +
			"' --files 40 --size 200K --discs --threads 2 >/dev/null";
		ASSERT_EQ(system(cmd.c_str()), 0);
		qvt::write_file(table, "/dev/sr0 " + rel + "/dvd/1 iso9660 ro 0 0\n");
		sim_info.clear();
		dvd_pick_install_reset();
	}
	void TearDown() override
	{
		install_files_kill();
		checksum_directory_kill();
		Installer::TearDown();
	}

	// Shows screen f for a few frames and keeps its picture.
	void show(wizard_screen_func f, const std::string& name)
	{
		g_wizard = f;
		turns(4);
		shot(name);
	}
	// The window pixel at (x, y), y up.
	qvx::Rgb pixel(int x, int y) { return qvx::x_pixel(dpy, win, x, y); }

	std::string rel = dir / "rel", table = dir / "mtab";
};

TEST_F(DvdGl, ScreensAndTheMap)
{
	show(dvd_start, "dvd_start");
	show(dvd_pick_install, "dvd_pick_install");
	ASSERT_EQ(dest_dir_path, home + "demo_1001/");
	show(dvd_scenery_install, "dvd_scenery_install");

	// One available tile selected, one available not, one unavailable.
	int ai = -1, aj = -1, ui = -1, uj = -1;
	for (int i = 0; i < 36; ++i)
		for (int j = 0; j < 18; ++j) {
			if (stg.available_tiles[i][j] && ai < 0) {
				ai = i;
				aj = j;
			}
			if (!stg.available_tiles[i][j] && ui < 0) {
				ui = i;
				uj = j;
			}
		}
	ASSERT_GE(ai, 0);
	ASSERT_GE(ui, 0);
	const image map = load_map();
	ASSERT_EQ(map.h, 756);
	float r = 1, g = 1, b = 1;
	colr.rule_rgb(61, &r, &g, &b);
	// The texel at the centre of tile (i, j) of a band, tinted as the tile
	// is drawn (the plain map untinted).
	auto expected = [&](int band, int i, int j, bool tinted) {
		const unsigned char* t = map.at(14 * i + 7, band * 252 + 14 * j + 7);
		if (!tinted) return qvx::Rgb{t[0], t[1], t[2]};
		return qvx::Rgb{uint8_t(t[0] * r + 0.5f), uint8_t(t[1] * g + 0.5f), uint8_t(t[2] * b + 0.5f)};
	};
	auto at_tile = [&](int i, int j) { return pixel(248 + 14 * i + 7, 150 + 14 * j + 7); };

	// SELECT NONE: right-aligned at 770, y 122.
	in->move(740, 133);
	in->click();
	EXPECT_TRUE(qvx::pump([&] { MACIBM_event_proc_once(); }, [&] {
		for (int i = 0; i < 36; ++i)
			for (int j = 0; j < 18; ++j)
				if (stg.selected_tiles[i][j]) return false;
		return true;
	}));
	turns(3);
	XSync(dpy, False);
	EXPECT_TRUE(at_tile(ui, uj).near(expected(0, ui, uj, false), 3)) << at_tile(ui, uj) << " " << expected(0, ui, uj, false);
	EXPECT_TRUE(at_tile(ai, aj).near(expected(1, ai, aj, true), 3)) << at_tile(ai, aj) << " " << expected(1, ai, aj, true);
	show(dvd_scenery_install, "map_none");

	// SELECT ALL: left of SELECT NONE.
	int none_w = 0;
	{
		const float L0 = btn_cuts[4][0], R0 = btn_cuts[5][0];
		none_w = static_cast<int>(R0 - L0 + 20);
	}
	in->move(765 - none_w - 20, 133);
	in->click();
	EXPECT_TRUE(qvx::pump([&] { MACIBM_event_proc_once(); }, [&] {
		for (int i = 0; i < 36; ++i)
			for (int j = 0; j < 18; ++j)
				if (stg.selected_tiles[i][j] != (stg.available_tiles[i][j] ? 1 : 0)) return false;
		return true;
	}));
	turns(3);
	XSync(dpy, False);
	EXPECT_TRUE(at_tile(ai, aj).near(expected(2, ai, aj, true), 3)) << at_tile(ai, aj) << " " << expected(2, ai, aj, true);
	EXPECT_TRUE(at_tile(ui, uj).near(expected(0, ui, uj, false), 3));
	show(dvd_scenery_install, "map_all");

	// A press on the available tile deselects it.
	in->move(248 + 14 * ai + 7, 150 + 14 * aj + 7);
	in->click();
	EXPECT_TRUE(qvx::pump([&] { MACIBM_event_proc_once(); }, [&] { return stg.selected_tiles[ai][aj] == 0; }));

	// The other screens' pictures.
	show(dvd_done_install, "dvd_done_install");
	num_install_errors = 0;
	stg.files_to_fetch = 1;
	show(dvd_done_scenery, "dvd_done_scenery");
	want_file_disk = 0;
	show(dvd_switch_disk_install, "dvd_switch_disk_install");
	dvd_update_source = rel + "/dvd/1/";
	show(dvd_update_start, "dvd_update_start");
	s_update_result = 3;
	dest_dir_path = home + "demo_1001/";
	show(dvd_update_done, "dvd_update_done");
	s_update_result = 2;
	show(dvd_update_done, "dvd_update_done_problems");
}

}  // namespace
