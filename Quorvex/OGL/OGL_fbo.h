// Off-screen render targets whose result lands in a texture slot. With
// framebuffer objects the render goes straight into the slot's texture;
// without them (or when asked) it goes to the window's back buffer and is
// copied into the texture at the end. While a target renders, wins
// describes the target, so pixel-coordinate drawing works unchanged.
#pragma once

#include <GL/gl.h>

#include <string>

enum {
	fbo_depth_rb = 1,          // a depth renderbuffer
	fbo_depth_stencil_rb = 2,  // a packed depth-stencil renderbuffer
	fbo_gbuffer = 4,           // five colour textures, slot to slot + 4
	fbo_depth_tex = 8,         // a depth texture in slot + 1
};

class OGL_framebuffer {
public:
	// options: the fbo_ bits. A non-zero depth_rb or depth_stencil_rb is the
	// caller's, shared and never deleted here. name must outlive this.
	OGL_framebuffer(int tex_slot, int tex_flags, int options, int width, int height, GLuint depth_rb,
		GLuint depth_stencil_rb, const char* name);
	~OGL_framebuffer();
	OGL_framebuffer(const OGL_framebuffer&) = delete;
	OGL_framebuffer& operator=(const OGL_framebuffer&) = delete;

	void set_render_size(int width, int height);
	// object_mode 0 renders into the back buffer and copies. Renders of
	// different targets nest; each begin has its own end.
	void begin_render(int object_mode);
	void end_render();
	// Copies the result into dest, or onto the window when dest is null.
	void blit_to(OGL_framebuffer* dest);
	static bool is_fsaa(const OGL_framebuffer* target);
	// 2 G-buffer, 1 float texture, 0 otherwise.
	int type() const;

	GLuint fbo_id = 0;
	GLuint depth_rb = 0;
	GLuint depth_stencil_rb = 0;
	GLint saved_fbo = 0;
	int object_mode = 0;
	int tex_slot = 0;
	int tex_flags = 0;
	int render_w = 0, render_h = 0;
	int actual_w = 0, actual_h = 0;
	int attachments_made = 0;
	int gbuffer = 0;
	int depth_tex = 0;
	int owns_depth_rb = 0;
	int owns_depth_stencil_rb = 0;
	const char* name = nullptr;
	int saved_type = 0;
	OGL_framebuffer* saved_obj = nullptr;
	float saved_bounds[4] = {};
	float saved_design_x = 0;
	float saved_gl_w = 0, saved_gl_h = 0;

	// The target being rendered: its type, and the framebuffer (null for
	// the window).
	static int mTypeNow;
	static OGL_framebuffer* mObjNow;

private:
	void make_textures(const std::string& base);
	void attach();
};

// Writes the attachments of the bound framebuffer to the log; returns the
// status's name.
std::string fbo_status(const char* name, GLenum status);
