/*
 * Keeps the GL projection and viewport, the camera object and the geometry fields of wins in step.
 * The projection setters let xcam compute its matrix and then pass through load_camera, which
 * uploads both matrices. OGL_screensize leaves the matrices alone, and OGL_sbuff ends a picture
 * with the swap.
 */
#include "Quorvex/OGL/OGL_view.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include <algorithm>

#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/OGL/OGL_camera.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xtim.h"

namespace {

// Model-view identity, both camera matrices into OpenGL, model-view mode
// left current.
void load_camera()
{
	xcam.Identity();
	glMatrixMode(GL_PROJECTION);
	glLoadMatrixf(xcam.projection);
	glMatrixMode(GL_MODELVIEW);
	glLoadMatrixf(xcam.modelview);
	// OpenGL and xcam now hold the same model-view, so nothing is left to upload.
	xcam.modelview_stale = 0;
}

}  // namespace

void OGL_pix_specs(int)
{
	float W = float(wins.gl_w), H = float(wins.gl_h);
	wins.scale = 1.0f;
	wins.ui_scale = 1.0f;
	wins.bounds[0] = 0;
	wins.bounds[1] = 0;
	wins.bounds[2] = W;
	wins.bounds[3] = H;
	// Space left over around a 1024 by 768 layout, never negative: a 1920 by 1080 window gives
	// design_y 312 and design_x 448.
	wins.design_y = H - 768 > 0 ? H - 768 : 0;
	wins.design_x = std::max(0.0f, (W - 1024) * 0.5f);
	if (wins.cur_win == -1) wins.design_x = wins.design_y = 0;
	wins.half_w = W * 0.5f;
	wins.half_design_h = 384;
	// Before the first interface window starts there is no projection.
	if (wins.cur_win < 0) return;

	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	xcam.SetupOrtho(0, W, 0, H, -1, 1);
	glViewport(0, 0, int(W), int(H));
	load_camera();
}

void OGL_viewport(int mode, float left, float x0, float bottom, float y0, float right, float x1, float near_z,
	float top, float y1, float far_z, float divisor, int keep_aspect, int whole_window)
{
	if (whole_window && mode == 2) {
		left = wins.bounds[0];
		bottom = wins.bounds[1];
		right = wins.bounds[2];
		top = wins.bounds[3];
		near_z = -1;
		far_z = 1;
		x0 = 0;
		y0 = 0;
		x1 = float(wins.gl_w);
		y1 = float(wins.gl_h);
	} else if (mode == 3) {
		// The sides are given at distance 1 and scaled to the near plane, so changing near_z keeps
		// the field of view.
		left *= near_z;
		bottom *= near_z;
		right *= near_z;
		top *= near_z;
		x0 *= wins.ui_scale;
		y0 *= wins.ui_scale;
		x1 *= wins.ui_scale;
		y1 *= wins.ui_scale;
	}
	if (keep_aspect) {
		// Fits the vertical limits to the rectangle's shape: 800 by 600 gives 0.75, so -1 to 1
		// becomes -0.75 to 0.75. The rectangle's width must not be zero.
		float aspect = (y1 - y0) / (x1 - x0);
		bottom *= aspect;
		top *= aspect;
	}
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	// A divisor of 2 halves the visible extent, so things appear twice as large; it must not be
	// zero.
	if (mode == 2)
		xcam.SetupOrtho(left / divisor, right / divisor, bottom / divisor, top / divisor, near_z, far_z);
	else if (mode == 3)
		xcam.SetupFrustum(left / divisor, right / divisor, bottom / divisor, top / divisor, near_z, far_z);
	glViewport(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
	load_camera();
}

void OGL_screensize(int mode, float x0, float y0, float x1, float y1)
{
	if (mode == 2) {
		glViewport(0, 0, wins.gl_w, wins.gl_h);
		return;
	}
	if (mode == 3) {
		x0 *= wins.ui_scale;
		y0 *= wins.ui_scale;
		x1 *= wins.ui_scale;
		y1 *= wins.ui_scale;
	}
	glViewport(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
}

void OGL_sbuff()
{
	uint64_t t0 = xtim_class::microsecs();
	float r = 1, g = 1, b = 1;
	colr.adjust(&r, &g, &b);
	glColor3f(r, g, b);
	if (WIN_ogl_window* w = cons.windows[cons.cur_con])
		WIN_ogl_window_swap(w);
	else if (Display* d = glXGetCurrentDisplay())  // a context of its own, as in tests
		glXSwapBuffers(d, glXGetCurrentDrawable());
	uint64_t t1 = xtim_class::microsecs();
	// Microseconds become seconds in a running total: a swap of 16000 adds 0.016.
	xtim.swap_time += float(t1 - t0) / 1000000.0f;
}
