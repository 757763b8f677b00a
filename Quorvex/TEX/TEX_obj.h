// A texture object: one texture in one slot of the texture manager, where
// its pixels come from (a file or a caller's buffer), how they become an
// OpenGL texture (the flags word), the GL name it got, its sizes and its
// reference count.
#pragma once

#include <atomic>
#include <string>

#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/UTL/UTL_threadpool.h"

// What a failed load does: nothing, raise the scene, plane or installer
// failure flag, or the fatal "missing texture" alert.
enum tex_fail_mode { tex_fail_silent = 0, tex_fail_scene = 1, tex_fail_plane = 2, tex_fail_instl = 3, tex_fail_alert = 4 };
typedef int tex_load_time;

// The flags word: a colour code in bits 0 to 3, then option bits.
enum {
	tex_rgb = 1,
	tex_rgba = 2,
	tex_alpha = 3,
	tex_auto = 4,
	tex_rgb_fit = 5,
	tex_rgba_fit = 6,
	tex_depth = 7,
	tex_bgra = 8,
	tex_red = 9,
	tex_rg = 10,
	tex_3d = 0x10,
	tex_mipmap = 0x20,
	tex_nearest = 0x40,
	tex_no_dds_pref = 0x200,
	tex_clamp = 0x400,
	tex_clamp_s = 0x800,
	tex_float = 0x1000,
	tex_integer = 0x2000,
	tex_srgb = 0x4000,
	tex_8bit = 0x8000,
	tex_npot_ok = 0x10000,
	tex_npot_ok2 = 0x20000,
	tex_res_up = 0x40000,
	tex_res_down = 0x80000,
	tex_raw = 0x100000,
	tex_full_res = 0x200000,
	tex_gradient = 0x400000,
};
// 9 (red) when the driver has RG textures, else 2 (RGBA).
int tex_want_red();

class TEX_obj;

// Rewrites a path (and may lower the scale) before a file is read.
class TEX_evaluator {
public:
	TEX_obj* owner = nullptr;
	virtual ~TEX_evaluator() {}
	virtual void evaluate(std::string& path, float& scale) = 0;
};

class TEX_obj : public UTL_pool_task {
public:
	std::string path;  // file path, or the name of a memory texture
	int from_file;
	unsigned char* pixels;  // a memory texture's buffer, owned unless it is the scratch image
	int slot;
	unsigned gl_name;  // 0 until the first upload; 3 for slot 3
	int dx_vis = 0, dy_vis = 0;
	int dx_tot = 0, dy_tot = 0;
	int vram = 0;  // bytes; 0 means there is no texture
	unsigned format;
	int flags;
	tex_fail_mode fail_mode;
	unsigned target;
	OGL_normal_mode normal_mode = 0;
	std::atomic<int> load_state{0};
	std::atomic<int> queued{0};
	std::atomic<int> refcount{1};
	std::atomic<TEX_evaluator*> evaluator{nullptr};

	TEX_obj(int slot, int gl_name, std::string path, int flags, tex_fail_mode fail);
	TEX_obj(int slot, int gl_name, int flags, unsigned char* data, int width, int height, std::string name);
	~TEX_obj() override;
	TEX_obj(const TEX_obj&) = delete;
	TEX_obj& operator=(const TEX_obj&) = delete;

	void change_path(std::string path, tex_fail_mode fail);
	void change_mem(unsigned char* data, int width, int height, std::string name);
	int load();
	void bind(int unit, int mode);
	void retain();
	void release_kill();
	void release_suspend();
	bool has_refs() const { return refcount.load() != 0; }
	void queue_load(UTL_threadpool* pool);
	bool do_it(int thread_index) override;
	const char* get_debug_name() override { return path.c_str(); }
	void replace_evaluator(TEX_evaluator* e);
	float get_scale(float requested, int width, int height);

	static void nuke_all_refs() {}
	static int loaded_texes();
	static int total_texes();
	static void init_texes();
	static void delete_some_texes();
	static void kill_texes();

private:
	int fail_load(unsigned char* decoded);
};

// Rebuilds a slot's texture as an alpha mask (black, alpha 255 - red),
// optionally blurred.
void TEX_make_alpha_mask(int slot, int blur);
