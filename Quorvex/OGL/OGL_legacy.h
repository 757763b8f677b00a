// A GLSL stand-in for fixed-function drawing: fog, up to two texture
// units, lighting, gamma and tone mapping, from resources' legacy.glsl.
#pragma once

#include <memory>

#include "Quorvex/OGL/OGL_variants.h"

// Set by OGL_set_tone_mapping_on_legacy_shader; read at the next
// OGL_set_legacy_shader.
extern int legacy_tone_mapping;
// The family of legacy variants, made by the first OGL_set_legacy_shader.
extern std::unique_ptr<OGL_shader_conditional> legacy_shader;

// Takes OGL_setstate's arguments (units 0 to 2), sets the fixed-function
// state from them and binds the matching variant, which stays bound.
void OGL_set_legacy_shader(int fog, int units, int lit, int alpha, int depth_read, int depth_write);
void OGL_set_tone_mapping_on_legacy_shader(int on);
