/*
 * Probes the OpenGL driver and records in glExt its strings, feature flags, entry points and
 * limits. init_extensions runs as a chain in which each step reads what earlier ones stored: the
 * strings give the version and flags, these decide which functions are looked up, a failed look-up
 * clears its flag, and command-line switches then override the result before it is classed and
 * logged. Driver queries made by the probe go through the OGL_gl_driver table. A look-up asks the
 * driver for a listed function only if the version or extension string advertises it, so the
 * strings and version must be stored first.
 */
#include "Quorvex/OGL/OGL_extensions.h"

#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_settings.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/alrt.h"

// The helpers below read the extension string from this object, not from the one a method is
// called on, so the probe has to run on this instance.
OGL_extensions glExt;

const std::string support_web_address = UTL_support_web_address();
const std::string support_email_address = "support@aviarix.com";

// Indexed by card_class: entries 0 and 1 are told apart by first_gen_shaders, 2 and 3 by
// instance_avail.
const char* const bucket_names[4] = {
	"First-generation DX9",
	"Later-generation DX9",
	"DX10 - No instancing",
	"DX10 or 11 - With instancing",
};

namespace {

// Expands the list once more to number its rows, so idx_ values, proc_rows and the first-to-last
// ranges used in the probe all follow the order of QV_GL_PROCS.
enum {
#define QV_GL_PROC_INDEX(name, type, core, arb, ext) idx_##name,
	QV_GL_PROCS(QV_GL_PROC_INDEX)
#undef QV_GL_PROC_INDEX
	proc_count
};
// Everything before glProgramParameteriEXT: the OpenGL 2.0 set.
constexpr int required_procs = idx_glProgramParameteriEXT;
// Adding, removing or moving a function across the required boundary stops the build here until
// the counts are brought into line; check the ranges passed to group at the same time.
static_assert(proc_count == 178 && required_procs == 126, "entry-point table");

// One function of the list. core is the lowest version number that includes it, on the scale where
// 2.1 is 210, or 0 for none; arb and ext are space-separated extension names, any one of which is
// enough. set and present reach the matching member of OGL_extensions without the caller knowing
// its type.
struct proc_row {
	const char* name;
	int core;
	const char* arb;
	const char* ext;
	void (*set)(OGL_extensions& e, void* p);
	bool (*present)(const OGL_extensions& e);
};

// The lambdas capture nothing, so they convert to plain function pointers, and each casts the
// address to the type of its own member.
const proc_row proc_rows[proc_count] = {
#define QV_GL_PROC_ROW(name, type, core, arb, ext) \
	{#name, core, arb, ext, [](OGL_extensions& e, void* p) { e.name = reinterpret_cast<type>(p); }, \
		[](const OGL_extensions& e) { return e.name != nullptr; }},
	QV_GL_PROCS(QV_GL_PROC_ROW)
#undef QV_GL_PROC_ROW
};

// The version number the probe read; the look-up needs it.
int s_version_num = 0;

bool ends_with(std::string_view s, std::string_view tail)
{
	return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Removes one suffix at most, so glBindBufferARB and glBindBuffer share the base name
// glBindBuffer.
std::string_view strip_suffix(std::string_view s)
{
	if (ends_with(s, "ARB") || ends_with(s, "EXT")) s.remove_suffix(3);
	return s;
}

// Plain substring test, as drivers have always been probed.
bool ext(const char* name)
{
	return glExt.gl_extensions && strstr(glExt.gl_extensions, name) != nullptr;
}

// Whole-word test for one of the space-separated names in list.
bool advertises_any(const char* list)
{
	const char* all = glExt.gl_extensions ? glExt.gl_extensions : "";
	std::string_view names(list);
	// Takes the wanted names off the front one at a time and stops at the first that is present.
	while (!names.empty()) {
		size_t sp = names.find(' ');
		std::string_view one = names.substr(0, sp);
		names = sp == std::string_view::npos ? std::string_view() : names.substr(sp + 1);
		// A doubled space gives an empty name, which strstr would find everywhere without p ever
		// moving on.
		if (one.empty()) continue;
		for (const char* p = all; (p = strstr(p, std::string(one).c_str())) != nullptr; p += one.size()) {
			// A hit counts only between spaces or the ends of the string, so a search for
			// GL_EXT_texture is not satisfied by GL_EXT_texture3D; the loop then goes on after the
			// false hit.
			bool starts = p == all || p[-1] == ' ';
			char after = p[one.size()];
			if (starts && (after == ' ' || after == 0)) return true;
		}
	}
	return false;
}

const proc_row* row_for(std::string_view name)
{
	// Built on the first call and keyed by base name, so the plain, ARB and EXT spellings all
	// reach one row. The keys are views into the name literals of proc_rows, which live as long as
	// the program.
	static const std::unordered_map<std::string_view, const proc_row*> by_base = [] {
		std::unordered_map<std::string_view, const proc_row*> m;
		for (const proc_row& r : proc_rows) m[strip_suffix(r.name)] = &r;
		return m;
	}();
	auto it = by_base.find(strip_suffix(name));
	return it == by_base.end() ? nullptr : it->second;
}

// Whether the driver advertises this exact name.
bool advertised(std::string_view name)
{
	// The suffix of the name asked for, not the one in the table, chooses the test: ARB and EXT
	// names need one of the row's extensions, a plain name needs the core version.
	const proc_row* r = row_for(name);
	if (!r) return true;  // not one of ours: the driver alone decides
	if (ends_with(name, "ARB")) return advertises_any(r->arb);
	if (ends_with(name, "EXT")) return advertises_any(r->ext);
	return r->core != 0 && s_version_num >= r->core;
}

void* try_name(const std::string& name)
{
	// glXGetProcAddressARB may return an address even for a function the driver does not support,
	// so a non-null pointer alone proves nothing and the advertised test comes first.
	if (!advertised(name)) return nullptr;
	return OGL_gl_driver.lookup(name.c_str());
}

void log_line(const std::string& s) { xer << s; }

const GLubyte* drv_get_string(GLenum n) { return glGetString(n); }
void drv_get_integerv(GLenum n, GLint* v) { glGetIntegerv(n, v); }
void drv_get_floatv(GLenum n, GLfloat* v) { glGetFloatv(n, v); }
// No display is current without a current GLX context, and the result is then null, which the
// probe turns into an empty string.
const char* drv_glx_client_extensions()
{
	Display* d = glXGetCurrentDisplay();
	return d ? glXGetClientString(d, GLX_EXTENSIONS) : nullptr;
}
void* drv_lookup(const char* name)
{
	return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}
int drv_get_fsaa() { return WIN_ogl_window_get_actual_fsaa(); }
void drv_set_fsaa(int level) { WIN_ogl_window_set_actual_fsaa(level); }

// The entries are positional and must keep the order of the members of OGL_driver.
const OGL_driver default_driver = {drv_get_string, drv_get_integerv, drv_get_floatv, drv_glx_client_extensions,
	drv_lookup, drv_get_fsaa, drv_set_fsaa};

// glGetString returns null on an error, such as when no context is current. Turning that into an
// empty string lets the probe search and compare the result without further checks.
const char* text_or_empty(const GLubyte* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

std::string tr(const char* s) { return UTL_translate_string(s, 0); }

void opengl_problem_alert()
{
	__MACIBM_alert(0, tr("There was a problem setting up OpenGL."),
		tr("You can still fly, but you may experience pauses during flight while scenery loads."), tr(""),
		tr("(Please send your log.txt file to Corvanth for debugging purposes.)"), 1, "Quorvex/OGL/OGL_extensions",
		__LINE__);
}

}  // namespace

// A changeable copy of the built-in table: the probe and the look-ups call through it, so putting
// other functions here changes what they see. OGL_default_driver gives the original entries back.
OGL_driver OGL_gl_driver = default_driver;
const OGL_driver& OGL_default_driver() { return default_driver; }

// Tries the spellings in turn and returns the first one that is both advertised and found. For
// glBlendFuncSeparateEXT that means the ARB name, the EXT name, then plain glBlendFuncSeparate; an
// ARB name falls back only to the plain one, and a plain name has no fallback.
void* glGetProcAddress(const char* name)
{
	std::string n(name);
	if (ends_with(n, "EXT")) {
		if (void* p = try_name(n.substr(0, n.size() - 3) + "ARB")) return p;
	}
	if (void* p = try_name(n)) return p;
	if (ends_with(n, "EXT") || ends_with(n, "ARB")) return try_name(n.substr(0, n.size() - 3));
	return nullptr;
}

void OGL_extensions::init_extensions()
{
	const OGL_driver& drv = OGL_gl_driver;

	// 1. Driver strings.
	gl_vendor = text_or_empty(drv.get_string(GL_VENDOR));
	gl_renderer = text_or_empty(drv.get_string(GL_RENDERER));
	gl_version = text_or_empty(drv.get_string(GL_VERSION));
	gl_extensions = text_or_empty(drv.get_string(GL_EXTENSIONS));
	const char* glx_ext = drv.glx_client_extensions();
	if (!glx_ext) glx_ext = "";

	// 2. Version number.
	int major = 0, minor = 0, build = 0, version = 100;
	// Two numbers are enough; the third, if there is one, becomes the build. "2.1.11931" gives
	// version 210 and build 11931, while "3.0 Mesa" gives 300 and leaves build at 0.
	if (sscanf(gl_version, "%d.%d.%d", &major, &minor, &build) >= 2) {
		version = major * 100 + minor * 10;
	} else {
		build = 0;
		static const struct {
			const char* text;
			int num;
		} prefixes[] = {{"1.1", 110}, {"1.2", 120}, {"1.3", 130}, {"1.4", 140}, {"1.5", 150}, {"2.0", 200},
			{"2.1", 210}};
		for (const auto& p : prefixes)
			if (strncmp(gl_version, p.text, 3) == 0) version = p.num;
	}
	// Has to be set before the entry points are fetched, since a plain name is accepted or refused
	// by comparing this with the row's core version.
	s_version_num = version;

	// 3. Flags from the version and the extension string.
	buniform_avail = ext("GL_EXT_bindable_uniform");
	aniso_avail = ext("GL_EXT_texture_filter_anisotropic");
	dis_fog_avail = ext("GL_NV_fog_distance");
	// Below 3.0 nearly every feature has to be named in the extension string; from 3.0 on, those
	// the core includes are simply taken as present. Flags set here are still provisional, because
	// a missing function clears them in step 5.
	if (version < 300) {
		if (version < 210) {
			pbo_avail = ext("GL_ARB_pixel_buffer_object");
		} else {
			pbo_avail = 1;
		}
		shad_lod_avail = ext("GL_ARB_shader_texture_lod");
		gpu_shad4_avail = ext("GL_EXT_gpu_shader4");
		sync_avail = ext("GL_ARB_sync");
		copy_buf_avail = ext("GL_ARB_copy_buffer");
		apple_fence_avail = ext("GL_APPLE_fence");
		pinned_avail = ext("GL_AMD_pinned_memory");
		framebuf_avail = ext("GL_EXT_framebuffer_object") || ext("GL_ARB_framebuffer_object");
		frameblit_avail = ext("GL_EXT_framebuffer_blit") || ext("GL_ARB_framebuffer_object");
		drawbuf2_avail = ext("GL_EXT_draw_buffers2");
		packed_stencil = ext("GL_EXT_packed_depth_stencil");
		tex_float_avail = ext("GL_ARB_texture_float");
		texture_rg = ext("GL_ARB_texture_rg");
		framebuffer_srgb = ext("GL_ARB_framebuffer_sRGB") || ext("GL_EXT_framebuffer_sRGB");
		gshader_avail = ext("GL_ARB_geometry_shader4") || ext("GL_EXT_geometry_shader4");
		instance_avail = ext("GL_ARB_instanced_arrays");
	} else {
		pbo_avail = 1;
		shad_lod_avail = ext("GL_ARB_shader_texture_lod");
		gpu_shad4_avail = 1;
		framebuf_avail = frameblit_avail = drawbuf2_avail = packed_stencil = 1;
		tex_float_avail = texture_rg = framebuffer_srgb = 1;
		apple_fence_avail = ext("GL_APPLE_fence");
		pinned_avail = ext("GL_AMD_pinned_memory");
		// These features entered the core after 3.0, so each has its own threshold, with the
		// extension as the way in below it. Instancing is taken for granted only from 400.
		sync_avail = version >= 320 ? 1 : ext("GL_ARB_sync");
		copy_buf_avail = version >= 310 ? 1 : ext("GL_ARB_copy_buffer");
		gshader_avail = version >= 320 ? 1 : (ext("GL_ARB_geometry_shader4") || ext("GL_EXT_geometry_shader4"));
		instance_avail = version >= 400 ? 1 : ext("GL_ARB_instanced_arrays");
	}

	// 4. Vendor quirks.
	if (strcmp(gl_vendor, "ATI Technologies Inc.") == 0) {
		// The build is the third number of the version string, and 0 means it was not given, in
		// which case nothing is disabled. Build 11931 loses sRGB and 11932 keeps it; --use_srgb
		// keeps it in either case. Testing the flag last means the log line appears only when
		// something was really switched off.
		if (!cmdline.has_option("--use_srgb") && build != 0 && build <= 11931 && framebuffer_srgb) {
			framebuffer_srgb = 0;
			log_line("Disabling sRGB for ATI Catalyst 12-10 and older drivers.\n");
		}
		// The same pattern with its own limit and switch: build 11762 is the last one to lose
		// pinned memory.
		if (!cmdline.has_option("--use_pinned") && build != 0 && build <= 11762 && pinned_avail) {
			pinned_avail = 0;
			log_line("Disabling pinned memory for Linux ATI Catalyst 12-8 and older.\n");
		}
	}
	// A first guess at the shader generation, which --limited_glsl and --unlimited_glsl can
	// override in step 9.
	if (strstr(gl_vendor, "NVIDIA") && !ext("GL_NV_fragment_program2")) first_gen_shaders = 1;
	if (!strstr(glx_ext, "GLX_SGIX_fbconfig") || !strstr(glx_ext, "GLX_SGIX_pbuffer")) {
		log_line("Disabling threaded OGL - we need pbuffer support for this.\n");
		threaded_avail = 0;
	}

	// 5. Entry points, group by group; an optional group loses its flag
	// when one of its members is missing, but the rest are still looked up.
	// A missing required entry point is a driver fault; a missing optional
	// one only switches its feature off, which healthy drivers do too.
	enum report { silent, optional, required };
	// Stores the result even when it is null, so a member that was looked up never keeps an older
	// address.
	auto get = [this](int idx, report how) {
		const proc_row& r = proc_rows[idx];
		void* p = glGetProcAddress(r.name);
		r.set(*this, p);
		if (!p && how == required)
			log_line(std::string("WARNING: extension missing proc ") + r.name +
				".  This is a problem with your video driver.\n");
		if (!p && how == optional)
			log_line(std::string("Note: optional extension proc ") + r.name +
				" is not available; its feature is switched off.\n");
		return p != nullptr;
	};
	// Fetches the rows from first to last, both included. A null flag marks the group as required;
	// a flag that is already 0 skips the group and leaves its members untouched.
	auto group = [&](int first, int last, int* flag) {
		if (flag && !*flag) return;
		for (int i = first; i <= last; ++i)
			if (!get(i, flag ? optional : required) && flag) *flag = 0;
	};
	get(idx_glMapBufferRange, silent);
	get(idx_glFlushMappedBufferRange, silent);
	// From here on each pair of names is a range in table order, so a function inserted between
	// the two in QV_GL_PROCS joins that group and shares its flag.
	group(idx_glBindBufferARB, idx_glGetQueryObjectuivARB, nullptr);
	group(idx_glProgramParameteriEXT, idx_glProgramParameteriEXT, &gshader_avail);
	group(idx_glUniformBufferEXT, idx_glGetUniformOffsetEXT, &buniform_avail);
	group(idx_glIsRenderbufferEXT, idx_glGenerateMipmapEXT, &framebuf_avail);
	group(idx_glBlitFramebufferEXT, idx_glBlitFramebufferEXT, &frameblit_avail);
	group(idx_glCompressedTexImage3DARB, idx_glGetCompressedTexImageARB, nullptr);
	group(idx_glBlendEquationSeparateEXT, idx_glBlendEquationSeparateEXT, nullptr);
	group(idx_glColorMaskIndexedEXT, idx_glIsEnabledIndexedEXT, &drawbuf2_avail);
	group(idx_glBlendFuncSeparateEXT, idx_glBlendFuncSeparateEXT, nullptr);
	group(idx_glGetUniformuivEXT, idx_glUniform4uivEXT, &gpu_shad4_avail);
	group(idx_glFenceSync, idx_glGetSynciv, &sync_avail);
	group(idx_glCopyBufferSubData, idx_glCopyBufferSubData, &copy_buf_avail);
	// These three are listed singly, so they need not stand next to each other in the table. One
	// missing function switches instancing off.
	if (instance_avail) {
		for (int i : {idx_glDrawArraysInstancedARB, idx_glDrawElementsInstancedARB, idx_glVertexAttribDivisorARB})
			if (!get(i, optional)) instance_avail = 0;
	}
	group(idx_glDrawBuffers, idx_glUniformMatrix4x3fv, nullptr);

	// Checks the stored pointers themselves instead of collecting results from the groups, so a
	// required row that no group covers is noticed too. However many are missing there is one
	// alert, and the names are in the log, which is flushed before it appears.
	bool missing_required = false;
	for (int i = 0; i < required_procs; ++i)
		if (!proc_rows[i].present(*this)) missing_required = true;
	if (missing_required) {
		xer.flush();
		__MACIBM_alert(0, "Aviarix requires at least an OpenGL 2.0 driver to run.", "", "", "", 3,
			"Quorvex/OGL/OGL_extensions", __LINE__);
	}

	// 6. Limits, kept for the log only.
	GLint lim[6] = {};
	const GLenum lim_names[6] = {GL_MAX_VERTEX_ATTRIBS, GL_MAX_VERTEX_UNIFORM_COMPONENTS, GL_MAX_VARYING_FLOATS,
		GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, GL_MAX_FRAGMENT_UNIFORM_COMPONENTS};
	for (int i = 0; i < 6; ++i) drv.get_integerv(lim_names[i], &lim[i]);

	// 7. GLSL version.
	glsl_version = 100;
	std::string glsl_text = "n/a";
	const GLubyte* glsl = drv.get_string(GL_SHADING_LANGUAGE_VERSION);
	glsl_text = glsl ? reinterpret_cast<const char*>(glsl) : "<null string>";
	int gmaj = 0, gmin = 0;
	// Brings both ways of writing the minor number to one scale: "1.20" gives 100 + 20 = 120, and
	// "1.2" gives 100 + 2 * 10 = 120. Text that does not parse leaves 100.
	if (glsl && sscanf(glsl_text.c_str(), "%d.%d", &gmaj, &gmin) == 2)
		glsl_version = gmaj * 100 + (gmin > 9 ? gmin : gmin * 10);

	// 8. Units and sizes.
	tex_units = 0;
	drv.get_integerv(GL_MAX_TEXTURE_UNITS, &tex_units);
	drv.get_integerv(GL_MAX_TEXTURE_IMAGE_UNITS, &tex_image_units);
	drv.get_integerv(GL_MAX_TEXTURE_COORDS, &tex_coords);
	max_anisotropy = 1.0f;
	// The query is valid only with the extension; without it the limit stays 1, which means no
	// anisotropic filtering.
	if (aniso_avail) drv.get_floatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &max_anisotropy);
	drv.get_integerv(GL_MAX_TEXTURE_SIZE, &max_tex_size);
	GLfloat point_range[2] = {};
	drv.get_floatv(GL_POINT_SIZE_RANGE, point_range);
	if (tex_units == 0) tex_units = 1;

	// 9. Command-line switches, in order: of two opposites the later wins.
	if (cmdline.has_option("--num_units")) tex_units = atoi(cmdline.get_option("--num_units").c_str());
	if (cmdline.has_option("--limited_glsl")) first_gen_shaders = 1;
	if (cmdline.has_option("--unlimited_glsl")) first_gen_shaders = 0;
	if (cmdline.has_option("--no_pbos")) pbo_avail = 0;
	if (cmdline.has_option("--no_idx_vram")) idx_in_vram = 0;
	if (cmdline.has_option("--no_subtex")) subtex_avail = 0;
	if (cmdline.has_option("--no_aniso_filtering")) {
		aniso_avail = 0;
		max_anisotropy = 1.0f;
	}
	if (cmdline.has_option("--no_shader_lod")) shad_lod_avail = 0;
	if (cmdline.has_option("--no_gpu_shader4")) gpu_shad4_avail = 0;
	if (cmdline.has_option("--use_shader_lod")) shad_lod_avail = 1;
	if (cmdline.has_option("--no_fbos")) framebuf_avail = 0;
	if (cmdline.has_option("--no_fbo_blit")) frameblit_avail = 0;
	if (cmdline.has_option("--no_threaded_ogl")) threaded_avail = 0;
	if (cmdline.has_option("--no_instancing")) instance_avail = 0;
	if (cmdline.has_option("--no_tex_rg")) texture_rg = 0;
	if (cmdline.has_option("--no_srgb")) framebuffer_srgb = 0;
	// Clears both kinds of fence, so finish_loading_objects falls back to a plain flush.
	if (cmdline.has_option("--no_fence")) {
		apple_fence_avail = 0;
		sync_avail = 0;
	}
	if (cmdline.has_option("--no_pinned")) pinned_avail = 0;

	// 10. This program never draws from worker threads.
	threaded_avail = 0;

	// 11. Card class.
	if (gpu_shad4_avail && texture_rg)
		card_class = instance_avail ? 3 : 2;
	else
		card_class = first_gen_shaders ? 0 : 1;

	// 12. The capability block.
	{
		// Written after the switches and the card class, so the log shows the values the program
		// will use and not only what the driver offered.
		std::ostream& o = xer.stream();
		o << "\n";
		o << "OpenGL Vendor    : " << gl_vendor << "\n";
		o << "OpenGL Render    : " << gl_renderer << "\n";
		// Shows the driver's text beside the version and build parsed from it, so a misread string
		// can be spotted in the log.
		o << "OpenGL Version   : " << gl_version << " (" << version << "/" << build << ")\n";
		o << "OpenGL Extensions: " << gl_extensions << "\n";
		o << "GLX Extensions: " << glx_ext << "\n";
		o << "\n";
		o << "threaded_avail   : " << threaded_avail << "\tdis_fog_avail    : " << dis_fog_avail
		  << "\tinstance_avail   : " << instance_avail << "\tpbo_avail        : " << pbo_avail << "\n";
		o << "aniso_avail      : " << aniso_avail << "\tgshader_avail    : " << gshader_avail
		  << "\tbuniform_avail   : " << buniform_avail << "\tshad_lod_avail   : " << shad_lod_avail << "\n";
		o << "gpu_shad4_avail  : " << gpu_shad4_avail << "\tframebuf_avail   : " << framebuf_avail
		  << "\tframeblit_avail  : " << frameblit_avail << "\tdrawbuf2_avail   : " << drawbuf2_avail << "\n";
		o << "tex_float_avail  : " << tex_float_avail << "\tpacked_stencil   : " << packed_stencil
		  << "\ttexture_rg       : " << texture_rg << "\tframebuffer_srgb : " << framebuffer_srgb << "\n";
		// The last field prints 1 for sync objects, apple when only the Apple fence is present,
		// and 0 for neither.
		o << "copy_buf_avail   : " << copy_buf_avail << "\tpinned_avail     : " << pinned_avail
		  << "\tsync/fence       : " << (sync_avail ? "1" : apple_fence_avail ? "apple" : "0") << "\n";
		o << "max tex units    : " << tex_units << " (" << tex_image_units << "/" << tex_coords << ")\n";
		o << "max iso filtering: " << max_anisotropy << "\n";
		o << "max texture size : " << max_tex_size << " (hardware limit)\n";
		o << "max point size   : " << point_range[1] << "\n";
		o << "idx in vram      : " << idx_in_vram << "\n";
		o << "GLSL Version     :" << glsl_text << "/" << glsl_version << "\n";
		o << "first-gen shaders: " << first_gen_shaders << "\n";
		o << "(" << lim[0] << "/" << lim[1] << "/" << lim[2] << "/" << lim[3] << "/" << lim[4] << "/" << lim[5]
		  << ")\n";
		// Raised to the larger of the two counts only now, after the line above has logged them
		// separately.
		if (tex_image_units > tex_units) tex_units = tex_image_units;
		o << "This video card is: " << bucket_names[card_class]
		  << (glMapBufferRange && glFlushMappedBufferRange ? " (found glMapBufferRange)" : "") << "\n";
	}

	// 13. Drivers that cannot run the program.
	std::string message;
	// The three tests run in order and a later match replaces the message, so a known renderer
	// name is reported in preference to the low version it may also have.
	if (version < 200)
		message = tr("Your graphics hardware cannot support Aviarix. Aviarix requires a graphics card with 128 MB "
					 "of VRAM and pixel shaders.");
	if (strcmp(gl_renderer, "GDI Generic") == 0) message = tr("You do not have OpenGL drivers installed!");
	// Compares the first seven characters only, because the renderer string goes on after that
	// word.
	if (strncmp(gl_renderer, "Gallium", 7) == 0) message = tr("Aviarix does not support the Gallium driver stack.");
	if (!message.empty()) {
		xer.flush();
		// The switch changes the wording and the kind of alert; the rest of the probe follows in
		// both cases if the alert returns.
		if (cmdline.has_option("--force_run")) {
			__MACIBM_alert(0, message, tr("Your system does not meet Aviarix's hardware requirements."),
				tr("You have used the force-run command inline option to run Aviarix anyway, but it may crash."),
				tr("Go to ") + support_web_address +
					tr(" for system requirements and tech support information."),
				1, "Quorvex/OGL/OGL_extensions", __LINE__);
		} else {
			__MACIBM_alert(0, message, tr("First, try updating or re-installing your graphics drivers."),
				tr("If this does not help, check your graphics card specifications."),
				tr("For tech support, email ") + support_email_address, 2, "Quorvex/OGL/OGL_extensions",
				__LINE__);
		}
	}

	// 14. Software renderers: a warning only.
	if (strcmp(gl_renderer, "GENERIC") == 0 || strcmp(gl_renderer, "Generic") == 0 ||
		strcmp(gl_renderer, "generic") == 0 || strcmp(gl_renderer, "Mesa GLX Indirect") == 0) {
		// The names are compared whole, so "GDI Generic" is handled by step 13 alone and does not
		// raise this second alert.
		__MACIBM_alert(0,
			tr("I can not find a 3-D accelerator card that can handle OpenGL that has correctly installed drivers."),
			tr("I will still let you run the simulator, but the frame rate will NOT allow for a good simulation."),
			tr("To fly realistically, you must get a 3-D accelerator card that can handle OpenGL. ") + tr("See ") +
				support_web_address + tr(" for a list of the currently-compatible 3-D video cards."),
			"", 1, "Quorvex/OGL/OGL_extensions", __LINE__);
	}

	// 15. Bring the window's anti-aliasing level into line with the driver.
	GLint samples = 0;
	// Asks the current framebuffer how many samples it really has; 0 or 1 means no anti-aliasing.
	// The stored level is changed only when the two disagree on whether it is on at all, so a
	// level of 2 with 8 samples stays as it is.
	drv.get_integerv(GL_SAMPLES, &samples);
	if (samples <= 1) {
		if (drv.get_actual_fsaa() > 0) {
			drv.set_actual_fsaa(0);
			log_line("Note: Aviarix preferences are set to enable FSAA, but it is disabled by the driver control "
					 "panel.\n");
		}
	} else if (drv.get_actual_fsaa() == 0) {
		// Turns a sample count into a level: 4 samples give 2, 8 give 3 and 16 give 4. Any other
		// count above 1, such as 2 or 6, gives 1.
		drv.set_actual_fsaa(samples == 8 ? 3 : samples == 16 ? 4 : samples == 4 ? 2 : 1);
		log_line("Note: Aviarix preferences are set to disable FSAA, but it is enabled by the driver control "
				 "panel.\n");
	}
	xer.flush();
}

void OGL_extensions::kill_threaded_avail_for_zorvel() { threaded_avail = 0; }

void OGL_extensions::threaded_ogl_failed()
{
	// The flag also serves as the guard against repeats: once it is cleared, further failures
	// return without another alert.
	if (!threaded_avail) return;
	threaded_avail = 0;
	opengl_problem_alert();
}

void OGL_extensions::framebuf_failed()
{
	// As above, only the first failure raises the alert. Blitting copies between framebuffer
	// objects, so it is switched off with them.
	if (!framebuf_avail) return;
	framebuf_avail = 0;
	frameblit_avail = 0;
	opengl_problem_alert();
}

// Called with the context current. With sync objects it waits until the GPU has finished the
// commands issued so far; otherwise it only hands them to the driver and returns at once.
void OGL_extensions::finish_loading_objects()
{
	if (sync_avail) {
		GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
		// The flush bit makes sure the fence itself is submitted; without it the wait could run to
		// its limit for a command never sent. The limit is in nanoseconds, so 20 seconds, after
		// which loading carries on regardless of the result.
		glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 20000000000ull);
		glDeleteSync(fence);
	} else {
		glFlush();
	}
}

