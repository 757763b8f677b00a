/*
 * Draws the toolkit's skin from image files: nine-piece boxes, tiled strips, whole stretched
 * images and swatches of eight theme colours. A name is joined to the resource folder, and the
 * resulting path is looked up in a cache that loads the image on first use. Drawing then works out
 * pixel and texture coordinates and sends them to the current graphics object. The colours are
 * read from the palette image once, so the folder must be set before the first colour is used.
 */
#include "Quorvex/GUI/GUI_theme.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "Quorvex/GenH/zq_string.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_log.h"
#include "Quorvex/objects/tman.h"

// File names relative to the resource folder; their order must follow the members of gui_theme.
gui_theme g_pln_theme = {"scroll_btn_v.png", "scroll_btn_h.png", "scrollbar_v.png", "scrollbar_h.png",
	"scrollbar_corner.png", "section_disclosure.png", "splitter_v.png", "splitter_h.png"};

namespace {
// Never destroyed: the textures stay loaded until the process ends. By
// whole path, so another folder's image of the same name is not taken.
std::map<std::string, TEX_obj*>& s_tex_map = *new std::map<std::string, TEX_obj*>;
// Textures of GL contexts that are gone: kept, never drawn, never deleted
// (their names meant something only to the context that made them).
std::vector<TEX_obj*>& s_gone_texes = *new std::vector<TEX_obj*>;
std::string s_folder;
bool s_folder_set = false;
float s_colors[24];
bool s_colors_read = false;

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

void read_colors()
{
	if (s_colors_read) return;
	// Set before the attempt, so an unreadable palette is logged once and not tried again.
	s_colors_read = true;
	std::vector<unsigned char> px;
	int w = 0, h = 0, row = 0;
	std::string path = gui_resource_folder() + "palette.png";
	bool ok = gui_gfx_now()->load_rgb(path, px, w, h, row) && gui_palette_from_rgb(px.data(), w, h, row, s_colors);
	if (!ok) {
		std::fill(std::begin(s_colors), std::end(s_colors), 0.0f);
		aviarix_log_write(2, "GUI", "theme palette %s unreadable or under 8 x 2 pixels: colours are black", path.c_str());
	}
}

void textured_quads(TEX_obj* tex, const gui_vtx* v, int n)
{
	gui_gfx* g = gui_gfx_now();
	g->textured(tex);
	g->quads(v, n);
}
}  // namespace

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int gui_nearest(float v) { return static_cast<int>(std::lround(v)); }

std::string gui_resource_folder()
{
	if (s_folder_set) return s_folder;
	return app_path + bmp_path + "interface/";
}

// An empty folder goes back to the default path. Names are appended directly, so the folder must
// end with its separator.
void gui_set_resource_folder(const std::string& folder)
{
	s_folder = folder;
	s_folder_set = !folder.empty();
}

// A null result is cached too and not retried until gui_forget_resources. A new folder changes the
// key, so earlier images stay cached under their old paths.
TEX_obj* fetch_resource(const std::string& name)
{
	const std::string path = gui_resource_folder() + name;
	auto it = s_tex_map.find(path);
	if (it != s_tex_map.end()) return it->second;
	TEX_obj* t = gui_gfx_now()->load_texture(path);
	s_tex_map[path] = t;
	return t;
}

// Meant for a replaced GL context: the next fetch of a name loads it again. Pointers fetched
// before the call must not be drawn afterwards.
void gui_forget_resources()
{
	for (auto& [path, t] : s_tex_map) {
		(void)path;
		if (!t) continue;
		// Out of the texture manager too, or it would hand the same object
		// back for the path.
		tman.unregister_one_texture(t);
		s_gone_texes.push_back(t);
	}
	s_tex_map.clear();
}

int gui_resource_x(const std::string& name) { return gui_tex_size(fetch_resource(name)).iw; }
int gui_resource_y(const std::string& name) { return gui_tex_size(fetch_resource(name)).ih; }

