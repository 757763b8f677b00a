/*
 * Takes one texture from its source, a file or a memory buffer, to its GL name. load() does the
 * work, directly or through queue_load() and do_it() on a pool: it picks a source, decodes and
 * scales it, chooses GL formats, uploads and sets sampling. load_state and vram tell bind()
 * whether to use the result or the grey default. Off the main thread GL names are not deleted but
 * put in the kill queue, which delete_some_texes() drains; init_texes() has to run before that.
 * TEX_make_alpha_mask() stands apart and rewrites a loaded texture in place.
 */
#include "Quorvex/TEX/TEX_obj.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/TEX/TEX_bind.h"
#include "Quorvex/TEX/TEX_bmp.h"
#include "Quorvex/TEX/TEX_dds.h"
#include "Quorvex/TEX/TEX_gamma.h"
#include "Quorvex/TEX/TEX_gl.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/UTL/UTL_resource.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/reno.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/xmap.h"

namespace {
std::atomic<int> total_texes_ctr{0};
std::atomic<int> loaded_texes_ctr{0};

// GL names to delete on the main thread.
struct kill_queue {
	std::mutex lock;
	std::deque<unsigned> names;
	std::atomic<int> count{0};  // the semaphore's count
};
kill_queue* sKillQueue = nullptr;

bool on_main_thread() { return !THREAD_is_inited() || THREAD_is_main_thread(); }

std::string fmt(const char* f, double v)
{
	char buf[64];
	snprintf(buf, sizeof buf, f, v);
	return buf;
}

// Retires a GL name: at once on the main thread, else through the queue.
void retire_name(unsigned name)
{
	// Name 3 is the grey default texture that other textures fall back to, so it is not deleted
	// here.
	if (!name || name == 3) return;
	if (on_main_thread()) {
		glDeleteTextures(1, &name);
		// GL may hand a deleted name out again; a stale record would make the next bind of it look
		// redundant and skip it.
		TEX_reset_bind();
		return;
	}
	if (!sKillQueue) return;
	std::lock_guard<std::mutex> g(sKillQueue->lock);
	// The name goes in before the count rises, so a reader that wins a count finds a name waiting.
	sKillQueue->names.push_back(name);
	sKillQueue->count.fetch_add(1);
}

bool is_pow2(int n) { return n > 0 && (n & (n - 1)) == 0; }

unsigned requested_format(int code)
{
	switch (code) {
	case tex_rgba:
	case tex_rgba_fit:
		return GL_RGBA;
	case tex_alpha:
		return GL_ALPHA;
	case tex_depth:
		return GL_DEPTH_COMPONENT;
	case tex_bgra:
		return GL_BGRA;
	case tex_red:
		return GL_RED;
	case tex_rg:
		return GL_RG;
	default:
		return GL_RGB;
	}
}

png_alpha_mode alpha_mode_of(int code)
{
	if (code == tex_auto) return png_alpha_auto;
	if (code == tex_rgb_fit || code == tex_rgba_fit) return png_alpha_fit;
	return png_alpha_keep;
}
}  // namespace

int tex_want_red() { return glExt.texture_rg ? tex_red : tex_rgba; }

TEX_obj::TEX_obj(int slot_, int gl_name_, std::string path_, int flags_, tex_fail_mode fail)
	: path(std::move(path_)), from_file(1), pixels(nullptr), slot(slot_), gl_name(static_cast<unsigned>(gl_name_)),
	  format(GL_RGBA), flags(flags_), fail_mode(fail), target((flags_ & tex_3d) ? GL_TEXTURE_3D : GL_TEXTURE_2D)
{
	total_texes_ctr.fetch_add(1);
}

// The object takes over data, which load() or the destructor passes to free() unless it is
// scratch_array, so it has to come from malloc. Nothing is uploaded until load().
TEX_obj::TEX_obj(int slot_, int gl_name_, int flags_, unsigned char* data, int width, int height, std::string name)
	: path(std::move(name)), from_file(0), pixels(data), slot(slot_), gl_name(static_cast<unsigned>(gl_name_)),
	  dx_vis(width), dy_vis(height), format(GL_RGBA), flags(flags_), fail_mode(tex_fail_alert),
	  target((flags_ & tex_3d) ? GL_TEXTURE_3D : GL_TEXTURE_2D)
{
	total_texes_ctr.fetch_add(1);
	if (flags_ == 0 && (!is_pow2(width) || !is_pow2(height)))
		MACIBM_alert(0, "Error: texture buffer has non-power-of-2 dims", path, "", "", 2);
}

