// qv-test: gfx qv_OGL qv_objects qv_UTL
// Framebuffers by pixels on Mesa under Xvfb, with framebuffer objects and
// with the copy into a texture.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "OGL/gl_fixture.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/OGL/OGL_fbo.h"
#include "Quorvex/OGL/OGL_legacy.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"

namespace {

// RGBA bytes of one texture as glGetTexImage returns them. Row 0 is the bottom row, so at() counts
// y upward from the lower edge, just as paint does, and a corner test needs no flipping.
struct texels {
	int w = 0, h = 0;
	std::vector<unsigned char> px;
	qvx::Rgb at(int x, int y) const
	{
		// Rows are packed without gaps, four bytes to a texel: in a 64-wide image (2, 2) starts at
		// byte (2 * 64 + 2) * 4 = 520. Alpha is skipped. x and y must lie inside the image.
		const unsigned char* p = &px[(size_t(y) * w + x) * 4];
		qvx::Rgb c;
		c.r = p[0];
		c.g = p[1];
		c.b = p[2];
		return c;
	}
};

// Takes the size from the texture manager and reads mip level 0 into a buffer of that size. The
// slot must already hold a texture whose level 0 matches the manager's totals, as OpenGL writes
// the whole level.
texels read_slot(int slot)
{
	texels t;
	t.w = int(tman.tex_dx_tot(slot));
	t.h = int(tman.tex_dy_tot(slot));
	t.px.resize(size_t(t.w) * t.h * 4);
	// The earlier binding is put back afterwards, so a read in the middle of a test leaves the
	// texture unit as it was.
	GLint was = 0;
	glGetIntegerv(GL_TEXTURE_BINDING_2D, &was);
	glBindTexture(GL_TEXTURE_2D, tman.get_known_obj(slot)->gl_name);
	glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.px.data());
	glBindTexture(GL_TEXTURE_2D, GLuint(was));
	return t;
}

// Channels of 0 or 255 survive 8-bit storage exactly, so these can be compared with EXPECT_EQ
// where no conversion lies between drawing and reading.
const qvx::Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};

