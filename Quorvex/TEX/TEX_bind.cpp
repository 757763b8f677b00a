/*
 * Binds textures and sets the fixed-function texture environment per unit, skipping GL calls whose
 * result is already recorded. TEX_bind_ref compares each request with o_tex and o_mod, binds a new
 * name, and has set_environment translate a new mode through the combiner table. Code that changes
 * bindings or environments directly must call TEX_reset_bind, or later requests may be skipped.
 * Unit 0 is expected to be active on entry and is active again on return.
 */
#include "Quorvex/TEX/TEX_bind.h"

#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/TEX/TEX_gl.h"
#include "Quorvex/UTL/UTL_stats.h"

// Per unit, the GL name and the mode last set; -1 when nothing is recorded.
int o_tex[TEX_BIND_UNITS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int o_mod[TEX_BIND_UNITS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
UTL_stat gKillTex("perf/kill_tex", 5, 0.0f);

namespace {
enum : GLenum {
	P = GL_PREVIOUS,
	T = GL_TEXTURE,
	K = GL_CONSTANT,
	C = GL_PRIMARY_COLOR,
	SC = GL_SRC_COLOR,
	SA = GL_SRC_ALPHA,
	OMA = GL_ONE_MINUS_SRC_ALPHA,
	REP = GL_REPLACE,
	MOD = GL_MODULATE,
	ADD = GL_ADD,
	SUB = GL_SUBTRACT,
	INT = GL_INTERPOLATE,
};
struct arg {
	GLenum src, op;
};
// One row holds a colour function with up to three arguments, the same for alpha, then the output
// scales and the constant colour. With MOD and rgb_scale 4, a previous 0.4 and a constant 0.5 give
// 0.4 * 0.5 * 4 = 0.8.
struct combiner {
	int mode;
	GLenum cf;
	arg c[3];
	GLenum af;
	arg a[3];
	float rgb_scale, alpha_scale;  // 0: left at 1
	int env;                       // 1 white, 2 clear, 0 untouched
};

// The combiner modes; colour arguments default to SRC_COLOR, alpha ones to
// SRC_ALPHA.
const combiner modes[] = {
	{1, ADD, {{P, SC}, {T, SC}}, REP, {{P, SA}}, 0, 0, 0},
	{2, ADD, {{P, SC}, {T, SC}}, ADD, {{P, SA}, {T, SA}}, 0, 0, 0},
	{3, INT, {{P, SC}, {T, SC}, {K, SC}}, REP, {{P, SA}}, 0, 0, 0},
	{4, INT, {{P, SC}, {T, SC}, {K, SC}}, INT, {{P, SA}, {T, SA}, {K, SA}}, 0, 0, 0},
	{5, MOD, {{P, SC}, {K, SC}}, REP, {{P, SA}}, 4, 0, 0},
	{6, MOD, {{P, SC}, {K, SC}}, MOD, {{P, SA}, {K, SA}}, 4, 4, 0},
	{14, MOD, {{P, SC}, {T, SC}}, REP, {{T, SA}}, 0, 1, 0},
	{15, REP, {{P, SC}}, SUB, {{T, SA}, {P, SA}}, 0, 4, 0},
	{16, REP, {{P, SC}}, MOD, {{P, OMA}, {T, SA}}, 0, 0, 0},
	{17, MOD, {{P, SC}, {P, OMA}}, REP, {{K, SA}}, 0, 0, 1},
	{18, REP, {{P, SC}}, REP, {{P, SA}}, 0, 0, 0},
	{19, REP, {{P, SC}}, REP, {{K, SA}}, 0, 0, 1},
	{20, MOD, {{P, SC}, {T, SC}}, REP, {{K, SA}}, 0, 0, 1},
	{21, MOD, {{P, SC}, {T, SC}}, REP, {{P, SA}}, 0, 1, 0},
	{22, REP, {{T, SA}}, REP, {{K, SA}}, 0, 0, 1},
	{23, REP, {{P, SC}}, REP, {{T, SA}}, 0, 0, 0},
	{24, INT, {{T, SC}, {P, SC}, {T, SA}}, REP, {{P, SA}}, 0, 0, 0},
	{25, INT, {{T, SC}, {P, SC}, {P, SA}}, REP, {{P, SA}}, 0, 0, 0},
	{26, MOD, {{P, SC}, {T, SA}}, REP, {{P, SA}}, 0, 0, 0},
	{27, INT, {{T, SC}, {P, SC}, {K, SC}}, INT, {{T, SA}, {P, SA}, {K, SA}}, 0, 0, 0},
	{28, INT, {{T, SC}, {K, SC}, {T, SA}}, REP, {{P, SA}}, 0, 0, 0},
	{29, MOD, {{P, SC}, {C, SC}}, REP, {{P, SA}}, 0, 0, 0},
	{30, MOD, {{P, SC}, {K, SC}}, MOD, {{P, SA}, {K, SA}}, 0, 0, 0},
	{31, INT, {{P, SC}, {K, SC}, {T, SC}}, REP, {{P, SA}}, 0, 0, 2},
	{32, INT, {{C, SC}, {K, SC}, {T, SC}}, REP, {{T, SA}}, 0, 0, 2},
};

// Interpolation's third argument is the weight of the first: 0.25 gives a quarter of argument 0
// and three quarters of argument 1.
int arg_count(GLenum f) { return f == REP ? 1 : f == INT ? 3 : 2; }

void set_environment(int mode)
{
	// Scales persist in the unit, so both return to 1 first; otherwise a mode without its own
	// would inherit an earlier mode's factor of 4.
	glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);
	glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 1.0f);
	if (mode == GL_MODULATE) {
		glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
		return;
	}
	for (const combiner& m : modes) {
		if (m.mode != mode) continue;
		glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
		glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, m.cf);
		for (int i = 0; i < arg_count(m.cf); ++i) {
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB + i, m.c[i].src);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB + i, m.c[i].op);
		}
		glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, m.af);
		for (int i = 0; i < arg_count(m.af); ++i) {
			glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA + i, m.a[i].src);
			glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA + i, m.a[i].op);
		}
		if (m.rgb_scale) glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, m.rgb_scale);
		if (m.alpha_scale) glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, m.alpha_scale);
		// With env 0 the constant keeps its last colour, so a tint set through TEX_set_tint
		// reaches the modes that read K.
		if (m.env) {
			float v = m.env == 1 ? 1.0f : 0.0f;
			const float col[4] = {v, v, v, v};
			glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, col);
		}
		return;
	}
	// Any other value is a GL environment mode of its own (GL_REPLACE, GL_DECAL...).
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
}
}  // namespace

