/*
 * Keeps the texture objects in one table, slots, indexed by texture id. Ids below
 * TMAN_FIRST_DYNAMIC are chosen by the caller and reloaded in place; higher ones come from
 * free_dynamic_slot, and those loaded from files are shared through path_slots, one reference per
 * request. The mutex guards both tables, while the load and delete calls are made outside it.
 * unload_texture removes fixed textures, and purge_unused_texes removes dynamic ones without
 * references.
 */
#include "Quorvex/objects/tman.h"

#include <cstring>

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/TEX/TEX_gl.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/reno.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xtim.h"

tman_class tman;
// Kept outside tman so that it can still be read after tman is destroyed.
std::atomic<int> tman_is_dead{0};

namespace {
// The value arrives as a double, integers too, so the format needs a floating-point conversion
// such as %1.0f.
std::string fmt(const char* f, double v)
{
	char buf[64];
	snprintf(buf, sizeof buf, f, v);
	return buf;
}
// Tests only the first 13 characters, so a name may go on after them, as in
// "scratch_array-blank_gray".
bool is_scratch(const std::string& path) { return path.compare(0, 13, "scratch_array") == 0; }

// dir/x/../y becomes dir/y; a/../b stays, having no folder to drop.
std::string normalise(std::string p)
{
	size_t from = 1;
	for (;;) {
		size_t m = p.find("/..", from);
		if (m == std::string::npos || m == 0) break;
		size_t slash = p.rfind('/', m - 1);
		if (slash == std::string::npos) break;
		// In "dir/x/../y" m is 5 and slash is 3, so five characters go and "dir/y" is left.
		p.erase(slash, m + 3 - slash);
		// Searching again from the join lets "a/b/c/../../d" shrink twice, to "a/d".
		from = slash;
	}
	return p;
}
}  // namespace

tman_class::~tman_class()
{
	// Set before the deletes, so that a call to unregister_one_texture during them returns at once
	// and leaves the tables alone.
	tman_is_dead.store(1);
	// The GL names die with the context, which may be gone by now: the
	// objects go without touching OpenGL, so nothing is left unreleased.
	for (TEX_obj*& obj : slots) {
		if (!obj) continue;
		obj->gl_name = 0;
		delete obj;
		obj = nullptr;
	}
	default_tex = nullptr;
}

// Called with the lock held. The resize can move the table, so no reference to a slot may be kept
// across it.
void tman_class::grow(int id)
{
	if (id >= static_cast<int>(slots.size())) slots.resize(static_cast<size_t>(id) + 1, nullptr);
}

int tman_class::load_texture(tex_fail_mode fail, int id, int flags, tex_load_time time, std::string path)
{
	if (path.empty()) return 0;
	static double last_t = 0;
	double now = static_cast<double>(xtim_class::microsecs()) / 1000000.0;
	bool exempt = id == 0 || id == 3 || id == 996 || id == 1021 || (id >= 1026 && id <= 1041);
	// last_t is the time of the previous call, not of the previous message: after calls at 10.0
	// and 10.4, one at 11.6 shows the text, while a quick run of loads stays silent.
	if (now > last_t + 1.0 && time == 2 && !is_scratch(path) && !exempt)
		MACIBM_show_init("Loading bitmap " + path + ".", -1.0f);
	last_t = now;
	if (time < 0 || time > 2)
		MACIBM_alert(0, "Trying to create an invalid texture load_time!", path, "value:", fmt("%1.0f", time), 3);
	if (id < 0 || id > TMAN_FIRST_DYNAMIC) {
		MACIBM_alert(0, "Trying to bind too low or high a manual_ref!", path, "value:", fmt("%1.0f", id), 3);
		return 0;
	}
	// The pixels come from the shared scratch buffer, so the caller must fill it and set
	// scratch_dx and scratch_dy first.
	if (path.size() >= 13 && is_scratch(path))
		return load_texture_mem_idx(id, flags, scratch_array, scratch_dx, scratch_dy, path);
	// Id 0 asks for a dynamic slot; the slot number returned is the id to bind from then on.
	if (id == 0) {
		TEX_obj* obj = load_texture_obj(fail, flags, 2, path);
		return obj ? obj->slot : 0;
	}
	return load_texture_idx(fail, id, flags, 2, path);
}

int tman_class::load_texture_idx(tex_fail_mode fail, int id, int flags, tex_load_time, std::string path)
{
	if (path.empty() || id < 0) return 0;
	TEX_obj* obj;
	{
		std::lock_guard<std::mutex> g(lock);
		grow(id);
		obj = slots[id];
		// An occupied slot keeps its object, so pointers to it stay valid; flags is used only for
		// a new one.
		if (obj)
			obj->change_path(path, fail);
		else
			obj = slots[id] = new TEX_obj(id, id == 3 ? 3 : 0, path, flags, fail);
	}
	// Loads with the lock released, so other threads can use the table meanwhile. A failed load
	// returns 0, but the object stays in its slot.
	return obj->load() ? id : 0;
}

