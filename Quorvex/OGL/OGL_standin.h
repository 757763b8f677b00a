// Stand-ins for the drawing layer's pieces that the window, the clock and
// the capture call: the least each must do, behind its real name. The
// palette, the state cache, the viewport and swap, the back texture, the
// texture bindings and the PNG writer replace them.
#pragma once

#include <string>

// The palette: colours by id, with the flashing caret alpha.
class colr_class {
public:
	float gamma = 2.2f;
	float col[115][3] = {};
	float tint[3] = {1, 1, 1};
	int green_mode = 0;
	float flash = 0;
	float red_mode = 0;

	void col_assign(int id, float r, float g, float b);
	void gl_color(int id, float alpha);
	void gl_color(int id);
};
extern colr_class colr;

// Fixed-function state; 1 means off in every argument but alpha.
void OGL_setstate(int fog, int units, int lit, int alpha, int depth_read, int depth_write);

// Derives the window geometry of wins from its GL size and, once an
// interface window has started, loads a pixel projection.
void OGL_pix_specs(int unused);
// Only the whole-window orthographic mode is served.
void OGL_viewport(int mode, float left, float x0, float bottom, float y0, float right, float x1, float near_z,
	float top, float y1, float far_z, float divisor, int keep_aspect, int whole_window);
// Swaps the buffers of the current console and books the time it took.
void OGL_sbuff();

void OGL_set_back_tex_lighting();
void OGL_make_back_tex();

// Forgets the cached texture bindings.
void TEX_reset_bind();

// Writes bottom-row-first pixels (3 or 4 channels) as a PNG; 1 on success.
int write_png_to_disk(const std::string& path, int width, int height, int channels, const unsigned char* pixels);
