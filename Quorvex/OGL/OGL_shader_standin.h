// Stand-in for the shader registry until the shader code exists: no
// shader is ever current, so there is nothing to unbind.
#pragma once

class OGL_shader {
public:
	static void unbind_shaders();
};
