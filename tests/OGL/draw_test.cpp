// qv-test: gfx qv_OGL qv_objects qv_UTL
// Drawing under Xvfb and Mesa: the real probe, the primitives by their
// pixels, the projection and the swap, the background and back picture,
// and vertex streams on real buffers.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/OGL/OGL_camera.h"
#include "Quorvex/OGL/OGL_draw.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_stream.h"
#include "Quorvex/OGL/OGL_view.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xtim.h"
#include "testsupport/qvlog.h"
#include "testsupport/qvx.h"

namespace {

using qvx::Rgb;

const Rgb black{0, 0, 0}, white{255, 255, 255}, red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};

// The state a new installer window starts with.
void window_defaults()
{
	// Every test has a context of its own while the recorded state is global, so what an earlier
	// test left on record is dropped before any state is set.
	OGL_state_forget();
	TEX_reset_bind();
	OGL_setstate(1, 0, 1, 0, 1, 1);
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	// With the alpha test on, a fragment of alpha 0 is discarded and everything above it is drawn.
	glAlphaFunc(GL_GREATER, 0);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	// Front faces are clockwise and back faces are dropped, so a primitive shows only if its
	// corners run clockwise on screen, with y pointing up.
	glFrontFace(GL_CW);
	glEnable(GL_CULL_FACE);
	glCullFace(GL_BACK);
	glDepthMask(GL_FALSE);
	glEnableClientState(GL_VERTEX_ARRAY);
}

class Draw : public ::testing::Test {
protected:
	void SetUp() override
	{
		// A fatal failure in SetUp makes gtest skip the test body, so no test draws without a
		// server and a current context.
		ASSERT_TRUE(server.ok());
		ASSERT_TRUE(win.ok());
		log.open(dir / "log.txt");
		fill_trig_tables();
		// The driver and a fresh glExt are put in place before the probe runs, so each test probes
		// its own context instead of keeping results from the last one.
		OGL_gl_driver = OGL_default_driver();
		glExt = OGL_extensions();
		glExt.init_extensions();
		// Tests change palette entries and the colour modes, and this undoes those changes.
		colr = colr_class();
		window_defaults();
		open_wizard(800, 600);
		glClearColor(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT);
	}
	void open_wizard(int w, int h)
	{
		wins.gl_w = w;
		wins.gl_h = h;
		// OGL_pix_specs sets the viewport only when cur_win is not -1, so this has to come before
		// the call below.
		wins.cur_win = 0;
		wins.dlg_x = wins.dlg_y = 0;
		OGL_pix_specs(0);
	}
	// Coordinates are window pixels from the lower left and ignore dlg_x and dlg_y: a fill at (10,
	// 20) in a dialog at (190, 170) is counted at (200, 190).
	int count(Rgb c, int x = 0, int y = 0, int w = 800, int h = 600)
	{
		return qvx::count_near(qvx::gl_colours(x, y, w, h), c);
	}
	// Declaration order matters: the window needs the running server and the log file needs its
	// directory. Destruction goes the other way, so the window closes before the server stops.
	qvx::Xvfb server{1024, 768};
	qvx::GlWindow win{800, 600};
	qvt::TempDir dir;
	qvt::LogFile log;
};

