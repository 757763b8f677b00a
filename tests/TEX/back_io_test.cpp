// qv-test: gfx qv_TEX qv_OGL qv_objects qv_UTL
// The back picture on the real image services under Xvfb: a PNG written
// here is decoded, packed, cut into tile textures and drawn; a picture the
// canvas cannot hold is refused before the scratch image is touched.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "OGL/gl_fixture.h"
#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/OGL/OGL_view.h"
#include "Quorvex/TEX/TEX_back_io.h"
#include "Quorvex/objects/wins.h"
#include "TEX/tex_fixtures.h"

namespace {

using qvx::Rgb;

const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255}, cyan{0, 255, 255};

class BackPicture : public GlSuite {
protected:
	static void SetUpTestSuite()
	{
		GlSuite::SetUpTestSuite();
		if (!ready()) return;
		scratch_array = scratch_block();
		tman.TEX_init();
		TEX_register_back_io();
	}
	void SetUp() override
	{
		GlSuite::SetUp();
		g_alerts.clear();
		wins.gl_w = 800;
		wins.gl_h = 600;
		wins.dlg_x = wins.dlg_y = 0;
		wins.cur_win = 0;  // for the pixel projection
		OGL_pix_specs(0);
		wins.cur_win = -1;  // no interface window has started
	}
	// An RGB intro.png of w x h; colour(x, y) with y counted up from the
	// picture's bottom row.
	template <class F>
	void write_intro(int w, int h, F colour)
	{
		fx::png_spec s;
		s.width = w;
		s.height = h;
		s.rows.resize(size_t(w) * h * 3);
		for (int row = 0; row < h; ++row)
			for (int x = 0; x < w; ++x) {
				Rgb c = colour(x, h - 1 - row);
				unsigned char* p = &s.rows[(size_t(row) * w + x) * 3];
				p[0] = c.r;
				p[1] = c.g;
				p[2] = c.b;
			}
		write_file(fx::make_png(s));
	}
	void write_file(const std::string& bytes)
	{
		qvt::make_dirs(app->path() + "Resources/bitmaps");
		qvt::write_file(app->path() + "Resources/bitmaps/intro.png", bytes);
	}
};

TEST_F(BackPicture, BuildsTheTilesAndDrawsThePicture)
{
	// Colour edges off the 512-pixel tile edges, so the points below read
	// across all four tiles of the packed canvas.
	write_intro(1024, 1024, [](int x, int y) {
		if (y < 200) return x < 300 ? red : green;
		if (y < 520) return x < 700 ? blue : white;
		return cyan;
	});
	OGL_make_back_tex();
	ASSERT_TRUE(g_alerts.empty()) << g_alerts[0].t1;
	ASSERT_EQ(OGL_back_tex_is_empty(), 0);
	for (int slot = 1026; slot <= 1029; ++slot) EXPECT_TRUE(tman.tex_loaded(slot)) << slot;

	// As wide as the window and no taller than 768: drawn from (0, 0).
	glClearColor(0, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	OGL_plot_back_tex(0);
	struct {
		int x, y;
		Rgb c;
	} points[] = {
		{100, 100, red}, {299, 10, red}, {300, 10, green}, {600, 150, green}, {100, 300, blue}, {699, 400, blue},
		{700, 400, white}, {790, 515, white}, {100, 560, cyan}, {600, 590, cyan},
	};
	for (const auto& p : points) EXPECT_TRUE(qvx::gl_pixel(p.x, p.y).near(p.c)) << p.x << "," << p.y << ": " << qvx::gl_pixel(p.x, p.y);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

	OGL_sbuff();
	glFinish();
	XSync(win->dpy(), False);
	std::string shots = std::string(QV_BINARY_DIR) + "/screens";
	qvt::make_dirs(shots);
	EXPECT_TRUE(qvx::save_png(win->dpy(), win->win(), shots + "/back_picture.png"));
}

TEST_F(BackPicture, RefusesWhatTheCanvasCannotHoldBeforeWriting)
{
	auto flat = [](int, int) { return red; };
	struct {
		const char* what;
		int w, h;  // 0: the file holds the bytes below instead
		std::string bytes;
	} cases[] = {
		{"too wide", 2049, 1, ""},
		{"too tall", 1, 2049, ""},
		{"not a PNG", 0, 0, std::string("\x89PNG\r\n\x1a\nnot a header at all")},
		{"cut in its header", 0, 0, std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0", 18)},
	};
	for (const auto& c : cases) {
		if (c.w)
			write_intro(c.w, c.h, flat);
		else
			write_file(c.bytes);
		g_alerts.clear();
		memset(scratch_array, 0x5a, 64);
		OGL_make_back_tex();
		ASSERT_EQ(g_alerts.size(), 1u) << c.what;
		EXPECT_EQ(g_alerts[0].kind, 2) << c.what;
		EXPECT_EQ(g_alerts[0].t1, "Trying to load a texture that you do not have!") << c.what;
		EXPECT_EQ(g_alerts[0].t3, "Get a new download from " + support_web_address + ". The missing file is:")
			<< c.what;
		EXPECT_EQ(g_alerts[0].t4, "intro.png") << c.what;
		EXPECT_EQ(scratch_array[0], 0x5a) << c.what;
		EXPECT_EQ(scratch_array[63], 0x5a) << c.what;
	}
}

}  // namespace