// Fills the current target: blue, with a red square of side s at the lower
// left and a green one at the upper right, in the target's own pixels.
void paint(int s)
{
	// begin_render puts the target's size into the window record, so the same code paints a
	// texture or the window. In a 64 x 32 target with s = 8, red covers 0 to 8 both ways and green
	// covers x 56 to 64, y 24 to 32.
	const int w = wins.gl_w, h = wins.gl_h;
	glViewport(0, 0, w, h);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glOrtho(0, w, 0, h, -1, 1);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	// Fog, texture units and lighting are off here, so the glColor3f values reach the pixels
	// unchanged.
	OGL_setstate(1, 0, 1, 0, 1, 1);
	glClearColor(0, 0, 1, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	glColor3f(1, 0, 0);
	glRectf(0, 0, float(s), float(s));
	glColor3f(0, 1, 0);
	glRectf(float(w - s), float(h - s), float(w), float(h));
}

// Counts framebuffer blits by putting its own function in the extension table while it lives, and
// forwards each call so the pixels still arrive. The members are static because an OpenGL entry
// point has no room for an object pointer. Only one may live at a time: a second would save rec as
// the real function, and rec would then call itself without end.
struct blit_counter {
	static inline int blits = 0;
	static inline PFNGLBLITFRAMEBUFFERPROC real = nullptr;
	static void APIENTRY rec(GLint a, GLint b, GLint c, GLint d, GLint e, GLint f, GLint g, GLint h, GLbitfield m,
		GLenum flt)
	{
		blits++;
		real(a, b, c, d, e, f, g, h, m, flt);
	}
	blit_counter()
	{
		blits = 0;
		real = std::exchange(glExt.glBlitFramebufferEXT, rec);
	}
	~blit_counter() { glExt.glBlitFramebufferEXT = real; }
};

// Gives each test a window record that fits the suite's 800 x 600 window. The window record and
// the extension table are globals shared by the whole suite, so what a test changes in them has to
// be undone in TearDown.
class Framebuffers : public GlSuite {
protected:
	void SetUp() override
	{
		GlSuite::SetUp();
		OGL_state_forget();
		saved_wins = wins;
		saved_ext = glExt;
		wins.gl_w = 800;
		wins.gl_h = 600;
		wins.bounds[0] = 0;
		wins.bounds[1] = 0;
		wins.bounds[2] = 800;
		wins.bounds[3] = 600;
		// Without both extensions the tests for object mode and for blits would have nothing to
		// check. A failed assertion here skips the test body, but TearDown still runs, so the
		// records are saved first.
		ASSERT_TRUE(glExt.framebuf_avail);
		ASSERT_TRUE(glExt.frameblit_avail);
	}
	void TearDown() override
	{
		wins = saved_wins;
		// These three fields are the ones the fallback test changes. Left as they were, every
		// later test in the suite would run with framebuffer objects switched off.
		glExt.framebuf_avail = saved_ext.framebuf_avail;
		glExt.frameblit_avail = saved_ext.frameblit_avail;
		glExt.glCheckFramebufferStatusEXT = saved_ext.glCheckFramebufferStatusEXT;
		WIN_ogl_window_set_actual_fsaa(0);
		glViewport(0, 0, 800, 600);
	}
	wins_class saved_wins;
	OGL_extensions saved_ext;
};

TEST_F(Framebuffers, RenderLandsInItsSlotInBothModes)
{
	for (int mode : {1, 0}) {
		// Object mode uses slot 101 and the copy slot 100, so the second pass cannot succeed on
		// the picture left by the first.
		const int slot = 100 + mode;
		OGL_framebuffer fb(slot, tex_rgba | tex_mipmap, 0, 64, 32, 0, 0, mode ? "obj" : "copy");
		fb.begin_render(mode);
		EXPECT_EQ(OGL_framebuffer::mObjNow, &fb);
		paint(8);
		fb.end_render();
		EXPECT_EQ(OGL_framebuffer::mObjNow, nullptr);
		texels t = read_slot(slot);
		ASSERT_EQ(t.w, 64);
		ASSERT_EQ(t.h, 32);
		EXPECT_EQ(t.at(2, 2), red) << "mode " << mode;
		EXPECT_EQ(t.at(30, 16), blue) << "mode " << mode;
		EXPECT_EQ(t.at(62, 30), green) << "mode " << mode;
		if (mode) {
			// Mipmaps were made after the render.
			GLint w1 = 0;
			glBindTexture(GL_TEXTURE_2D, tman.get_known_obj(slot)->gl_name);
			glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &w1);
			glBindTexture(GL_TEXTURE_2D, 0);
			// Level 1 of a 64-wide texture is 32 wide. Had no level 1 been made, the query would
			// give 0.
			EXPECT_EQ(w1, 32);
			GLint bound = -1;
			glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
			// Name 0 is the window's own framebuffer. Starting from -1 keeps a query that wrote
			// nothing from looking like success.
			EXPECT_EQ(bound, 0);
		}
	}
}

TEST_F(Framebuffers, WindowRecordDescribesTheTargetAndComesBackExactly)
{
	// Fractions that a float holds exactly: a restore that went through integers or recomputed the
	// values from the window size would lose them.
	wins.bounds[0] = 1.5f;
	wins.bounds[1] = 2.25f;
	wins.bounds[2] = 801.5f;
	wins.bounds[3] = 602.25f;
	wins.design_x = 17.5f;
	const wins_class before = wins;
	struct {
		int mode, size, actual;
	} cases[] = {
		{0, 2048, 512},  // halved twice: 1024 is still wider than the window
		{0, 500, 500},
		{1, 2048, 2048},
	};
	for (const auto& c : cases) {
		OGL_framebuffer fb(110, tex_rgba, 0, c.size, c.size, 0, 0, "size");
		fb.begin_render(c.mode);
		EXPECT_EQ(wins.gl_w, c.actual);
		EXPECT_EQ(wins.gl_h, c.actual);
		EXPECT_EQ(wins.bounds[0], 0);
		EXPECT_EQ(wins.bounds[1], 0);
		EXPECT_EQ(wins.bounds[2], c.actual);
		EXPECT_EQ(wins.bounds[3], c.actual);
		EXPECT_EQ(wins.design_x, 0);
		paint(16);
		fb.end_render();
		// The bytes are compared, not the values, so the record has to come back bit for bit.
		EXPECT_EQ(std::memcmp(wins.bounds, before.bounds, sizeof(wins.bounds)), 0);
		EXPECT_EQ(wins.design_x, before.design_x);
		EXPECT_EQ(wins.gl_w, 800);
		EXPECT_EQ(wins.gl_h, 600);
		texels t = read_slot(110);
		ASSERT_EQ(t.w, c.actual);
		// The copy takes the lower-left corner of the back buffer.
		EXPECT_EQ(t.at(1, 1), red);
		// In a 512 target the green square spans 496 to 512 and holds 510, while the centre at 256
		// is clear of both squares.
		EXPECT_EQ(t.at(c.actual - 2, c.actual - 2), green);
		EXPECT_EQ(t.at(c.actual / 2, c.actual / 2), blue);
	}
}