TEST_F(Draw, RealProbeFindsWorkingEntryPoints)
{
	std::string text = log.text();
	EXPECT_NE(text.find("(450/0)"), std::string::npos) << text;
	EXPECT_EQ(glExt.tex_units, 32);
	EXPECT_EQ(glExt.card_class, 3);
	EXPECT_EQ(glExt.gshader_avail, 0);
	EXPECT_EQ(glExt.threaded_avail, 0);
	// No alert: a second probe prints nothing.
	testing::internal::CaptureStdout();
	glExt = OGL_extensions();
	glExt.init_extensions();
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

	// What the probe found acts: a framebuffer and a buffer bound through
	// glExt read back as bound.
	ASSERT_TRUE(glExt.framebuf_avail);
	GLuint fbo = 0;
	glExt.glGenFramebuffersEXT(1, &fbo);
	glExt.glBindFramebufferEXT(GL_FRAMEBUFFER, fbo);
	GLint bound = 0;
	glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
	EXPECT_EQ(GLuint(bound), fbo);
	glExt.glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
	glExt.glDeleteFramebuffersEXT(1, &fbo);
	GLuint buf = 0;
	glExt.glGenBuffersARB(1, &buf);
	glExt.glBindBufferARB(GL_ARRAY_BUFFER, buf);
	glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
	EXPECT_EQ(GLuint(bound), buf);
	glExt.glBindBufferARB(GL_ARRAY_BUFFER, 0);
	glExt.glDeleteBuffersARB(1, &buf);
	GLuint shader = glExt.glCreateShader(GL_FRAGMENT_SHADER);
	// A shader is an object as soon as it is created, whereas a buffer name becomes one only when
	// first bound, so this can be asked without any further call.
	EXPECT_TRUE(glExt.glIsShader(shader));
	glExt.glDeleteShader(shader);
	glExt.finish_loading_objects();
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Draw, FillsInTheWizardAndInADialog)
{
	colr.col_assign(43, 0.2f, 0.4f, 0.6f);
	OGL_fillrect(43, 1, 0, 0, 800, 600);
	// 0.2, 0.4 and 0.6 of 255 are exactly 51, 102 and 153.
	EXPECT_EQ(count(Rgb{51, 102, 153}), 800 * 600);

	glClear(GL_COLOR_BUFFER_BIT);
	wins.dlg_x = 190;
	wins.dlg_y = 170;
	OGL_fillrect(81, 1, 10, 20, 30, 40);
	EXPECT_EQ(count(red), 30 * 40);
	EXPECT_EQ(count(red, 200, 190, 30, 40), 30 * 40);
	// Half alpha blends with what is there.
	OGL_fillrect(0, 0.5f, 10, 20, 30, 40);
	// White at half alpha over red keeps red at 255 and brings green and blue to 0.5 * 255 =
	// 127.5, hence the 128. The count stays at 1200 because the same rectangle is covered again.
	EXPECT_EQ(count(Rgb{255, 128, 128}), 30 * 40);

	// A 1 by 1 fill at (0, 0) lights the bottom-left pixel.
	glClear(GL_COLOR_BUFFER_BIT);
	wins.dlg_x = wins.dlg_y = 0;
	OGL_fillrect(0, 1, 0, 0, 1, 1);
	EXPECT_EQ(qvx::gl_pixel(0, 0), white);
	EXPECT_EQ(count(white), 1);
}

// One negative side mirrors the rectangle, which turns its clockwise corners anticlockwise, and
// face culling removes it. Two negative sides amount to a half turn, which keeps the winding: -20
// by -10 from (100, 100) lights the 200 pixels between (80, 90) and (100, 100).
TEST_F(Draw, NegativeSizesAreCulled)
{
	struct {
		float w, h;
		int lit;
	} cases[] = {{-20, 10, 0}, {20, -10, 0}, {-20, -10, 200}, {20, 10, 200}};
	for (const auto& c : cases) {
		glClear(GL_COLOR_BUFFER_BIT);
		OGL_fillrect(0, 1, 100, 100, c.w, c.h);
		EXPECT_EQ(count(white), c.lit) << c.w << " x " << c.h;
	}
}

