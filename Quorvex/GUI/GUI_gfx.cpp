#include "Quorvex/GUI/GUI_gfx.h"

#include <GL/gl.h>
#include <png.h>

#include <cstring>

#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_string_standin.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/butn_standin.h"
#include "Quorvex/objects/tman.h"

namespace {
// Images larger than this are refused, as the texture layer refuses them.
const int max_image_side = 4096;

// Decodes a PNG into rows bottom-up in the given libpng format.
bool read_png(const std::string& path, unsigned format, std::vector<unsigned char>& out, int& w, int& h)
{
	png_image img;
	memset(&img, 0, sizeof(img));
	img.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
	if (img.width < 1 || img.height < 1 || img.width > max_image_side || img.height > max_image_side) {
		png_image_free(&img);
		return false;
	}
	img.format = format;
	w = static_cast<int>(img.width);
	h = static_cast<int>(img.height);
	int stride = static_cast<int>(PNG_IMAGE_ROW_STRIDE(img));
	out.assign(PNG_IMAGE_BUFFER_SIZE(img, stride), 0);
	// A negative stride stores the bottom row first.
	if (!png_image_finish_read(&img, nullptr, out.data(), -stride, nullptr)) {
		png_image_free(&img);
		return false;
	}
	return true;
}

class gl_gfx : public gui_gfx {
public:
	gui_tex* load_texture(const std::string& path) override
	{
		std::vector<unsigned char> px;
		int w = 0, h = 0;
		if (!read_png(path, PNG_FORMAT_RGBA, px, w, h)) {
			__MACIBM_alert(0, "Trying to load a texture that you do not have!",
				"This smacks of a mis-installed copy of Aviarix!",
				"Get a new download from www.aviarix.com. The missing file is:", path, 2, "Quorvex/TEX/TEX_obj", 532);
			return nullptr;
		}
		gui_tex* t = new gui_tex;
		t->iw = t->tw = w;
		t->ih = t->th = h;
		glGenTextures(1, &t->name);
		glBindTexture(GL_TEXTURE_2D, t->name);
		TEX_reset_bind();
		glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
		glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
		return t;
	}
	bool load_rgb(const std::string& path, std::vector<unsigned char>& px, int& w, int& h, int& row_bytes) override
	{
		if (!read_png(path, PNG_FORMAT_RGB, px, w, h)) return false;
		row_bytes = w * 3;
		return true;
	}
	void textured(gui_tex* tex) override
	{
		OGL_setstate(1, 1, 1, 1, 1, 1);
		glBindTexture(GL_TEXTURE_2D, tex ? tex->name : 0);
		TEX_reset_bind();  // bound behind the texture manager's back
		glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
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

gui_gfx* gui_set_gfx(gui_gfx* gfx)
{
	gui_gfx* old = current;
	current = gfx ? gfx : &default_gfx;
	return old;
}
