// qv-test: gfx qv_OGL qv_objects qv_UTL
// GLSL programs on Mesa under Xvfb: the text OpenGL receives, includes,
// binding and the uniform cache, and the build-with-warnings rule.
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "OGL/gl_fixture.h"
#include "Quorvex/OGL/OGL_variants.h"
#include "Quorvex/UTL/UTL_cmdline.h"

namespace {

// Both stages live in one text and the stage macros pick one. The fragment stage reads u_i and u_v
// so that the linker keeps them active; a uniform the program doesn't use would get location -1.
// TextHandedToOpenGL appends this text unchanged to what it expects OpenGL to hold.
const char* const plain_text =
	"#if VSHADER\n"
	"void main() { gl_Position = ftransform(); gl_FrontColor = gl_Color; }\n"
	"#endif\n"
	"#if FSHADER\n"
	"uniform int u_i;\n"
	"uniform vec2 u_v;\n"
	"void main() { gl_FragColor = gl_Color * vec4(float(u_i), u_v, 1.0); }\n"
	"#endif\n";

// Tests address uniforms by position in this list: 0 is u_i, 1 is u_v, and 2 is a name the shader
// doesn't declare. The null ends the list, so index 3 is out of range.
const char* const uniforms[] = {"u_i", "u_v", "u_unused", nullptr};

// Records the calls the tests count, passing each on to the driver.
struct recorder {
	// The state is static because OpenGL entry points are plain functions with no object to hang
	// data on. Keep one recorder alive at a time: a second would save the rec_ functions as the
	// real ones, and a call would then recurse without end.
	static inline std::vector<GLuint> use;
	static inline std::vector<std::pair<GLint, int>> uni1i;
	static inline std::vector<GLint> uni2f;
	static inline int compiles = 0;
	static inline std::vector<std::pair<GLenum, GLint>> params;
	static inline bool fake_success = false;

	static inline PFNGLUSEPROGRAMPROC real_use;
	static inline PFNGLUNIFORM1IPROC real_1i;
	static inline PFNGLUNIFORM2FPROC real_2f;
	static inline PFNGLCOMPILESHADERPROC real_compile;
	static inline PFNGLGETSHADERIVPROC real_shaderiv;
	static inline PFNGLGETPROGRAMIVPROC real_programiv;
	static inline PFNGLPROGRAMPARAMETERIEXTPROC real_param;

	// Installed in glExt in place of the driver's entry point. Because the real call still
	// happens, the program in use changes as the library expects while the test sees the order of
	// ids.
	static void APIENTRY rec_use(GLuint p)
	{
		use.push_back(p);
		real_use(p);
	}
	static void APIENTRY rec_1i(GLint loc, GLint v)
	{
		uni1i.push_back({loc, v});
		real_1i(loc, v);
	}
	static void APIENTRY rec_2f(GLint loc, GLfloat a, GLfloat b)
	{
		uni2f.push_back(loc);
		real_2f(loc, a, b);
	}
	static void APIENTRY rec_compile(GLuint s)
	{
		compiles++;
		real_compile(s);
	}
	// A driver that takes every stage: for the geometry stage Mesa lacks.
	static void APIENTRY rec_shaderiv(GLuint s, GLenum what, GLint* out)
	{
		// The driver answers first, so other queries keep their true result. With fake_success
		// set, the compile status alone is overwritten afterwards; doing it the other way round
		// would let the driver put its failure back.
		real_shaderiv(s, what, out);
		if (fake_success && what == GL_COMPILE_STATUS) *out = 1;
	}
	static void APIENTRY rec_programiv(GLuint p, GLenum what, GLint* out)
	{
		real_programiv(p, what, out);
		if (fake_success && what == GL_LINK_STATUS) *out = 1;
	}
	// Unlike the other hooks this one stops here and calls no driver function. real_param is kept
	// so that the destructor can put the pointer back.
	static void APIENTRY rec_param(GLuint, GLenum what, GLint v) { params.push_back({what, v}); }