int tman_class::load_texture_mem_idx(int id, int flags, unsigned char* data, int width, int height, std::string name)
{
	if (id < 0) return 0;
	TEX_obj* obj;
	{
		std::lock_guard<std::mutex> g(lock);
		grow(id);
		obj = slots[id];
		if (obj)
			obj->change_mem(data, width, height, name);
		else
			obj = slots[id] = new TEX_obj(id, id == 3 ? 3 : 0, flags, data, width, height, name);
	}
	return obj->load() ? id : 0;
}

// Reuses the first hole, or else adds a slot at the end. The caller must hold the lock until the
// slot is filled, or another thread could be given the same id.
int tman_class::free_dynamic_slot()
{
	for (size_t i = TMAN_FIRST_DYNAMIC; i < slots.size(); ++i)
		if (!slots[i]) return static_cast<int>(i);
	int id = std::max<int>(TMAN_FIRST_DYNAMIC, static_cast<int>(slots.size()));
	grow(id);
	return id;
}

TEX_obj* tman_class::load_texture_obj(tex_fail_mode fail, int flags, tex_load_time, std::string path)
{
	if (path.empty()) return nullptr;
	// Only the key is normalised, so two spellings of a path share one texture; the object gets
	// the path as given.
	std::string key = normalise(path);
	TEX_obj* obj;
	{
		std::lock_guard<std::mutex> g(lock);
		auto it = path_slots.find(key);
		// An entry counts only if its slot still holds an object. The extra reference keeps the
		// texture from being purged while the new user has it.
		if (it != path_slots.end() && it->second < static_cast<int>(slots.size()) && slots[it->second]) {
			slots[it->second]->retain();
			return slots[it->second];
		}
		int id = free_dynamic_slot();
		// Entered before the load, so a second request for the path during loading gets this same
		// object, perhaps not loaded yet.
		path_slots[key] = id;
		obj = slots[id] = new TEX_obj(id, 0, path, flags, fail);
	}
	obj->load();
	return obj;
}

TEX_obj* tman_class::load_texture_mem_obj(int flags, unsigned char* data, int width, int height, std::string name)
{
	TEX_obj* obj;
	{
		std::lock_guard<std::mutex> g(lock);
		int id = free_dynamic_slot();
		// Memory textures are not entered in path_slots: the same name twice makes two objects.
		obj = slots[id] = new TEX_obj(id, 0, flags, data, width, height, name);
	}
	obj->load();
	return obj;
}

void tman_class::set_gl_name(int id, unsigned name)
{
	if (id < 0) return;
	TEX_obj* obj;
	{
		std::lock_guard<std::mutex> g(lock);
		grow(id);
		obj = slots[id];
		if (!obj) obj = slots[id] = new TEX_obj(id, 0, std::string(), tex_rgba, tex_fail_silent);
	}
	obj->gl_name = name;
	GLint w = 0, h = 0;
	glBindTexture(GL_TEXTURE_2D, name);
	glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
	glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
	// The direct glBindTexture above went past the bind bookkeeping, which has to be reset or a
	// later bind could be wrongly skipped.
	TEX_reset_bind();
	obj->dx_vis = obj->dx_tot = w;
	obj->dy_vis = obj->dy_tot = h;
	obj->format = GL_RGBA;
	// Four bytes per pixel, so 256 x 128 counts 131,072. Without a size it is 4 and not 0, because
	// tex_err takes a loaded texture with 0 as failed.
	obj->vram = w > 0 && h > 0 ? w * h * 4 : 4;
	// Stored last, so a thread that sees 1 also sees the sizes and format set above.
	obj->load_state.store(1);
}

TEX_obj* tman_class::fetch_ref(int id)
{
	// The lock covers only the lookup; the object must not be deleted while the caller still uses
	// the pointer.
	std::lock_guard<std::mutex> g(lock);
	if (id < 0 || id >= static_cast<int>(slots.size())) return nullptr;
	return slots[id];
}

void tman_class::bind_ref(int id, int unit, int mode)
{
	TEX_obj* obj = fetch_ref(id);
	if (obj)
		obj->bind(unit, mode);
	else
		MACIBM_alert(0, "Null texture - how?", "", fmt("ref=%6.0f", id), "", 3);
}

void tman_class::unload_texture(int id)
{
	// Dynamic textures may be shared, so one user must not delete them for the others.
	if (id >= TMAN_FIRST_DYNAMIC) {
		MACIBM_alert(0, "Error: dynamic textures should be released, not unloaded.", get_path(id), fmt("%f", id), "", 3);
		return;
	}
	TEX_obj* obj;
	{
		std::lock_guard<std::mutex> g(lock);
		if (id < 0 || id >= static_cast<int>(slots.size()) || !slots[id]) return;
		obj = slots[id];
		// Emptied under the lock but deleted after it: a call to unregister_one_texture during the
		// delete takes the same mutex, which cannot be locked twice by one thread.
		slots[id] = nullptr;
		if (obj == default_tex) default_tex = nullptr;
	}
	delete obj;
}