TEST_F(Draw, LinesAndOutlinesSitOnPixelCentres)
{
	// The end pixel of a line is not drawn, so going from x = 10 to x = 110 lights columns 10 to
	// 109, which is 100 pixels.
	OGL_line(0, 1, 10, 20, 110, 20);
	EXPECT_EQ(count(white), 100);
	EXPECT_EQ(count(white, 10, 20, 100, 1), 100);

	glClear(GL_COLOR_BUFFER_BIT);
	OGL_framerect(0, 1, 0, 0, 10, 5);
	// One pixel wide on columns 0 and 10 and rows 0 and 5; the rasterizer
	// may leave out the corner where the loop closes.
	for (auto p : {std::pair{0, 0}, {0, 5}, {10, 5}, {5, 0}, {0, 3}, {10, 3}, {5, 5}})
		EXPECT_EQ(qvx::gl_pixel(p.first, p.second), white) << p.first << "," << p.second;
	EXPECT_EQ(qvx::gl_pixel(5, 3), black);
	EXPECT_EQ(count(white, 1, 1, 9, 4), 0);
	// The outline spans 11 columns and 6 rows: two full rows of 11 and two columns of 4 between
	// them make 30, less one for the corner that may be missing.
	EXPECT_GE(count(white), 2 * 11 + 2 * 4 - 1);
	EXPECT_EQ(count(white, 11, 0, 5, 10) + count(white, 0, 6, 20, 5), 0);
}

TEST_F(Draw, TexturedQuadsShowTheTexture)
{
	// 2 x 2: red, green on the bottom row; blue, white on the top.
	const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
	GLuint tex = 0;
	glGenTextures(1, &tex);
	glBindTexture(GL_TEXTURE_2D, tex);
	// The default minifying filter expects mipmaps, and with level 0 alone the texture would be
	// incomplete and not be applied. Nearest filtering also keeps the texel borders sharp, which
	// the exact counts below rely on.
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
	// With nothing left bound, the first quad can only show the texture if slot 1021 leads to it.
	glBindTexture(GL_TEXTURE_2D, 0);
	tman.set_gl_name(1021, tex);

	wins.dlg_x = 100;
	// Each corner is given as x, y, s, t, and the corners run clockwise from the lower left. The
	// dialog offset moves the quad to x = 100, and each of the four texels covers 50 x 50 pixels.
	OGL_2dquad(1021, 61, 1, 0, 0, 0, 0, 0, 100, 0, 1, 100, 100, 1, 1, 100, 0, 1, 0, 1, 1, 0);
	EXPECT_EQ(count(red, 100, 0, 50, 50), 2500);
	EXPECT_EQ(count(green, 150, 0, 50, 50), 2500);
	EXPECT_EQ(count(blue, 100, 50, 50, 50), 2500);
	EXPECT_EQ(count(white, 150, 50, 50, 50), 2500);
	EXPECT_EQ(count(black), 800 * 600 - 10000);
	// The colour modulates the texture; slot 0 keeps what is bound.
	glClear(GL_COLOR_BUFFER_BIT);
	colr.col_assign(113, 1, 0, 0);
	OGL_2dquad_d(0, 113, 1, 0, 0, 0, 0, 100, 100, 1, 1, 1);
	// Multiplied by red, the red and the white texel both come out red, and the green and the blue
	// one black, so each colour gets two quarters of 2500 pixels. The texture is the one the
	// previous quad bound.
	EXPECT_EQ(count(red, 100, 0, 100, 100), 5000);
	EXPECT_EQ(count(black, 100, 0, 100, 100), 5000);
	glDeleteTextures(1, &tex);
}

TEST_F(Draw, BackgroundCoversTheWindowWhateverWindowIsCurrent)
{
	colr.col_assign(43, 0, 0, 1);
	// The offsets below would shift an ordinary fill and leave strips at the left and bottom
	// uncovered, so a full count shows that the background ignores them.
	wins.cur_win = 994;
	wins.dlg_x = 190;
	wins.dlg_y = 170;
	OGL_plot_back_col();
	EXPECT_EQ(count(blue), 800 * 600);
}

