/*
 * Turns OGL_setstate's arguments into a shader variant: it sets the state, makes one value per
 * flag, then binds the program and fills its uniforms. The shader family is created on the first
 * call.
 */
#include "Quorvex/OGL/OGL_legacy.h"

#include "Quorvex/OGL/OGL_fbo.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"

int legacy_tone_mapping = 0;
std::unique_ptr<OGL_shader_conditional> legacy_shader;

namespace {
const char* const legacy_uniforms[] = {"u_tex0", "u_tex1", "u_gamma", nullptr};
const OGL_conditional_t legacy_flags[] = {
	{"FOG", 2}, {"NUM_TU", 3}, {"GAMMA", 2}, {"LIT", 2}, {"TONE_MAPPING", 2}, {nullptr, 0}};
}  // namespace

void OGL_set_legacy_shader(int fog, int units, int lit, int alpha, int depth_read, int depth_write)
{
	// The shader does the fog; tone mapping takes one more unit.
	OGL_setstate(1, legacy_tone_mapping ? units + 1 : units, lit, alpha, depth_read, depth_write);
	if (!legacy_shader)
		legacy_shader = std::make_unique<OGL_shader_conditional>(
			"legacy.glsl", nullptr, "legacy.glsl", legacy_uniforms, nullptr, legacy_flags, nullptr);
	const int gamma = OGL_framebuffer::mTypeNow == 1 ? 1 : 0;
	// The order must match legacy_flags. Zero in fog or lit sets its flag: fog 0, two units and
	// lit 1, without gamma or tone mapping, give 1, 2, 0, 0, 0.
	const int values[5] = {fog == 0 ? 1 : 0, units, gamma, lit == 0 ? 1 : 0, legacy_tone_mapping ? 1 : 0};
	const uint64_t id = legacy_shader->id_from_flags(values);
	legacy_shader->bind(id);
	OGL_shader* s = legacy_shader->find(id);
	// The first argument follows the order of legacy_uniforms.
	if (units > 0) s->set_uniform_1i(0, 0);
	if (units == 2) s->set_uniform_1i(1, 1);
	if (gamma) s->set_uniform_2f(2, colr.gamma, 1.0f / colr.gamma);
}

void OGL_set_tone_mapping_on_legacy_shader(int on) { legacy_tone_mapping = on; }
