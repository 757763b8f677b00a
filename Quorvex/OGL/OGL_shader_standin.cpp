/*
 * Gives callers an unbind that does nothing and keeps no state.
 */
#include "Quorvex/OGL/OGL_shader_standin.h"

void OGL_shader::unbind_shaders() {}
