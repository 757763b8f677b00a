// The GL state cache: everything the drawing code switches often goes
// through here, which remembers what it last sent and sends only changes.
// Main thread only.
#pragma once

typedef int ogl_fog_mode;    // 0 fog on, 1 off
typedef int ogl_lit_mode;    // 0 lighting on, 1 off
typedef int ogl_al_mode;     // 0 none, 1 blend, 2 alpha test, 3 both
typedef int ogl_deR_mode;    // 0 depth test on, 1 off
typedef int ogl_deW_mode;    // 0 depth writes on, 1 off
typedef int ogl_blend_func;  // 0 normal, 1 G-buffer, 2 alpha
typedef int ogl_nrm_mode;    // 0 normal array off
typedef int ogl_col_mode;    // 0 colour array off

// Texture units the last OGL_setstate left enabled.
extern int num_units;

// The one state call of all drawing code; 1 means "off" in every argument
// but alpha.
void OGL_setstate(ogl_fog_mode fog, int units, ogl_lit_mode lit, ogl_al_mode alpha, ogl_deR_mode depth_read,
	ogl_deW_mode depth_write);
void OGL_setstate_alpha(ogl_al_mode alpha);
void OGL_setstate_depth(ogl_deR_mode depth_read, ogl_deW_mode depth_write);

// The additive ("glow") and normal blend of the current blend mode.
extern void (*OGL_glow_colors)();
extern void (*OGL_nrml_colors)();
void OGL_set_blend_func(ogl_blend_func mode);
void OGL_push_blend_func();
void OGL_pop_blend_func();  // an empty stack leaves everything as it is

// One scissor box in interface units, offset by the current dialog.
void OGL_scissors(float x, float y, float w, float h);
void OGL_scissors_end();
// Nested boxes, each clipped to the one below (x1, y1, x2, y2).
void OGL_push_scissors(int x1, int y1, int x2, int y2);
void OGL_pop_scissors();  // an empty stack leaves everything as it is

// Client vertex arrays; bit u of tex_units asks for unit u's coordinates.
void OGL_setclientstate(ogl_nrm_mode normals, ogl_col_mode colors, unsigned char tex_units);

// Back to the neutral state: no fog, texture, lighting, blending or depth,
// no buffers bound, no client arrays, no shader.
void standard_ogl_state();

// Binding caches for the array and element-array buffers.
void OGL_bind_vbo(unsigned name);
void OGL_bind_vbo_ind(unsigned name);

// Caches of polygon offset and two-sided drawing (reset by
// standard_ogl_state).
extern float old_amount;
extern int old_two_sided;

// Matrices kept for shaders, 16 floats column-major.
float* OGL_get_local_transform();
float* OGL_get_eye_to_wrl();
void OGL_set_local_transform(float* m);
void OGL_set_eye_to_wrl(const float* m);
void OGL_reset_local_transform();

// Forgets every cache, so the next calls read OpenGL afresh (a new
// context, and tests).
void OGL_state_forget();
