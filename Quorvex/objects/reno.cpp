/*
 * Sets the rendering defaults, registers options as statistics and ends the frame with the buffer
 * swap. reno_init passes the probed OpenGL limits to reno_init_from, so glExt must be filled
 * first. When snap_req is set, mov_per_frame has take_screenshot read the pixels and write them
 * under a free name from gimme_png_mov_paths, and swaps only then, because the back buffer's
 * content is undefined after a swap.
 */
#include "Quorvex/objects/reno.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_numbers.h"
#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_view.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/TEX/TEX_bind.h"
#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/UTL/UTL_stats.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_focus.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/mbar.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/wins.h"

reno_class reno;
qtim_class qtim;

namespace {
// These take the addresses of fields of reno, which is defined above them and so is constructed
// first and destroyed last.
UTL_stat stat_aniso(&reno.aniso_filter, "reno/aniso_filter", 5);
UTL_stat stat_fov(&reno.diff_FOV, "reno/diff_FOV", 5);
UTL_stat stat_master(&reno.master_view_setting, "reno/master_view_setting", 5);
UTL_stat stat_for(&reno.draw_for_05, "reno/draw_for_05", 5);
UTL_stat stat_lod(&reno.LOD_bias_rat, "reno/LOD_bias_rat", 5);
UTL_stat stat_objs(&reno.draw_objs_06, "reno/draw_objs_06", 5);
UTL_stat stat_vecs(&reno.draw_vecs_03, "reno/draw_vecs_03", 5);
UTL_stat stat_apt(&reno.draw_detail_apt_03, "reno/draw_detail_apt_03", 5);
UTL_stat stat_cars(&reno.draw_cars_05, "reno/draw_cars_05", 5);
UTL_stat stat_planet(&reno.draw_planet, "reno/draw_planet", 5);
UTL_stat stat_view(&reno.draw_view_ind, "reno/draw_view_ind", 5);
UTL_stat stat_gload(&reno.draw_gload, "reno/draw_gload", 5);
UTL_stat stat_comp(&reno.comp_texes, "reno/comp_texes", 5);
UTL_stat stat_runways(&reno.sloped_runways, "reno/sloped_runways", 5);
UTL_stat stat_water(&reno.draw_reflect_water05, "reno/draw_reflect_water05", 5);
UTL_stat stat_fog(&reno.draw_volume_fog01, "reno/draw_volume_fog01", 5);
UTL_stat stat_lit(&reno.draw_per_pix_liting, "reno/draw_per_pix_liting", 5);
UTL_stat stat_hdr(&reno.draw_HDR, "reno/draw_HDR", 5);
UTL_stat stat_scatter(&reno.draw_scattering, "reno/draw_scattering", 5);
UTL_stat stat_bump(&reno.use_bump_maps, "reno/use_bump_maps", 5);
UTL_stat stat_detail(&reno.use_detail_textures, "reno/use_detail_textures", 5);
}  // namespace

void reno_class::reno_init() { reno_init_from(glExt.max_anisotropy, glExt.first_gen_shaders); }

void reno_class::reno_init_from(float max_anisotropy, int first_gen_shaders)
{
	// The preferences also load vsync, so running this after they are read would lose the stored
	// value. tex_res and fsaa are left alone.
	vsync = 0;
	// A limit of 16 gives 4, a limit of 2 gives 2.
	aniso_filter = std::min(4, static_cast<int>(max_anisotropy));
	diff_FOV = 0;
	master_view_setting = 0;
	draw_for_05 = 1;
	LOD_bias_rat = 1.0f;
	draw_objs_06 = 1;
	draw_vecs_03 = 1;
	draw_detail_apt_03 = first_gen_shaders ? 0 : 1;
	draw_cars_05 = 0;
	draw_planet = 1;
	draw_view_ind = 1;
	draw_gload = 1;
	comp_texes = 1;
	sloped_runways = 1;
	draw_reflect_water05 = 0;
	draw_volume_fog01 = first_gen_shaders ? 0 : 1;
	draw_per_pix_liting = first_gen_shaders ? 0 : 1;
	draw_HDR = 0;
	draw_scattering = 0;
	use_bump_maps = 1;
	use_detail_textures = 1;
}

void gimme_png_mov_paths(const std::string& suffix, std::string& path)
{
	// Takes the lowest free number: with 1 and 3 present it returns 2. Nothing reserves the name
	// until the file is written.
	for (int n = 1;; ++n) {
		std::string num;
		int_to_str(n, &num, 0, str_plain, 0);
		path = "Vireld_" + num + suffix;
		if (!file_exists(path)) return;
	}
}

void take_screenshot()
{
	// Cleared first, so one request makes one attempt, even if the write fails.
	qtim.snap_req = 0;
	int w = std::clamp(wins.gl_w, 0, 4096);
	int h = std::clamp(wins.gl_h, 0, 4096);
	unsigned char* pixels = scratch_array ? scratch_array : scratch_block();
	unsigned char* allocated = nullptr;
	// The product is formed in size_t. At the 4096 limit it is 50,331,648 bytes, which still fits
	// the unsigned argument below.
	if (static_cast<size_t>(w) * static_cast<size_t>(h) * 3 > SCRATCH_BYTES) {
		allocated = static_cast<unsigned char*>(malloc_can_fail(static_cast<unsigned>(w * h * 3)));
		if (allocated) {
			pixels = allocated;
		} else {
			// Without memory for the full picture, a smaller one goes into the scratch block,
			// which must then hold up to 2048 x 2048 x 3 = 12,582,912 bytes.
			w = std::min(w, 2048);
			h = std::min(h, 2048);
		}
	}
	// Centres the cut: a window 5000 wide read at 4096 starts at x = 452.
	int x = (wins.gl_w - w) / 2;
	int y = (wins.gl_h - h) / 2;
	// Rows packed tight, whatever the state left behind: the buffer holds
	// exactly w * h * 3 bytes.
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels);
	std::string name;
	gimme_png_mov_paths(".png", name);
	write_png_to_disk(name, w, h, 3, pixels);
	// Null when the scratch block was used, and free does nothing then.
	free(allocated);
}

void qtim_class::mov_per_frame()
{
	// Headless: nothing to read back or swap, and no X or GL call.
	if (!cons.windows[cons.cur_con]) {
		// The request is dropped, so it does not fire later when a window exists.
		snap_req = 0;
		return;
	}
	if (snap_req) take_screenshot();
	OGL_sbuff();
}

void qtim_class::qtim_wind()
{
	BTN_fillwin(1, 24);
	BTN_subwin(0, 18, -1, -1, -1, 296, UTL_translate_string("No QuickTime movies for Linux or 64-bit, sorry!", 0), &wx,
		&wy);
}

void draw_stuff_after_qt_capture_and_sbuff()
{
	// Swaps without looking at snap_req; with no window it does nothing, like mov_per_frame.
	if (cons.windows[cons.cur_con]) OGL_sbuff();
}