TEST_F(Framebuffers, NestedRendersReturnToTheirTargets)
{
	OGL_framebuffer outer(120, tex_rgba, 0, 64, 64, 0, 0, "outer");
	// The float flag is what makes mTypeNow 1 for the inner target against 0 for the outer, so the
	// checks can tell whether the type is restored along with the object.
	OGL_framebuffer inner(121, tex_rgba | tex_float, 0, 16, 16, 0, 0, "inner");
	outer.begin_render(1);
	paint(8);
	EXPECT_EQ(OGL_framebuffer::mTypeNow, 0);
	inner.begin_render(1);
	EXPECT_EQ(OGL_framebuffer::mTypeNow, 1);
	EXPECT_EQ(OGL_framebuffer::mObjNow, &inner);
	EXPECT_EQ(wins.gl_w, 16);
	glClearColor(1, 1, 1, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	inner.end_render();
	EXPECT_EQ(OGL_framebuffer::mTypeNow, 0);
	EXPECT_EQ(OGL_framebuffer::mObjNow, &outer);
	EXPECT_EQ(wins.gl_w, 64);
	// Drawing after the inner render still lands in the outer target.
	glViewport(0, 0, 64, 64);
	glColor3f(1, 1, 1);
	// Placed by the 0 to 64 projection that paint set for the outer target, so it covers pixels 30
	// to 33 and turns (32, 32) white.
	glRectf(30, 30, 34, 34);
	outer.end_render();
	EXPECT_EQ(OGL_framebuffer::mObjNow, nullptr);
	EXPECT_EQ(wins.gl_w, 800);
	texels o = read_slot(120), i = read_slot(121);
	EXPECT_EQ(o.at(2, 2), red);
	EXPECT_EQ(o.at(32, 32), white);
	// A point outside every shape drawn in the outer target: it would be white if the inner clear
	// had reached the wrong texture.
	EXPECT_EQ(o.at(20, 40), blue);
	EXPECT_EQ(i.at(8, 8), white);
}

TEST_F(Framebuffers, CallersDepthRenderbufferOutlivesTheTarget)
{
	GLuint rb = 0;
	glExt.glGenRenderbuffersEXT(1, &rb);
	// A generated name becomes a renderbuffer only when it is first bound. Without this bind
	// glIsRenderbufferEXT would say false for rb whatever the target did.
	glExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, rb);
	glExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
	GLuint owned = 0;
	{
		OGL_framebuffer shared(130, tex_rgba, fbo_depth_rb, 32, 32, rb, 0, "shared");
		OGL_framebuffer own(131, tex_rgba, fbo_depth_rb | fbo_depth_stencil_rb, 32, 32, 0, 0, "own");
		EXPECT_EQ(shared.depth_rb, rb);
		EXPECT_EQ(shared.owns_depth_rb, 0);
		// Copied out because own is destroyed at the closing brace, and the name is needed
		// afterwards to see that the renderbuffer went with it.
		owned = own.depth_rb;
		EXPECT_TRUE(glExt.glIsRenderbufferEXT(owned));
		EXPECT_TRUE(glExt.glIsRenderbufferEXT(own.depth_stencil_rb));
		shared.begin_render(1);
		// The depth buffer works: the nearer square wins whatever the order.
		paint(4);
		// paint passes 1 for the last two arguments; with 0 the depth test and depth writes take
		// part. This has to come before the clear, since glClear leaves the depth buffer alone
		// while depth writes are masked.
		OGL_setstate(1, 0, 1, 0, 0, 0);
		glClear(GL_DEPTH_BUFFER_BIT);
		glColor3f(1, 1, 1);
		glBegin(GL_QUADS);
		// With a near and far of -1 and 1, z 0.5 becomes window depth 0.25 and z 0 becomes 0.5.
		// The nearer square is drawn first, so the later red one would cover it if depth were
		// ignored.
		glVertex3f(8, 8, 0.5f);
		glVertex3f(24, 8, 0.5f);
		glVertex3f(24, 24, 0.5f);
		glVertex3f(8, 24, 0.5f);
		glEnd();
		glColor3f(1, 0, 0);
		glRectf(8, 8, 24, 24);  // z 0 is farther than 0.5 in this ortho
		OGL_setstate(1, 0, 1, 0, 1, 1);
		shared.end_render();
		EXPECT_EQ(read_slot(130).at(16, 16), white);
	}
	EXPECT_TRUE(glExt.glIsRenderbufferEXT(rb));
	EXPECT_FALSE(glExt.glIsRenderbufferEXT(owned));
	// The caller made rb and still owns it, so it is deleted here and not by the target.
	glExt.glDeleteRenderbuffersEXT(1, &rb);
}

