// Stand-in texture manager until the real one exists: slots hold GL
// texture names that a caller put there, and bind_ref binds them. Empty
// render-target textures of a size and format can be made in a slot.
#pragma once

#include <string>
#include <vector>

// Texture flags: bits 0 to 3 a colour code, the rest options.
enum {
	tex_rgb = 1,
	tex_rgba = 2,
	tex_alpha = 3,
	tex_depth = 7,
	tex_bgra = 8,
	tex_red = 9,
	tex_rg = 10,
	tex_mipmap = 0x20,
	tex_nearest = 0x40,
	tex_no_dds_pref = 0x200,
	tex_clamp = 0x400,
	tex_float = 0x1000,
	tex_8bit = 0x8000,
	tex_npot_ok = 0x10000,
	tex_full_res = 0x200000,
};

// Stand-in texture object: what the framebuffers read of a slot.
struct TEX_obj {
	unsigned gl_name = 0;
	int dx_tot = 0, dy_tot = 0;
	int flags = 0;
	int load_state = 0;  // 1 once a texture is in place
};

class tman_class {
public:
	// Binds the slot's texture on a texture unit (an empty slot binds GL
	// name 0); a repeated bind sends nothing. Code that binds textures
	// itself calls TEX_reset_bind.
	void bind_ref(int id, int unit, int mode);
	// Puts a GL texture name into a slot.
	void set_gl_name(int id, unsigned gl_name);
	// Makes the slot's texture width x height in the format the flags name,
	// from RGBA bytes (or floats with tex_float), or empty when data is null.
	int load_texture_mem_idx(int id, int flags, void* data, int width, int height, const std::string& name);
	bool tex_loaded(int id);
	float tex_dx_tot(int id);
	float tex_dy_tot(int id);
	TEX_obj* get_known_obj(int id);

private:
	std::vector<TEX_obj> slots;
};

extern tman_class tman;

// Forgets the cached texture bindings.
void TEX_reset_bind();