void tman_class::unregister_one_texture(TEX_obj* obj)
{
	// Tested before locking, since the mutex is a member of tman and goes with it.
	if (tman_is_dead.load() || !obj) return;
	std::lock_guard<std::mutex> g(lock);
	for (auto it = path_slots.begin(); it != path_slots.end(); ++it)
		if (it->second == obj->slot) {
			path_slots.erase(it);
			break;
		}
	// The slot is cleared only if it still holds this object, as another may have taken it since.
	if (obj->slot >= 0 && obj->slot < static_cast<int>(slots.size()) && slots[obj->slot] == obj)
		slots[obj->slot] = nullptr;
}

void tman_class::purge_unused_texes()
{
	TEX_obj::delete_some_texes();
	std::vector<TEX_obj*> dead;
	{
		std::lock_guard<std::mutex> g(lock);
		// Starts at the dynamic ids, so this loop leaves fixed textures alone even when they have
		// no references.
		for (size_t i = TMAN_FIRST_DYNAMIC; i < slots.size(); ++i) {
			TEX_obj* obj = slots[i];
			if (!obj || obj->has_refs()) continue;
			for (auto it = path_slots.begin(); it != path_slots.end(); ++it)
				if (it->second == static_cast<int>(i)) {
					path_slots.erase(it);
					break;
				}
			// Collected here and deleted once the lock is released, for the same reason as in
			// unload_texture.
			dead.push_back(obj);
			slots[i] = nullptr;
		}
	}
	for (TEX_obj* obj : dead) delete obj;
}

void tman_class::TEX_init()
{
	TEX_obj::init_texes();
	// Twelve bytes make 2 x 2 pixels of three equal channels, a mid gray. scratch_array must be
	// allocated by now.
	memset(scratch_array, 130, 12);
	scratch_dx = scratch_dy = 2;
	load_texture(tex_fail_silent, 3, 0x201, 2, "scratch_array-blank_gray");
	// Taken only now, because load_texture locks the same mutex itself.
	std::lock_guard<std::mutex> g(lock);
	if (slots.size() >= 4) default_tex = slots[3];
}

bool tman_class::tex_loaded(int id)
{
	TEX_obj* o = fetch_ref(id);
	return o && o->load_state.load() == 1;
}
bool tman_class::tex_err(int id)
{
	TEX_obj* o = fetch_ref(id);
	return o && o->load_state.load() == 1 && o->vram == 0;
}
bool tman_class::has_alpha(int id)
{
	TEX_obj* o = fetch_ref(id);
	if (!o) return false;
	unsigned f = o->format;
	// DXT1 is listed in its RGBA form only, which has one bit of alpha.
	return f == GL_ALPHA || f == GL_RGBA || f == GL_BGRA || f == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ||
		f == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT || f == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
}
int tman_class::tex_mode(int id)
{
	TEX_obj* o = fetch_ref(id);
	return o ? static_cast<int>(o->format) : 0;
}
int tman_class::tex_vram(int id)
{
	TEX_obj* o = fetch_ref(id);
	return o ? o->vram : 0;
}
float tman_class::tex_dx_tot(int id)
{
	TEX_obj* o = fetch_ref(id);
	return o ? static_cast<float>(o->dx_tot) : 0.0f;
}
float tman_class::tex_dy_tot(int id)
{
	TEX_obj* o = fetch_ref(id);
	return o ? static_cast<float>(o->dy_tot) : 0.0f;
}
float tman_class::tex_dx_vis(int id)
{
	TEX_obj* o = fetch_ref(id);
	return o ? static_cast<float>(o->dx_vis) : 0.0f;
}
float tman_class::tex_dy_vis(int id)
{
	TEX_obj* o = fetch_ref(id);
	return o ? static_cast<float>(o->dy_vis) : 0.0f;
}
std::string tman_class::get_path(int id)
{
	TEX_obj* o = fetch_ref(id);
	return o ? o->path : std::string();
}

int64_t tman_class::tot_vram()
{
	std::lock_guard<std::mutex> g(lock);
	// Starts with the window at four bytes per pixel, 3,145,728 for 1024 x 768, multiplied in 64
	// bits to avoid overflow.
	int64_t total = int64_t(wins.gl_w) * wins.gl_h * 4;
	for (TEX_obj* o : slots)
		if (o) total += o->vram;
	return total;
}

float tman_class::scale_rat()
{
	// Each step doubles the scale: at index 2 a side of 1024 becomes 128. An index outside 0 to 4
	// means full size.
	switch (reno.tex_res) {
	case 0: return 1.0f / 32;
	case 1: return 1.0f / 16;
	case 2: return 1.0f / 8;
	case 3: return 1.0f / 4;
	case 4: return 1.0f / 2;
	default: return 1.0f;
	}
}
