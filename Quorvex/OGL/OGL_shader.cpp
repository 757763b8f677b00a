/*
 * Construction gathers names and paths, creates one GL program and builds it at once. A reload
 * repeats that build on the same program, so its id stays valid while the stage ids and locations
 * may change. Each stage's text is joined from four pieces, compiled and attached; then the
 * program is linked and its locations are looked up again. Binding and the uniform setters compare
 * with remembered values and skip needless calls, so a raw GL call that changes the program in use
 * or its uniforms would leave those values wrong.
 */
#include "Quorvex/OGL/OGL_shader.h"

#include <cstdio>
#include <fstream>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_stats.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/xmap.h"

OGL_shader* OGL_shader::current_shader = nullptr;
// A null entry stands for no program: either nothing was bound at the push, or the saved shader
// has been destroyed since.
std::vector<OGL_shader*>& OGL_shader::stack = *new std::vector<OGL_shader*>;
std::set<OGL_shader*>& OGL_shader::shaders = *new std::set<OGL_shader*>;

namespace {

const std::string shader_dir = rsrc_path + "shaders/";

UTL_stat g_num_shaders("shader/total_shaders", 0, 0.0f);

// Passes 1 so that a broken file edited while the program runs gives a warning instead of ending
// it.
void do_reload() { OGL_shader::reload_all_shaders(1); }
UTL_remote_cmd cmd_do_pick_tex("Reload Pixel Shaders...", do_reload);

// Writes a shader's or a program's info log to the log and standard output.
void log_shader_obj(const std::string& name, const std::string& prefix, GLuint obj, bool program)
{
	GLint n = 0;
	if (program)
		glExt.glGetProgramiv(obj, GL_INFO_LOG_LENGTH, &n);
	else
		glExt.glGetShaderiv(obj, GL_INFO_LOG_LENGTH, &n);
	if (n < 0) n = 0;
	// One byte more than the log length, so the buffer is never empty and its text is always
	// terminated.
	std::vector<char> buf(size_t(n) + 1, 0);
	GLsizei written = 0;
	// The length counts the terminating zero, so the buffer size n takes the
	// whole log.
	GLsizei ask = n;
	if (program)
		glExt.glGetProgramInfoLog(obj, ask, &written, buf.data());
	else
		glExt.glGetShaderInfoLog(obj, ask, &written, buf.data());
	if (written < 0) written = 0;
	if (written > n) written = n;
	std::string info(buf.data(), size_t(written));
	xer << "=====" << name << "=====\n";
	xer << "   (prefix:\n";
	xer << prefix << "end prefix)\n";
	xer << info << "\n";
	std::printf("%s: %s\n", name.c_str(), info.c_str());
	std::fflush(stdout);
	xer.flush();
}

// Returns the joined text of all pieces handed to glShaderSource, which is what the compiler saw.
// The queried length counts the terminating zero but written does not, so the string ends before
// it.
std::string get_shader_src(GLuint obj)
{
	GLint n = 0;
	glExt.glGetShaderiv(obj, GL_SHADER_SOURCE_LENGTH, &n);
	if (n <= 0) return std::string();
	std::vector<char> buf(size_t(n), 0);
	GLsizei written = 0;
	glExt.glGetShaderSource(obj, n, &written, buf.data());
	if (written < 0) written = 0;
	if (written > n) written = n;
	return std::string(buf.data(), size_t(written));
}

// A stage file that is not there cannot be worked around.
void missing_file(const std::string& path)
{
	__MACIBM_alert(0, UTL_translate_string("We were unable to load the shader file:", 0), path, "",
		UTL_translate_string("Re-run the Aviarix installer/updater to correct this problem.", 0), 2,
		"Quorvex/OGL/OGL_shader", __LINE__);
}

// Whether a warning alert waits for the user: with alerts only logged, or
// before OpenGL is ready, it returns at once.
bool warning_is_seen() { return !UTL_cmdline::no_alerts() && ogl_inited; }

}  // namespace

OGL_shader::OGL_shader(const char* vshad, const char* gshad, const char* fshad, const char* pre,
	const char* const* uniforms, const char* const* attributes)
{
	if (uniforms)
		for (const char* const* p = uniforms; *p; ++p) uniform_names.emplace_back(*p);
	if (attributes)
		for (const char* const* p = attributes; *p; ++p) attribute_names.emplace_back(*p);
	init(vshad ? vshad : "", gshad ? gshad : "", fshad ? fshad : "", pre);
}

OGL_shader::OGL_shader(const std::string& vshad, const std::string& gshad, const std::string& fshad,
	const char* pre, const std::vector<std::string>& uniforms, const std::vector<std::string>& attributes)
	: uniform_names(uniforms), attribute_names(attributes)
{
	init(vshad, gshad, fshad, pre);
}

