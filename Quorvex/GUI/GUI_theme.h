// The widget theme: interface images under the bitmaps folder's
// "interface/", loaded once each, drawn stretched, as 9-slices or as
// tiles, and the eight theme colours of "palette.png". Rectangles are
// left, bottom, right, top in window pixels, y up.
#pragma once

#include <string>
#include <vector>

#include "Quorvex/GUI/GUI_gfx.h"

struct gui_theme {
	const char* scroll_btn_v;
	const char* scroll_btn_h;
	const char* scrollbar_v;
	const char* scrollbar_h;
	const char* scrollbar_corner;
	const char* disclosure;
	const char* splitter_v;
	const char* splitter_h;
};

extern gui_theme g_pln_theme;

// Placement of a cell along one axis: 0 start, 1 centred, 2 end, 3
// stretched; other values place like 0.
typedef int pos_t;
// Container backgrounds: 0 stretched across, centred up; 1 stretched up,
// centred across; 2 stretched both ways; 3 the whole image stretched.
typedef int bkgnd_mode_t;

// The folder the images are read from: the application folder's bitmaps
// folder + "interface/" unless a test points it elsewhere.
std::string gui_resource_folder();
void gui_set_resource_folder(const std::string& folder);

TEX_obj* fetch_resource(const std::string& name);
// The GL context the interface images were loaded in is gone: they are
// forgotten (not deleted: their names are that context's) and the next use
// loads each anew in the current context.
void gui_forget_resources();
int gui_resource_x(const std::string& name);
int gui_resource_y(const std::string& name);
// Palette colour 113 becomes theme colour index (clamped to 0..7).
void gui_set_color(int index);
// The theme colours as read (24 floats), reading them if needed.
const float* gui_theme_colors();
void gui_color_rect(int index, int left, int bottom, int right, int top);
void gui_plot_flood(const std::string& name, float left, float bottom, float right, float top);
void gui_plot_resource(const std::string& name, int left, int bottom, int right, int top, int sel_x, int sel_y,
	int count_x, int count_y, pos_t h, pos_t v);
void gui_horizontal_tile(const std::string& name, int left, int bottom, int right, int top, int sel_x, int sel_y,
	int count_x, int count_y);
void gui_vertical_tile(const std::string& name, int left, int bottom, int right, int top, int sel_x, int sel_y,
	int count_x, int count_y);
void gui_plot_bkgnd(const std::string& name, bkgnd_mode_t mode, int left, int bottom, int right, int top);
void plot_one_quad(int x, int y, int w, int h, int s, int t, int tw, int th);

// The geometry the drawing uses, as pure functions.

// A 9-slice: screen cuts X, Y and texture cuts S, T (four each); the three
// strips go bottom row first.
struct gui_slice {
	float X[4], Y[4], S[4], T[4];
};
gui_slice gui_slice_geometry(const gui_tex& tex, int left, int bottom, int right, int top, int sel_x, int sel_y,
	int count_x, int count_y, pos_t h, pos_t v);

// One tile quad: w x h pixels at (x, y) showing the texels at (s, t).
struct gui_tile {
	int x, y, w, h, s, t;
};
std::vector<gui_tile> gui_tile_geometry(const gui_tex& tex, int vertical, int left, int bottom, int right, int top,
	int sel_x, int sel_y, int count_x, int count_y);

// Theme colour k from an RGB image (rows bottom-up, row_bytes apart);
// false when the image is too small to hold the eight bands.
bool gui_palette_from_rgb(const unsigned char* px, int width, int height, int row_bytes, float out[24]);

// Nearest integer, halves away from zero.
int gui_nearest(float v);