// The image is read as eight equal bands, colour 0 lowest because rows run bottom-up. Each colour
// comes from its band's middle row, in the last column but one. In a 16 x 64 image a band has 8
// rows, so colour 2 is read at row 8 * 2 + 4 = 20, column 14. On false, out is left untouched.
bool gui_palette_from_rgb(const unsigned char* px, int w, int h, int row_bytes, float out[24])
{
	if (!px || w < 2 || h < 8 || row_bytes < w * 3) return false;
	int b = h / 8;
	for (int k = 0; k < 8; ++k) {
		const unsigned char* p = px + static_cast<size_t>(b * k + b / 2) * static_cast<size_t>(row_bytes) + (w - 2) * 3;
		for (int c = 0; c < 3; ++c) out[k * 3 + c] = p[c] / 255.0f;
	}
	return true;
}

const float* gui_theme_colors()
{
	read_colors();
	return s_colors;
}

// Palette entry 113 is reused, so each call replaces the colour set by the one before.
void gui_set_color(int index)
{
	read_colors();
	index = std::clamp(index, 0, 7);
	gui_gfx_now()->palette(113, s_colors[index * 3], s_colors[index * 3 + 1], s_colors[index * 3 + 2]);
}

// Stretches one band from the right quarter of the palette texture over the rectangle; index 2
// spans t from 0.25 to 0.375.
void gui_color_rect(int index, int left, int bottom, int right, int top)
{
	TEX_obj* tex = fetch_resource("palette.png");
	float t0 = clampf(index / 8.0f, 0, 1), t1 = clampf((index + 1) / 8.0f, 0, 1);
	float l = static_cast<float>(left), b = static_cast<float>(bottom), r = static_cast<float>(right),
		  t = static_cast<float>(top);
	gui_vtx v[4] = {{l, b, 0.75f, t0}, {l, t, 0.75f, t1}, {r, t, 1, t1}, {r, b, 1, t0}};
	textured_quads(tex, v, 4);
}

void gui_plot_flood(const std::string& name, float left, float bottom, float right, float top)
{
	TEX_obj* tex = fetch_resource(name);
	gui_tex z = gui_tex_size(tex);
	// Stops at the image's edge inside a larger texture: 100 pixels in 128 give 0.78125. A null
	// image has size 0 and skips the division.
	float s = z.tw ? static_cast<float>(z.iw) / static_cast<float>(z.tw) : 0.0f;
	float t = z.th ? static_cast<float>(z.ih) / static_cast<float>(z.th) : 0.0f;
	gui_vtx v[4] = {{left, bottom, 0, 0}, {left, top, 0, t}, {right, top, s, t}, {right, bottom, s, 0}};
	textured_quads(tex, v, 4);
}

namespace {
// One axis of a 9-slice.
void slice_axis(int img, int tex, int lo, int hi, int sel, int count, pos_t pos, float cuts[4], float tcuts[4])
{
	if (count < 1) count = 1;
	float su = tex ? static_cast<float>(img) / static_cast<float>(tex) : 0.0f;
	float c = su / static_cast<float>(count);
	float s_lo = clampf(static_cast<float>(sel) * c, 0, su), s_hi = clampf(static_cast<float>(sel + 1) * c, 0, su);
	for (int k = 0; k < 4; ++k) tcuts[k] = clampf(s_lo + static_cast<float>(k) * (s_hi - s_lo) / 3.0f, std::min(s_lo, s_hi), std::max(s_lo, s_hi));
	float cw = static_cast<float>(img) / static_cast<float>(count);
	int rw = gui_nearest(cw);
	int cap = gui_nearest(static_cast<float>(rw) / 3.0f);
	int span = hi - lo;
	// A 60 pixel image with two cells has rw 30 and cap 10. Over 0 to 100, pos 3 cuts at 0, 10, 90
	// and 100, while pos 1 has 70 to spare and cuts at 35, 45, 55 and 65.
	int drawn = pos == 3 ? span : rw;
	float spare = pos == 3 ? 0.0f : static_cast<float>(span) - cw;
	float x;
	if (pos == 1)
		x = static_cast<float>(lo + gui_nearest(spare / 2.0f));
	else if (pos == 2)
		x = std::trunc(static_cast<float>(lo) + spare);
	else
		x = static_cast<float>(lo);
	cuts[0] = x;
	cuts[1] = cuts[0] + static_cast<float>(cap);
	cuts[2] = cuts[1] + static_cast<float>(drawn - 2 * cap);
	cuts[3] = cuts[2] + static_cast<float>(cap);
}
}  // namespace