TEST_F(Framebuffers, BlitOrDrawnCopy)
{
	OGL_framebuffer src(140, tex_rgba, 0, 64, 64, 0, 0, "src");
	src.begin_render(1);
	paint(8);
	src.end_render();
	OGL_framebuffer dst(142, tex_rgba, 0, 64, 64, 0, 0, "dst");
	OGL_framebuffer flt(144, tex_rgba | tex_float, 0, 64, 64, 0, 0, "float");
	OGL_framebuffer gbuf(150, 0, fbo_gbuffer, 64, 64, 0, 0, "gbuf");
	// The blits column tells the two paths apart: 1 means the hooked blit function ran once, 0
	// means the picture was drawn instead. A null target stands for the window.
	struct {
		const char* what;
		OGL_framebuffer* from;
		OGL_framebuffer* to;
		int fsaa;
		int blits;
	} cases[] = {
		{"same type", &src, &dst, 0, 1},
		{"onto the window", &src, nullptr, 0, 1},
		{"onto an antialiased window", &src, nullptr, 2, 0},
		{"into a float target", &src, &flt, 0, 0},
		{"into a G-buffer", &src, &gbuf, 0, 0},
		{"from a G-buffer", &gbuf, &dst, 0, 0},
	};
	// The G-buffer gets its picture through the drawn path first.
	src.blit_to(&gbuf);
	for (const auto& c : cases) {
		// The window is made black before each case, so a picture left by an earlier case cannot
		// satisfy the window checks.
		glClearColor(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT);
		WIN_ogl_window_set_actual_fsaa(c.fsaa);
		// Made after the G-buffer was filled and gone at the end of the pass, so it counts the
		// calls of this one blit_to.
		blit_counter counter;
		c.from->blit_to(c.to);
		EXPECT_EQ(counter.blits, c.blits) << c.what;
		// Whichever path ran, no shader may stay current and the window must be the target again,
		// or the next drawing would go astray.
		EXPECT_EQ(OGL_shader::current_shader, nullptr) << c.what;
		GLint bound = -1;
		glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
		EXPECT_EQ(bound, 0) << c.what;
		if (c.to) {
			texels t = read_slot(c.to->tex_slot);
			EXPECT_TRUE(t.at(2, 2).near(red, 2)) << c.what << " " << t.at(2, 2);
			EXPECT_TRUE(t.at(61, 61).near(green, 2)) << c.what << " " << t.at(61, 61);
			EXPECT_TRUE(t.at(32, 32).near(blue, 2)) << c.what << " " << t.at(32, 32);
		} else {
			// Stretched over the whole window.
			EXPECT_TRUE(qvx::gl_pixel(10, 10).near(red, 2)) << c.what << " " << qvx::gl_pixel(10, 10);
			// A 64 x 64 picture stretched to 800 x 600 turns the 8-pixel squares into 100 x 75
			// ones, so green starts at (700, 525).
			EXPECT_TRUE(qvx::gl_pixel(780, 580).near(green, 2)) << c.what << " " << qvx::gl_pixel(780, 580);
			EXPECT_TRUE(qvx::gl_pixel(400, 300).near(blue, 2)) << c.what;
			// The swap waits until the pixels are checked, because the back buffer's contents are
			// undefined after it.
			if (c.fsaa) {
				win->swap();
				qvx::save_png(win->dpy(), win->win(), qvx::shot_path("qv_fbo_drawn.png"));
			}
		}
	}
}