TEX_obj::~TEX_obj()
{
	total_texes_ctr.fetch_sub(1);
	if (load_state.load() == 1) loaded_texes_ctr.fetch_sub(1);
	delete evaluator.exchange(nullptr);
	retire_name(gl_name);
	if (pixels != scratch_array) free(pixels);
}

void TEX_obj::change_path(std::string p, tex_fail_mode fail)
{
	path = std::move(p);
	fail_mode = fail;
}

void TEX_obj::change_mem(unsigned char* data, int width, int height, std::string)
{
	if (pixels && pixels != scratch_array && pixels != data) free(pixels);
	pixels = data;
	dx_vis = width;
	dy_vis = height;
	fail_mode = tex_fail_alert;
	from_file = 0;
	if (flags == 0 && (!is_pow2(width) || !is_pow2(height)))
		MACIBM_alert(0, "Error: texture buffer has non-power-of-2 dims", path, "", "", 2);
}

void TEX_obj::bind(int unit, int mode)
{
	// fail_load() also moves load_state to 1 but sets vram to 0, so a failed texture shows the
	// grey default.
	unsigned name = (load_state.load() == 1 && vram > 0) ? gl_name : 3;
	TEX_bind_ref(static_cast<int>(name), unit, mode, target);
}

void TEX_obj::retain()
{
	if (refcount.fetch_add(1) + 1 <= 0) MACIBM_alert(0, "Ref count never went positive", "", path, "", 3);
}

void TEX_obj::release_kill()
{
	if (refcount.fetch_sub(1) == 1) {
		tman.unregister_one_texture(this);
		delete this;
	}
}

// Gives up a reference without deleting: unlike after release_kill(), the object stays alive at
// count 0.
void TEX_obj::release_suspend()
{
	if (refcount.fetch_sub(1) - 1 < 0) MACIBM_alert(0, "Ref count went negative", "", path, "", 3);
}

void TEX_obj::queue_load(UTL_threadpool* pool)
{
	int expected = 0;
	// Only the caller that flips queued from 0 to 1 submits the task, so repeated requests make
	// one load. The reference taken next is handed back in do_it().
	if (!queued.compare_exchange_strong(expected, 1)) return;
	refcount.fetch_add(1);
	pool->queue_task(this, 0);
}

bool TEX_obj::do_it(int)
{
	load();
	queued.store(0);
	// Last access to a member: once this reference is gone, another thread may delete the object.
	refcount.fetch_sub(1);
	return false;
}

// Takes ownership of e and deletes the previous one; null just removes it. owner is set before e
// becomes visible to load().
void TEX_obj::replace_evaluator(TEX_evaluator* e)
{
	if (e) e->owner = this;
	delete evaluator.exchange(e);
}

int TEX_obj::loaded_texes() { return loaded_texes_ctr.load(); }
int TEX_obj::total_texes() { return total_texes_ctr.load(); }

void TEX_obj::init_texes()
{
	if (!sKillQueue) sKillQueue = new kill_queue;
}

void TEX_obj::delete_some_texes()
{
	if (!sKillQueue) return;
	for (;;) {
		int n = sKillQueue->count.load();
		if (n <= 0 || !sKillQueue->count.compare_exchange_strong(n, n - 1)) {
			if (n <= 0) return;
			continue;
		}
		unsigned name;
		{
			std::lock_guard<std::mutex> g(sKillQueue->lock);
			if (sKillQueue->names.empty()) return;
			name = sKillQueue->names.front();
			sKillQueue->names.pop_front();
		}
		if (!name) return;
		glDeleteTextures(1, &name);
		TEX_reset_bind();
	}
}

void TEX_obj::kill_texes()
{
	delete_some_texes();
	delete sKillQueue;
	sKillQueue = nullptr;
}

