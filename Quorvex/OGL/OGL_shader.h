// GLSL programs built from files in Resources/shaders/: a per-stage header,
// generated platform defines, the creator's prefix and the file's text with
// its #include directives expanded. Keeps uniform and attribute locations,
// a cache of uniform values, the program in use with a stack of saved ones,
// and a registry of every live shader so all can be rebuilt at once.
#pragma once

#include <GL/gl.h>

#include <set>
#include <string>
#include <vector>

// The last value sent to a uniform: kind 0 nothing, 1 one integer (kept as
// a float), 6 two floats.
struct uniform_cache_t {
	int kind = 0;
	float v[4] = {};
};

class OGL_shader {
public:
	// Names lists end with a null entry; null lists, a null geometry file and
	// a null or empty prefix mean none.
	OGL_shader(const char* vshad, const char* gshad, const char* fshad, const char* prefix,
		const char* const* uniforms, const char* const* attributes);
	// An empty geometry name means none.
	OGL_shader(const std::string& vshad, const std::string& gshad, const std::string& fshad, const char* prefix,
		const std::vector<std::string>& uniforms, const std::vector<std::string>& attributes);
	~OGL_shader();
	OGL_shader(const OGL_shader&) = delete;
	OGL_shader& operator=(const OGL_shader&) = delete;

	GLuint get_gl_id() const { return prog_id; }
	void bind();
	static void unbind_shaders();
	static void push();
	static void pop();

	// Throw std::out_of_range for an index outside the names given.
	int get_uniform_loc(int i) const { return uniform_locs.at(i); }
	int get_attribute_loc(int i) const { return attribute_locs.at(i); }
	// The caller binds the shader first; unused uniforms and values already
	// in place make no GL call.
	void set_uniform_1i(int i, int v);
	void set_uniform_2f(int i, float a, float b);

	// Rebuilds from the files on disk. warn 0: a failure ends the program;
	// otherwise it is a warning, and the build is tried again once the user
	// has seen it (where no alert can be shown, it is tried once).
	void reload(int warn);
	static void reload_all_shaders(int warn);
	// Writes the sources OpenGL holds to the log and to broken_*.glsl files.
	void dump();

	// Pieces of the text handed to OpenGL, for the build and for tests.
	static std::string stage_header(GLenum stage);
	static std::string define_block(bool has_gshader);
	// Expands the #include directives of text, looking files up in the
	// shaders folder, at most depth levels deep.
	static std::string do_glsl_substitutions(const std::string& text, int depth);

	GLuint prog_id = 0;
	GLuint vshad_id = 0;
	GLuint gshad_id = 0;  // 0 without a geometry stage
	GLuint fshad_id = 0;
	std::string vshad_path;
	std::string gshad_path;  // empty without a geometry stage
	std::string fshad_path;
	std::string prefix;
	std::vector<std::string> uniform_names;
	std::vector<std::string> attribute_names;
	std::vector<int> uniform_locs;
	std::vector<int> attribute_locs;
	std::vector<uniform_cache_t> uniform_cache;

	static OGL_shader* current_shader;
	// Never destroyed, so shaders that outlive them at exit can still leave.
	static std::vector<OGL_shader*>& stack;
	static std::set<OGL_shader*>& shaders;

private:
	void init(const std::string& v, const std::string& g, const std::string& f, const char* pre);
	bool build_stage(GLuint* id, GLenum stage, const std::string& path, const std::string& defines);
	void make_current();
};