TEST_F(Draw, PixelProjectionFields)
{
	EXPECT_EQ(wins.bounds[2], 800);
	EXPECT_EQ(wins.bounds[3], 600);
	EXPECT_EQ(wins.design_x, 0);
	EXPECT_EQ(wins.design_y, 0);
	EXPECT_EQ(wins.half_w, 400);
	// Half of a fixed design height of 768, not of the window's 600, whereas half_w above does
	// follow the window.
	EXPECT_EQ(wins.half_design_h, 384);
	EXPECT_EQ(wins.ui_scale, 1);
	GLint vp[4];
	glGetIntegerv(GL_VIEWPORT, vp);
	EXPECT_EQ(std::vector<GLint>(vp, vp + 4), (std::vector<GLint>{0, 0, 800, 600}));
	// (800, 600) maps to the upper right corner.
	OGL_fillrect(0, 1, 799, 599, 1, 1);
	EXPECT_EQ(qvx::gl_pixel(799, 599), white);

	wins.gl_w = 1600;
	wins.gl_h = 1000;
	OGL_pix_specs(0);
	// The 1024 x 768 design area is centred: (1600 - 1024) / 2 = 288 and (1000 - 768) / 2 = 232. A
	// window smaller than that gives 0, not a negative offset, as the 800 x 600 case above shows.
	EXPECT_EQ(wins.design_x, 288);
	EXPECT_EQ(wins.design_y, 232);
	// Before the first interface window: the fields, but no projection.
	wins.cur_win = -1;
	wins.gl_w = 400;
	wins.gl_h = 300;
	OGL_pix_specs(0);
	EXPECT_EQ(wins.design_x, 0);
	EXPECT_EQ(wins.design_y, 0);
	EXPECT_EQ(wins.bounds[2], 400);
	glGetIntegerv(GL_VIEWPORT, vp);
	// Still the width from the 1600 x 1000 call, because this call set no viewport.
	EXPECT_EQ(vp[2], 1600);
}

TEST_F(Draw, ViewportModes)
{
	// Whole window, orthographic: the pixel projection again.
	OGL_viewport(2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1);
	OGL_fillrect(0, 1, 0, 0, 1, 1);
	EXPECT_EQ(qvx::gl_pixel(0, 0), white);
	EXPECT_EQ(xcam.modelview_stale, 0);
	// Perspective with keep-aspect on a 200 x 100 viewport halves the
	// frustum's bottom and top.
	OGL_viewport(3, -1, 0, -1, 0, 1, 200, 1, 1, 100, 10, 1, 1, 0);
	// Element 5 of the column-major matrix is 2 * near / (top - bottom), so halving bottom and top
	// doubles it. The second call differs only in the keep-aspect argument.
	float halved = xcam.projection[5];
	OGL_viewport(3, -1, 0, -1, 0, 1, 200, 1, 1, 100, 10, 1, 0, 0);
	EXPECT_FLOAT_EQ(halved, 2 * xcam.projection[5]);
	GLint vp[4];
	glGetIntegerv(GL_VIEWPORT, vp);
	EXPECT_EQ(std::vector<GLint>(vp, vp + 4), (std::vector<GLint>{0, 0, 200, 100}));
	GLfloat proj[16];
	glGetFloatv(GL_PROJECTION_MATRIX, proj);
	// The copy kept in xcam has to match the matrix OpenGL really uses.
	EXPECT_FLOAT_EQ(proj[5], xcam.projection[5]);
	OGL_screensize(2, 0, 0, 0, 0);
	glGetIntegerv(GL_VIEWPORT, vp);
	EXPECT_EQ(vp[2], 800);
	// The width is taken before rounding down: 110 - 10.7 = 99.3 gives 99, while the left edge
	// 10.7 becomes 10. Subtracting the rounded edge would give 100.
	OGL_screensize(0, 10.7f, 20, 110, 70);
	glGetIntegerv(GL_VIEWPORT, vp);
	EXPECT_EQ(std::vector<GLint>(vp, vp + 4), (std::vector<GLint>{10, 20, 99, 50}));
}