// Shared by both constructors. The name lists must be filled before this runs, because the
// location and cache vectors take their sizes from them and reload writes through the same
// indices.
void OGL_shader::init(const std::string& v, const std::string& g, const std::string& f, const char* pre)
{
	shaders.insert(this);
	g_num_shaders.value += 1;
	vshad_path = shader_dir + v;
	gshad_path = g.empty() ? std::string() : shader_dir + g;
	fshad_path = shader_dir + f;
	// The file's text follows the prefix directly, so a prefix must end with a newline or its last
	// line runs into the file's first.
	prefix = (pre && *pre) ? pre : "// no prefix\n";
	prog_id = glExt.glCreateProgram();
	vshad_id = gshad_id = fshad_id = 0;
	uniform_locs.assign(uniform_names.size(), 0);
	attribute_locs.assign(attribute_names.size(), 0);
	uniform_cache.assign(uniform_names.size(), uniform_cache_t());
	reload(0);
}

// Makes GL calls, so the context must still exist when a shader is destroyed.
OGL_shader::~OGL_shader()
{
	g_num_shaders.value -= 1;
	shaders.erase(this);
	// A destroyed program must not stay in use, nor come back from the stack.
	if (current_shader == this) unbind_shaders();
	// Entries are blanked, not removed, so that pushes and pops still pair up; popping a blanked
	// one unbinds.
	for (OGL_shader*& s : stack)
		if (s == this) s = nullptr;
	// Stages are still attached here, so GL only marks them for deletion and frees them when the
	// program goes.
	if (fshad_id) glExt.glDeleteShader(fshad_id);
	if (gshad_id) glExt.glDeleteShader(gshad_id);
	if (vshad_id) glExt.glDeleteShader(vshad_id);
	glExt.glDeleteProgram(prog_id);
}

void OGL_shader::make_current()
{
	glExt.glUseProgram(prog_id);
	current_shader = this;
}

void OGL_shader::bind()
{
	if (current_shader != this) make_current();
}

void OGL_shader::unbind_shaders()
{
	if (!current_shader) return;
	glExt.glUseProgram(0);
	current_shader = nullptr;
}

// Saves the program in use without changing it; null is saved when there is none.
void OGL_shader::push() { stack.push_back(current_shader); }

// Each pop must match an earlier push, since the stack must not be empty here.
void OGL_shader::pop()
{
	OGL_shader* s = stack.back();
	stack.pop_back();
	if (s)
		s->bind();
	else
		unbind_shaders();
}

// Both lookups throw for a bad index before anything is changed. A location of -1 means the linked
// program has no such active uniform, and the call is dropped.
void OGL_shader::set_uniform_1i(int i, int v)
{
	int loc = uniform_locs.at(i);
	uniform_cache_t& c = uniform_cache.at(i);
	if (loc == -1) return;
	if (c.kind == 1 && c.v[0] == float(v)) return;
	c.kind = 1;
	c.v[0] = float(v);
	glExt.glUniform1i(loc, v);
}

void OGL_shader::set_uniform_2f(int i, float a, float b)
{
	int loc = uniform_locs.at(i);
	uniform_cache_t& c = uniform_cache.at(i);
	if (loc == -1) return;
	// The kind is compared as well as the values, so an index last set as an integer is sent again
	// even if the first number matches.
	if (c.kind == 6 && c.v[0] == a && c.v[1] == b) return;
	c.kind = 6;
	c.v[0] = a;
	c.v[1] = b;
	glExt.glUniform2f(loc, a, b);
}

// GLSL wants #version ahead of everything but comments and white space, so this text must be the
// first piece of a stage. A geometry stage gets version 120 in every case, as well as its
// extensions.
std::string OGL_shader::stage_header(GLenum stage)
{
	if (stage == GL_GEOMETRY_SHADER_EXT)
		return "#version 120\n#extension GL_EXT_geometry_shader4 : enable\n#extension GL_EXT_bindable_uniform : "
		       "enable\n#define VSHADER 0\n#define GSHADER 1\n#define FSHADER 0\n";
	// A glsl_version of 120 gets the directive; 110 gets none and compiles as GLSL 1.10, the
	// language default.
	std::string h = glExt.glsl_version > 119 ? "#version 120\n" : "";
	if (stage == GL_VERTEX_SHADER)
		h += "#define VSHADER 1\n#define GSHADER 0\n#define FSHADER 0\n";
	else
		h += "#define VSHADER 0\n#define GSHADER 0\n#define FSHADER 1\n";
	return h;
}

