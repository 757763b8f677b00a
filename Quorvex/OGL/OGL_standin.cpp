#include "Quorvex/OGL/OGL_standin.h"

#include <GL/gl.h>
#include <png.h>

#include <algorithm>
#include <cstdio>

#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xtim.h"

colr_class colr;

void colr_class::col_assign(int id, float r, float g, float b)
{
	col[id][0] = r;
	col[id][1] = g;
	col[id][2] = b;
}

void colr_class::gl_color(int id, float alpha)
{
	glColor4f(col[id][0], col[id][1], col[id][2], alpha);
}

void colr_class::gl_color(int id) { glColor3f(col[id][0], col[id][1], col[id][2]); }

void OGL_setstate(int, int, int, int, int, int) {}

namespace {
void load_ortho(float left, float right, float bottom, float top, float near_z, float far_z)
{
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glOrtho(left, right, bottom, top, near_z, far_z);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
}
}  // namespace

void OGL_pix_specs(int)
{
	float w = static_cast<float>(wins.gl_w), h = static_cast<float>(wins.gl_h);
	wins.scale = 1.0f;
	wins.ui_scale = 1.0f;
	wins.bounds[0] = 0;
	wins.bounds[1] = 0;
	wins.bounds[2] = w;
	wins.bounds[3] = h;
	wins.design_y = std::max(0.0f, h - 768);
	wins.design_x = std::max(0.0f, (w - 1024) * 0.5f);
	if (wins.cur_win == -1) wins.design_x = wins.design_y = 0;
	wins.half_w = w * 0.5f;
	wins.half_design_h = 384;
	if (wins.cur_win < 0 || !cons.windows[0]) return;
	load_ortho(0, w, 0, h, -1, 1);
	glViewport(0, 0, static_cast<int>(w), static_cast<int>(h));
}

void OGL_viewport(int mode, float, float, float, float, float, float, float, float, float, float, float divisor,
	int, int whole_window)
{
	if (mode != 2 || !whole_window || !cons.windows[0]) return;
	load_ortho(wins.bounds[0] / divisor, wins.bounds[2] / divisor, wins.bounds[1] / divisor,
		wins.bounds[3] / divisor, -1, 1);
	glViewport(0, 0, wins.gl_w, wins.gl_h);
}

void OGL_sbuff()
{
	WIN_ogl_window* w = cons.windows[cons.cur_con];
	if (!w) return;
	uint64_t t0 = xtim_class::microsecs();
	if (colr.red_mode > 0) {
		float c = std::clamp(1 - 2 * colr.red_mode, 0.0f, 1.0f);
		glColor3f(1, c, c);
	} else if (colr.green_mode) {
		glColor3f(0, 1, 0);
	} else {
		glColor3f(1, 1, 1);
	}
	WIN_ogl_window_swap(w);
	uint64_t t1 = xtim_class::microsecs();
	xtim.swap_time += static_cast<float>(t1 - t0) / 1000000.0f;
}

void OGL_set_back_tex_lighting() {}
void OGL_make_back_tex() {}

void TEX_reset_bind() {}

int write_png_to_disk(const std::string& path, int width, int height, int channels, const unsigned char* pixels)
{
	if (width <= 0 || height <= 0 || !pixels) return 0;
	FILE* f = fopen(path.c_str(), "wb");
	if (!f) return 0;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	int ok = 0;
	if (png && info && !setjmp(png_jmpbuf(png))) {
		png_init_io(png, f);
		png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
			channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
			PNG_FILTER_TYPE_DEFAULT);
		png_set_gAMA(png, info, 1.0 / colr.gamma);
		png_write_info(png, info);
		size_t stride = static_cast<size_t>(width) * (channels == 4 ? 4 : 3);
		// The buffer holds the bottom row first; the file the top row.
		for (int row = height - 1; row >= 0; --row)
			png_write_row(png, const_cast<png_bytep>(pixels + stride * static_cast<size_t>(row)));
		png_write_end(png, nullptr);
		ok = 1;
	}
	if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
	fclose(f);
	return ok;
}