TEST_F(Draw, SwapSetsANeutralColourAndBooksItsTime)
{
	struct {
		int green;
		float red;
		float r, g, b;
	} cases[] = {{0, 0, 1, 1, 1}, {1, 0, 0, 1, 0}, {1, 0.25f, 1, 0.5f, 0.5f}, {0, 0.75f, 1, 0, 0}};
	// A red_mode above 0 wins over green_mode and sets green and blue to 1 - 2 * red_mode, but not
	// below 0: 0.25 gives 0.5, and 0.75 would give -0.5 and ends at 0.
	for (const auto& c : cases) {
		colr.green_mode = c.green;
		colr.red_mode = c.red;
		float before = xtim.swap_time;
		OGL_sbuff();
		GLfloat now[4];
		glGetFloatv(GL_CURRENT_COLOR, now);
		EXPECT_FLOAT_EQ(now[0], c.r);
		EXPECT_FLOAT_EQ(now[1], c.g);
		EXPECT_FLOAT_EQ(now[2], c.b);
		EXPECT_GT(xtim.swap_time, before);
	}
	// What was drawn reached the window.
	colr = colr_class();
	OGL_fillrect(81, 1, 0, 0, 800, 600);
	OGL_sbuff();
	// glFinish waits for the drawing and XSync for the X server, so that the pixel read through X
	// is the swapped picture.
	glFinish();
	XSync(win.dpy(), False);
	EXPECT_EQ(qvx::x_pixel(win.dpy(), win.win(), 400, 300), red);
}

TEST_F(Draw, StreamsDrawOnRealBuffers)
{
	for (int storage : {0, 1, 2}) {
		glClear(GL_COLOR_BUFFER_BIT);
		OGL_vertex_stream s(6, 4, storage);
		// A vertex is six floats: x and y at offset 0, then four colour components at offset 2.
		s.pos_count = 2;
		s.pos_offset = 0;
		s.col_offset = 2;
		for (int i = 0; i < 6; ++i) {
			float* v = s.fill();
			// The half puts each point on a pixel centre, so it lights exactly one pixel.
			v[0] = 10.5f + i * 10;
			v[1] = 10.5f;
			v[2] = 1;
			v[3] = 0;
			v[4] = 0;
			v[5] = 1;
		}
		s.plot_all(GL_POINTS);
		EXPECT_EQ(count(red), 6) << "storage " << storage;
		// Refilled after a reset, the same batches draw the new points.
		s.reset();
		for (int i = 0; i < 3; ++i) {
			float* v = s.fill();
			v[0] = 10.5f + i * 10;
			// Row 50 keeps the new points apart from the red ones on row 10, which are still there
			// because nothing is cleared in between.
			v[1] = 50.5f;
			v[2] = 0;
			v[3] = 1;
			v[4] = 0;
			v[5] = 1;
		}
		s.plot_all(GL_POINTS);
		EXPECT_EQ(count(green, 0, 50, 800, 1), 3) << "storage " << storage;
		// The array and drawing state is put back while s still exists, so the next storage mode
		// starts from the same state.
		OGL_setclientstate(0, 0, 0);
		standard_ogl_state();
	}
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Draw, BackPictureStaysEmptyOnceAWindowHasStarted)
{
	// SetUp has set cur_win to 0, which counts as a started window, so the call returns without
	// making a picture.
	OGL_make_back_tex();
	EXPECT_EQ(OGL_back_tex_is_empty(), 1);
}

// ---- the back picture with stand-in image services ----

int fake_w = 1024, fake_h = 1024;
// Owns the pixels that f_pack hands out. The pointer stays good until the next f_pack, and f_free
// therefore has nothing to release.
std::vector<unsigned char> packed_copy;

