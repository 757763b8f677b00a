// qv-test: gfx qv_OGL qv_objects qv_UTL
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Quorvex/OGL/OGL_font.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_string.h"
#include "Quorvex/OGL/OGL_view.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"
#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"

namespace {

const int W = 320, H = 120;
const int RED = 50;

class TextOnMesa : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		server = new qvx::Xvfb(640, 480);
		win = new qvx::GlWindow(W, H);
	}
	static void TearDownTestSuite()
	{
		delete win;
		delete server;
	}
	void SetUp() override
	{
		ASSERT_TRUE(server->ok());
		ASSERT_TRUE(win->ok());
		win->make_current();
		OGL_state_forget();
		OGL_nrml_colors();  // the blend function start-up sets
		wins.gl_w = W;
		wins.gl_h = H;
		wins.cur_win = 0;
		wins.dlg_x = wins.dlg_y = 0;
		OGL_pix_specs(0);
		colr.col_assign(RED, 1, 0, 0);
		clear();
	}
	void clear()
	{
		glClearColor(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT);
	}

	// The back buffer, bottom row first.
	struct Ink {
		int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive bounds of ink
		int pixels = 0;
		int full = 0;     // pixels at the colour itself
		int foreign = 0;  // pixels of another hue
		int width() const { return x1 < 0 ? 0 : x1 - x0 + 1; }
	};
	Ink ink(int y_from = 0, int y_to = H)
	{
		std::vector<unsigned char> px(W * H * 4);
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
		float r, g, b;
		colr.rule_rgb(RED, &r, &g, &b);
		Ink k;
		for (int y = y_from; y < y_to; ++y)
			for (int x = 0; x < W; ++x) {
				const unsigned char* p = &px[(y * W + x) * 4];
				if (!p[0] && !p[1] && !p[2]) continue;
				++k.pixels;
				k.x0 = std::min(k.x0, x);
				k.x1 = std::max(k.x1, x);
				k.y0 = std::min(k.y0, y);
				k.y1 = std::max(k.y1, y);
				// Blended over black: a fraction of the colour, no other hue.
				if (std::abs(p[0] - r * 255) <= 2 && std::abs(p[1] - g * 255) <= 2 && std::abs(p[2] - b * 255) <= 2)
					++k.full;
				if (p[1] > p[0] || p[2] > p[0]) ++k.foreign;
			}
		return k;
	}

	static qvx::Xvfb* server;
	static qvx::GlWindow* win;
};
qvx::Xvfb* TextOnMesa::server;
qvx::GlWindow* TextOnMesa::win;

TEST_F(TextOnMesa, InkStaysInTheMeasuredBoxInThePaletteColour)
{
	const float x = 20.4f, y = 50;
	const std::string text = "Quick fox jumped";
	OGL_string(RED, x, y, text, 9999, 0, 0, 1);
	Ink k = ink();
	float w = OGL_measure_string(text);
	ASSERT_GT(k.pixels, 50);
	EXPECT_GT(k.full, 0);  // the strongest ink is the colour itself
	EXPECT_EQ(k.foreign, 0);
	// Left and right within a pixel or two of the measured box; the line
	// sits on its baseline, with descenders and ascenders of a 10.5-pixel
	// font around it.
	EXPECT_GE(k.x0, std::floor(x) - 2);
	EXPECT_LE(k.x1, std::ceil(x + w) + 2);
	EXPECT_GT(k.x1, x + w - 4);
	EXPECT_GE(k.y0, y - 4);
	EXPECT_LE(k.y1, y + 12);
	EXPECT_LT(k.y0, y);   // 'Q', 'j' and 'p' descend
	EXPECT_GT(k.y1, y + 6);
}

// A Russian paragraph wrapped at a width keeps its ink inside that width,
// and a right-justified label ends where it was placed: what is drawn is
// what was measured.
TEST_F(TextOnMesa, RussianParagraphStaysInsideItsWrapWidth)
{
	const int saved = mnw.lang;
	mnw.lang = 3;
	const std::string para =
		"\xD0\x97\xD0\xB0\xD0\xBF\xD1\x80\xD0\xB5\xD1\x89\xD0\xB0\xD0\xB5\xD1\x82\xD1\x81\xD1\x8F "
		"\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB4\xD0\xB0\xD0\xB2\xD0\xB0\xD1\x82\xD1\x8C, "
		"\xD0\xB8\xD0\xB7\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x8F\xD1\x82\xD1\x8C, "
		"\xD1\x80\xD0\xB0\xD0\xB7\xD0\xB1\xD0\xB8\xD1\x80\xD0\xB0\xD1\x82\xD1\x8C "
		"\xD0\xB4\xD0\xB5\xD0\xBC\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD1\x81\xD0\xB8\xD1\x8E "
		"\xD0\xB8\xD0\xBB\xD0\xB8 \xD1\x80\xD0\xB0\xD1\x81\xD0\xBF\xD1\x80\xD0\xBE\xD1\x81\xD1\x82\xD1\x80"
		"\xD0\xB0\xD0\xBD\xD1\x8F\xD1\x82\xD1\x8C \xD0\xB5\xD1\x91 \xD0\xB2 \xD1\x81\xD0\xBE\xD1\x81\xD1\x82"
		"\xD0\xB0\xD0\xB2\xD0\xB5 \xD0\xB4\xD1\x80\xD1\x83\xD0\xB3\xD0\xBE\xD0\xB3\xD0\xBE "
		"\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB4\xD1\x83\xD0\xBA\xD1\x82\xD0\xB0.";
	for (float wrap : {140.0f, 190.0f, 240.0f}) {
		SCOPED_TRACE(wrap);
		clear();
		float end = OGL_string(RED, 40, 105, para, wrap, 0, 0, 1);
		Ink k = ink();
		ASSERT_LT(end, 105 - 24);  // three lines or more
		EXPECT_GE(k.x0, 40 - 1);
		EXPECT_LE(k.x1, 40 + wrap);
	}
	// "Install name:" right-justified at 200, as a field's label is.
	clear();
	const std::string label = "\xD0\x98\xD0\xBC\xD1\x8F \xD1\x83\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2"
							  "\xD0\xBA\xD0\xB8:";
	OGL_string(RED, 200, 50, label, 9999, 0, 2, 1);
	Ink k = ink();
	EXPECT_LE(k.x1, 200);
	EXPECT_GE(k.x0, 200 - OGL_measure_string(label) - 1);
	mnw.lang = saved;
}