std::string OGL_get_token_name(GLenum value)
{
// The # operator takes the argument before it is expanded, so each entry pairs the numeric value
// with the constant's spelling.
#define T(name) {name, #name}
	// Built once, on the first call, and reused by later ones.
	static const std::unordered_map<GLenum, const char*> names = {
		T(GL_INVALID_ENUM), T(GL_INVALID_VALUE), T(GL_INVALID_OPERATION), T(GL_STACK_OVERFLOW),
		T(GL_STACK_UNDERFLOW), T(GL_OUT_OF_MEMORY),
		T(GL_POINTS), T(GL_LINES), T(GL_LINE_LOOP), T(GL_LINE_STRIP), T(GL_TRIANGLES), T(GL_TRIANGLE_STRIP),
		T(GL_TRIANGLE_FAN), T(GL_QUADS), T(GL_QUAD_STRIP), T(GL_POLYGON),
		T(GL_BYTE), T(GL_UNSIGNED_BYTE), T(GL_SHORT), T(GL_UNSIGNED_SHORT), T(GL_INT), T(GL_UNSIGNED_INT),
		T(GL_FLOAT), T(GL_2_BYTES), T(GL_3_BYTES), T(GL_4_BYTES), T(GL_DOUBLE),
		T(GL_FLOAT_VEC2), T(GL_FLOAT_VEC3), T(GL_FLOAT_VEC4), T(GL_INT_VEC2), T(GL_INT_VEC3), T(GL_INT_VEC4),
		T(GL_BOOL), T(GL_BOOL_VEC2), T(GL_BOOL_VEC3), T(GL_BOOL_VEC4), T(GL_FLOAT_MAT2), T(GL_FLOAT_MAT3),
		T(GL_FLOAT_MAT4), T(GL_SAMPLER_1D), T(GL_SAMPLER_2D), T(GL_SAMPLER_3D), T(GL_SAMPLER_CUBE),
		T(GL_SAMPLER_1D_SHADOW), T(GL_SAMPLER_2D_SHADOW),
		T(GL_ALPHA4), T(GL_ALPHA8), T(GL_ALPHA12), T(GL_ALPHA16), T(GL_LUMINANCE4), T(GL_LUMINANCE8),
		T(GL_LUMINANCE12), T(GL_LUMINANCE16), T(GL_LUMINANCE4_ALPHA4), T(GL_LUMINANCE6_ALPHA2),
		T(GL_LUMINANCE8_ALPHA8), T(GL_LUMINANCE12_ALPHA4), T(GL_LUMINANCE12_ALPHA12), T(GL_LUMINANCE16_ALPHA16),
		T(GL_INTENSITY), T(GL_INTENSITY4), T(GL_INTENSITY8), T(GL_INTENSITY12), T(GL_INTENSITY16),
		T(GL_R3_G3_B2), T(GL_RGB4), T(GL_RGB5), T(GL_RGB8), T(GL_RGB10), T(GL_RGB12), T(GL_RGB16), T(GL_RGBA2),
		T(GL_RGBA4), T(GL_RGB5_A1), T(GL_RGBA8), T(GL_RGB10_A2), T(GL_RGBA12), T(GL_RGBA16),
		T(GL_RGBA32F_ARB), T(GL_RGB32F_ARB), T(GL_ALPHA32F_ARB), T(GL_INTENSITY32F_ARB), T(GL_LUMINANCE32F_ARB),
		T(GL_LUMINANCE_ALPHA32F_ARB), T(GL_RGBA16F_ARB), T(GL_RGB16F_ARB), T(GL_ALPHA16F_ARB),
		T(GL_INTENSITY16F_ARB), T(GL_LUMINANCE16F_ARB), T(GL_LUMINANCE_ALPHA16F_ARB),
		T(GL_RGBA32UI_EXT), T(GL_RGB32UI_EXT), T(GL_ALPHA32UI_EXT), T(GL_INTENSITY32UI_EXT),
		T(GL_LUMINANCE32UI_EXT), T(GL_LUMINANCE_ALPHA32UI_EXT), T(GL_RGBA16UI_EXT), T(GL_RGB16UI_EXT),
		T(GL_ALPHA16UI_EXT), T(GL_INTENSITY16UI_EXT), T(GL_LUMINANCE16UI_EXT), T(GL_LUMINANCE_ALPHA16UI_EXT),
		T(GL_RGBA8UI_EXT), T(GL_RGB8UI_EXT), T(GL_ALPHA8UI_EXT), T(GL_INTENSITY8UI_EXT), T(GL_LUMINANCE8UI_EXT),
		T(GL_LUMINANCE_ALPHA8UI_EXT), T(GL_RGBA32I_EXT), T(GL_RGB32I_EXT), T(GL_ALPHA32I_EXT),
		T(GL_INTENSITY32I_EXT), T(GL_LUMINANCE32I_EXT), T(GL_LUMINANCE_ALPHA32I_EXT), T(GL_RGBA16I_EXT),
		T(GL_RGB16I_EXT), T(GL_ALPHA16I_EXT), T(GL_INTENSITY16I_EXT), T(GL_LUMINANCE16I_EXT),
		T(GL_LUMINANCE_ALPHA16I_EXT), T(GL_RGBA8I_EXT), T(GL_RGB8I_EXT), T(GL_ALPHA8I_EXT), T(GL_INTENSITY8I_EXT),
		T(GL_LUMINANCE8I_EXT), T(GL_LUMINANCE_ALPHA8I_EXT), T(GL_RED_INTEGER_EXT), T(GL_GREEN_INTEGER_EXT),
		T(GL_BLUE_INTEGER_EXT), T(GL_ALPHA_INTEGER_EXT), T(GL_RGB_INTEGER_EXT), T(GL_RGBA_INTEGER_EXT),
		T(GL_BGR_INTEGER_EXT), T(GL_BGRA_INTEGER_EXT), T(GL_LUMINANCE_INTEGER_EXT),
		T(GL_LUMINANCE_ALPHA_INTEGER_EXT), T(GL_RGBA_INTEGER_MODE_EXT),
		T(GL_RG), T(GL_RG_INTEGER), T(GL_R8), T(GL_R16), T(GL_RG8), T(GL_RG16), T(GL_R16F), T(GL_R32F),
		T(GL_RG16F), T(GL_RG32F), T(GL_R8I), T(GL_R8UI), T(GL_R16I), T(GL_R16UI), T(GL_R32I), T(GL_R32UI),
		T(GL_RG8I), T(GL_RG8UI), T(GL_RG16I), T(GL_RG16UI), T(GL_RG32I), T(GL_RG32UI),
		T(GL_SRGB8_EXT), T(GL_SRGB_ALPHA_EXT), T(GL_SRGB8_ALPHA8_EXT), T(GL_SLUMINANCE_ALPHA_EXT),
		T(GL_SLUMINANCE8_ALPHA8_EXT), T(GL_SLUMINANCE_EXT), T(GL_SLUMINANCE8_EXT), T(GL_COMPRESSED_SRGB_EXT),
		T(GL_COMPRESSED_SRGB_ALPHA_EXT), T(GL_COMPRESSED_SLUMINANCE_EXT), T(GL_COMPRESSED_SLUMINANCE_ALPHA_EXT),
		T(GL_COMPRESSED_SRGB_S3TC_DXT1_EXT), T(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT),
		T(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT), T(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT),
		T(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), T(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT),
		T(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT), T(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT),
		T(GL_DEPTH_COMPONENT16_ARB), T(GL_DEPTH_COMPONENT24_ARB), T(GL_DEPTH_COMPONENT32_ARB),
		T(GL_DEPTH24_STENCIL8_EXT),
		T(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT), T(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT),
		T(GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT), T(GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT),
		T(GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT), T(GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT),
		T(GL_FRAMEBUFFER_UNSUPPORTED_EXT),
	};
#undef T
	auto it = names.find(value);
	if (it != names.end()) return it->second;
	// An unlisted value comes back as eight hex digits: 0x1234 gives "0x00001234", ten characters
	// and a terminator, which fit the buffer.
	char buf[16];
	snprintf(buf, sizeof buf, "0x%08x", value);
	return buf;
}
