// The window background and the back picture: a full-window picture cut
// into four 512-pixel texture tiles (slots 1026 to 1029).
#pragma once

#include <string>

// Fills the whole GL window with the background colour, whatever interface
// window is current.
void OGL_plot_back_col();

int OGL_back_tex_is_empty();
void OGL_set_back_tex_lighting();
// Builds the picture from "intro.png"; only before the first interface
// window starts.
void OGL_make_back_tex();
void OGL_plot_back_tex(int depth_only);

// What the back picture needs of the image and texture code, which sets
// these up (tests may stand in). A missing image service counts as a
// missing picture.
struct OGL_back_tex_io {
	// The image's size without decoding it; false when it cannot be read.
	bool (*image_size)(const std::string& path, int* w, int* h) = nullptr;
	// Decodes the image as RGBA into rows of row_pixels pixels.
	bool (*load_rgba)(const std::string& path, unsigned char* dst, int row_pixels) = nullptr;
	// Packs a canvas of w x h RGBA pixels in tiles; null on failure.
	void* (*pack)(const unsigned char* canvas, int w, int h, int tile) = nullptr;
	// Unpacks rows of row_len pixels, skipping skip pixels first and gap
	// pixels between rows.
	void (*unpack)(void* packed, int skip, int gap, int row_len, int rows, unsigned char* out) = nullptr;
	void (*free_packed)(void* packed) = nullptr;
	// Whether a texture slot holds a texture, and making one from the
	// scratch image.
	bool (*slot_loaded)(int slot) = nullptr;
	void (*load_slot_from_scratch)(int slot, const char* name) = nullptr;
};
extern OGL_back_tex_io OGL_back_io;