bool f_size(const std::string& path, int* w, int* h)
{
	// Any other path is reported as missing, with w and h left untouched.
	if (path.find("Resources/bitmaps/intro.png") == std::string::npos) return false;
	*w = fake_w;
	*h = fake_h;
	return true;
}
// Four quadrants: red, green (bottom), blue, white (top).
bool f_load(const std::string&, unsigned char* dst, int row_pixels)
{
	// Lets a test see in the child's output whether decoding was reached.
	printf("decoding\n");
	for (int y = 0; y < fake_h; ++y)
		for (int x = 0; x < fake_w; ++x) {
			// Rows are row_pixels apart, which may be more than the picture's width: with 2048,
			// pixel (3, 1) starts at byte (2048 + 3) * 4 = 8204.
			unsigned char* p = dst + (size_t(y) * row_pixels + x) * 4;
			bool right = x >= fake_w / 2, top = y >= fake_h / 2;
			const Rgb c = top ? (right ? white : blue) : (right ? green : red);
			p[0] = c.r;
			p[1] = c.g;
			p[2] = c.b;
			p[3] = 255;
		}
	return true;
}
void* f_pack(const unsigned char* canvas, int w, int h, int)
{
	packed_copy.assign(canvas, canvas + size_t(w) * h * 4);
	return packed_copy.data();
}
// Copies a block out of the packed canvas: skip is the pixel it starts at, and gap is what lies
// between the end of one row and the start of the next. A 512-wide block of a 1024-wide canvas has
// a gap of 512, and the one at the lower right a skip of 512.
void f_unpack(void* packed, int skip, int gap, int row_len, int rows, unsigned char* out)
{
	const unsigned char* src = static_cast<unsigned char*>(packed) + size_t(skip) * 4;
	for (int r = 0; r < rows; ++r) {
		memcpy(out + size_t(r) * row_len * 4, src, size_t(row_len) * 4);
		src += size_t(row_len + gap) * 4;
	}
}
void f_free(void*) {}
std::vector<bool> slot_made(1100);
bool f_loaded(int slot) { return slot_made[slot]; }
void f_make_slot(int slot, const char* name)
{
	EXPECT_STREQ(name, "scratch_array-t_tex_back (tile)");
	EXPECT_EQ(scratch_dx, 512);
	GLuint tex = 0;
	glGenTextures(1, &tex);
	glBindTexture(GL_TEXTURE_2D, tex);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	// A null pointer allocates the texture without filling it, so colours seen later must have
	// been uploaded by the code under test.
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
	TEX_reset_bind();  // bound behind the manager's back
	tman.set_gl_name(slot, tex);
	slot_made[slot] = true;
}

void use_fake_images()
{
	OGL_back_io.image_size = f_size;
	OGL_back_io.load_rgba = f_load;
	OGL_back_io.pack = f_pack;
	OGL_back_io.unpack = f_unpack;
	OGL_back_io.free_packed = f_free;
	OGL_back_io.slot_loaded = f_loaded;
	OGL_back_io.load_slot_from_scratch = f_make_slot;
	scratch_array = scratch_block();
}

TEST_F(Draw, BackPictureTilesDrawThePicture)
{
	use_fake_images();
	// The picture is only made while cur_win is -1, so it is built first and the window number set
	// afterwards for drawing.
	wins.cur_win = -1;
	OGL_make_back_tex();
	ASSERT_EQ(OGL_back_tex_is_empty(), 0);
	EXPECT_TRUE(slot_made[1026] && slot_made[1029]);
	// Drawn at design_x once a window has started: the picture fills 800 x
	// 600 of its 1024 x 1024, so only the bottom-left tile and parts of its
	// neighbours show; every tile's texels arrived.
	wins.cur_win = 0;
	OGL_plot_back_tex(0);
	// Tiles are 512 square and meet where the colours change, so each tile has one colour. The
	// window shows 800 - 512 = 288 columns of the right tiles and 600 - 512 = 88 rows of the upper
	// ones.
	EXPECT_EQ(count(red, 0, 0, 512, 512), 512 * 512);
	EXPECT_EQ(count(green, 512, 0, 288, 512), 288 * 512);
	EXPECT_EQ(count(blue, 0, 512, 512, 88), 512 * 88);
	EXPECT_EQ(count(white, 512, 512, 288, 88), 288 * 88);
}