	// Static members outlive a recorder, so counts from an earlier test are dropped before the
	// hooks go in. This also sets fake_success to false, so a test that needs it must set it after
	// construction.
	recorder()
	{
		use.clear();
		uni1i.clear();
		uni2f.clear();
		params.clear();
		compiles = 0;
		fake_success = false;
		// std::exchange installs the hook and returns the previous pointer in one step. The saved
		// pointer is what the hook calls and what the destructor restores.
		real_use = std::exchange(glExt.glUseProgram, rec_use);
		real_1i = std::exchange(glExt.glUniform1i, rec_1i);
		real_2f = std::exchange(glExt.glUniform2f, rec_2f);
		real_compile = std::exchange(glExt.glCompileShader, rec_compile);
		real_shaderiv = std::exchange(glExt.glGetShaderiv, rec_shaderiv);
		real_programiv = std::exchange(glExt.glGetProgramiv, rec_programiv);
		real_param = std::exchange(glExt.glProgramParameteriEXT, rec_param);
	}
	// Restoring in the destructor also covers a failed ASSERT, which returns early from the test.
	// Otherwise later tests would keep counting through these hooks.
	~recorder()
	{
		glExt.glUseProgram = real_use;
		glExt.glUniform1i = real_1i;
		glExt.glUniform2f = real_2f;
		glExt.glCompileShader = real_compile;
		glExt.glGetShaderiv = real_shaderiv;
		glExt.glGetProgramiv = real_programiv;
		glExt.glProgramParameteriEXT = real_param;
	}
	// Restarts the counts in mid-test with the hooks still in place. params and fake_success keep
	// their values.
	void clear()
	{
		use.clear();
		uni1i.clear();
		uni2f.clear();
		compiles = 0;
	}
};

class Shaders : public GlSuite {
protected:
	void SetUp() override
	{
		GlSuite::SetUp();
		write_shader("plain.glsl", plain_text);
		// Copied before a test can change the driver settings. TearDown puts back four fields of
		// it; function pointers are the recorder's job, and a test that changes some other field
		// of glExt must restore it itself.
		saved = glExt;
		OGL_shader::unbind_shaders();
	}
	void TearDown() override
	{
		glExt.glsl_version = saved.glsl_version;
		glExt.first_gen_shaders = saved.first_gen_shaders;
		glExt.framebuffer_srgb = saved.framebuffer_srgb;
		glExt.shad_lod_avail = saved.shad_lod_avail;
		OGL_shader::unbind_shaders();
	}
	OGL_extensions saved;
};

bool linked(GLuint prog)
{
	// Starting from 0 makes a query that writes nothing count as not linked.
	GLint ok = 0;
	glExt.glGetProgramiv(prog, GL_LINK_STATUS, &ok);
	return ok != 0;
}

TEST_F(Shaders, TextHandedToOpenGL)
{
	// These settings are pinned because the expected block of defines depends on them:
	// shad_lod_avail 1, for example, gives HAS_SHADER_LOD 1. Without this the text would vary with
	// the driver under test.
	glExt.first_gen_shaders = 1;
	glExt.framebuffer_srgb = 0;
	glExt.shad_lod_avail = 1;
	const std::string defines =
		"#define APL 0\n#define IBM 0\n#define LIN 1\n#define LIMITED 1\n#define HAS_GSHADER 0\n"
		"#define HAS_SRGB 0\n#define HAS_SHADER_LOD 1\n";
	// A null and an empty prefix both become the placeholder comment. A driver version of 410
	// still yields #version 120, so the line doesn't rise with the driver.
	struct {
		int glsl;
		const char* prefix;
		const char* version;
		const char* want_prefix;
	} cases[] = {
		{120, nullptr, "#version 120\n", "// no prefix\n"},
		{120, "", "#version 120\n", "// no prefix\n"},
		{410, "#define P 1\n", "#version 120\n", "#define P 1\n"},
		{110, "#define P 1\n", "", "#define P 1\n"},  // GLSL 1.10: no version line
	};
	for (const auto& c : cases) {
		glExt.glsl_version = c.glsl;
		OGL_shader s("plain.glsl", nullptr, "plain.glsl", c.prefix, uniforms, nullptr);
		EXPECT_TRUE(linked(s.get_gl_id())) << c.glsl;
		// The pieces come in a fixed order: version line, stage macros, common defines, prefix,
		// file text. GLSL wants #version ahead of other directives, and the defines must precede
		// the #if lines that test them.
		EXPECT_EQ(source_of(s.vshad_id), std::string(c.version) + "#define VSHADER 1\n#define GSHADER 0\n#define FSHADER 0\n" +
			defines + c.want_prefix + plain_text);
		EXPECT_EQ(source_of(s.fshad_id), std::string(c.version) + "#define VSHADER 0\n#define GSHADER 0\n#define FSHADER 1\n" +
			defines + c.want_prefix + plain_text);
		EXPECT_EQ(s.gshad_id, 0u);
		EXPECT_EQ(s.vshad_path, "Resources/shaders/plain.glsl");
	}
}

TEST_F(Shaders, IncludesAreExpandedFromTheShadersFolder)
{
	// The leading and trailing line breaks matter. The first one ends a // comment that holds the
	// directive, so the function lands on a line of its own and is compiled.
	write_shader("inc.glsl", "\nfloat inc_value() { return 0.5; }\n");
	write_shader("self.glsl", "// self #include \"self.glsl\"\n");
	log->reopen();
	struct {
		const char* text;
		const char* want;
		const char* log_line;
	} cases[] = {
		// Found inside a comment and mid-line too.
		{"// #include \"inc.glsl\"\nx", "// \nfloat inc_value() { return 0.5; }\n\nx", nullptr},
		// A missing file stays; later directives are still expanded.
		{"// #include \"none.glsl\" and #include \"inc.glsl\"",
			"// #include \"none.glsl\" and \nfloat inc_value() { return 0.5; }\n",
			"Aborted #include because the file Resources/shaders/none.glsl does not exist or could not be opened.\n"},
		// No closing quote: expansion stops there.
		{"#include \"inc.glsl\" // #include \"cut", "\nfloat inc_value() { return 0.5; }\n // #include \"cut",
			"Aborted #include directive because there was no closign quote.\n"},
	};
	for (const auto& c : cases) {
		log->reopen();
		// The second argument limits how deep includes may nest. The text is returned even when an
		// include fails, with the failed directive left in place, so both the result and the log
		// are compared.
		EXPECT_EQ(OGL_shader::do_glsl_substitutions(c.text, 10), c.want);
		if (c.log_line) {
			EXPECT_EQ(log->text(), c.log_line);
		}
	}

	// A file that includes itself: ten levels, then the directive stays and
	// the log names it once.
	log->reopen();
	// Each expansion puts "// self " in front and one line break behind. Ten levels give ten
	// copies, then the directive that was left alone with the innermost line break, then nine more
	// breaks from the outer levels.
	std::string out = OGL_shader::do_glsl_substitutions("// #include \"self.glsl\"", 10);
	std::string want = "// ";
	for (int i = 0; i < 10; i++) want += "// self ";
	want += "#include \"self.glsl\"\n";
	for (int i = 0; i < 9; i++) want += "\n";
	EXPECT_EQ(out, want);
	EXPECT_EQ(log->text(),
		"Aborted #include directive because self.glsl is part of an include-infinite loop, or at least too many "
		"includes.\n");

	// The stage text OpenGL gets carries the expansion, and compiles.
	write_shader("with_inc.glsl",
		"// #include \"inc.glsl\"\n"
		"#if VSHADER\nvoid main() { gl_Position = ftransform(); }\n#endif\n"
		"#if FSHADER\nvoid main() { gl_FragColor = vec4(inc_value()); }\n#endif\n");
	// The include sits outside the #if blocks, so it is expanded for both stages. The fragment
	// stage calls inc_value, so the link would fail if the function were still inside the comment.
	OGL_shader s("with_inc.glsl", nullptr, "with_inc.glsl", nullptr, nullptr, nullptr);
	EXPECT_TRUE(linked(s.get_gl_id()));
	EXPECT_NE(source_of(s.fshad_id).find("float inc_value() { return 0.5; }"), std::string::npos);
}

TEST_F(Shaders, BindPushPopAndTheUniformCache)
{
	OGL_shader a("plain.glsl", nullptr, "plain.glsl", nullptr, uniforms, nullptr);
	OGL_shader b("plain.glsl", nullptr, "plain.glsl", "#define B 1\n", uniforms, nullptr);
	// Created after the two shaders so that their build isn't recorded. It is also destroyed
	// before them, which puts the real entry points back before their destructors run.
	recorder rec;

	a.bind();
	a.bind();  // already in use: no call
	EXPECT_EQ(rec.use, std::vector<GLuint>({a.get_gl_id()}));
	// push remembers a, b takes its place, and pop binds a again. With the first bind that makes
	// three glUseProgram calls: a, b, a.
	OGL_shader::push();
	b.bind();
	OGL_shader::pop();
	EXPECT_EQ(rec.use, std::vector<GLuint>({a.get_gl_id(), b.get_gl_id(), a.get_gl_id()}));
	EXPECT_EQ(OGL_shader::current_shader, &a);

	// Pushing "none" and popping it unbinds what was bound in between.
	OGL_shader::unbind_shaders();
	rec.clear();
	OGL_shader::push();
	b.bind();
	OGL_shader::pop();
	EXPECT_EQ(rec.use, std::vector<GLuint>({b.get_gl_id(), 0u}));
	EXPECT_EQ(OGL_shader::current_shader, nullptr);
	OGL_shader::unbind_shaders();  // nothing current: no call
	EXPECT_EQ(rec.use.size(), 2u);

	// glUniform calls act on the program in use, so a has to be bound before the uniforms are set.
	// The clear drops that bind from the record.
	a.bind();
	rec.clear();
	// Of the two integer calls to index 0, one is sent. Of the three vector calls, the repeat is
	// dropped and the change from 0.25 to 0.75 is sent, which makes two. Index 2 has location -1
	// and reaches no driver call.
	a.set_uniform_1i(0, 3);
	a.set_uniform_1i(0, 3);
	a.set_uniform_2f(1, 0.5f, 0.25f);
	a.set_uniform_2f(1, 0.5f, 0.25f);
	a.set_uniform_2f(1, 0.5f, 0.75f);
	a.set_uniform_1i(2, 9);  // unused by the program
	EXPECT_EQ(rec.uni1i.size(), 1u);
	EXPECT_EQ(rec.uni2f.size(), 2u);
	GLint value = 0;
	// Reads the value from the driver, which works because the hook passed the call on.
	glExt.glGetUniformiv(a.get_gl_id(), a.get_uniform_loc(0), &value);
	EXPECT_EQ(value, 3);
	EXPECT_EQ(a.get_uniform_loc(2), -1);
	EXPECT_THROW(a.get_uniform_loc(3), std::out_of_range);
	// This shader was given no attribute list, so even index 0 is out of range.
	EXPECT_THROW(a.get_attribute_loc(0), std::out_of_range);
	EXPECT_THROW(a.set_uniform_1i(7, 1), std::out_of_range);

	// A rebuild keeps the program id and empties the cache.
	GLuint id = a.get_gl_id();
	a.reload(0);
	EXPECT_EQ(a.get_gl_id(), id);
	rec.clear();
	// Linking sets a program's uniforms back to zero. The value 3 was cached before the rebuild,
	// so a cache that survived would swallow this call and leave the shader reading 0.
	a.set_uniform_1i(0, 3);
	EXPECT_EQ(rec.uni1i.size(), 1u);
}

TEST_F(Shaders, RegistryAndReloadAll)
{
	// Counts are compared with this starting size, since other shaders may already be registered.
	// Leaving the inner scope must bring the registry back to it.
	size_t before = OGL_shader::shaders.size();
	{
		OGL_shader a("plain.glsl", nullptr, "plain.glsl", nullptr, nullptr, nullptr);
		OGL_shader b("plain.glsl", nullptr, "plain.glsl", nullptr, nullptr, nullptr);
		EXPECT_EQ(OGL_shader::shaders.size(), before + 2);
		recorder rec;
		OGL_shader::reload_all_shaders(0);
		// Two shaders with a vertex and a fragment stage each make four compiles.
		EXPECT_EQ(rec.compiles, 4);
		EXPECT_TRUE(linked(a.get_gl_id()));
	}
	EXPECT_EQ(OGL_shader::shaders.size(), before);
}

TEST_F(Shaders, WarningsWhereNoAlertCanBeSeenBuildOnce)
{
	// Built from the good text first, so that the broken text written next is met by reload and
	// not by the constructor.
	OGL_shader s("plain.glsl", nullptr, "plain.glsl", nullptr, uniforms, nullptr);
	write_shader("plain.glsl", "#if FSHADER\nvoid main() { this is not glsl }\n#endif\n#if VSHADER\nvoid main(){}\n#endif\n");
	log->reopen();
	int old_inited = ogl_inited;
	struct {
		int inited;
		const char* arg;
	} modes[] = {{0, nullptr}, {1, "--fps_test"}};
	for (const auto& m : modes) {
		ogl_inited = m.inited;
		const char* argv[] = {"prog", m.arg, nullptr};
		cmdline = UTL_cmdline();
		// The count covers the program name plus the option when there is one: 1 for the first
		// mode, 2 for the second.
		cmdline.init_unix(m.arg ? 2 : 1, argv);
		// A new recorder for each mode starts the compile count at zero again.
		recorder rec;
		s.reload(1);
		EXPECT_EQ(rec.compiles, 2);  // one attempt, vertex and fragment
		EXPECT_FALSE(linked(s.get_gl_id()));
	}
	// ogl_inited and cmdline are globals, so they are put back before later code reads them.
	ogl_inited = old_inited;
	cmdline = UTL_cmdline();
	std::string text = log->text();
	// The log names the file and quotes the defines and prefix it was built with. A further
	// heading joins the vertex and fragment paths with a plus sign.
	EXPECT_NE(text.find("=====Resources/shaders/plain.glsl=====\n   (prefix:\n#define APL 0\n"), std::string::npos);
	EXPECT_NE(text.find("// no prefix\nend prefix)\n"), std::string::npos);
	EXPECT_NE(text.find("=====Resources/shaders/plain.glsl+Resources/shaders/plain.glsl====="), std::string::npos);

	// Mended on disk, the next rebuild links again.
	write_shader("plain.glsl", plain_text);
	s.reload(1);
	EXPECT_TRUE(linked(s.get_gl_id()));
	EXPECT_NE(s.get_uniform_loc(0), -1);
}

TEST_F(Shaders, GeometryStageText)
{
	// Mesa has no GL_EXT_geometry_shader4: the stage cannot build here, so
	// the driver is made to accept it and only the text is checked.
	write_shader("geo.glsl", "void main() {}\n");
	// At 110 the vertex stage gets no version line, while the geometry stage still asks for 120.
	// This setting tells the two rules apart.
	glExt.glsl_version = 110;
	recorder rec;
	rec.fake_success = true;
	OGL_shader s("plain.glsl", "geo.glsl", "plain.glsl", nullptr, nullptr, nullptr);
	ASSERT_NE(s.gshad_id, 0u);
	std::string g = source_of(s.gshad_id);
	// rfind with position 0 can match just at the start, so a result of 0 means the text begins
	// with this string.
	EXPECT_EQ(g.rfind(
				  "#version 120\n#extension GL_EXT_geometry_shader4 : enable\n#extension GL_EXT_bindable_uniform : "
				  "enable\n#define VSHADER 0\n#define GSHADER 1\n#define FSHADER 0\n#define APL 0\n",
				  0),
		0u);
	EXPECT_NE(g.find("#define HAS_GSHADER 1\n"), std::string::npos);
	// The file text is 15 characters long, line break included, so this compares the tail of the
	// stage text with it.
	EXPECT_EQ(g.substr(g.size() - 15), "void main() {}\n");
	// The vertex stage still follows the driver's GLSL version.
	EXPECT_EQ(source_of(s.vshad_id).rfind("#define VSHADER 1\n", 0), 0u);
	// The stage is set up to take triangles and to emit a triangle strip of at most three
	// vertices.
	EXPECT_EQ(rec.params, (std::vector<std::pair<GLenum, GLint>>{{GL_GEOMETRY_VERTICES_OUT_EXT, 3},
							  {GL_GEOMETRY_INPUT_TYPE_EXT, GL_TRIANGLES},
							  {GL_GEOMETRY_OUTPUT_TYPE_EXT, GL_TRIANGLE_STRIP}}));
	EXPECT_EQ(s.gshad_path, "Resources/shaders/geo.glsl");
}

TEST_F(Shaders, DumpWritesWhatOpenGLHolds)
{
	OGL_shader s("plain.glsl", nullptr, "plain.glsl", "#define D 1\n", nullptr, nullptr);
	log->reopen();
	s.dump();
	// The dump files land in the shaders folder. This shader has no geometry stage, so no file is
	// written for one.
	std::string v = qvt::read_file(shader_file("broken_vshad.glsl"));
	std::string f = qvt::read_file(shader_file("broken_fshad.glsl"));
	EXPECT_EQ(v, source_of(s.vshad_id));
	EXPECT_EQ(f, source_of(s.fshad_id));
	EXPECT_FALSE(qvt::exists(shader_file("broken_gshad.glsl")));
	EXPECT_EQ(log->text(), "SHADER SOURCE FOR VERTEX SHADER: Resources/shaders/plain.glsl\n" + v +
		"\nSHADER SOURCE FOR FRAGMENT SHADER: Resources/shaders/plain.glsl\n" + f + "\n");
}

TEST_F(Shaders, VariantsBuildOnceAndBindLikeShaders)
{
	// The number beside a name is how many values the flag takes: RED is 0 or 1, GREEN is 0 to 2.
	// The null name ends the list.
	const OGL_conditional_t flags[] = {{"RED", 2}, {"GREEN", 3}, {nullptr, 0}};
	write_shader("variant.glsl",
		"#if VSHADER\nvoid main() { gl_Position = ftransform(); }\n#endif\n"
		"#if FSHADER\nuniform float u_k;\nvoid main() { gl_FragColor = vec4(float(RED), float(GREEN) / 2.0, u_k, 1.0); }\n#endif\n");
	const char* const u[] = {"u_k", nullptr};
	OGL_shader_conditional fam("variant.glsl", nullptr, "variant.glsl", u, nullptr, flags, "// fam\n");
	// Taken after the family is created and before its first bind. The rise of one after two binds
	// shows that a variant is built on first use and then found again.
	size_t before = OGL_shader::shaders.size();
	recorder rec;
	int v[2] = {1, 2};
	uint64_t id = fam.id_from_flags(v);
	fam.bind(id);
	fam.bind(id);
	EXPECT_EQ(OGL_shader::shaders.size(), before + 1);
	EXPECT_EQ(rec.use.size(), 1u);
	EXPECT_EQ(OGL_shader::current_shader, fam.find(id));
	EXPECT_NE(fam.get_gl_id(id), 0u);
	EXPECT_NE(fam.get_uniform_loc(id, 0), -1);
	// The family's own prefix comes first and the flag defines follow, with the values passed to
	// id_from_flags.
	EXPECT_NE(source_of(fam.find(id)->fshad_id).find("// fam\n#define RED 1\n#define GREEN 2\n"), std::string::npos);

	// A family without flags gives the shader no prefix at all.
	glExt.shad_lod_avail = 0;
	OGL_shader_conditional bare("plain.glsl", nullptr, "plain.glsl", nullptr, nullptr, nullptr, nullptr);
	bare.bind(0);
	EXPECT_NE(source_of(bare.find(0)->vshad_id).find("#define HAS_SHADER_LOD 0\n// no prefix\n#if VSHADER"),
		std::string::npos);
	// Leaves no variant current when the two families go out of scope.
	OGL_shader::unbind_shaders();
}

}  // namespace
