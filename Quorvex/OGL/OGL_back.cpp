/*
 * Loads one picture into a grid of texture tiles and later draws it as a backdrop, in colour or
 * into the depth buffer alone. OGL_make_back_tex decodes into the shared scratch image, packs it,
 * then uploads it tile by tile; OGL_plot_back_tex works out the same slot numbers to bind the
 * tiles. The picture's size, colour and grid are shared state under one mutex, and a size of zero
 * by zero means no picture has been read in.
 */
#include "Quorvex/OGL/OGL_back.h"

#include <GL/gl.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "Quorvex/OGL/OGL_draw.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"

// Once pack has returned something, unpack is called without a null test, so those two must be
// installed together.
OGL_back_tex_io OGL_back_io;

namespace {

enum { CANVAS = 2048, TILE = 512, FIRST_SLOT = 1026 };

pthread_mutex_t bt_cs = PTHREAD_MUTEX_INITIALIZER;
int back_dx = 0, back_dy = 0;
int back_colr = 0;
int tiles_x = 1, tiles_y = 1;

const float st00[2] = {0, 0}, st01[2] = {0, 1}, st11[2] = {1, 1}, st10[2] = {1, 0};

// Holds the mutex for a scope, so the early returns in OGL_make_back_tex release it too.
struct lock_bt {
	lock_bt() { pthread_mutex_lock(&bt_cs); }
	~lock_bt() { pthread_mutex_unlock(&bt_cs); }
};

void missing_picture_alert()
{
	__MACIBM_alert(0, UTL_translate_string("Trying to load a texture that you do not have!", 0),
		UTL_translate_string("This smacks of a mis-installed copy of Aviarix!", 0),
		UTL_translate_string("Get a new download from ", 0) + support_web_address +
			UTL_translate_string(". The missing file is:", 0),
		"intro.png", 2, "Quorvex/OGL/OGL_back_tex", 156);
}

bool on_gl_thread() { return !THREAD_is_inited() || THREAD_is_main_thread(); }

}  // namespace

// OGL_fillrect adds the window offset, so the negated offset cancels it and the fill starts at (0,
// 0).
void OGL_plot_back_col() { OGL_fillrect(43, 1.0f, -wins.dlg_x, -wins.dlg_y, float(wins.gl_w), float(wins.gl_h)); }

int OGL_back_tex_is_empty()
{
	lock_bt lock;
	return back_dx == 0 && back_dy == 0 ? 1 : 0;
}

void OGL_set_back_tex_lighting() {}

void OGL_make_back_tex()
{
	lock_bt lock;
	tiles_x = tiles_y = 4;
	if (wins.cur_win != -1) return;

	const OGL_back_tex_io& io = OGL_back_io;
	std::string path = app_path + "Resources/bitmaps/intro.png";
	int w = 0, h = 0;
	// The picture must fit the canvas, which is the scratch image: anything
	// larger is refused before a byte is written.
	bool fits = io.image_size && io.load_rgba && io.image_size(path, &w, &h) && w > 0 && h > 0 && w <= CANVAS &&
		h <= CANVAS;
	if (fits) {
		memset(scratch_array, 0, SCRATCH_BYTES);
		fits = io.load_rgba(path, scratch_array, CANVAS);
	}
	if (!fits) {
		missing_picture_alert();
		return;
	}
	back_colr = 0;
	back_dx = w;
	back_dy = h;

	tiles_x = tiles_y = 2;
	void* packed = io.pack ? io.pack(scratch_array, CANVAS, CANVAS, TILE) : nullptr;
	if (!packed) return;
	bool gl_thread = on_gl_thread();
	if (gl_thread) OGL_setstate(1, 1, 1, 1, 1, 1);
	unsigned char* tile = static_cast<unsigned char*>(malloc_retry(TILE * TILE * 4));
	for (int r = 0; r < tiles_y; ++r)
		for (int c = 0; c < tiles_x; ++c) {
			int slot = FIRST_SLOT + r * tiles_x + c;
			// glTexSubImage2D rewrites existing storage, so an empty slot first gets a 512 by 512
			// texture. What that holds does not matter, as the upload below replaces it.
			if (io.slot_loaded && !io.slot_loaded(slot) && io.load_slot_from_scratch) {
				scratch_dx = TILE;
				scratch_dy = TILE;
				io.load_slot_from_scratch(slot, "scratch_array-t_tex_back (tile)");
			}
			tman.bind_ref(slot, 0, 0);
			// For r = 1, c = 1 the skip is 512 * 2048 + 512 = 1049088 pixels, and the gap of 1536
			// leads to the tile's next row.
			io.unpack(packed, r * TILE * CANVAS + c * TILE, CANVAS - TILE, TILE, TILE, tile);
			glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, TILE, TILE, GL_RGBA, GL_UNSIGNED_BYTE, tile);
		}
	free(tile);
	if (io.free_packed) io.free_packed(packed);
}

void OGL_plot_back_tex(int depth_only)
{
	lock_bt lock;
	float left, bottom;
	if (wins.cur_win == -1) {
		if (back_dx < wins.gl_w || wins.gl_h > 768) {
			OGL_fillrect(12, 1.0f, -wins.dlg_x, -wins.dlg_y, float(wins.gl_w), float(wins.gl_h));
			left = wins.dlg_x;
			bottom = wins.dlg_y;
		} else {
			left = 0;
			bottom = 0;
		}
	} else {
		left = wins.design_x;
		bottom = 0;
	}
	float width = float(back_dx), height = float(back_dy);

	if (depth_only)
		OGL_setstate(1, 1, 1, 2, 0, 0);
	else
		OGL_setstate(1, 1, 1, 3, 1, 1);
	colr.gl_color(back_colr);
	if (depth_only) {
		// With the alpha test on, fully opaque texels alone pass; colour writes are off, and the
		// zero depth range puts what is drawn at depth 0, the nearest value.
		glAlphaFunc(GL_GEQUAL, 1.0f);
		glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
		glDepthRange(0, 0);
	}
	for (int r = 0; r < tiles_y; ++r)
		for (int c = 0; c < tiles_x; ++c) {
			// Neighbouring tiles compute their shared edge by the same expression, so no seam
			// opens: with left 0 and width 1024 in two columns, both use 512.
			float l = left + c * width / tiles_x, rt = left + (c + 1) * width / tiles_x;
			float b = bottom + r * height / tiles_y, t = bottom + (r + 1) * height / tiles_y;
			if (rt > left + width) rt = left + width;
			if (t > bottom + height) t = bottom + height;
			if (!(rt > 0 && t > 0 && l < wins.gl_w && b < wins.gl_h)) continue;
			tman.bind_ref(FIRST_SLOT + r * tiles_x + c, 0, 0);
			glBegin(GL_QUADS);
			glTexCoord2fv(st00);
			glVertex2f(l, b);
			glTexCoord2fv(st01);
			glVertex2f(l, t);
			glTexCoord2fv(st11);
			glVertex2f(rt, t);
			glTexCoord2fv(st10);
			glVertex2f(rt, b);
			glEnd();
		}
	if (depth_only) {
		// These settings outlast the call, so without the reset later drawing would leave no
		// colour.
		glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
		glDepthRange(0, 1);
		glAlphaFunc(GL_GREATER, 0);
	}
}