// The same block goes to every stage of a program, so a vertex file can test HAS_GSHADER to learn
// whether a geometry stage follows it.
std::string OGL_shader::define_block(bool has_gshader)
{
	std::string d = "#define APL 0\n#define IBM 0\n#define LIN 1\n";
	d += glExt.first_gen_shaders ? "#define LIMITED 1\n" : "#define LIMITED 0\n";
	d += has_gshader ? "#define HAS_GSHADER 1\n" : "#define HAS_GSHADER 0\n";
	d += glExt.framebuffer_srgb ? "#define HAS_SRGB 1\n" : "#define HAS_SRGB 0\n";
	d += glExt.shad_lod_avail ? "#define HAS_SHADER_LOD 1\n" : "#define HAS_SHADER_LOD 0\n";
	return d;
}

// Plain text search, so a directive inside a comment is expanded too. For #include "a.glsl" at
// position 0 the closing quote is at 16, the name is the 6 characters from 10, and 17 characters
// are replaced. Directives that cannot be expanded stay in the text and are logged.
std::string OGL_shader::do_glsl_substitutions(const std::string& source, int depth)
{
	static const std::string directive = "#include \"";
	std::string text = source;
	size_t pos = 0;
	for (;;) {
		size_t at = text.find(directive, pos);
		if (at == std::string::npos) break;
		size_t close = text.find('"', at + directive.size());
		if (close == std::string::npos) {
			xer << "Aborted #include directive because there was no closign quote.\n";
			break;
		}
		std::string name = text.substr(at + directive.size(), close - at - directive.size());
		// Each nested file gets one level less. With a start of 10, a file that includes itself is
		// expanded ten times and the directive in the innermost copy is left alone.
		if (depth < 1) {
			xer << "Aborted #include directive because " << name
			    << " is part of an include-infinite loop, or at least too many includes.\n";
			pos = close + 1;
			continue;
		}
		std::string path = shader_dir + name;
		xmap_class view(path, 0, 0);
		if (!view.begin) {
			xer << "Aborted #include because the file " << path << " does not exist or could not be opened.\n";
			pos = close + 1;
			continue;
		}
		std::string inner = do_glsl_substitutions(std::string(view.begin, view.end), depth - 1);
		text.replace(at, close + 1 - at, inner);
		// Continues after the inserted text, which has already been expanded. Scanning it again
		// would retry its refused directives at this larger depth.
		pos = at + inner.size();
	}
	return text;
}

// Replaces one stage of the program: drops the old shader object, compiles a new one and attaches
// it even when compiling fails. The return value is the compile status; linking is left to reload.
bool OGL_shader::build_stage(GLuint* id, GLenum stage, const std::string& path, const std::string& defines)
{
	if (*id) {
		glExt.glDetachShader(prog_id, *id);
		glExt.glDeleteShader(*id);
		*id = 0;
	}
	*id = glExt.glCreateShader(stage);
	xmap_class view(path, 0, 0);
	if (!view.begin) missing_file(path);
	// If the alert for a missing file returns, the stage is built from an empty body.
	std::string body = view.begin ? do_glsl_substitutions(std::string(view.begin, view.end), 10) : std::string();
	std::string header = stage_header(stage);
	const GLchar* parts[4] = {header.data(), defines.data(), prefix.data(), body.data()};
	// Explicit lengths let the pieces be passed without relying on terminating zeros.
	const GLint lengths[4] = {GLint(header.size()), GLint(defines.size()), GLint(prefix.size()), GLint(body.size())};
	glExt.glShaderSource(*id, 4, parts, lengths);
	view.close();
	glExt.glCompileShader(*id);
	GLint ok = 0;
	glExt.glGetShaderiv(*id, GL_COMPILE_STATUS, &ok);
	if (!ok) log_shader_obj(path, defines + prefix, *id, false);
	glExt.glAttachShader(prog_id, *id);
	return ok != 0;
}