gui_slice gui_slice_geometry(const gui_tex& tex, int left, int bottom, int right, int top, int sel_x, int sel_y,
	int count_x, int count_y, pos_t h, pos_t v)
{
	gui_slice g;
	slice_axis(tex.iw, tex.tw, left, right, sel_x, count_x, h, g.X, g.S);
	slice_axis(tex.ih, tex.th, bottom, top, sel_y, count_y, v, g.Y, g.T);
	return g;
}

void gui_plot_resource(const std::string& name, int left, int bottom, int right, int top, int sel_x, int sel_y,
	int count_x, int count_y, pos_t h, pos_t v)
{
	TEX_obj* tex = fetch_resource(name);
	gui_slice g = gui_slice_geometry(gui_tex_size(tex), left, bottom, right, top, sel_x, sel_y, count_x, count_y, h, v);
	gui_gfx* gfx = gui_gfx_now();
	gfx->textured(tex);
	// Each row is one strip of three quads, and neighbouring rows share their Y and T values, so
	// no gap opens between them.
	for (int r = 0; r < 3; ++r) {
		gui_vtx strip[8];
		for (int k = 0; k < 4; ++k) {
			strip[2 * k] = {g.X[k], g.Y[r], g.S[k], g.T[r]};
			strip[2 * k + 1] = {g.X[k], g.Y[r + 1], g.S[k], g.T[r + 1]};
		}
		gfx->quad_strip(strip, 8);
	}
}

// Lays a low cap, n copies of the image's middle third and a high cap, all unscaled. Pixels that
// do not make up a whole tile stay uncovered at the high end, so gui_scrollbar rounds its thumb to
// fit.
std::vector<gui_tile> gui_tile_geometry(const gui_tex& tex, int vertical, int left, int bottom, int right, int top,
	int sel_x, int sel_y, int count_x, int count_y)
{
	if (count_x < 1) count_x = 1;
	if (count_y < 1) count_y = 1;
	std::vector<gui_tile> out;
	// Along the tiling axis: image length, span start and length.
	int len = vertical ? tex.ih : tex.iw;
	// A length of 32 gives a third of 10 and caps of 11 and 11; a span of 62 then takes (62 - 22)
	// / 10 = 4 middle tiles. The full image length is used, not one cell's, and the scroll bars
	// pass a count of 1 on this axis.
	int third = len / 3;
	int rest = len - third;
	int cap_lo = rest / 2, cap_hi = rest - cap_lo;
	float fs = static_cast<float>(sel_x) / static_cast<float>(count_x) * static_cast<float>(tex.iw);
	float ft = static_cast<float>(sel_y) / static_cast<float>(count_y) * static_cast<float>(tex.ih);
	int start = vertical ? bottom : left;
	int span = vertical ? top - bottom : right - left;
	// An image under 3 pixels has no middle tile: only its caps are drawn.
	int n = third > 0 ? (span - cap_lo - cap_hi) / third : 0;
	// A span shorter than the two caps has no middle tiles, but both caps are still added at full
	// size.
	if (n < 0) n = 0;
	auto add = [&](float at, int size, float from) {
		if (vertical)
			out.push_back({left, static_cast<int>(std::trunc(at)), right - left, size, static_cast<int>(std::trunc(fs)),
				static_cast<int>(std::trunc(from))});
		else
			out.push_back({static_cast<int>(std::trunc(at)), bottom, size, top - bottom,
				static_cast<int>(std::trunc(from)), static_cast<int>(std::trunc(ft))});
	};
	float base = vertical ? ft : fs;
	add(static_cast<float>(start), cap_lo, base);
	for (int k = 0; k < n; ++k)
		add(static_cast<float>(start + cap_lo) + static_cast<float>(k * third), third, base + static_cast<float>(cap_lo));
	add(static_cast<float>(start + cap_lo) + static_cast<float>(n * third), cap_hi,
		base + static_cast<float>(cap_lo + third));
	return out;
}

