// The OpenGL capability record: driver strings, the entry points beyond
// OpenGL 1.1, availability flags, limits and the card class. Drawing code
// calls GL beyond 1.1 only through these pointers and uses an optional
// feature only while its flag is set.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

#include "Quorvex/OGL/OGL_procs.h"

class OGL_extensions {
public:
#define QV_GL_PROC_FIELD(name, type, core, arb, ext) type name = nullptr;
	QV_GL_PROCS(QV_GL_PROC_FIELD)
#undef QV_GL_PROC_FIELD

	float max_anisotropy = 0;
	int tex_units = 0;
	int tex_image_units = 0;
	int tex_coords = 0;
	const char* gl_vendor = nullptr;
	const char* gl_renderer = nullptr;
	const char* gl_version = nullptr;
	const char* gl_extensions = nullptr;

	int dis_fog_avail = 0;
	int instance_avail = 0;
	int pbo_avail = 0;
	int aniso_avail = 0;
	int gshader_avail = 0;
	int buniform_avail = 0;
	int first_gen_shaders = 0;
	int glsl_version = 0;  // times 100
	int shad_lod_avail = 0;
	int gpu_shad4_avail = 0;
	int framebuf_avail = 0;
	int frameblit_avail = 0;
	int drawbuf2_avail = 0;
	int packed_stencil = 0;
	int texture_rg = 0;
	int framebuffer_srgb = 0;
	int tex_float_avail = 0;
	int threaded_avail = 1;  // OpenGL may be used from several threads
	int sync_avail = 0;
	int apple_fence_avail = 0;
	int copy_buf_avail = 0;
	int pinned_avail = 0;
	int idx_in_vram = 1;
	int subtex_avail = 1;

	int max_tex_size = 0;
	int card_class = 0;  // index into bucket_names

	// The probe: once, with the window's GL context current. Refusals end
	// the program.
	void init_extensions();
	void kill_threaded_avail_for_zorvel();
	// Clears threaded_avail and warns once.
	void threaded_ogl_failed();
	// Clears framebuf_avail and frameblit_avail and warns once.
	void framebuf_failed();
	// Waits until the GPU has taken in everything issued so far.
	void finish_loading_objects();
};

extern OGL_extensions glExt;
extern const char* const bucket_names[4];

// Everything the probe asks of the driver, so that tests can stand in for
// a driver. The defaults ask the current GL context, GLX and the window
// layer.
struct OGL_driver {
	const GLubyte* (*get_string)(GLenum name);
	void (*get_integerv)(GLenum name, GLint* out);
	void (*get_floatv)(GLenum name, GLfloat* out);
	const char* (*glx_client_extensions)();
	void* (*lookup)(const char* name);  // glXGetProcAddressARB
	int (*get_actual_fsaa)();
	void (*set_actual_fsaa)(int level);
};
extern OGL_driver OGL_gl_driver;
const OGL_driver& OGL_default_driver();

// The address of a GL entry point, or null when the driver does not
// advertise it. Tries the "ARB" form of an "EXT" name first, then the name,
// then the suffix-less core name.
void* glGetProcAddress(const char* name);

// The registry name of a GL enumeration value, or its value as "0x%08x".
std::string OGL_get_token_name(GLenum value);

// The product's support addresses, shown in alerts and on the start-up panel.
extern const std::string support_web_address;
extern const std::string support_email_address;

// Earlier callers found the background fill and the text stand-in here.
#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/OGL/OGL_string.h"