TEST_F(Framebuffers, IncompleteTargetFallsBackToTheCopy)
{
	// A lambda converts to a plain function pointer only if it captures nothing, so the count must
	// be static. It is reset by hand because a static keeps its value when the test is repeated.
	static int checks;
	checks = 0;
	glExt.glCheckFramebufferStatusEXT = [](GLenum) -> GLenum {
		checks++;
		return GL_FRAMEBUFFER_UNSUPPORTED_EXT;
	};
	log->reopen();
	OGL_framebuffer fb(160, tex_rgba, fbo_depth_rb, 32, 32, 0, 0, "seam");
	// Taken before the failing render, so the log check below does not depend on what the fallback
	// leaves in this field.
	GLuint depth = fb.depth_rb;
	fb.begin_render(1);
	EXPECT_EQ(glExt.framebuf_avail, 0);
	EXPECT_EQ(glExt.frameblit_avail, 0);
	// Object mode was asked for and refused, yet the render goes on: the target is current and the
	// caller needs no second path.
	EXPECT_EQ(fb.object_mode, 0);
	EXPECT_EQ(OGL_framebuffer::mObjNow, &fb);
	paint(4);
	fb.end_render();
	texels t = read_slot(160);
	EXPECT_EQ(t.at(1, 1), red);
	EXPECT_EQ(t.at(30, 30), green);

	// Later renders, of any target, copy without asking again.
	OGL_framebuffer later(162, tex_rgba, 0, 16, 16, 0, 0, "later");
	// This target is built after the flag was cleared, so it makes no framebuffer object at all.
	EXPECT_EQ(later.fbo_id, 0u);
	later.begin_render(1);
	paint(2);
	later.end_render();
	EXPECT_EQ(read_slot(162).at(15, 15), green);
	// Even the target that failed may ask for object mode again. The status function must still
	// have been called just once.
	fb.begin_render(1);
	fb.end_render();
	EXPECT_EQ(checks, 1);

	std::string text = log->text();
	EXPECT_NE(text.find("Info for FBO: "), std::string::npos) << text;
	EXPECT_NE(text.find(" (seam)\n   Attachment GL_COLOR_ATTACHMENT0_EXT: GL_TEXTURE "), std::string::npos) << text;
	EXPECT_NE(text.find("       Mip level 0: 32 x 32 format = "), std::string::npos) << text;
	EXPECT_NE(text.find("   Attachment GL_COLOR_ATTACHMENT1_EXT: 0\n"), std::string::npos);
	EXPECT_NE(text.find("   Attachment GL_DEPTH_ATTACHMENT_EXT: GL_RENDERBUFFER " + std::to_string(depth) +
				  "\n       32 x 32 format = "),
		std::string::npos)
		<< text;
	EXPECT_NE(text.find("       Depth bits: 24 Stencil: 0\n"), std::string::npos) << text;
	EXPECT_NE(text.find("Failed with: GL_FRAMEBUFFER_UNSUPPORTED_EXT\n"), std::string::npos) << text;
	// The warning came once.
	size_t first = text.find("There was a problem setting up OpenGL.");
	ASSERT_NE(first, std::string::npos) << text;
	// Searching from one past the first hit finds a second copy if there is one. Object mode was
	// requested three times above.
	EXPECT_EQ(text.find("There was a problem setting up OpenGL.", first + 1), std::string::npos);
}

}  // namespace
