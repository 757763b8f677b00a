// The texture manager: every texture of the program lives in a numbered
// slot. Fixed slots 0 to 1071 are chosen by the caller; dynamic slots from
// 1072 up are handed out one per distinct path and shared by reference
// count. Slot 3 holds the grey default texture (GL name 3) that every
// failed texture draws as.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Quorvex/TEX/TEX_bind.h"
#include "Quorvex/TEX/TEX_obj.h"

enum { TMAN_FIRST_DYNAMIC = 1072 };

class tman_class {
public:
	std::vector<TEX_obj*> slots;
	std::map<std::string, int> path_slots;  // normalised path of a dynamic texture -> slot
	TEX_obj* default_tex = nullptr;
	std::atomic<int> scene_fail{0}, scene_mute{0};
	std::atomic<int> plane_fail{0}, plane_mute{0};
	std::atomic<int> instl_fail{0}, instl_mute{0};
	std::mutex lock;

	tman_class() = default;
	~tman_class();

	int load_texture(tex_fail_mode fail, int id, int flags, tex_load_time time, std::string path);
	int load_texture_idx(tex_fail_mode fail, int id, int flags, tex_load_time time, std::string path);
	int load_texture_mem_idx(int id, int flags, unsigned char* data, int width, int height, std::string name);
	// The same for a buffer of floats (tex_float) or none (an empty texture
	// to render into). A buffer given is the object's from now on.
	int load_texture_mem_idx(int id, int flags, void* data, int width, int height, std::string name)
	{
		return load_texture_mem_idx(id, flags, static_cast<unsigned char*>(data), width, height, std::move(name));
	}
	int load_texture_mem_idx(int id, int flags, std::nullptr_t, int width, int height, std::string name)
	{
		return load_texture_mem_idx(id, flags, static_cast<unsigned char*>(nullptr), width, height, std::move(name));
	}
	// For tests and benchmarks: puts a GL texture the caller made into a
	// fixed slot, as a loaded RGBA texture of the size GL reports.
	void set_gl_name(int id, unsigned gl_name);
	TEX_obj* load_texture_obj(tex_fail_mode fail, int flags, tex_load_time time, std::string path);
	TEX_obj* load_texture_mem_obj(int flags, unsigned char* data, int width, int height, std::string name);
	void bind_ref(int id, int unit, int mode);
	void unload_texture(int id);
	void unregister_one_texture(TEX_obj* obj);
	void purge_unused_texes();
	void TEX_init();

	TEX_obj* fetch_ref(int id);
	TEX_obj* get_known_obj(int id) { return fetch_ref(id); }
	bool tex_exists(int id) { return fetch_ref(id) != nullptr; }
	bool tex_loaded(int id);
	bool tex_err(int id);
	bool has_alpha(int id);
	int tex_mode(int id);
	int tex_vram(int id);
	float tex_dx_tot(int id);
	float tex_dy_tot(int id);
	float tex_dx_vis(int id);
	float tex_dy_vis(int id);
	std::string get_path(int id);
	int64_t tot_vram();
	static float scale_rat();

	int got_scene_load_fail() { return swap(scene_fail, 0, 1); }
	int got_plane_load_fail() { return swap(plane_fail, 0, 1); }
	int got_instl_load_fail() { return swap(instl_fail, 0, 1); }
	int mute_scene_load_fail() { return swap(scene_mute, 0, 1); }
	int mute_plane_load_fail() { return swap(plane_mute, 0, 1); }
	int mute_instl_load_fail() { return swap(instl_mute, 0, 1); }
	int reset_scene_load_fail() { return swap(scene_fail, 1, 0); }
	int reset_plane_load_fail() { return swap(plane_fail, 1, 0); }
	int reset_instl_load_fail() { return swap(instl_fail, 1, 0); }
	bool has_scene_load_fail() { return scene_fail.load() == 1 && scene_mute.load() == 0; }
	bool has_plane_load_fail() { return plane_fail.load() == 1 && plane_mute.load() == 0; }
	bool has_instl_load_fail() { return instl_fail.load() == 1 && instl_mute.load() == 0; }

private:
	// Compare-and-swap from one value to another; the value found.
	static int swap(std::atomic<int>& flag, int from, int to)
	{
		flag.compare_exchange_strong(from, to);
		return from;
	}
	// A dynamic slot: the first empty one from 1072, else one past the end.
	int free_dynamic_slot();
	void grow(int id);
};

extern tman_class tman;
// Set once the manager has been destroyed at exit.
extern std::atomic<int> tman_is_dead;