// Picks the reduction ratio and stores the resulting size in dx_vis and dy_vis. The order sets
// priority: flags adjust the global ratio, the caller's request caps it, and the hardware limit is
// applied last. 1024 x 512 with ratio 1 and request 0.5 gives 0.5 and 512 x 256.
float TEX_obj::get_scale(float requested, int width, int height)
{
	float s = tman_class::scale_rat();
	if (flags & tex_res_up) s = std::clamp(s * 2.0f, 0.0f, 1.0f);
	if (flags & tex_res_down) s = std::clamp(s * 0.5f, 0.0f, 1.0f);
	if (flags & tex_full_res) s = 1.0f;
	s = std::min(s, requested);
	// Raises the ratio until neither side falls below one pixel: 256 x 4 at 0.125 goes up to 0.25,
	// giving 64 x 1.
	if (width > 0) s = std::max(s, 1.0f / width);
	if (height > 0) s = std::max(s, 1.0f / height);
	int max_size = glExt.max_tex_size > 0 ? glExt.max_tex_size : TEX_MAX_SIDE;
	while (width * s > max_size || height * s > max_size) s *= 0.5f;
	dx_vis = static_cast<int>(width * s);
	dy_vis = static_cast<int>(height * s);
	for (int v : {width, height, dx_vis, dy_vis})
		if (v < 1 || v > TEX_MAX_SIDE) {
			MACIBM_alert(0, "Trying to create a texture either less than 1 or greater than 2048!", path, "value:",
				fmt("%1.0f", v), 3);
			break;
		}
	return s;
}

// Common exit for a load that cannot finish. The object is marked loaded with vram 0, so bind()
// falls back to grey and drawing goes on; decoded is freed unless it is the scratch buffer.
// Returns 0 for load() to pass on.
int TEX_obj::fail_load(unsigned char* decoded)
{
	dx_vis = dy_vis = dx_tot = dy_tot = 2;
	vram = 0;
	format = GL_RGB;
	int expected = 0;
	load_state.compare_exchange_strong(expected, 1);
	switch (fail_mode) {
	case tex_fail_scene:
		tman.got_scene_load_fail();
		break;
	case tex_fail_plane:
		tman.got_plane_load_fail();
		break;
	case tex_fail_instl:
		tman.got_instl_load_fail();
		break;
	case tex_fail_alert:
		MACIBM_alert(0, "Trying to load a texture that you do not have!", "This smacks of a mis-installed copy of Aviarix!",
			"Get a new download from " + support_web_address + ". The missing file is:", path, 2);
		break;
	default:
		break;
	}
	if (fail_mode != tex_fail_silent) xer << "WARNING: we are missing the texture: " << path << ".\n";
	if (decoded && decoded != scratch_array) free(decoded);
	return 0;
}

