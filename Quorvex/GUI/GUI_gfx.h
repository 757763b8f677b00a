// What the widget toolkit sends to the graphics layer, behind one seam: the
// theme images, the drawing state, immediate-mode quads and triangles, the
// scissor box, the palette's scratch colour, text and framed panels. The
// default seam draws with OpenGL in the current context; tests put a
// recording one in its place.
#pragma once

#include <string>
#include <vector>

class TEX_obj;

// The sizes the drawing needs of a loaded image: the image's pixels and
// those of the texture holding it (which may be larger).
struct gui_tex {
	int iw = 0, ih = 0;
	int tw = 0, th = 0;
};
gui_tex gui_tex_size(const TEX_obj* tex);

// A vertex in window pixels with its texture point.
struct gui_vtx {
	float x, y, s, t;
};

class gui_gfx {
public:
	virtual ~gui_gfx() {}
	// Loads an image file; a missing or unreadable one is fatal.
	virtual TEX_obj* load_texture(const std::string& path) = 0;
	// Reads an image as 8-bit RGB, rows bottom-up (the first stored row is
	// the image's bottom), row_bytes apart; false when it cannot be read.
	virtual bool load_rgb(const std::string& path, std::vector<unsigned char>& pixels, int& width, int& height,
		int& row_bytes) = 0;
	// Textured drawing with its own colours: one unit, blending, no depth.
	virtual void textured(TEX_obj* tex) = 0;
	// Untextured translucent drawing (blending and alpha test).
	virtual void flat() = 0;
	virtual void color(float r, float g, float b, float a) = 0;
	virtual void quads(const gui_vtx* v, int count) = 0;       // groups of four
	virtual void quad_strip(const gui_vtx* v, int count) = 0;  // pairs
	virtual void triangles(const gui_vtx* v, int count) = 0;   // groups of three
	virtual void scissors(int x, int y, int w, int h) = 0;
	virtual void scissors_end() = 0;
	// Sets a palette entry (0 to 1 each).
	virtual void palette(int id, float r, float g, float b) = 0;
	virtual void text(int colour, float x, float y, const std::string& s, float wrap) = 0;
	// A framed sub-panel of the given frame style.
	virtual void subwin(float x, float y, float w, float h, int style) = 0;
};

gui_gfx* gui_gfx_now();
// Replaces the seam (null restores the default); returns the old one.
gui_gfx* gui_set_gfx(gui_gfx* gfx);
