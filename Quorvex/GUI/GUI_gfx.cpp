/*
 * Turns the GUI's drawing requests into OpenGL calls and image loads, through one object reached
 * by a pointer that a caller can swap. Drawing code asks gui_gfx_now for the current object, picks
 * a state with textured or flat, then sends vertices, which go through one shared immediate-mode
 * loop. The pointer is never null: it starts at the built-in object and returns to it when null is
 * set.
 */
#include "Quorvex/GUI/GUI_gfx.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_string.h"
#include "Quorvex/TEX/TEX_obj.h"
#include "Quorvex/TEX/TEX_utils.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/tman.h"

gui_tex gui_tex_size(const TEX_obj* tex)
{
	gui_tex t;
	if (!tex) return t;
	t.iw = tex->dx_vis;
	t.ih = tex->dy_vis;
	t.tw = tex->dx_tot;
	t.th = tex->dy_tot;
	return t;
}

namespace {
class gl_gfx : public gui_gfx {
public:
	TEX_obj* load_texture(const std::string& path) override
	{
		// Fail mode 4: a missing image is the fatal missing-texture alert.
		return tman.load_texture_obj(tex_fail_alert, 0x220042, 2, path);
	}
	bool load_rgb(const std::string& path, std::vector<unsigned char>& px, int& w, int& h, int& row_bytes) override
	{
		// The loaded block belongs to this method, so both paths free it after use; free accepts
		// null.
		unsigned char* pixels = nullptr;
		TEX_image_desc d;
		if (!TEX_load_any(path, pixels, GL_RGB, 0, png_alpha_keep, 1, d) || !pixels) {
			free(pixels);
			return false;
		}
		w = d.width;
		h = d.height;
		// Rows may be padded: 5 pixels with a row_pad of 1 give 5 * 3 + 1 = 16 bytes from one row
		// to the next.
		row_bytes = d.width * 3 + d.row_pad;
		px.assign(pixels, pixels + static_cast<size_t>(row_bytes) * static_cast<size_t>(h));
		free(pixels);
		return true;
	}
	void textured(TEX_obj* tex) override
	{
		OGL_setstate(1, 1, 1, 1, 1, 1);
		if (tex) tex->bind(0, 0);
		glColor3f(1, 1, 1);
	}
	void flat() override { OGL_setstate(1, 0, 1, 3, 1, 1); }
	void color(float r, float g, float b, float a) override { glColor4f(r, g, b, a); }
	void quads(const gui_vtx* v, int n) override { send(GL_QUADS, v, n); }
	void quad_strip(const gui_vtx* v, int n) override { send(GL_QUAD_STRIP, v, n); }
	void triangles(const gui_vtx* v, int n) override { send(GL_TRIANGLES, v, n); }
	void scissors(int x, int y, int w, int h) override
	{
		OGL_scissors(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
	}
	void scissors_end() override { OGL_scissors_end(); }
	void palette(int id, float r, float g, float b) override { colr.col_assign(id, r, g, b); }
	void text(int colour, float x, float y, const std::string& s, float wrap) override
	{
		OGL_string(colour, x, y, s, wrap, 0, 0, 1.0f);
	}
	void subwin(float x, float y, float w, float h, int style) override
	{
		BTN_subwin(0, style, x, y, w, h, "", nullptr, nullptr);
	}

private:
	static void send(GLenum mode, const gui_vtx* v, int n)
	{
		glBegin(mode);
		for (int i = 0; i < n; ++i) {
			glTexCoord2f(v[i].s, v[i].t);
			glVertex2f(v[i].x, v[i].y);
		}
		glEnd();
	}
};

gl_gfx default_gfx;
gui_gfx* current = &default_gfx;
}  // namespace

gui_gfx* gui_gfx_now() { return current; }

// No ownership is taken, so gfx must stay alive while it is current. Passing the returned pointer
// back restores the earlier object.
gui_gfx* gui_set_gfx(gui_gfx* gfx)
{
	gui_gfx* old = current;
	current = gfx ? gfx : &default_gfx;
	return old;
}
