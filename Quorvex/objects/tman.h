// Stand-in texture manager until the real one exists: slots hold GL
// texture names that a caller put there, and bind_ref binds them.
#pragma once

#include <vector>

class tman_class {
public:
	// Binds the slot's texture on a texture unit (an empty slot binds GL
	// name 0); a repeated bind sends nothing. Code that binds textures
	// itself calls TEX_reset_bind.
	void bind_ref(int id, int unit, int mode);
	// Puts a GL texture name into a slot.
	void set_gl_name(int id, unsigned gl_name);

private:
	std::vector<unsigned> names;
};

extern tman_class tman;

// Forgets the cached texture bindings.
void TEX_reset_bind();
