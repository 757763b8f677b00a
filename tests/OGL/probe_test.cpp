// qv-test: gfx qv_OGL qv_objects qv_UTL
// The capability probe against stand-in drivers (and once against Mesa
// under Xvfb): what it reads from the version and extension strings, the
// vendor quirks, the switches, the card class, the log block, the look-up
// rules and the refusals.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "testsupport/qvlog.h"
#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"

namespace {

// Every 2.0 and 3.x extension a full driver of old would list.
const char* const full_extensions =
	"GL_ARB_vertex_buffer_object GL_ARB_occlusion_query GL_ARB_texture_compression GL_EXT_blend_func_separate "
	"GL_EXT_blend_equation_separate GL_EXT_framebuffer_object GL_EXT_framebuffer_blit GL_EXT_draw_buffers2 "
	"GL_EXT_gpu_shader4 GL_ARB_instanced_arrays GL_ARB_draw_instanced GL_EXT_texture_filter_anisotropic "
	"GL_ARB_texture_rg GL_ARB_sync GL_ARB_geometry_shader4";

// A driver described entirely by data. The defaults pass the probe, so a test changes just the
// fields it is about. The f_ functions below answer from the instance that drv points to.
struct FakeDriver {
	std::string vendor = "Corvanth Labs";
	std::string renderer = "Test Renderer 9000";
	std::string version = "4.5.0";
	std::string extensions = full_extensions;
	std::string glx = "GLX_SGIX_fbconfig GLX_SGIX_pbuffer";
	const char* glsl = "4.50";
	// Also makes the GLX string null, because f_glx tests this flag too.
	bool null_strings = false;  // all but the version
	bool null_version = false;
	std::set<std::string> missing;  // names the driver has no address for
	// A name absent from this map leaves the caller's variable untouched, except GL_SAMPLES, which
	// then reads as 0.
	std::map<GLenum, GLint> ints = {{GL_MAX_TEXTURE_UNITS, 4}, {GL_MAX_TEXTURE_IMAGE_UNITS, 16},
		{GL_MAX_TEXTURE_COORDS, 8}, {GL_MAX_TEXTURE_SIZE, 8192}, {GL_MAX_VERTEX_ATTRIBS, 16}};
	float anisotropy = 8;
	int fsaa = 0;
	// Names passed to f_lookup, in order and including those it answered with null. Probing the
	// same object again appends to the list.
	std::vector<std::string> asked;
};

// The driver table holds plain function pointers with no context argument, so the current driver
// reaches the f_ functions through this global. Most of them dereference it unchecked, so it must
// be set before the table is used and the object must outlive the probe.
FakeDriver* drv = nullptr;
// Its address is the non-null answer for any entry point that is not listed as missing. It is a
// single char, not a function, so a pointer obtained this way may be compared with null but must
// not be called.
char some_code;

// The version has its own null switch, so a test can blank the other strings and keep the version,
// or blank both. The returned pointer refers to the driver's own string and goes stale when that
// string is changed.
const GLubyte* f_string(GLenum n)
{
	if (n == GL_VERSION && drv->null_version) return nullptr;
	if (n != GL_VERSION && drv->null_strings) return nullptr;
	const char* s = n == GL_VENDOR ? drv->vendor.c_str()
		: n == GL_RENDERER         ? drv->renderer.c_str()
		: n == GL_VERSION          ? drv->version.c_str()
		: n == GL_EXTENSIONS       ? drv->extensions.c_str()
		: n == GL_SHADING_LANGUAGE_VERSION ? drv->glsl
										   : nullptr;
	return reinterpret_cast<const GLubyte*>(s);
}
void f_integerv(GLenum n, GLint* v)
{
	// Written even when the map has no entry, so the antialiasing check reads a defined 0 rather
	// than whatever the caller's variable held.
	if (n == GL_SAMPLES) {
		*v = drv->ints.count(n) ? drv->ints[n] : 0;
		return;
	}
	if (drv->ints.count(n)) *v = drv->ints[n];
}
void f_floatv(GLenum n, GLfloat* v)
{
	if (n == GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT) *v = drv->anisotropy;
	// This query yields two floats, the smallest and largest size. The upper one, 64, is what
	// LogBlock expects as the max point size.
	if (n == GL_POINT_SIZE_RANGE) {
		v[0] = 1;
		v[1] = 64;
	}
}
const char* f_glx() { return drv->null_strings ? nullptr : drv->glx.c_str(); }
void* f_lookup(const char* name)
{
	// Recorded before the missing test, so failed look-ups show up in asked as well; the order
	// checks on glBlitFramebuffer rely on that.
	drv->asked.push_back(name);
	return drv->missing.count(name) ? nullptr : &some_code;
}
int f_get_fsaa() { return drv->fsaa; }
void f_set_fsaa(int l) { drv->fsaa = l; }

// Initialised by position: the entries must stay in the order in which OGL_driver declares its
// members.
const OGL_driver fake = {f_string, f_integerv, f_floatv, f_glx, f_lookup, f_get_fsaa, f_set_fsaa};

// Replaces the global command line. The object is built anew so that switches from an earlier
// probe do not carry over, and the inserted first element takes the place of the program name. The
// vector is taken by value, which keeps the insertion away from the caller's copy.
void set_args(std::vector<const char*> args)
{
	args.insert(args.begin(), "installer");
	cmdline = UTL_cmdline();
	cmdline.init_unix(int(args.size()), args.data());
}

// Fixture for the probe tests. probe() suits runs that return, after which glExt and the driver
// object can be inspected; probe_in_child() suits runs that may exit, which are judged by exit
// code, output and the log file.
class Probe : public ::testing::Test {
protected:
	void SetUp() override
	{
		log.open(dir / "log.txt");
		// Gives tests that never call probe(), such as the one against Mesa, an empty command line
		// too.
		set_args({});
	}
	void TearDown() override
	{
		// The real table goes back before drv is cleared, since the fake functions would
		// dereference a null drv.
		OGL_gl_driver = OGL_default_driver();
		drv = nullptr;
	}
	// Runs the probe on d in this process; returns the log.
	std::string probe(FakeDriver& d, std::vector<const char*> args = {})
	{
		set_args(args);
		drv = &d;
		OGL_gl_driver = fake;
		// A fresh object puts the flags back to their defaults, so a second probe in the same test
		// shows the effect of the changed driver or switches alone. The log is reopened for the
		// same reason: tests count lines in the returned text or compare it whole.
		glExt = OGL_extensions();
		log.reopen();
		glExt.init_extensions();
		return log.text();
	}
	// The same in a child, for probes that end the program.
	qvt::ChildResult probe_in_child(FakeDriver& d, std::vector<const char*> args = {})
	{
		return qvt::run_in_child([&] {
			probe(d, args);
			// Marks a probe that came back. Tests look for this line, or for its absence, to tell
			// a warning from a refusal that ended the program.
			printf("probe returned\n");
		});
	}
	// Members are destroyed in reverse order, so log goes before the directory that holds its
	// file.
	qvt::TempDir dir;
	qvt::LogFile log;
};

// Counts occurrences, resuming one character after each hit, so overlapping ones count too: "aa"
// occurs twice in "aaa".
int count_of(const std::string& text, const std::string& part)
{
	int n = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
	return n;
}

TEST_F(Probe, VersionTexts)
{
	// The shown pair is major * 100 + minor * 10, then the third number: "4.2.11931 ..." gives 420
	// and 11931. Without a third number the second part is 0, and digits after the space do not
	// count, so "2.1 Mesa 7.10" gives 210 and 0.
	struct {
		const char* version;
		const char* shown;
		int pbo;  // 2.1 and up always; below, only by extension
	} cases[] = {
		{"2.1 Mesa 7.10", "(210/0)", 1},
		{"4.2.11931 Compatibility Profile Context", "(420/11931)", 1},
		{"3.3.0", "(330/0)", 1},
		{"2.1", "(210/0)", 1},
	};
	for (const auto& c : cases) {
		FakeDriver d;
		d.version = c.version;
		std::string text = probe(d);
		EXPECT_NE(text.find(std::string("OpenGL Version   : ") + c.version + " " + c.shown + "\n"), std::string::npos)
			<< text;
		EXPECT_EQ(glExt.pbo_avail, c.pbo) << c.version;
	}
}

TEST_F(Probe, OldAndForeignVersionsAreRefused)
{
	// Below 2.0 no driver advertises the core 2.0 names (glDrawBuffers has
	// no other form), so the OpenGL 2.0 refusal comes before the hardware
	// message could.
	struct {
		const char* version;
		const char* shown;
	} cases[] = {{"1.4 (2.1 Mesa 7.0.4)", "(140/0)"}, {"OpenGL ES 2.0", "(100/0)"}, {"1.5.2", "(150/2)"}};
	for (const auto& c : cases) {
		FakeDriver d;
		d.version = c.version;
		// The switch is passed on purpose: it turns a renderer refusal into a warning, but this
		// refusal still exits with 1.
		auto r = probe_in_child(d, {"--force_run"});
		EXPECT_EQ(r.exit_code, 1) << r.out;
		EXPECT_NE(r.out.find("Aviarix requires at least an OpenGL 2.0 driver to run."), std::string::npos) << r.out;
		EXPECT_EQ(r.out.find("probe returned"), std::string::npos);
		// The child wrote the log, so its text has to be read back from the file; what probe()
		// returned there is lost with the child.
		std::string text = qvt::read_file(dir / "log.txt");
		EXPECT_NE(text.find("missing proc glDrawBuffers."), std::string::npos) << text;
	}
	// The non-square matrices are 2.1 functions: 2.0 is refused as well.
	FakeDriver two;
	two.version = "2.0.0";
	auto r = probe_in_child(two);
	EXPECT_EQ(r.exit_code, 1) << r.out;
	EXPECT_NE(qvt::read_file(dir / "log.txt").find("missing proc glUniformMatrix2x3fv."), std::string::npos);

	// Below 3.0 framebuffers come only from the extension string.
	FakeDriver d;
	d.version = "2.1.0";
	d.extensions = "GL_ARB_vertex_buffer_object GL_ARB_occlusion_query GL_ARB_texture_compression "
				   "GL_EXT_blend_func_separate GL_ARB_texture_float";
	probe(d);
	EXPECT_EQ(glExt.pbo_avail, 1);
	EXPECT_EQ(glExt.framebuf_avail, 0);
	EXPECT_EQ(glExt.tex_float_avail, 1);
	EXPECT_EQ(glExt.texture_rg, 0);
	// The added name is the one difference between the two probes, so the flag going from 0 to 1
	// can come from nothing else.
	d.extensions += " GL_EXT_framebuffer_object";
	probe(d);
	EXPECT_EQ(glExt.framebuf_avail, 1);
	EXPECT_NE(glExt.glGenFramebuffersEXT, nullptr);
}

TEST_F(Probe, RendererRefusalsAndWarnings)
{
	// Each row checks one message, which is why the first renderer appears twice. "Generic" alone
	// merely warns while "GDI Generic" ends the program, and the last row shows that llvmpipe
	// without the word Gallium passes silently. A null text means the child prints nothing but its
	// marker.
	struct {
		const char* renderer;
		const char* says;
		int exit_code;
	} cases[] = {
		{"GDI Generic", "You do not have OpenGL drivers installed!", 1},
		{"GDI Generic", "For tech support, email support@", 1},
		{"Gallium 0.4 on llvmpipe", "Aviarix does not support the Gallium driver stack.", 1},
		{"Generic", "I can not find a 3-D accelerator card", 0},
		{"Mesa GLX Indirect", "I can not find a 3-D accelerator card", 0},
		{"llvmpipe (LLVM 15.0.6, 256 bits)", nullptr, 0},
	};
	for (const auto& c : cases) {
		FakeDriver d;
		d.renderer = c.renderer;
		auto r = probe_in_child(d);
		EXPECT_EQ(r.exit_code, c.exit_code) << c.renderer << "\n" << r.out;
		if (c.says)
			EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
		else
			EXPECT_EQ(r.out, "probe returned\n");
	}
	// With --force_run a refusal is only a warning.
	FakeDriver gallium;
	gallium.renderer = "Gallium 0.4 on softpipe";
	auto r = probe_in_child(gallium, {"--force_run"});
	EXPECT_EQ(r.exit_code, 0) << r.out;
	EXPECT_NE(r.out.find("You have used the force-run command inline option"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("Go to " + support_web_address + " for system requirements"), std::string::npos);
	EXPECT_NE(r.out.find("probe returned"), std::string::npos);
}

TEST_F(Probe, MissingOpenGL20EntryEndsTheProgram)
{
	FakeDriver d;
	d.missing = {"glUniformMatrix4x3fv"};
	auto r = probe_in_child(d);
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.out.find("Aviarix requires at least an OpenGL 2.0 driver to run."), std::string::npos) << r.out;
	std::string text = qvt::read_file(dir / "log.txt");
	// Exactly one warning: the single missing name is reported once, and the other required
	// look-ups succeed with the default driver.
	EXPECT_EQ(count_of(text, "WARNING: extension missing proc"), 1) << text;
	EXPECT_NE(text.find("WARNING: extension missing proc glUniformMatrix4x3fv.  This is a problem with your video "
						"driver.\n"),
		std::string::npos);
	// The capability block is never written.
	EXPECT_EQ(text.find("This video card is"), std::string::npos);
}

TEST_F(Probe, OptionalEntryPointsClearTheirFlag)
{
	FakeDriver d;
	// Both names have to be missing. With the EXT name alone gone, the look-up would go on to the
	// core name, find it and leave the flag set.
	d.missing = {"glBlitFramebufferEXT", "glBlitFramebuffer"};
	std::string text = probe(d);
	EXPECT_EQ(glExt.framebuf_avail, 1);
	EXPECT_EQ(glExt.frameblit_avail, 0);
	// Information, not a driver fault.
	EXPECT_EQ(count_of(text, "WARNING"), 0) << text;
	EXPECT_EQ(count_of(text, "Note: optional extension proc"), 1) << text;
	EXPECT_NE(text.find("Note: optional extension proc glBlitFramebufferEXT is not available; its feature is "
						"switched off.\n"),
		std::string::npos)
		<< text;
	// ARB first, then EXT, then the core name; ARB is never advertised for
	// this one, so the driver is asked only for the other two.
	std::vector<std::string> blit;
	// rfind with position 0 matches at the start of the string or not at all, which makes it a
	// prefix test.
	for (auto& n : d.asked)
		if (n.rfind("glBlitFramebuffer", 0) == 0) blit.push_back(n);
	EXPECT_EQ(blit, (std::vector<std::string>{"glBlitFramebufferEXT", "glBlitFramebuffer"}));

	// A group loses its flag on the first miss but its other members are
	// still looked up.
	FakeDriver s;
	s.missing = {"glFenceSync"};
	text = probe(s);
	EXPECT_EQ(glExt.sync_avail, 0);
	EXPECT_NE(glExt.glGetSynciv, nullptr);
	EXPECT_NE(text.find("sync/fence       : 0"), std::string::npos);

	// Map-buffer-range misses are silent.
	FakeDriver m;
	m.missing = {"glMapBufferRange"};
	text = probe(m);
	EXPECT_EQ(count_of(text, "WARNING"), 0) << text;
	// The newline straight after "instancing" matters: when glMapBufferRange is found, the line
	// goes on with a note saying so, as LogBlock shows. The card class is not lowered by the miss.
	EXPECT_NE(text.find("This video card is: DX10 or 11 - With instancing\n"), std::string::npos) << text;
}

TEST_F(Probe, OnlyAdvertisedNamesAreFound)
{
	// A driver that hands out an address for any name (as some do): the
	// geometry-shader entry has no extension here and no same-named core
	// function, so it is not found; the framebuffer entries come from 3.0.
	FakeDriver d;
	d.extensions = "GL_ARB_texture_rg";
	std::string text = probe(d);
	EXPECT_EQ(glExt.gshader_avail, 0);
	EXPECT_NE(text.find("optional extension proc glProgramParameteriEXT is not available"), std::string::npos);
	// The indexed draw-buffer entries exist only as an extension too.
	EXPECT_EQ(glExt.drawbuf2_avail, 0);
	// One note for glProgramParameteriEXT and six for the indexed draw-buffer entries. A change in
	// the number of optional entry points without a core form changes this sum.
	EXPECT_EQ(count_of(text, "Note: optional extension proc"), 1 + 6) << text;
	EXPECT_EQ(count_of(text, "WARNING"), 0) << text;
	// f_lookup would have handed out an address for this name, so the rule has to be enforced
	// before the driver is asked, not by its answer.
	for (auto& n : d.asked) EXPECT_NE(n, "glBindFramebufferARB");
	EXPECT_NE(glExt.glBindFramebufferEXT, nullptr);
	EXPECT_NE(glExt.glBindBufferARB, nullptr);  // core 1.5 name
	// Bindable uniforms exist only as an extension.
	d.extensions = "GL_EXT_bindable_uniform GL_EXT_geometry_shader4";
	probe(d);
	EXPECT_EQ(glExt.buniform_avail, 1);
	EXPECT_EQ(glExt.gshader_avail, 1);
	EXPECT_NE(glExt.glUniformBufferEXT, nullptr);
	// A longer extension name does not advertise a shorter one.
	d.extensions = "GL_EXT_bindable_uniform_plus";
	probe(d);
	EXPECT_EQ(glExt.buniform_avail, 0);
}

// Mesa under Xvfb is a healthy driver: whatever optional entry points it
// lacks, the log blames no driver problem and the program goes on.
TEST_F(Probe, MesaLogsNoDriverProblem)
{
	qvx::Xvfb server(1024, 768);
	ASSERT_TRUE(server.ok());
	qvx::GlWindow win(320, 240);
	ASSERT_TRUE(win.ok());
	// Set up by hand rather than through probe(), which would install the fake table. The server
	// and window above must exist first, because the real driver needs a current context to
	// answer.
	OGL_gl_driver = OGL_default_driver();
	glExt = OGL_extensions();
	log.reopen();
	glExt.init_extensions();
	std::string text = log.text();
	EXPECT_EQ(text.find("problem with your video driver"), std::string::npos) << text;
	EXPECT_EQ(text.find("WARNING: extension missing proc"), std::string::npos) << text;
	EXPECT_NE(text.find("This video card is: "), std::string::npos) << text;
	glExt = OGL_extensions();  // its strings belong to the context that goes now
}

TEST_F(Probe, VendorQuirks)
{
	// The vendor text must match exactly: the row with "(R)" keeps both features. The third
	// version number decides the rest: 11762 loses both, 11931 loses sRGB only, 12000 loses
	// neither, and a 0 there (4.2.0) counts as unknown, not as old. The --use_ switches bring back
	// the one feature they name.
	struct {
		const char* vendor;
		const char* version;
		const char* option;
		int srgb, pinned;
	} cases[] = {
		{"ATI Technologies Inc.", "4.2.11931 Compatibility Profile Context", nullptr, 0, 1},
		{"ATI Technologies Inc.", "4.2.11762 Compatibility Profile Context", nullptr, 0, 0},
		{"ATI Technologies Inc.", "4.2.0", nullptr, 1, 1},
		{"ATI Technologies Inc.", "4.2.11931", "--use_srgb", 1, 1},
		{"ATI Technologies Inc.", "4.2.11762", "--use_pinned", 0, 1},
		{"ATI Technologies Inc. (R)", "4.2.11762", nullptr, 1, 1},
		{"ATI Technologies Inc.", "4.2.12000", nullptr, 1, 1},
	};
	for (const auto& c : cases) {
		FakeDriver d;
		d.vendor = c.vendor;
		d.version = c.version;
		// The default list lacks the pinned-memory extension, and without it the flag would be 0
		// whatever the quirk did.
		d.extensions = std::string(full_extensions) + " GL_AMD_pinned_memory";
		std::vector<const char*> args;
		if (c.option) args.push_back(c.option);
		std::string text = probe(d, args);
		EXPECT_EQ(glExt.framebuffer_srgb, c.srgb) << c.vendor << " " << c.version;
		EXPECT_EQ(glExt.pinned_avail, c.pinned) << c.vendor << " " << c.version;
		// Ties the message to the flag: it appears once when the feature was switched off (1 - 0)
		// and not at all when it was kept (1 - 1).
		EXPECT_EQ(count_of(text, "Disabling sRGB for ATI Catalyst 12-10 and older drivers.\n"), 1 - c.srgb);
		EXPECT_EQ(count_of(text, "Disabling pinned memory for Linux ATI Catalyst 12-8 and older.\n"), 1 - c.pinned);
	}
	FakeDriver nv;
	nv.vendor = "NVIDIA Corporation";
	probe(nv);
	EXPECT_EQ(glExt.first_gen_shaders, 1);
	// The same vendor with this extension counts as later hardware, so the first-generation flag
	// drops to 0.
	nv.extensions += " GL_NV_fragment_program2";
	probe(nv);
	EXPECT_EQ(glExt.first_gen_shaders, 0);
	FakeDriver nopb;
	nopb.glx = "GLX_SGIX_fbconfig";
	std::string text = probe(nopb);
	EXPECT_NE(text.find("Disabling threaded OGL - we need pbuffer support for this.\n"), std::string::npos);
}

TEST_F(Probe, CardClasses)
{
	// The classes build on one another. 2.1 alone gives 1; with gpu_shader4 and texture_rg, from
	// extensions or from version 3.3, it gives 2; instancing on top gives 3. Instancing without
	// the shader step does not help: 4.0.0 with --no_gpu_shader4 stays at 1 although
	// instance_avail is 1.
	struct {
		const char* version;
		const char* extra;
		const char* option;
		int card, instance;
	} cases[] = {
		{"3.3.0", "", nullptr, 2, 0},
		{"4.0.0", "", nullptr, 3, 1},
		{"3.3.0", " GL_ARB_instanced_arrays", nullptr, 3, 1},
		{"4.0.0", "", "--no_gpu_shader4", 1, 1},
		{"4.0.0", "", "--no_instancing", 2, 0},
		{"2.1.0", "", nullptr, 1, 0},
		{"2.1.0", " GL_EXT_gpu_shader4 GL_ARB_texture_rg", nullptr, 2, 0},
	};
	for (const auto& c : cases) {
		FakeDriver d;
		d.version = c.version;
		// Starts from a short list instead of the full one, so the features in a row come from its
		// version or its extra names.
		d.extensions = std::string("GL_ARB_vertex_buffer_object GL_ARB_occlusion_query") + c.extra;
		std::vector<const char*> args;
		if (c.option) args.push_back(c.option);
		std::string text = probe(d, args);
		EXPECT_EQ(glExt.card_class, c.card) << c.version << c.extra << " " << (c.option ? c.option : "");
		EXPECT_EQ(glExt.instance_avail, c.instance) << c.version << c.extra;
		EXPECT_NE(text.find(std::string("This video card is: ") + bucket_names[c.card]), std::string::npos);
	}
	// First-generation shaders with no gpu_shader4: class 0.
	FakeDriver d;
	probe(d, {"--limited_glsl", "--no_gpu_shader4"});
	EXPECT_EQ(glExt.card_class, 0);
}

TEST_F(Probe, Switches)
{
	FakeDriver d;
	// These two are not in the default list; the driver must offer them for --no_fence and
	// --no_pinned to have something to switch off.
	d.extensions = std::string(full_extensions) + " GL_APPLE_fence GL_AMD_pinned_memory";
	// Two opposite pairs are included, --limited_glsl with --unlimited_glsl and --no_shader_lod
	// with --use_shader_lod, to check that the one given last decides.
	probe(d, {"--limited_glsl", "--unlimited_glsl", "--no_pbos", "--no_idx_vram", "--no_subtex",
				 "--no_aniso_filtering", "--no_shader_lod", "--use_shader_lod", "--no_fbos", "--no_fbo_blit",
				 "--no_tex_rg", "--no_srgb", "--no_fence", "--no_pinned"});
	EXPECT_EQ(glExt.first_gen_shaders, 0);
	EXPECT_EQ(glExt.pbo_avail, 0);
	EXPECT_EQ(glExt.idx_in_vram, 0);
	EXPECT_EQ(glExt.subtex_avail, 0);
	EXPECT_EQ(glExt.aniso_avail, 0);
	EXPECT_EQ(glExt.max_anisotropy, 1.0f);
	EXPECT_EQ(glExt.shad_lod_avail, 1);  // the later switch wins
	EXPECT_EQ(glExt.framebuf_avail, 0);
	EXPECT_EQ(glExt.frameblit_avail, 0);
	EXPECT_EQ(glExt.texture_rg, 0);
	EXPECT_EQ(glExt.framebuffer_srgb, 0);
	EXPECT_EQ(glExt.sync_avail, 0);
	EXPECT_EQ(glExt.apple_fence_avail, 0);
	EXPECT_EQ(glExt.pinned_avail, 0);
	EXPECT_EQ(glExt.card_class, 1);  // no texture_rg
	// The framebuffer entries were still looked up: the switch acts on the
	// flag only.
	EXPECT_NE(glExt.glBindFramebufferEXT, nullptr);

	// The same driver without switches: the values come back, so the zeros above were the work of
	// the switches and not of the driver.
	probe(d);
	EXPECT_EQ(glExt.max_anisotropy, 8.0f);
	EXPECT_EQ(glExt.threaded_avail, 0);  // always, after the switches
	EXPECT_EQ(glExt.sync_avail, 1);
	EXPECT_EQ(glExt.apple_fence_avail, 1);
}

TEST_F(Probe, TextureUnits)
{
	FakeDriver d;
	// The log shows the switch's value; then the image units win.
	std::string text = probe(d, {"--num_units=2"});
	// The 2 replaces the driver's 4, and the bracket holds the image units and texture
	// coordinates, 16 and 8. The stored tex_units then becomes 16, the larger image-unit count.
	EXPECT_NE(text.find("max tex units    : 2 (16/8)\n"), std::string::npos) << text;
	EXPECT_EQ(glExt.tex_units, 16);
	d.ints[GL_MAX_TEXTURE_UNITS] = 0;
	d.ints[GL_MAX_TEXTURE_IMAGE_UNITS] = 0;
	probe(d);
	// With both counts at 0 the result is still 1, so there is never less than one unit.
	EXPECT_EQ(glExt.tex_units, 1);
	d.ints[GL_MAX_TEXTURE_UNITS] = 8;
	probe(d, {"--num_units=32"});
	// The switch is not capped by the driver's 8, and the image units, still 0, do not override
	// it.
	EXPECT_EQ(glExt.tex_units, 32);
}

TEST_F(Probe, Antialiasing)
{
	// The setting is an index, not a sample count: 4 samples map to 2, 6 to 1, 8 to 3 and 16 to 4,
	// while 0 or 1 sample means off. It is corrected only when it disagrees with the driver on
	// whether antialiasing is on. So 4 samples with setting 3 stay at 3, with no note, although 4
	// would map to 2.
	struct {
		int samples, fsaa_before, fsaa_after;
		const char* note;
	} cases[] = {
		{6, 0, 1, "set to disable FSAA, but it is enabled"},
		{8, 0, 3, "set to disable FSAA, but it is enabled"},
		{16, 0, 4, "set to disable FSAA, but it is enabled"},
		{4, 0, 2, "set to disable FSAA, but it is enabled"},
		{0, 2, 0, "set to enable FSAA, but it is disabled"},
		{1, 2, 0, "set to enable FSAA, but it is disabled"},
		{4, 3, 3, nullptr},
		{0, 0, 0, nullptr},
	};
	for (const auto& c : cases) {
		FakeDriver d;
		d.ints[GL_SAMPLES] = c.samples;
		d.fsaa = c.fsaa_before;
		std::string text = probe(d);
		// The probe writes the corrected setting back through f_set_fsaa, so it lands in the
		// driver object.
		EXPECT_EQ(d.fsaa, c.fsaa_after) << c.samples << " " << c.fsaa_before;
		EXPECT_EQ(count_of(text, "Note: Aviarix preferences"), c.note ? 1 : 0);
		if (c.note) {
			EXPECT_NE(text.find(c.note), std::string::npos);
		}
	}
}

TEST_F(Probe, LogBlock)
{
	FakeDriver d;
	// Differs from the OpenGL version, so the two cannot be mixed up in the block, and has a
	// one-digit minor, which must print as 120 and not 102.
	d.glsl = "1.2";
	std::string text = probe(d);
	std::string expected =
		"\n"
		"OpenGL Vendor    : Corvanth Labs\n"
		"OpenGL Render    : Test Renderer 9000\n"
		"OpenGL Version   : 4.5.0 (450/0)\n"
		"OpenGL Extensions: " +
		std::string(full_extensions) +
		"\n"
		"GLX Extensions: GLX_SGIX_fbconfig GLX_SGIX_pbuffer\n"
		"\n"
		"threaded_avail   : 0\tdis_fog_avail    : 0\tinstance_avail   : 1\tpbo_avail        : 1\n"
		"aniso_avail      : 1\tgshader_avail    : 1\tbuniform_avail   : 0\tshad_lod_avail   : 0\n"
		"gpu_shad4_avail  : 1\tframebuf_avail   : 1\tframeblit_avail  : 1\tdrawbuf2_avail   : 1\n"
		"tex_float_avail  : 1\tpacked_stencil   : 1\ttexture_rg       : 1\tframebuffer_srgb : 1\n"
		"copy_buf_avail   : 1\tpinned_avail     : 0\tsync/fence       : 1\n"
		"max tex units    : 4 (16/8)\n"
		"max iso filtering: 8\n"
		"max texture size : 8192 (hardware limit)\n"
		"max point size   : 64\n"
		"idx in vram      : 1\n"
		"GLSL Version     :1.2/120\n"
		"first-gen shaders: 0\n"
		"(16/0/0/0/0/0)\n"
		"This video card is: DX10 or 11 - With instancing (found glMapBufferRange)\n";
	// Compares the entire log, so an added, dropped or reordered line, or a changed tab, fails
	// here.
	EXPECT_EQ(text, expected);
}

TEST_F(Probe, GlslVersions)
{
	// The minor part is read as hundredths, so "1.2" and "1.20" both give 120. Text after the
	// number is ignored, and text without a number, or a null string, falls back to 100.
	struct {
		const char* text;
		int version;
	} cases[] = {{"1.20", 120}, {"1.2", 120}, {"4.10", 410}, {"4.50 NVIDIA", 450}, {"banana", 100}, {nullptr, 100}};
	for (const auto& c : cases) {
		FakeDriver d;
		d.glsl = c.text;
		std::string text = probe(d);
		EXPECT_EQ(glExt.glsl_version, c.version) << (c.text ? c.text : "null");
		if (!c.text) {
			EXPECT_NE(text.find("GLSL Version     :<null string>/100\n"), std::string::npos);
		}
	}
}

TEST_F(Probe, NullDriverStringsAreEmptyText)
{
	FakeDriver d;
	d.null_strings = true;
	std::string text = probe(d);
	EXPECT_NE(text.find("OpenGL Vendor    : \n"), std::string::npos) << text;
	EXPECT_NE(text.find("OpenGL Extensions: \n"), std::string::npos);
	EXPECT_NE(text.find("GLX Extensions: \n"), std::string::npos);
	EXPECT_NE(text.find("GLSL Version     :<null string>/100\n"), std::string::npos);
	// Core names still come from the version.
	EXPECT_NE(glExt.glBindBufferARB, nullptr);
	// Without a version nothing is advertised: refused, not crashed.
	d.null_version = true;
	// null_strings is still set, so this driver reports neither version nor extensions. A signal
	// of 0 together with exit code 1 shows an orderly refusal rather than a crash on a null
	// string.
	auto r = probe_in_child(d);
	EXPECT_EQ(r.signal, 0);
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.out.find("requires at least an OpenGL 2.0 driver"), std::string::npos) << r.out;
}

