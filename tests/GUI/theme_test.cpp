// qv-test: ui qv_GUI qv_objects
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Quorvex/GUI/GUI_theme.h"
#include "Quorvex/UTL/UTL_log.h"
#include "gui_rig.h"
#include "testsupport/qvtest.h"

namespace {

gui_tex tex(int iw, int ih, int tw, int th)
{
	gui_tex t;
	t.iw = iw;
	t.ih = ih;
	t.tw = tw;
	t.th = th;
	return t;
}

TEST(ThemeGeometry, NineSlicePlacement)
{
	struct Case {
		gui_tex t;
		int rect[4];
		int sel_x, sel_y, count_x, count_y, h, v;
		float X[4], Y[4], S0, S3;
	} cases[] = {
		// Stretched: 10-pixel caps, a 180 x 80 centre.
		{tex(30, 30, 32, 32), {0, 0, 200, 100}, 0, 0, 1, 1, 3, 3, {0, 10, 190, 200}, {0, 10, 90, 100}, 0, 30 / 32.f},
		// Centred at natural size, at the end, at the start.
		{tex(30, 30, 32, 32), {0, 0, 200, 100}, 0, 0, 1, 1, 1, 1, {85, 95, 105, 115}, {35, 45, 55, 65}, 0, 30 / 32.f},
		{tex(30, 30, 32, 32), {0, 0, 200, 100}, 0, 0, 1, 1, 2, 0, {170, 180, 190, 200}, {0, 10, 20, 30}, 0, 30 / 32.f},
		{tex(30, 30, 30, 30), {7, 3, 200, 100}, 0, 0, 1, 1, 9, -1, {7, 17, 27, 37}, {3, 13, 23, 33}, 0, 1},
		// Cell (1, 0) of a two-by-two sheet of 32: texture x from 16 to 32,
		// caps of nearest(16 / 3) = 5.
		{tex(32, 32, 32, 32), {0, 0, 100, 100}, 1, 0, 2, 2, 0, 0, {0, 5, 11, 16}, {0, 5, 11, 16}, 0.5f, 1},
		// A count of 0 counts as 1.
		{tex(30, 30, 32, 32), {0, 0, 200, 100}, 0, 0, 0, 0, 0, 0, {0, 10, 20, 30}, {0, 10, 20, 30}, 0, 30 / 32.f},
		// Odd halves round away from zero: spare 5 centres 3 in.
		{tex(15, 15, 16, 16), {0, 0, 20, 20}, 0, 0, 1, 1, 1, 1, {3, 8, 13, 18}, {3, 8, 13, 18}, 0, 15 / 16.f},
	};
	for (const Case& c : cases) {
		gui_slice g = gui_slice_geometry(c.t, c.rect[0], c.rect[1], c.rect[2], c.rect[3], c.sel_x, c.sel_y, c.count_x,
			c.count_y, c.h, c.v);
		for (int k = 0; k < 4; ++k) {
			EXPECT_FLOAT_EQ(g.X[k], c.X[k]) << "X" << k << " h" << c.h;
			EXPECT_FLOAT_EQ(g.Y[k], c.Y[k]) << "Y" << k << " v" << c.v;
			EXPECT_TRUE(std::isfinite(g.S[k]) && std::isfinite(g.T[k]));
		}
		EXPECT_FLOAT_EQ(g.S[0], c.S0);
		EXPECT_FLOAT_EQ(g.S[3], c.S3);
		EXPECT_NEAR(g.S[1] - g.S[0], (c.S3 - c.S0) / 3, 1e-6);
	}
}

TEST(ThemeGeometry, Tiles)
{
	struct Case {
		int iw, left, right;
		std::vector<std::array<int, 3>> quads;  // x, width, texel s
	} cases[] = {
		{30, 0, 100, {{0, 10, 0}, {10, 10, 10}, {20, 10, 10}, {30, 10, 10}, {40, 10, 10}, {50, 10, 10}, {60, 10, 10},
						 {70, 10, 10}, {80, 10, 10}, {90, 10, 20}}},
		// 95: seven middle tiles, the right cap at 80 to 90, 90 to 95 bare.
		{30, 0, 95, {{0, 10, 0}, {10, 10, 10}, {20, 10, 10}, {30, 10, 10}, {40, 10, 10}, {50, 10, 10}, {60, 10, 10},
						{70, 10, 10}, {80, 10, 20}}},
		{30, 0, 15, {{0, 10, 0}, {10, 10, 20}}},
		// Narrower than the caps: no middle tile, the caps still in order.
		{30, 50, 50, {{50, 10, 0}, {60, 10, 20}}},
		// Under 3 pixels there is no middle tile to repeat: caps only.
		{2, 0, 100, {{0, 1, 0}, {1, 1, 1}}},
		{1, 0, 100, {{0, 0, 0}, {0, 1, 0}}},
		// 31: third 10, caps 10 and 11.
		{31, 0, 41, {{0, 10, 0}, {10, 10, 10}, {20, 10, 10}, {30, 11, 20}}},
	};
	for (const Case& c : cases) {
		gui_tex t = tex(c.iw, 8, 64, 16);
		auto h = gui_tile_geometry(t, 0, c.left, 4, c.right, 12, 0, 1, 1, 2);
		ASSERT_EQ(h.size(), c.quads.size()) << c.iw << " " << c.right;
		for (size_t i = 0; i < h.size(); ++i) {
			EXPECT_EQ(h[i].x, c.quads[i][0]) << i;
			EXPECT_EQ(h[i].w, c.quads[i][1]) << i;
			EXPECT_EQ(h[i].s, c.quads[i][2]) << i;
			EXPECT_EQ(h[i].y, 4);
			EXPECT_EQ(h[i].h, 8);
			EXPECT_EQ(h[i].t, 4);  // cell 1 of 2 down an 8-pixel image
		}
		// The same along y.
		gui_tex tv = tex(8, c.iw, 16, 64);
		auto v = gui_tile_geometry(tv, 1, 4, c.left, 12, c.right, 1, 0, 2, 1);
		ASSERT_EQ(v.size(), c.quads.size());
		for (size_t i = 0; i < v.size(); ++i) {
			EXPECT_EQ(v[i].y, c.quads[i][0]);
			EXPECT_EQ(v[i].h, c.quads[i][1]);
			EXPECT_EQ(v[i].t, c.quads[i][2]);
			EXPECT_EQ(v[i].x, 4);
			EXPECT_EQ(v[i].w, 8);
			EXPECT_EQ(v[i].s, 4);
		}
	}
}

TEST(ThemeDrawing, SendsWhatTheGeometrySays)
{
	guit::rec_gfx gfx;
	gfx.images["geo_cell.png"] = {30, 30, 32, 32};
	gfx.images["geo_tile.png"] = {30, 8, 32, 8};
	gfx.images["palette.png"] = {4, 64, 4, 64};
	gfx.images["geo_flood.png"] = {20, 10, 32, 16};

	gui_plot_resource("geo_cell.png", 0, 0, 200, 100, 0, 0, 1, 1, 3, 3);
	ASSERT_EQ(gfx.calls.size(), 4u);
	EXPECT_EQ(gfx.calls[0].op, "textured");
	EXPECT_EQ(gfx.calls[0].tex, "geo_cell.png");
	// Three strips, bottom row first, each four columns of two vertices.
	for (int r = 0; r < 3; ++r) {
		const guit::call& s = gfx.calls[1 + r];
		ASSERT_EQ(s.op, "strip");
		ASSERT_EQ(s.v.size(), 8u);
		float ys[] = {0, 10, 90, 100};
		EXPECT_EQ(s.v[0].y, ys[r]);
		EXPECT_EQ(s.v[1].y, ys[r + 1]);
		EXPECT_EQ(s.v[6].x, 200);
	}

	gfx.calls.clear();
	gui_horizontal_tile("geo_tile.png", 0, 0, 100, 8, 0, 0, 1, 1);
	auto quads = gfx.of("quads");
	ASSERT_EQ(quads.size(), 10u);
	// One texel per pixel: the right cap shows texels 20 to 30 of 32.
	EXPECT_FLOAT_EQ(quads.back().v[0].x, 90);
	EXPECT_FLOAT_EQ(quads.back().v[0].s, 20 / 32.f);
	EXPECT_FLOAT_EQ(quads.back().v[2].s, 30 / 32.f);
	EXPECT_FLOAT_EQ(quads.back().v[2].t, 8 / 8.f);

	struct {
		int index;
		float t0, t1;
	} bands[] = {{0, 0, 0.125f}, {7, 0.875f, 1}, {-3, 0, 0}, {9, 1, 1}};
	for (auto b : bands) {
		gfx.calls.clear();
		gui_color_rect(b.index, 10, 20, 30, 40);
		auto q = gfx.of("quads");
		ASSERT_EQ(q.size(), 1u);
		EXPECT_FLOAT_EQ(q[0].v[0].s, 0.75f);
		EXPECT_FLOAT_EQ(q[0].v[2].s, 1.0f);
		EXPECT_FLOAT_EQ(q[0].v[0].t, b.t0) << b.index;
		EXPECT_FLOAT_EQ(q[0].v[1].t, b.t1) << b.index;
		EXPECT_FLOAT_EQ(q[0].v[1].y, 40);
	}

	gfx.calls.clear();
	gui_plot_flood("geo_flood.png", 0, 0, 50, 50);
	auto f = gfx.of("quads");
	ASSERT_EQ(f.size(), 1u);
	EXPECT_FLOAT_EQ(f[0].v[2].s, 20 / 32.f);
	EXPECT_FLOAT_EQ(f[0].v[2].t, 10 / 16.f);

	// Backgrounds: nothing at all for an empty name; each mode's placement.
	gfx.calls.clear();
	gui_plot_bkgnd("", 2, 0, 0, 100, 100);
	EXPECT_TRUE(gfx.calls.empty());
	EXPECT_EQ(gfx.loads.count(""), 0u);
	struct {
		int mode;
		float x0, y0;
	} modes[] = {{0, 0, 35}, {1, 85, 0}, {2, 0, 0}, {7, 0, 35}};
	for (auto m : modes) {
		gfx.calls.clear();
		gui_plot_bkgnd("geo_cell.png", m.mode, 0, 0, 200, 100);
		auto strips = gfx.of("strip");
		ASSERT_EQ(strips.size(), 3u);
		EXPECT_EQ(strips[0].v[0].x, m.x0) << m.mode;
		EXPECT_EQ(strips[0].v[0].y, m.y0) << m.mode;
	}

	// Each image is loaded once.
	EXPECT_EQ(gfx.loads["geo_cell.png"], 1);
	EXPECT_EQ(fetch_resource("geo_cell.png"), fetch_resource("geo_cell.png"));
	EXPECT_EQ(gfx.loads["geo_cell.png"], 1);
	EXPECT_EQ(gui_resource_x("geo_flood.png"), 20);
	EXPECT_EQ(gui_resource_y("geo_flood.png"), 10);
}

// Eight bands of b rows from the bottom, band k coloured (10k, 20k, 30k)
// in the second column from the right and white elsewhere.
std::vector<unsigned char> palette_pixels(int w, int h)
{
	std::vector<unsigned char> px(static_cast<size_t>(w * h * 4), 255);
	int b = h / 8;
	if (b == 0) return px;
	for (int top_row = 0; top_row < h; ++top_row) {
		int row = h - 1 - top_row;  // from the bottom
		int k = std::min(row / b, 7);
		// Only the sampled row of each band has the colour.
		if (row != b * k + b / 2) continue;
		unsigned char* p = &px[static_cast<size_t>((top_row * w + w - 2) * 4)];
		p[0] = static_cast<unsigned char>(10 * k);
		p[1] = static_cast<unsigned char>(20 * k);
		p[2] = static_cast<unsigned char>(30 * k);
	}
	return px;
}

TEST(ThemeColours, ReadFromThePaletteImage)
{
	std::vector<unsigned char> rgb;
	// From the pixels: rows 4, 12, ..., 60 of a 64-row image.
	std::vector<unsigned char> rgba = palette_pixels(5, 64);
	for (int top_row = 63; top_row >= 0; --top_row)
		for (int x = 0; x < 5; ++x)
			for (int c = 0; c < 3; ++c) rgb.push_back(rgba[static_cast<size_t>((top_row * 5 + x) * 4 + c)]);
	float out[24];
	ASSERT_TRUE(gui_palette_from_rgb(rgb.data(), 5, 64, 15, out));
	for (int k = 0; k < 8; ++k) {
		EXPECT_FLOAT_EQ(out[k * 3], 10 * k / 255.f);
		EXPECT_FLOAT_EQ(out[k * 3 + 2], 30 * k / 255.f);
	}
	EXPECT_FALSE(gui_palette_from_rgb(rgb.data(), 1, 64, 3, out));
	EXPECT_FALSE(gui_palette_from_rgb(rgb.data(), 5, 7, 15, out));

	// Through the file, once, into palette colour 113; the index clamped.
	qvt::TempDir dir;
	ASSERT_TRUE(guit::write_png_pixels(dir / "palette.png", 5, 64, rgba));
	auto r = qvt::run_in_child([&] {
		guit::rec_gfx gfx;
		gui_set_resource_folder(dir.path());
		for (int index : {3, -2, 12}) gui_set_color(index);
		for (const guit::call& c : gfx.of("palette"))
			printf("%s %.0f %.0f %.0f\n", c.tex.c_str(), c.n[0] * 255, c.n[1] * 255, c.n[2] * 255);
	});
	EXPECT_EQ(r.out, "113 30 60 90\n113 0 0 0\n113 70 140 210\n");
}

TEST(ThemeColours, UnusablePaletteGivesBlackAndOneLogLine)
{
	qvt::TempDir dir;
	ASSERT_TRUE(guit::write_png_pixels(dir / "palette.png", 5, 7, palette_pixels(5, 7)));
	for (bool present : {true, false}) {
		auto r = qvt::run_in_child([&] {
			if (!present) remove((dir / "palette.png").c_str());
			xer.open(dir / "log.txt");
			guit::rec_gfx gfx;
			gui_set_resource_folder(dir.path());
			gui_set_color(2);
			gui_set_color(5);
			for (const guit::call& c : gfx.of("palette")) printf("%g %g %g\n", c.n[0], c.n[1], c.n[2]);
			aviarix_log_flush();
		});
		EXPECT_EQ(r.out, "0 0 0\n0 0 0\n");
		std::string log = qvt::read_file(dir / "log.txt");
		EXPECT_NE(log.find("palette"), std::string::npos) << log;
		EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
	}
}

TEST(ThemeImages, MissingImageIsFatal)
{
	qvt::TempDir dir;
	auto r = qvt::run_in_child([&] {
		gui_set_resource_folder(dir.path());
		fetch_resource("nowhere.png");
		printf("returned");
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.out.find("Trying to load a texture that you do not have!"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find(dir / "nowhere.png"), std::string::npos);
	EXPECT_EQ(r.out.find("returned"), std::string::npos);
}

}  // namespace