void TEX_bind_ref(int name, int unit, int mode, unsigned target)
{
	if (unit < 0 || unit >= TEX_BIND_UNITS) return;
	if (mode == 0) mode = GL_MODULATE;
	// A nonzero gKillTex puts texture 3 in place of every name but 1021. This comes before the
	// comparison, so that o_tex records what is really bound.
	if (gKillTex.value != 0 && name != 1021) name = 3;
	if (o_tex[unit] == name && o_mod[unit] == mode) return;
	if (unit > 0) glActiveTexture(GL_TEXTURE0 + unit);
	if (name != o_tex[unit]) {
		glBindTexture(target, name);
		o_tex[unit] = name;
	}
	// Mode 33 changes the texture alone and is not recorded, so the unit keeps its environment.
	if (mode != 33 && mode != o_mod[unit]) {
		o_mod[unit] = mode;
		set_environment(mode);
	}
	if (unit > 0) glActiveTexture(GL_TEXTURE0);
}

void TEX_reset_bind()
{
	// Makes no GL call; it only forces the next bind on each unit to send its texture again.
	for (int u = 0; u < TEX_BIND_UNITS; ++u) o_tex[u] = o_mod[u] = -1;
}

// The colour is not cached, so each call sends it. Set it after binding, since switching to a mode
// with its own env overwrites it.
void TEX_set_tint(int unit, float r, float g, float b, float a)
{
	if (unit < 0 || unit >= glExt.tex_units) return;
	const float col[4] = {r, g, b, a};
	if (unit > 0) glActiveTexture(GL_TEXTURE0 + unit);
	glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, col);
	if (unit > 0) glActiveTexture(GL_TEXTURE0);
}

void TEX_set_blend_level(int unit, float level) { TEX_set_tint(unit, level, level, level, level); }
