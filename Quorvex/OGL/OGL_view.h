// Viewport, pixel projection and the buffer swap that frame every picture.
#pragma once

// Derives the window-geometry fields of wins from the GL window's size and,
// once an interface window has started, loads the pixel projection.
void OGL_pix_specs(int unused);

// mode 2 orthographic, 3 perspective. With whole_window and mode 2 the
// projection is the window's pixels.
void OGL_viewport(int mode, float left, float x0, float bottom, float y0, float right, float x1, float near_z,
	float top, float y1, float far_z, float divisor, int keep_aspect, int whole_window);

// Sets only the OpenGL viewport.
void OGL_screensize(int mode, float x0, float y0, float x1, float y1);

// Sets a neutral colour, swaps the current console's buffers and books
// the time the swap took.
void OGL_sbuff();
