/*
 * Remembers the GL state last sent and makes a call only when a request differs. Enable flags are
 * read from GL at first use, while bindings, client arrays and blend mode start from assumed
 * values. The caches hold only while state changes go through these functions, and texture unit 0
 * must be the active one between calls. After a context change OGL_state_forget must run before
 * anything else here, or requests are compared with the old context's state.
 */
#include "Quorvex/OGL/OGL_state.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_matrix.h"
#include "Quorvex/OGL/OGL_shader.h"
#include "Quorvex/UTL/UTL_stats.h"
#include "Quorvex/TEX/TEX_bind.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"

int num_units = 1;
float old_amount = 0;
int old_two_sided = 0;

namespace {

// OGL_setstate's caches, in each argument's own encoding; filled from
// OpenGL on the first call.
bool s_alpha_known = false, s_depth_known = false, s_rest_known = false;
// Encoded like the arguments, so for fog, lighting and depth 0 means on; o_alB and o_alT are plain
// flags, and o_tex is a count of units.
int o_fog, o_tex, o_lit, o_alB, o_alT, o_deR, o_deW = 1;

// Which of the two blends was chosen last, so that a change of mode can apply the matching one
// again.
int s_is_glow = 0;
ogl_blend_func s_blend_func_now = 0;
std::vector<ogl_blend_func> s_blend_stack;

// Four numbers per box, x1, y1, x2, y2, already clipped to the box beneath; the top box is the
// last four.
std::vector<int> scissors_stack;

int old_normals = 0, old_colors = 0;
int old_texes[8] = {};

unsigned s_last_vbo = 0, s_last_vbo_ind = 0;

float local_transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float eye_to_wrl[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void set_cap(GLenum cap, bool on)
{
	if (on)
		glEnable(cap);
	else
		glDisable(cap);
}

void OGL_nrml_colors_normal()
{
	s_is_glow = 0;
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
void OGL_glow_colors_normal()
{
	s_is_glow = 1;
	glBlendFunc(GL_SRC_ALPHA, GL_ONE);
}
// Draw buffers belong to the bound framebuffer, so the G-buffer pair needs one with these
// attachments bound. Colours are added as they are, without being multiplied by source alpha.
void OGL_nrml_colors_gbuffer()
{
	s_is_glow = 0;
	static const GLenum five[5] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
		GL_COLOR_ATTACHMENT3, GL_COLOR_ATTACHMENT4};
	if (glExt.glDrawBuffers) glExt.glDrawBuffers(5, five);
	glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
// Glow goes to attachment 3 alone and leaves the other attachments untouched.
void OGL_glow_colors_gbuffer()
{
	s_is_glow = 1;
	static const GLenum one[1] = {GL_COLOR_ATTACHMENT3};
	if (glExt.glDrawBuffers) glExt.glDrawBuffers(1, one);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE);
}
// Alpha gets its own factors so that the target gathers coverage: source alpha 0.5 over a stored
// 0.5 gives 0.5 + 0.5 * 0.5 = 0.75. The glow version adds colour but keeps the stored alpha.
void OGL_nrml_colors_alpha()
{
	s_is_glow = 0;
	if (glExt.glBlendFuncSeparateEXT)
		glExt.glBlendFuncSeparateEXT(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
void OGL_glow_colors_alpha()
{
	s_is_glow = 1;
	if (glExt.glBlendFuncSeparateEXT) glExt.glBlendFuncSeparateEXT(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
}

// Points both function pointers at the mode's pair, then calls one of them to bring GL in line. An
// unknown mode is recorded but keeps the earlier pair.
void select_blend_func(ogl_blend_func mode)
{
	s_blend_func_now = mode;
	switch (mode) {
	case 0:
		OGL_glow_colors = OGL_glow_colors_normal;
		OGL_nrml_colors = OGL_nrml_colors_normal;
		break;
	case 1:
		OGL_glow_colors = OGL_glow_colors_gbuffer;
		OGL_nrml_colors = OGL_nrml_colors_gbuffer;
		break;
	case 2:
		OGL_glow_colors = OGL_glow_colors_alpha;
		OGL_nrml_colors = OGL_nrml_colors_alpha;
		break;
	default:
		break;
	}
	// The blend in force keeps its kind in the new mode.
	if (s_is_glow)
		OGL_glow_colors();
	else
		OGL_nrml_colors();
}

// Needs at least one box on the stack. The dialog offset is added here and not stored, so the box
// lands by the dialog position at the time of the call.
void apply_scissor_top()
{
	size_t n = scissors_stack.size();
	int x1 = scissors_stack[n - 4], y1 = scissors_stack[n - 3];
	int x2 = scissors_stack[n - 2], y2 = scissors_stack[n - 1];
	// GL rejects negative sizes, so a box with x1 20 and x2 10 becomes zero wide and lets nothing
	// through.
	glScissor(int(x1 + wins.dlg_x), int(y1 + wins.dlg_y), std::max(0, x2 - x1), std::max(0, y2 - y1));
}

UTL_stat* bind_stat(const char* name)
{
	// Built on first use and kept: the registry holds its address.
	return new UTL_stat(name, 2, 0.0f);
}

}  // namespace

void (*OGL_glow_colors)() = OGL_glow_colors_normal;
void (*OGL_nrml_colors)() = OGL_nrml_colors_normal;

void OGL_setstate_alpha(ogl_al_mode alpha)
{
	if (!s_alpha_known) {
		o_alB = glIsEnabled(GL_BLEND) ? 1 : 0;
		o_alT = glIsEnabled(GL_ALPHA_TEST) ? 1 : 0;
		s_alpha_known = true;
	}
	// Mode 3 sets both flags, 1 only blend and 2 only the test. Only the switches change here; the
	// blend factors come from the glow and normal functions.
	bool blend = alpha == 1 || alpha == 3;
	bool test = alpha == 2 || alpha == 3;
	if (blend != bool(o_alB)) set_cap(GL_BLEND, blend);
	if (test != bool(o_alT)) set_cap(GL_ALPHA_TEST, test);
	o_alB = blend;
	o_alT = test;
}

void OGL_setstate_depth(ogl_deR_mode depth_read, ogl_deW_mode depth_write)
{
	if (!s_depth_known) {
		o_deR = glIsEnabled(GL_DEPTH_TEST) ? 0 : 1;
		s_depth_known = true;
	}
	// Switches the depth test only for a changed request; 0 means on, so the value is turned round
	// for set_cap.
	if (depth_read != o_deR) set_cap(GL_DEPTH_TEST, depth_read == 0);
	if (depth_write != o_deW) glDepthMask(depth_write ? GL_FALSE : GL_TRUE);
	o_deR = depth_read;
	o_deW = depth_write;
}

void OGL_setstate(ogl_fog_mode fog, int units, ogl_lit_mode lit, ogl_al_mode alpha, ogl_deR_mode depth_read,
	ogl_deW_mode depth_write)
{
	OGL_setstate_alpha(alpha);
	OGL_setstate_depth(depth_read, depth_write);
	if (!s_rest_known) {
		o_fog = glIsEnabled(GL_FOG) ? 0 : 1;
		// GL tells only whether the active unit is enabled, so an enabled one counts as num_units
		// units.
		o_tex = glIsEnabled(GL_TEXTURE_2D) ? num_units : 0;
		o_lit = glIsEnabled(GL_LIGHTING) ? 0 : 1;
		s_rest_known = true;
	}
	if (fog != o_fog) set_cap(GL_FOG, fog == 0);

	if (units < 0) units = 0;
	// Turns on just the units between the old and new count, or turns off the surplus: 3 to 1
	// disables units 1 and 2, and 0 to 2 enables 0 and 1.
	if (units != o_tex) {
		int o = o_tex, n;
		if (units == 0) {
			glDisable(GL_TEXTURE_2D);
			n = 0;
		} else {
			glEnable(GL_TEXTURE_2D);
			// Capped at what the hardware has, but at least one. With 2 units available a request
			// for 3 stores 2 in o_tex; the same request then enters this block again and finds no
			// unit to switch.
			n = std::min(units, std::max(1, glExt.tex_units));
		}
		num_units = n;
		if (n > 1 || o > 1) {
			for (int u = 0; u < 8; ++u)
				if (o <= u && u < n) {
					glActiveTexture(GL_TEXTURE0 + u);
					glEnable(GL_TEXTURE_2D);
				}
			for (int u = 0; u < 8; ++u)
				if (n <= u && u < o) {
					glActiveTexture(GL_TEXTURE0 + u);
					glDisable(GL_TEXTURE_2D);
				}
			// Every other texture call here assumes unit 0, so it must be active again before
			// leaving.
			glActiveTexture(GL_TEXTURE0);
		}
		o_tex = n;
	}

	if (lit != o_lit) {
		// Light 0 follows the lighting switch, so both are on or both off after a change.
		set_cap(GL_LIGHTING, lit == 0);
		set_cap(GL_LIGHT0, lit == 0);
	}
	o_lit = lit;
	o_fog = fog;
}

void OGL_set_blend_func(ogl_blend_func mode)
{
	if (mode == s_blend_func_now) return;
	select_blend_func(mode);
}

void OGL_push_blend_func() { s_blend_stack.push_back(s_blend_func_now); }

void OGL_pop_blend_func()
{
	// Modes are restored with their functions, and the glow or normal choice in force now is kept,
	// not the one at the push.
	if (s_blend_stack.empty()) return;
	ogl_blend_func mode = s_blend_stack.back();
	if (mode != s_blend_func_now) select_blend_func(mode);
	s_blend_stack.pop_back();
}

// Separate from the stack of nested boxes, which is neither read nor changed. With x 10, dlg_x 5,
// scale 2 and w 20, left is 30, right 70 and the width 40.
void OGL_scissors(float x, float y, float w, float h)
{
	float scale = wins.ui_scale;
	float left = (x + wins.dlg_x) * scale, right = (x + wins.dlg_x + w) * scale;
	float bottom = (y + wins.dlg_y) * scale, top = (y + wins.dlg_y + h) * scale;
	int width = right - left > 0 ? int(right - left) : 0;
	int height = top - bottom > 0 ? int(top - bottom) : 0;
	glEnable(GL_SCISSOR_TEST);
	glScissor(int(left), int(bottom), width, height);
}

void OGL_scissors_end() { glDisable(GL_SCISSOR_TEST); }

void OGL_push_scissors(int x1, int y1, int x2, int y2)
{
	size_t n = scissors_stack.size();
	if (n == 0) {
		scissors_stack.insert(scissors_stack.end(), {x1, y1, x2, y2});
		glEnable(GL_SCISSOR_TEST);
	} else {
		// Disjoint boxes leave an empty box, kept as it is.
		int bx1 = scissors_stack[n - 4], by1 = scissors_stack[n - 3];
		int bx2 = scissors_stack[n - 2], by2 = scissors_stack[n - 1];
		// A box (50, 50, 200, 80) pushed on (0, 0, 100, 100) is stored as (50, 50, 100, 80), so a
		// pop needs only the new top to restore the earlier clip.
		scissors_stack.insert(scissors_stack.end(),
			{std::max(x1, bx1), std::max(y1, by1), std::min(x2, bx2), std::min(y2, by2)});
	}
	apply_scissor_top();
}

void OGL_pop_scissors()
{
	if (scissors_stack.empty()) return;
	scissors_stack.resize(scissors_stack.size() - 4);
	if (scissors_stack.empty())
		glDisable(GL_SCISSOR_TEST);
	else
		apply_scissor_top();
}

// Switches only the arrays whose request changed. A tex_units of 3 has bits 0 and 1 set and asks
// for the coordinates of units 0 and 1.
void OGL_setclientstate(ogl_nrm_mode normals, ogl_col_mode colors, unsigned char tex_units)
{
	if (normals && !old_normals) glEnableClientState(GL_NORMAL_ARRAY);
	if (colors && !old_colors) glEnableClientState(GL_COLOR_ARRAY);
	if (!normals && old_normals) glDisableClientState(GL_NORMAL_ARRAY);
	if (!colors && old_colors) glDisableClientState(GL_COLOR_ARRAY);

	int bit0 = tex_units & 1;
	// Unit 0 needs no selection because it is the active client unit on entry, which the reset
	// after the loop keeps true.
	if (bit0 != old_texes[0]) {
		if (bit0)
			glEnableClientState(GL_TEXTURE_COORD_ARRAY);
		else
			glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	}
	for (int u = 1; u < 8 && u < glExt.tex_units; ++u) {
		int bit = (tex_units >> u) & 1;
		if (bit == old_texes[u]) continue;
		glClientActiveTexture(GL_TEXTURE0 + u);
		if (bit)
			glEnableClientState(GL_TEXTURE_COORD_ARRAY);
		else
			glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	}
	glClientActiveTexture(GL_TEXTURE0);

	old_normals = normals;
	old_colors = colors;
	for (int u = 0; u < 8; ++u) old_texes[u] = (tex_units >> u) & 1;
}

// Name 0 unbinds, so vertex pointers set afterwards are client addresses instead of offsets into a
// buffer. The counter records real binds, not requests.
void OGL_bind_vbo(unsigned name)
{
	static UTL_stat* binds = nullptr;
	if (name == s_last_vbo) return;
	if (!binds) binds = bind_stat("num_xdl_bind");
	binds->value += 1;
	glExt.glBindBufferARB(GL_ARRAY_BUFFER, name);
	s_last_vbo = name;
}

void OGL_bind_vbo_ind(unsigned name)
{
	static UTL_stat* binds = nullptr;
	if (name == s_last_vbo_ind) return;
	if (!binds) binds = bind_stat("num_xdl_bind_ind");
	binds->value += 1;
	glExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, name);
	s_last_vbo_ind = name;
}

void standard_ogl_state()
{
	OGL_setstate(1, 0, 1, 0, 1, 1);
	if (s_last_vbo) OGL_bind_vbo(0);
	if (s_last_vbo_ind) OGL_bind_vbo_ind(0);
	OGL_setclientstate(0, 0, 0);
	OGL_shader::unbind_shaders();
	// These two caches only record what drawing code elsewhere has switched, so a nonzero value
	// means there is something to undo.
	if (old_amount != 0) {
		old_amount = 0;
		glDisable(GL_POLYGON_OFFSET_FILL);
	}
	if (old_two_sided) {
		old_two_sided = 0;
		glEnable(GL_CULL_FACE);
	}
	TEX_reset_bind();
}

// Hands out the stored matrix itself, so writing through the pointer changes what later readers
// see.
float* OGL_get_local_transform() { return local_transform; }
float* OGL_get_eye_to_wrl() { return eye_to_wrl; }
// Copies 16 floats; m must not point into the stored matrix, as memcpy does not allow overlap.
void OGL_set_local_transform(float* m) { memcpy(local_transform, m, sizeof local_transform); }
void OGL_set_eye_to_wrl(const float* m) { memcpy(eye_to_wrl, m, sizeof eye_to_wrl); }
void OGL_reset_local_transform() { setIdentityMatrixf(local_transform); }

void OGL_state_forget()
{
	// Clearing the flags is enough for the values behind them, which are read from GL again at the
	// next call. Caches without a flag are set by hand to what a new context has: no buffers bound
	// and no client arrays enabled.
	s_alpha_known = s_depth_known = s_rest_known = false;
	o_deW = 1;
	num_units = 1;
	s_is_glow = 0;
	s_blend_func_now = 0;
	OGL_glow_colors = OGL_glow_colors_normal;
	OGL_nrml_colors = OGL_nrml_colors_normal;
	s_blend_stack.clear();
	scissors_stack.clear();
	old_normals = old_colors = 0;
	for (int& t : old_texes) t = 0;
	s_last_vbo = s_last_vbo_ind = 0;
	old_amount = 0;
	old_two_sided = 0;
	TEX_reset_bind();  // the texture binds are state of the context too
}
