// Rendering options, and the frame's capture hook that performs the
// buffer swap (with a screenshot when one was asked for).
#pragma once

#include <string>

class reno_class {
public:
	int tex_res = 0;  // texture resolution index
	int vsync = 0;    // vertical sync request
	int fsaa = 0;     // antialiasing request
	int aniso_filter = 0;
	// Scenery switches kept for the statistics; nothing here reads them.
	int diff_FOV = 0;
	int master_view_setting = 0;
	int draw_for_05 = 0;
	float LOD_bias_rat = 0;
	int draw_objs_06 = 0;
	int draw_vecs_03 = 0;
	int draw_detail_apt_03 = 0;
	int draw_cars_05 = 0;
	int draw_planet = 0;
	int draw_view_ind = 0;
	int draw_gload = 0;
	int comp_texes = 0;  // texture compression allowed
	int sloped_runways = 0;
	int draw_reflect_water05 = 0;
	int draw_volume_fog01 = 0;
	int draw_per_pix_liting = 0;
	int draw_HDR = 0;
	int draw_scattering = 0;
	int use_bump_maps = 0;
	int use_detail_textures = 0;

	// The defaults, from the capability probe's results.
	void reno_init();
	void reno_init_from(float max_anisotropy, int first_gen_shaders);
	void reno_wind() {}
	~reno_class() {}
};

extern reno_class reno;

class qtim_class {
public:
	int snap_req = 0;  // take a screenshot in this frame's swap

	// The frame's swap, with the screenshot first when one was asked for.
	void mov_per_frame();
	void mov_toggle(int) {}
	void mov_memorize_screen() {}
	void mov_compress_screen(float) {}
	void mov_stop_thread() {}
	void qtim_wind();
};

extern qtim_class qtim;

// Writes the centre of the GL window, at most 4096 pixels each way, as the
// next free "Vireld_N.png" in the working folder.
void take_screenshot();
// path = "Vireld_" + the first n from 1 whose file with suffix is free.
void gimme_png_mov_paths(const std::string& suffix, std::string& path);
void draw_stuff_after_qt_capture_and_sbuff();