int TEX_obj::load()
{
	if (flags < 0 || flags > 0x7FFFFF)
		MACIBM_alert(0, "Trying to bind an invalid filter type!", path, "value:", fmt("%1.0f", flags), 3);
	int code = flags & 15;
	if (code == 0)
		MACIBM_alert(0, "BAD color enum for tman - see tman for valid colors!  We cannot pass 0.", "", "", "", 3);
	unsigned want = requested_format(code);
	png_alpha_mode alpha = alpha_mode_of(code);
	bool raw = flags & tex_raw;
	bool main_thread = on_main_thread();

	if ((UTL_are_we_mem_panicked() && fail_mode != tex_fail_alert) || (from_file != 0 && from_file != 1))
		return fail_load(nullptr);

	TEX_image_desc desc;
	unsigned char* data = nullptr;  // what is uploaded
	unsigned char* owned = nullptr; // freed when the load ends
	int max_size = glExt.max_tex_size > 0 ? glExt.max_tex_size : TEX_MAX_SIDE;

	if (!from_file) {
		for (int v : {dx_vis, dy_vis})
			if (v < 1 || v > max_size) {
				MACIBM_alert(0, "Trying to create a texture either less than 1 or greater than the hw size!", path,
					"value:", fmt("%1.0f", v), 3);
				return fail_load(nullptr);
			}
		data = pixels;
		// Ownership moves to this call, which frees the buffer after the upload. A second load()
		// without a new change_mem() then finds pixels null and uploads no image data.
		if (pixels != scratch_array) {
			owned = pixels;
			pixels = nullptr;
		}
		desc.format = want;
		desc.width = dx_vis;
		desc.height = dy_vis;
	} else {
		std::string file = path;
		float scale = 1.0f;
		if (TEX_evaluator* e = evaluator.load()) e->evaluate(file, scale);
		std::string probe = file;
		if (!UTL_path_is_resource(probe)) {
			std::string base = file;
			nuke_ext(base);
			const char* order[3] = {".dds", ".png", ".bmp"};
			// The default order is dds, png, bmp; the swap makes it png, dds, bmp. If none exists,
			// the given path is opened as it stands.
			if ((flags & tex_no_dds_pref) || !reno.comp_texes) std::swap(order[0], order[1]);
			for (const char* ext : order)
				if (file_exists(base + ext)) {
					file = base + ext;
					break;
				}
		}
		xmap_class view(file, 0, 0);
		if (!view.begin || view.end - view.begin < 8) return fail_load(nullptr);
		normal_mode = 2;
		float gamma = 2.2f;
		bool dds = false;
		int ok = 0;
		// The content decides the reader, not the extension. The cursor is rewound before each
		// further reader because an earlier one may have moved it.
		if (!memcmp(view.begin, "DDS ", 4)) {
			ok = TEX_load_dds(file, &view, data, desc, gamma);
			dds = ok;
		}
		if (!ok && view.begin[0] == 'B' && view.begin[1] == 'M') {
			view.cursor = view.begin;
			ok = TEX_load_bmp(file, &view, owned, want, 0, 1, desc);
		}
		if (!ok && TEX_is_png(view.begin, view.end - view.begin)) {
			view.cursor = view.begin;
			ok = TEX_load_png(file, &view, owned, want, 0, 1, alpha, raw ? 0 : 1, desc, &normal_mode);
		}
		if (!ok) return fail_load(owned);
		if (desc.width > TEX_MAX_SIDE || desc.height > TEX_MAX_SIDE) {
			MACIBM_alert(0, "Too large a texture!", "I can't load this!", "", path, 1);
			return fail_load(owned);
		}
		float s = get_scale(scale, desc.width, desc.height);
		int factor = std::max(1, static_cast<int>(std::lround(1.0f / s)));
		if (dds) {
			if (!is_pow2(desc.width) || !is_pow2(desc.height)) {
				MACIBM_alert(0, "Error: the texture", path, "is DDS but its size is not power of 2.", "", 2);
				return fail_load(nullptr);
			}
			if (!desc.has_mips) {
				MACIBM_alert(0, "Error: the texture", path, "is DDS but does not have pre-generated mipmaps.", "", 2);
				return fail_load(nullptr);
			}
			// Levels too large are skipped, not decoded.
			while (factor > 1 && (desc.width > 1 || desc.height > 1)) {
				TEX_image_desc top = desc;
				top.has_mips = 0;
				// Steps over one level's bytes. From 1024 x 1024 with factor 4, two steps skip
				// 1024 and 512 and leave 256 as the top level.
				data += TEX_bytes_needed_for_image(top);
				desc.width = std::max(1, desc.width / 2);
				desc.height = std::max(1, desc.height / 2);
				factor /= 2;
			}
			int64_t bytes = TEX_bytes_needed_for_image(desc);
			owned = static_cast<unsigned char*>(malloc_can_fail(static_cast<unsigned>(bytes)));
			if (!owned) return fail_load(nullptr);
			// The data has to leave the view, which closes at the end of this block, and the flip
			// below edits the copy.
			memcpy(owned, data, bytes);
			data = owned;
			const unsigned char* table = nullptr;
			float disp = TEX_display_gamma();
			if (!raw && gamma == 1.8f && disp != 1.8f) table = TEX_gamma_18();
			if (!raw && gamma == 2.2f && disp != 2.2f) table = TEX_gamma_22();
			if (TEX_flip_y(desc, data, table) && desc.format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT)
				desc.format = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
			dx_vis = desc.width;
			dy_vis = desc.height;
		} else {
			if ((!is_pow2(desc.width) || !is_pow2(desc.height)) && !(flags & (tex_npot_ok | tex_npot_ok2)))
				xer << "WARNING: texture " << path << " has a size that is not a power of 2; it may not render correctly.\n";
			// The readers already padded the buffer to powers of two, so desc is raised to match
			// and the padding becomes image: 100 x 60 turns into 128 x 64 with row_pad 0. dx_vis
			// and dy_vis keep the scaled size of the picture itself.
			desc.width = TEX_next_pow2(desc.width);
			desc.height = TEX_next_pow2(desc.height);
			desc.row_pad = 0;
			data = owned;
			if (factor != 1) TEX_downscale(desc, data, std::min(factor, desc.width), std::min(factor, desc.height));
		}
		from_file = 1;
	}

	// Preparation.
	if (desc.format == GL_RGBA && from_file && data && !desc.has_mips && !raw) TEX_clean_edge(desc, data);
	if ((flags & tex_gradient) && data) TEX_make_gradient(data, desc, 1.0f);
	unsigned pixel_format = desc.format;
	unsigned internal = desc.format == GL_BGRA ? GL_RGBA
		: desc.format == GL_BGR ? GL_RGB
		: desc.format == GL_DEPTH_COMPONENT ? GL_DEPTH_COMPONENT24
											: desc.format;
	if (flags & tex_float) {
		if (internal == GL_RGB) internal = GL_RGB16F;
		else if (internal == GL_RGBA) internal = GL_RGBA16F;
		else if (internal == GL_RG) internal = GL_RG16F;
		else if (internal == GL_RED) internal = GL_R16F;
		else if (internal == GL_ALPHA) internal = GL_ALPHA16F_ARB;
	}
	if ((flags & tex_srgb) && glExt.framebuffer_srgb) {
		if (internal == GL_RGB) internal = GL_SRGB;
		else if (internal == GL_RGBA) internal = GL_SRGB_ALPHA;
	}
	bool integer = false;
	// Integer textures need an _INTEGER pixel format as well as an integer internal one, so both
	// change together, replacing any choice above.
	if (flags & tex_integer) {
		struct {
			unsigned from, pix, in;
		} map[] = {{GL_RGB, GL_RGB_INTEGER, GL_RGB16I}, {GL_RGBA, GL_RGBA_INTEGER, GL_RGBA16I},
			{GL_RG, GL_RG_INTEGER, GL_RG16I}, {GL_RED, GL_RED_INTEGER, GL_R16I}, {GL_ALPHA, GL_ALPHA_INTEGER_EXT, GL_ALPHA16I_EXT}};
		for (auto& m : map)
			if (pixel_format == m.from) {
				pixel_format = m.pix;
				internal = m.in;
				integer = true;
				break;
			}
	}
	if (flags & tex_8bit) {
		if (internal == GL_RGB) internal = GL_RGB8;
		else if (internal == GL_RGBA) internal = GL_RGBA8;
	}
	bool compressed = !integer && TEX_is_s3tc(desc.format);
	bool want_mips = flags & tex_mipmap;
	// Mipmaps have three sources: the driver builds them for ordinary uploads; compressed or
	// tex_8bit textures use the file's levels if present, otherwise the loop below shrinks the
	// image itself.
	bool driver_mips = want_mips && !compressed && !(flags & tex_8bit);
	bool program_mips = want_mips && !driver_mips && !desc.has_mips;
	// Compares with the previous load, so it has to come before dx_tot, dy_tot and format are
	// overwritten. Storage is reused only when size and format match.
	bool in_place = load_state.load() == 1 && main_thread && format == desc.format && dx_tot == desc.width &&
		dy_tot == desc.height && (!want_mips || driver_mips) && glExt.subtex_avail;
	dx_tot = desc.width;
	dy_tot = desc.height;
	format = desc.format;
	if (!from_file) {
		dx_vis = desc.width;
		dy_vis = desc.height;
	}
	TEX_image_desc vdesc = desc;
	vdesc.format = internal;
	vram = static_cast<int>(std::min<int64_t>(TEX_bytes_needed_for_image(vdesc), INT32_MAX));

	// The GL name; off the main thread a reload uploads into a fresh name.
	unsigned name = gl_name;
	// The main thread may still be drawing with the old name, so the new one is swapped in at the
	// end.
	if (!name || (!main_thread && load_state.load() == 1)) glGenTextures(1, &name);
	if (!gl_name) gl_name = name;
	if (main_thread)
		TEX_bind_ref(static_cast<int>(name), 0, 0, target);
	else
		glBindTexture(target, name);

	// Rows of any width: the buffers are tightly packed.
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	unsigned type = (flags & tex_float) ? GL_FLOAT : GL_UNSIGNED_BYTE;
	if (flags & tex_3d) {
		glTexImage3D(GL_TEXTURE_3D, 0, internal, 64, 32, 8, 0, pixel_format, type, data);
	} else {
		int w = desc.width, h = desc.height;
		unsigned char* level_data = data;
		TEX_image_desc ld = desc;
		for (int level = 0;; ++level) {
			ld.width = w;
			ld.height = h;
			ld.has_mips = 0;
			// Has to be set before the level 0 upload, which is what triggers the driver's
			// generation.
			if (driver_mips) glTexParameteri(target, GL_GENERATE_MIPMAP, 1);
			if (compressed) {
				if (glExt.glCompressedTexImage2DARB)
					glExt.glCompressedTexImage2DARB(GL_TEXTURE_2D, level, desc.format, w, h, 0,
						static_cast<GLsizei>(TEX_bytes_needed_for_image(ld)), level_data);
			} else if (in_place) {
				if (level_data) glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, pixel_format, type, level_data);
			} else {
				glTexImage2D(GL_TEXTURE_2D, level, internal, w, h, 0, pixel_format, type, level_data);
			}
			if (w == 1 && h == 1) break;
			if (want_mips && desc.has_mips) {
				if (level_data) level_data += TEX_bytes_needed_for_image(ld);
				w = std::max(1, w / 2);
				h = std::max(1, h / 2);
			} else if (program_mips && level_data) {
				// Overwrites the level just uploaded with the next smaller one; a side already at
				// 1 stays.
				TEX_downscale(ld, level_data, w > 1 ? 2 : 1, h > 1 ? 2 : 1);
				w = ld.width;
				h = ld.height;
			} else if (program_mips) {
				w = std::max(1, w / 2);
				h = std::max(1, h / 2);
			} else {
				break;
			}
		}
		if (compressed) {
			GLint is_comp = 0;
			glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &is_comp);
			if (is_comp) {
				GLint size = 0;
				glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
				// 1.33 approximates the whole chain, 1 + 1/4 + 1/16 and so on: 32768 bytes count
				// as 43581.
				vram = want_mips ? static_cast<int>(size * 1.33) : size;
			}
		}
	}
	glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

	// Sampling.
	glTexParameteri(target, GL_TEXTURE_WRAP_S, (flags & (tex_clamp | tex_clamp_s)) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
	glTexParameteri(target, GL_TEXTURE_WRAP_T, (flags & tex_clamp) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
	if (target == GL_TEXTURE_3D) glTexParameteri(target, GL_TEXTURE_WRAP_R, (flags & tex_clamp) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
	if (glExt.aniso_avail) glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
	if (flags & tex_nearest) {
		glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	} else {
		// Without mipmaps the filter must not ask for them; GL would treat the texture as
		// incomplete.
		glTexParameteri(target, GL_TEXTURE_MIN_FILTER, want_mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
		glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	}
	if (desc.format == GL_DEPTH_COMPONENT) {
		glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
		glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
	}

	// Comes before a new name or load_state is published below, so bind() cannot pick up the
	// upload until these calls have run.
	if (!main_thread) {
		glBindTexture(target, 0);
		glExt.finish_loading_objects();
	}
	// Only a reload off the main thread gets here. The new name is stored before the old one is
	// retired, so bind() stops using the old name before it is queued.
	if (name != gl_name) {
		unsigned old = gl_name;
		gl_name = name;
		retire_name(old);
	}
	// Only the step from 0 to 1 counts, so a reload is not counted twice.
	int expected = 0;
	if (load_state.compare_exchange_strong(expected, 1)) loaded_texes_ctr.fetch_add(1);
	if (owned && owned != scratch_array) free(owned);
	return 1;
}

// Turns the texture in slot into black with alpha 255 minus its red, so red 200 gives alpha 55. It
// reads level 0 back, edits it in scratch_array and writes it to the same storage, so the size
// stays.
void TEX_make_alpha_mask(int slot, int blur)
{
	OGL_setstate(1, 1, 1, 1, 1, 1);
	tman.bind_ref(slot, 0, 0);
	int w = static_cast<int>(tman.tex_dx_tot(slot)), h = static_cast<int>(tman.tex_dy_tot(slot));
	if (w < 1 || h < 1 || int64_t(w) * h * 4 > 16777216) return;
	unsigned char* p = scratch_array;
	glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, p);
	for (int i = 0; i < w * h; ++i) {
		unsigned char r = p[i * 4];
		p[i * 4] = p[i * 4 + 1] = p[i * 4 + 2] = 0;
		p[i * 4 + 3] = static_cast<unsigned char>(255 - r);
	}
	// Averages alpha over 3 x 3 texels; the border is left out so that the box stays inside the
	// image.
	if (blur)
		for (int y = 1; y < h - 1; ++y)
			for (int x = 1; x < w - 1; ++x) {
				int sum = 0;
				for (int dy = -1; dy <= 1; ++dy)
					for (int dx = -1; dx <= 1; ++dx) sum += p[((y + dy) * w + x + dx) * 4 + 3];
				p[(y * w + x) * 4 + 3] = static_cast<unsigned char>(sum / 9);
			}
	glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p);
}