TEST(TokenNames, NamesAndFallback)
{
	// Known values give their name; others give "0x" and eight lower-case hex digits. Some values
	// that OpenGL does name, such as GL_FRAMEBUFFER_COMPLETE, are expected in the hex form.
	// Several OpenGL names share the value 0, and the look-up answers with GL_POINTS.
	EXPECT_EQ(OGL_get_token_name(5126), "GL_FLOAT");
	EXPECT_EQ(OGL_get_token_name(0), "GL_POINTS");
	EXPECT_EQ(OGL_get_token_name(GL_FRAMEBUFFER_COMPLETE), "0x00008cd5");
	EXPECT_EQ(OGL_get_token_name(GL_FRAMEBUFFER_UNSUPPORTED_EXT), "GL_FRAMEBUFFER_UNSUPPORTED_EXT");
	EXPECT_EQ(OGL_get_token_name(GL_RGBA_INTEGER_MODE_EXT), "GL_RGBA_INTEGER_MODE_EXT");
	EXPECT_EQ(OGL_get_token_name(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT), "GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT");
	EXPECT_EQ(OGL_get_token_name(GL_RG32UI), "GL_RG32UI");
	EXPECT_EQ(OGL_get_token_name(GL_OUT_OF_MEMORY), "GL_OUT_OF_MEMORY");
	EXPECT_EQ(OGL_get_token_name(0xdeadbeef), "0xdeadbeef");
	EXPECT_EQ(OGL_get_token_name(GL_RGB2_EXT), "0x0000804e");
}

TEST(LaterChanges, FlagsOnlyGoDownAndWarnOnce)
{
	// Each failure call is made twice, yet the sentence common to their messages is expected twice
	// in all, not four times. framebuf_failed also has to clear the blit flag, which is set to 1
	// beforehand so that the printed 0 proves it. The child is there to capture the output.
	auto r = qvt::run_in_child([] {
		glExt = OGL_extensions();
		glExt.framebuf_avail = glExt.frameblit_avail = 1;
		glExt.framebuf_failed();
		glExt.framebuf_failed();
		glExt.threaded_ogl_failed();
		glExt.threaded_ogl_failed();
		glExt.kill_threaded_avail_for_zorvel();
		printf("%d %d %d\n", glExt.framebuf_avail, glExt.frameblit_avail, glExt.threaded_avail);
	});
	EXPECT_EQ(r.exit_code, 0);
	EXPECT_EQ(count_of(r.out, "There was a problem setting up OpenGL."), 2) << r.out;
	EXPECT_NE(r.out.find("0 0 0\n"), std::string::npos);
}

}  // namespace