void OGL_shader::reload(int warn)
{
	// Linking sets a program's uniforms back to zero, so remembered values no longer hold and each
	// uniform's next set must reach GL.
	for (uniform_cache_t& c : uniform_cache) c.kind = 0;
	const std::string defines = define_block(!gshad_path.empty());
	for (;;) {
		bool ok = build_stage(&vshad_id, GL_VERTEX_SHADER, vshad_path, defines);
		// Covers a geometry path that has been emptied since the last build; build_stage would not
		// run then, and the old stage would stay attached.
		if (gshad_id) {
			glExt.glDetachShader(prog_id, gshad_id);
			glExt.glDeleteShader(gshad_id);
			gshad_id = 0;
		}
		// The call stands before && ok so that it runs even after an earlier stage failed, and one
		// pass logs the errors of all stages.
		if (!gshad_path.empty()) ok = build_stage(&gshad_id, GL_GEOMETRY_SHADER_EXT, gshad_path, defines) && ok;
		ok = build_stage(&fshad_id, GL_FRAGMENT_SHADER, fshad_path, defines) && ok;
		// Drivers without the geometry-shader extension lack the call.
		if (gshad_id && glExt.glProgramParameteriEXT) {
			// These settings take effect at the next link, so they must come before glLinkProgram.
			// Each input triangle may emit at most 3 vertices, which is one triangle.
			glExt.glProgramParameteriEXT(prog_id, GL_GEOMETRY_VERTICES_OUT_EXT, 3);
			glExt.glProgramParameteriEXT(prog_id, GL_GEOMETRY_INPUT_TYPE_EXT, GL_TRIANGLES);
			glExt.glProgramParameteriEXT(prog_id, GL_GEOMETRY_OUTPUT_TYPE_EXT, GL_TRIANGLE_STRIP);
		}
		glExt.glLinkProgram(prog_id);
		GLint linked = 0;
		glExt.glGetProgramiv(prog_id, GL_LINK_STATUS, &linked);
		if (!linked) {
			log_shader_obj(vshad_path + "+" + fshad_path, defines + prefix, prog_id, true);
			ok = false;
		}
		// Linking may assign new locations, so both lists are read again after each one. Names the
		// linker dropped get -1.
		for (size_t i = 0; i < attribute_names.size(); i++)
			attribute_locs[i] = glExt.glGetAttribLocation(prog_id, attribute_names[i].c_str());
		for (size_t i = 0; i < uniform_names.size(); i++)
			uniform_locs[i] = glExt.glGetUniformLocation(prog_id, uniform_names[i].c_str());
		if (ok) return;
		// Construction passes warn 0 and so raises kind 2; the reload command passes 1 and raises
		// kind 1.
		int kind = warn ? 1 : 2;
		__MACIBM_alert(0, "There was a problem processing a GLSL pixel shader.",
			"You may need to rerun the installer or update your graphics drivers.", vshad_path, fshad_path, kind,
			"Quorvex/OGL/OGL_shader", __LINE__);
		// Try again only after the user has seen the warning and had the
		// chance to fix the files; an unseen one would loop for ever.
		if (!warning_is_seen()) return;
	}
}

void OGL_shader::reload_all_shaders(int warn)
{
	// A copy: a reload cannot add or remove shaders, but stay safe.
	std::vector<OGL_shader*> all(shaders.begin(), shaders.end());
	for (OGL_shader* s : all) s->reload(warn);
}

void OGL_shader::dump()
{
	struct stage_row {
		GLuint id;
		const char* title;
		const std::string* path;
		const char* file;
	} rows[3] = {
		{vshad_id, "SHADER SOURCE FOR VERTEX SHADER: ", &vshad_path, "broken_vshad.glsl"},
		{gshad_id, "SHADER SOURCE FOR GEOMETRY SHADER: ", &gshad_path, "broken_gshad.glsl"},
		{fshad_id, "SHADER SOURCE FOR FRAGMENT SHADER: ", &fshad_path, "broken_fshad.glsl"},
	};
	for (const stage_row& r : rows) {
		// A stage without an id is skipped, and a file left by an earlier dump of that stage stays
		// on disk.
		if (!r.id) continue;
		xer << r.title << *r.path << "\n";
		std::string src = get_shader_src(r.id);
		xer << src << "\n";
		std::string out = shader_dir + r.file;
		set_path_to_full(out);
		std::ofstream f(out, std::ios::binary | std::ios::trunc);
		if (f) f.write(src.data(), std::streamsize(src.size()));
	}
	if (gshad_id) {
		GLint count = 0, in_type = 0, out_type = 0;
		glExt.glGetProgramiv(prog_id, GL_GEOMETRY_VERTICES_OUT_EXT, &count);
		glExt.glGetProgramiv(prog_id, GL_GEOMETRY_INPUT_TYPE_EXT, &in_type);
		glExt.glGetProgramiv(prog_id, GL_GEOMETRY_OUTPUT_TYPE_EXT, &out_type);
		xer << "Prog: " << prog_id << "\n";
		xer << "GL_GEOMETRY_VERTICES_OUT_EXT: " << count << "\n";
		xer << "GL_GEOMETRY_INPUT_TYPE_EXT: " << OGL_get_token_name(GLenum(in_type)) << "\n";
		xer << "GL_GEOMETRY_OUTPUT_TYPE_EXT: " << OGL_get_token_name(GLenum(out_type)) << "\n";
	}
	xer.flush();
}
