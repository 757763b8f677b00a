// qv-test: gfx qv_OGL qv_objects qv_UTL
// Copying a target onto an antialiased window: a blit from a single-sample
// framebuffer into a 4-sample window is refused by OpenGL, so the copy is
// drawn.
#include <gtest/gtest.h>
// After gtest: Xlib defines None.
#include <GL/glx.h>

#include <utility>

#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_fbo.h"
#include "Quorvex/OGL/OGL_shader.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"
#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"

namespace {

// A mapped window on a 4-sample visual with its context current.
struct msaa_window {
	// Members stay null or zero when the constructor gives up early, so a caller checks ctx, and
	// the destructor releases only what was made.
	Display* dpy = nullptr;
	Window win = 0;
	GLXContext ctx = nullptr;
	int samples = 0;

	msaa_window(int w, int h)
	{
		dpy = XOpenDisplay(nullptr);
		if (!dpy) return;
		// Pairs of attribute and value, closed by None. The sample count is a minimum, which is
		// why the real one is read back below.
		const int attrs[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
			GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DOUBLEBUFFER, True, GLX_SAMPLE_BUFFERS, 1,
			GLX_SAMPLES, 4, None};
		int n = 0;
		GLXFBConfig* configs = glXChooseFBConfig(dpy, DefaultScreen(dpy), attrs, &n);
		if (!configs || n == 0) return;
		GLXFBConfig cfg = configs[0];
		// Frees only the array; the chosen config stays usable.
		XFree(configs);
		glXGetFBConfigAttrib(dpy, cfg, GLX_SAMPLES, &samples);
		XVisualInfo* vi = glXGetVisualFromFBConfig(dpy, cfg);
		if (!vi) return;
		XSetWindowAttributes swa = {};
		// A window whose visual differs from its parent's needs a colormap made for that visual,
		// or its creation fails with a BadMatch error.
		swa.colormap = XCreateColormap(dpy, RootWindow(dpy, vi->screen), vi->visual, AllocNone);
		win = XCreateWindow(dpy, RootWindow(dpy, vi->screen), 0, 0, w, h, 0, vi->depth, InputOutput, vi->visual,
			CWColormap, &swa);
		XFree(vi);
		XMapWindow(dpy, win);
		XSync(dpy, False);
		ctx = glXCreateNewContext(dpy, cfg, GLX_RGBA_TYPE, nullptr, True);
		if (ctx) glXMakeCurrent(dpy, win, ctx);
	}
	~msaa_window()
	{
		if (ctx) {
			// The context is released before it is destroyed, and the display is closed last
			// because the other calls need it.
			glXMakeCurrent(dpy, None, nullptr);
			glXDestroyContext(dpy, ctx);
		}
		if (win) XDestroyWindow(dpy, win);
		if (dpy) XCloseDisplay(dpy);
	}
};

TEST(FramebufferOnAntialiasedWindow, CopyIsDrawn)
{
	qvx::Xvfb server(640, 480);
	ASSERT_TRUE(server.ok());
	qvt::TempDir app;
	// The shader file is copied below a temporary application directory, so the test does not
	// depend on an installed copy.
	app_path = app.path();
	qvt::make_dirs(app / "Resources/shaders");
	qvt::write_file(app / "Resources/shaders/legacy.glsl",
		qvt::read_file(std::string(QV_SOURCE_DIR) + "/resources/shaders/legacy.glsl"));
	msaa_window w(320, 240);
	ASSERT_TRUE(w.ctx) << "no 4-sample GLX visual";
	ASSERT_EQ(w.samples, 4);
	OGL_gl_driver = OGL_default_driver();
	glExt.init_extensions();
	WIN_ogl_window_set_actual_fsaa(2);
	GLint samples = 0;
	glGetIntegerv(GL_SAMPLES, &samples);
	// On a single-sample window the plain blit would succeed, and the test would prove nothing.
	ASSERT_EQ(samples, 4);
	// Blitting has to be available, so that a drawn copy is due to the samples and not to a
	// missing entry point.
	ASSERT_TRUE(glExt.frameblit_avail);

	wins.gl_w = 320;
	wins.gl_h = 240;
	OGL_framebuffer fb(10, tex_rgba | tex_clamp, 0, 32, 32, 0, 0, "msaa");
	fb.begin_render(1);
	glViewport(0, 0, 32, 32);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	// One unit is one pixel of the 32 x 32 target, so the red rectangle fills its lower left
	// quarter.
	glOrtho(0, 32, 0, 32, -1, 1);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	OGL_setstate(1, 0, 1, 0, 1, 1);
	glClearColor(0, 0, 1, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	glColor3f(1, 0, 0);
	glRectf(0, 0, 16, 16);
	fb.end_render();

	glClearColor(0, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	// Clears errors left by earlier calls, so that the check below speaks for blit_to alone.
	while (glGetError() != GL_NO_ERROR) {
	}
	fb.blit_to(nullptr);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
	glXSwapBuffers(w.dpy, w.win);
	glFinish();
	XSync(w.dpy, False);
	// The copy stretches 32 x 32 to 320 x 240, which makes the red quarter 160 x 120 from the
	// lower left: (40, 40) lies inside it and (280, 200) in the blue.
	EXPECT_TRUE(qvx::x_pixel(w.dpy, w.win, 40, 40).near({255, 0, 0}, 2)) << qvx::x_pixel(w.dpy, w.win, 40, 40);
	EXPECT_TRUE(qvx::x_pixel(w.dpy, w.win, 280, 200).near({0, 0, 255}, 2));
	qvx::save_png(w.dpy, w.win, qvx::shot_path("qv_fbo_msaa.png"));

	// The plain blit would have failed here: the window keeps what it had.
	glClear(GL_COLOR_BUFFER_BIT);
	// Kept so that the last line can restore it; binding GL_FRAMEBUFFER_EXT there sets both the
	// read and the draw side.
	GLint was = 0;
	glGetIntegerv(GL_FRAMEBUFFER_BINDING, &was);
	glExt.glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, fb.fbo_id);
	glExt.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, 0);
	glExt.glBlitFramebufferEXT(0, 0, 32, 32, 0, 0, 320, 240, GL_COLOR_BUFFER_BIT, GL_LINEAR);
	EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
	glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(was));
}

}  // namespace
