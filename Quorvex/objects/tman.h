// Stand-in texture manager until the real one exists: slots hold GL
// texture names that a caller put there, and bind_ref binds them.
#pragma once

#include <vector>

class tman_class {
public:
	// Binds the slot's texture on a texture unit; mode 0 modulates the
	// texture by the colour. An empty slot binds GL name 0.
	void bind_ref(int id, int unit, int mode);
	// Puts a GL texture name into a slot.
	void set_gl_name(int id, unsigned gl_name);

private:
	std::vector<unsigned> names;
};

extern tman_class tman;

// Forgets the cached texture bindings (nothing is cached here).
void TEX_reset_bind();