namespace {
void plot_tiles(const std::string& name, int vertical, int left, int bottom, int right, int top, int sel_x, int sel_y,
	int count_x, int count_y)
{
	TEX_obj* tex = fetch_resource(name);
	gui_tex z = gui_tex_size(tex);
	std::vector<gui_tile> tiles = gui_tile_geometry(z, vertical, left, bottom, right, top, sel_x, sel_y, count_x, count_y);
	gui_gfx_now()->textured(tex);
	for (const gui_tile& q : tiles) plot_one_quad(q.x, q.y, q.w, q.h, q.s, q.t, z.tw, z.th);
}
}  // namespace

void gui_horizontal_tile(const std::string& name, int left, int bottom, int right, int top, int sel_x, int sel_y,
	int count_x, int count_y)
{
	plot_tiles(name, 0, left, bottom, right, top, sel_x, sel_y, count_x, count_y);
}

void gui_vertical_tile(const std::string& name, int left, int bottom, int right, int top, int sel_x, int sel_y,
	int count_x, int count_y)
{
	plot_tiles(name, 1, left, bottom, right, top, sel_x, sel_y, count_x, count_y);
}

// Maps one texel to one pixel, as w and h size both the rectangle and the texture area. It selects
// no texture, so the caller must call textured first, as plot_tiles does.
void plot_one_quad(int x, int y, int w, int h, int s, int t, int tw, int th)
{
	float ftw = tw ? static_cast<float>(tw) : 1.0f, fth = th ? static_cast<float>(th) : 1.0f;
	float fx = static_cast<float>(x), fy = static_cast<float>(y);
	float s0 = static_cast<float>(s) / ftw, s1 = static_cast<float>(s + w) / ftw;
	float t0 = static_cast<float>(t) / fth, t1 = static_cast<float>(t + h) / fth;
	gui_vtx v[4] = {{fx, fy, s0, t0}, {fx, fy + static_cast<float>(h), s0, t1},
		{fx + static_cast<float>(w), fy + static_cast<float>(h), s1, t1}, {fx + static_cast<float>(w), fy, s1, t0}};
	gui_gfx_now()->quads(v, 4);
}

void gui_plot_bkgnd(const std::string& name, bkgnd_mode_t mode, int left, int bottom, int right, int top)
{
	if (name.empty()) return;
	// Mode 2 stretches both ways but keeps the border pieces' size, 3 stretches the whole image
	// evenly, 1 centres it across and stretches it vertically, and other modes do the reverse of
	// 1.
	switch (mode) {
	case 2: gui_plot_resource(name, left, bottom, right, top, 0, 0, 1, 1, 3, 3); break;
	case 3:
		gui_plot_flood(name, static_cast<float>(left), static_cast<float>(bottom), static_cast<float>(right),
			static_cast<float>(top));
		break;
	case 1: gui_plot_resource(name, left, bottom, right, top, 0, 0, 1, 1, 1, 3); break;
	default: gui_plot_resource(name, left, bottom, right, top, 0, 0, 1, 1, 3, 1); break;
	}
}