TEST_F(Draw, BackPictureRefusesAPictureLargerThanItsCanvas)
{
	use_fake_images();
	struct {
		// Too wide, too tall, and empty: each has to be refused for its own reason.
		int w, h;
	} cases[] = {{4096, 10}, {10, 2049}, {0, 0}};
	for (const auto& c : cases) {
		// A refusal ends the process with code 1, so each case runs in a child.
		auto r = qvt::run_in_child([&] {
			fake_w = c.w;
			fake_h = c.h;
			wins.cur_win = -1;
			OGL_make_back_tex();
			printf("returned\n");
		});
		EXPECT_EQ(r.exit_code, 1) << r.out;
		EXPECT_NE(r.out.find("Trying to load a texture that you do not have!"), std::string::npos) << r.out;
		EXPECT_NE(r.out.find("Get a new download from " + support_web_address + ". The missing file is:\nintro.png"),
			std::string::npos)
			<< r.out;
		EXPECT_EQ(r.out.find("returned"), std::string::npos);
		EXPECT_EQ(r.out.find("decoding"), std::string::npos);  // refused before writing
	}
	// Without image services the picture is missing as well.
	OGL_back_io = OGL_back_tex_io();
	auto r = qvt::run_in_child([] {
		wins.cur_win = -1;
		OGL_make_back_tex();
	});
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.out.find("intro.png"), std::string::npos);
}

}  // namespace

namespace {

// Every 2-D primitive once, saved for looking at (build/screens/).
TEST_F(Draw, GalleryForTheEye)
{
	colr.col_assign(43, 0.18f, 0.2f, 0.24f);
	OGL_plot_back_col();
	OGL_fillrect(66, 1, 20, 20, 200, 120);
	OGL_fillrect(0, 0.5f, 120, 80, 200, 120);
	OGL_framerect(2, 1, 20, 220, 200, 120);
	for (int i = 0; i < 10; ++i) OGL_line(10 + i, 1, 260, 20 + i * 12, 460, 40 + i * 12);
	OGL_filltri(15, 1, 500, 20, 560, 140, 620, 20);
	OGL_framecircle(5, 1, 700, 80, 50);
	OGL_fillcircle(90, 0.8f, 700, 240, 40);
	OGL_arc(87, 560, 260, 30, 60, 0, 270);
	OGL_grayrect(260, 200, 460, 260, 0.6f);
	const unsigned char texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
	GLuint tex = 0;
	glGenTextures(1, &tex);
	glBindTexture(GL_TEXTURE_2D, tex);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
	tman.set_gl_name(1021, tex);
	// In a 2 x 2 texture the texel centres lie at 0.25 and 0.75, so with linear filtering these
	// coordinates blend from centre to centre and do not reach the wrapped edges.
	OGL_2dquad(1021, 61, 1, 20, 380, 0.25f, 0.25f, 20, 580, 0.25f, 0.75f, 220, 580, 0.75f, 0.75f, 220, 380, 0.75f,
		0.25f, 1, 1, 0);
	wins.dlg_x = 300;
	wins.dlg_y = 330;
	OGL_push_scissors(0, 0, 150, 100);
	// Far larger than the 150 x 100 scissor box on every side, so what shows is the clipping. The
	// outline is drawn after the pop because its right and top edges lie just outside the box.
	OGL_fillrect(81, 1, -50, -50, 400, 400);
	OGL_pop_scissors();
	OGL_framerect(0, 1, 0, 0, 150, 100);
	wins.dlg_x = wins.dlg_y = 0;
	OGL_setstate(1, 0, 1, 1, 1, 1);
	for (int i = 0; i < 300; ++i) {
		OGL_spectrum_rgb(i / 300.0f);
		glBegin(GL_LINES);
		// Each line sits on the centre of its own pixel column, so the 300 lines form a band
		// without gaps from column 480 to 779.
		glVertex2f(480.5f + i, 350);
		glVertex2f(480.5f + i, 420);
		glEnd();
	}
	// The picture is saved from the window and not from the back buffer, so it has to be swapped
	// in first.
	OGL_sbuff();
	glFinish();
	XSync(win.dpy(), False);
	std::string shots = std::string(QV_BINARY_DIR) + "/screens";
	qvt::make_dirs(shots);
	EXPECT_TRUE(qvx::save_png(win.dpy(), win.win(), shots + "/ogl_primitives.png"));
	glDeleteTextures(1, &tex);
}

}  // namespace