// Wrapped lines are far enough apart that descenders of one line never
// touch the next: the ink forms separate bands with blank rows between.
TEST_F(TextOnMesa, WrappedLinesDoNotTouch)
{
	OGL_string(RED, 10, 100, "gypsy jq Bkdl gypsy jq Bkdl gypsy jq Bkdl", 80, 0, 0, 1);
	std::vector<unsigned char> px(W * H * 4);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
	int bands = 0;
	bool prev = false;
	for (int y = H - 1; y >= 0; --y) {
		bool any = false;
		for (int x = 0; x < W && !any; ++x) any = px[(y * W + x) * 4] != 0;
		if (any && !prev) ++bands;
		prev = any;
	}
	EXPECT_EQ(bands, 3);
}

TEST_F(TextOnMesa, BoldInkIsWider)
{
	const std::string text = "Install now";
	OGL_string(RED, 10, 80, text, 9999, 0, 0, 1);
	OGL_string(RED, 10, 20, text, 9999, 1, 0, 1);
	Ink regular = ink(60, H), bold = ink(0, 60);
	ASSERT_GT(regular.pixels, 20);
	EXPECT_GT(bold.width(), regular.width());
	EXPECT_GT(bold.pixels, regular.pixels);
}

TEST_F(TextOnMesa, AtlasIsUploadedAgainOnlyAfterNewGlyphs)
{
	// Draw once so every glyph is in the atlas, then blank the texture
	// behind the font's back.
	OGL_string(RED, 10, 50, "abc", 9999, 0, 0, 1);
	TT_font_info* f = TT_get_font(0);
	std::vector<unsigned char> zeros(static_cast<size_t>(f->rows) * TT_ATLAS_WIDTH, 0);
	GLint name = 0;
	glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
	ASSERT_NE(name, 0);
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, TT_ATLAS_WIDTH, f->rows, GL_ALPHA, GL_UNSIGNED_BYTE, zeros.data());
	clear();
	// Nothing new: no upload, so the blanked texture draws nothing.
	OGL_string(RED, 10, 50, "cab", 9999, 0, 0, 1);
	EXPECT_EQ(ink().pixels, 0);
	// A new glyph uploads the whole atlas again.
	OGL_string(RED, 10, 50, "cab~", 9999, 0, 0, 1);
	EXPECT_GT(ink().pixels, 20);
}

// A font whose first text is only blanks has no texture yet: the line
// draws nothing, the program goes on, and text after it draws. In a child
// with a window of its own: on failure the internal-error alert ends it.
TEST_F(TextOnMesa, BlanksFirstDrawNothingAndTheProgramGoesOn)
{
	auto r = qvt::run_in_child([&] {
		qvx::GlWindow own(W, H);
		if (!own.ok()) return;
		own.make_current();
		OGL_state_forget();
		OGL_nrml_colors();
		OGL_pix_specs(0);
		// Fonts as fresh as at start-up: no glyph met, no texture.
		for (int i = 0; i < 2; ++i) tman.unload_texture(TT_get_font(i)->tex_id);
		TT_reset_font(2);
		clear();
		OGL_string(RED, 10, 50, "   ", 9999, 0, 0, 1);
		OGL_string(RED, 10, 80, " \t ", 9999, 1, 1, 1);
		glFinish();
		const int blank = ink().pixels;
		OGL_string(RED, 10, 50, "abc", 9999, 0, 0, 1);
		glFinish();
		printf("blank=%d text=%d", blank, ink().pixels > 20);
		// The parent's connection and context are copies here: no clean-up.
		fflush(stdout);
		_exit(0);
	});
	EXPECT_EQ(r.exit_code, 0) << r.signal << " " << r.out << r.err;
	EXPECT_EQ(r.out, "blank=0 text=1") << r.err;
}

TEST_F(TextOnMesa, LatinCyrillicAndJapaneseScreenshot)
{
	colr.col_assign(RED, 1, 0.9f, 0.6f);
	float y = OGL_string(RED, 10, 100, "English  Fran\xC3\xA7" "ais  Deutsch", 9999, 1, 0, 1);
	y = OGL_string(RED, 10, y - 20, "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", 300, 0, 0, 1);
	OGL_string(RED, 10, y - 10, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 300, 0, 0, 1);
	OGL_string(RED, 310, y - 10, "right-justified, wrapped at 150 pixels", 150, 0, 2, 1);
	// The Japanese name is drawn from the fallback face.
	EXPECT_GT(ink(y - 20, y + 2).pixels, 30);
	win->swap();
	std::string png = std::string(QV_BINARY_DIR) + "/text_screenshot.png";
	EXPECT_TRUE(qvx::save_png(win->dpy(), win->win(), png)) << png;
	colr.col_assign(RED, 1, 0, 0);
}

}  // namespace
