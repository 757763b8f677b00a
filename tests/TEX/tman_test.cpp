// qv-test: gfx qv_objects qv_TEX qv_OGL qv_UTL qv_GenC
// The texture manager, texture objects and binding against Mesa under
// Xvfb: sizes and scaling, shared and reused slots, the progress line,
// failures and the grey default, the bind caches, and textured quads read
// back from the window.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/TEX/TEX_bind.h"
#include "Quorvex/TEX/TEX_dds.h"
#include "Quorvex/TEX/TEX_gl.h"
#include "Quorvex/TEX/TEX_obj.h"
#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_stats.h"
#include "Quorvex/objects/reno.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/xmap.h"
#include "Quorvex/objects/xtim.h"
#include "TEX/tex_fixtures.h"
#include "testsupport/qvlog.h"
#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"
#include "tools/imagegen/imagegen_layout.h"

namespace {

uint64_t fake_us = 0;
uint64_t fake_now() { return fake_us; }

class Textures : public ::testing::Test {
protected:
	static qvx::Xvfb* server;
	static qvx::GlWindow* win;
	qvt::TempDir dir;
	qvt::LogFile log;

	static void SetUpTestSuite()
	{
		server = new qvx::Xvfb(800, 600);
		win = new qvx::GlWindow(512, 512);
		scratch_array = scratch_block();
		glExt.init_extensions();
		reno.tex_res = 5;
		reno.comp_texes = 1;
		xtim_class::set_time_source(fake_now, nullptr);
		tman.TEX_init();
	}
	static void TearDownTestSuite()
	{
		xtim_class::set_time_source(nullptr, nullptr);
		delete win;
		delete server;
	}
	void SetUp() override
	{
		ASSERT_TRUE(win->ok());
		log.open(dir / "log.txt");
		g_alerts.clear();
		reno.tex_res = 5;
		TEX_reset_bind();
	}

	// A PNG of w x h, RGB, with a gradient.
	std::string png_file(const std::string& name, int w, int h)
	{
		fx::png_spec s;
		s.width = w;
		s.height = h;
		s.rows.resize(size_t(w) * h * 3);
		for (size_t i = 0; i < s.rows.size(); ++i) s.rows[i] = static_cast<unsigned char>(i * 7 + i / 5);
		std::string p = dir / name;
		qvt::make_dirs(p.substr(0, p.rfind('/')));
		qvt::write_file(p, fx::make_png(s));
		return p;
	}
	static int bound(GLenum unit = GL_TEXTURE0)
	{
		GLint active = 0, name = 0;
		glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
		glActiveTexture(unit);
		glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
		glActiveTexture(active);
		return name;
	}
};
qvx::Xvfb* Textures::server = nullptr;
qvx::GlWindow* Textures::win = nullptr;

TEST_F(Textures, DefaultGreyIsSlotThreeWithGlNameThree)
{
	ASSERT_NE(tman.default_tex, nullptr);
	EXPECT_EQ(tman.default_tex->gl_name, 3u);
	EXPECT_FALSE(tman.tex_err(3));
	EXPECT_EQ(tman.tex_dx_tot(3), 2);
	EXPECT_EQ(tman.tex_mode(3), GL_RGB);
	EXPECT_EQ(tman.tex_dx_tot(-1), 0);
	EXPECT_EQ(tman.tex_dx_tot(999999), 0);
}

TEST_F(Textures, NonPowerOfTwoPadsAndWarns)
{
	std::string p = png_file("pic300.png", 300, 200);
	ASSERT_EQ(tman.load_texture(tex_fail_alert, 1030, 0x200201, 2, p), 1030);
	EXPECT_EQ(tman.tex_dx_vis(1030), 300);
	EXPECT_EQ(tman.tex_dy_vis(1030), 200);
	EXPECT_EQ(tman.tex_dx_tot(1030), 512);
	EXPECT_EQ(tman.tex_dy_tot(1030), 256);
	EXPECT_EQ(tman.tex_vram(1030), 512 * 256 * 3);
	tman.bind_ref(1030, 0, 0);
	GLint w = 0, h = 0;
	glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
	glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
	EXPECT_EQ(w, 512);
	EXPECT_EQ(h, 256);
	EXPECT_NE(log.text().find("WARNING: texture " + p + " has a size that is not a power of 2"), std::string::npos);

	log.open(dir / "log2.txt");
	ASSERT_EQ(tman.load_texture(tex_fail_alert, 1031, 0x220201, 2, p), 1031);
	EXPECT_EQ(log.text().find("WARNING"), std::string::npos);
	tman.unload_texture(1030);
	tman.unload_texture(1031);
	EXPECT_FALSE(tman.tex_exists(1030));
}

TEST_F(Textures, ResolutionOptionScalesDown)
{
	std::string p = png_file("big.png", 1024, 1024);
	reno.tex_res = 3;  // a quarter
	ASSERT_EQ(tman.load_texture(tex_fail_alert, 1032, tex_rgb, 2, p), 1032);
	EXPECT_EQ(tman.tex_dx_vis(1032), 256);
	EXPECT_EQ(tman.tex_dx_tot(1032), 256);
	tman.bind_ref(1032, 0, 0);
	GLint w = 0;
	glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
	EXPECT_EQ(w, 256);
	// Full resolution ignores the option; one step coarser halves it.
	ASSERT_EQ(tman.load_texture(tex_fail_alert, 1033, tex_rgb | tex_full_res, 2, p), 1033);
	EXPECT_EQ(tman.tex_dx_tot(1033), 1024);
	ASSERT_EQ(tman.load_texture(tex_fail_alert, 1034, tex_rgb | tex_res_down, 2, p), 1034);
	EXPECT_EQ(tman.tex_dx_tot(1034), 128);
	for (int id : {1032, 1033, 1034}) tman.unload_texture(id);
}

TEST_F(Textures, SharedPathsDecodeOnceAndSlotsAreReused)
{
	png_file("a/c.png", 4, 4);
	qvt::make_dirs(dir / "a/b");
	int before = TEX_obj::total_texes();
	TEX_obj* one = tman.load_texture_obj(tex_fail_alert, tex_rgb, 2, dir / "a/b/../c.png");
	TEX_obj* two = tman.load_texture_obj(tex_fail_alert, tex_rgba, 2, dir / "a/c.png");
	ASSERT_NE(one, nullptr);
	EXPECT_EQ(one, two);
	EXPECT_EQ(one->refcount.load(), 2);
	EXPECT_EQ(TEX_obj::total_texes(), before + 1);
	EXPECT_EQ(one->format, unsigned(GL_RGB));  // the second flags word was ignored
	int slot = one->slot;
	EXPECT_GE(slot, TMAN_FIRST_DYNAMIC);
	// a/../b has no folder to drop and stays as it is.
	TEX_obj* other = tman.load_texture_obj(tex_fail_silent, tex_rgb, 2, "x/../missing.png");
	ASSERT_NE(other, nullptr);
	EXPECT_EQ(other->path, "x/../missing.png");
	EXPECT_TRUE(tman.tex_err(other->slot));
	size_t size = tman.slots.size();

	one->release_kill();
	EXPECT_TRUE(tman.tex_exists(slot));
	two->release_kill();  // the last reference: the slot empties
	EXPECT_FALSE(tman.tex_exists(slot));
	png_file("d.png", 4, 4);
	TEX_obj* next = tman.load_texture_obj(tex_fail_alert, tex_rgb, 2, dir / "d.png");
	EXPECT_EQ(next->slot, slot);
	EXPECT_EQ(tman.slots.size(), size);
	// Unreferenced dynamic textures go on a purge.
	next->release_suspend();
	other->release_suspend();
	tman.purge_unused_texes();
	EXPECT_FALSE(tman.tex_exists(slot));
	EXPECT_EQ(TEX_obj::total_texes(), before);
	// Dynamic slots are released, never unloaded.
	EXPECT_TRUE(g_alerts.empty());
	tman.unload_texture(TMAN_FIRST_DYNAMIC);
	ASSERT_EQ(g_alerts.size(), 1u);
	EXPECT_EQ(g_alerts[0].t1, "Error: dynamic textures should be released, not unloaded.");
}

TEST_F(Textures, ProgressLineAfterASecondOfQuiet)
{
	std::string p = png_file("p.png", 4, 4);
	struct {
		double advance;  // seconds before the call
		int id;
		std::string path;
		bool shown;
	} cases[] = {
		{2.0, 1042, p, true},
		{0.5, 1043, p, false},                                  // under a second since the last call
		{2.0, 1021, p, false},                                  // exempt slot
		{2.0, 1051, "scratch_array-interface", false},          // memory texture
		{2.0, 1050, p, true},
		{2.0, 1027, p, false},                                  // the back picture's tiles
	};
	scratch_dx = scratch_dy = 2;
	for (auto& c : cases) {
		fake_us += static_cast<uint64_t>(c.advance * 1e6);
		int count = MACIBM_show_init_count;
		tman.load_texture(tex_fail_silent, c.id, tex_rgb, 2, c.path);
		EXPECT_EQ(MACIBM_show_init_count - count, c.shown ? 1 : 0) << c.id;
		if (c.shown) {
			EXPECT_EQ(MACIBM_show_init_last, "Loading bitmap " + c.path + ".");
		}
	}
	// An empty path does nothing at all, not even note the time.
	fake_us += 2000000;
	int count = MACIBM_show_init_count;
	EXPECT_EQ(tman.load_texture(tex_fail_silent, 1042, tex_rgb, 2, ""), 0);
	tman.load_texture(tex_fail_silent, 1042, tex_rgb, 2, p);
	EXPECT_EQ(MACIBM_show_init_count - count, 1);
	for (int id : {1042, 1043, 1021, 1051, 1050, 1027}) tman.unload_texture(id);
	// Wrong ids and load times are internal errors.
	tman.load_texture(tex_fail_silent, 1073, tex_rgb, 2, p);
	tman.load_texture(tex_fail_silent, 5, tex_rgb, 3, p);
	ASSERT_GE(g_alerts.size(), 2u);
	EXPECT_EQ(g_alerts[0].t1, "Trying to bind too low or high a manual_ref!");
	EXPECT_EQ(g_alerts[1].t1, "Trying to create an invalid texture load_time!");
	tman.unload_texture(5);
}

TEST_F(Textures, FailModesAndTheGreyDefault)
{
	// Mode 0: quiet, the slot reports the error, binds GL name 3.
	EXPECT_EQ(tman.load_texture(tex_fail_silent, 1036, tex_rgb, 2, dir / "missing.png"), 0);
	EXPECT_TRUE(tman.tex_exists(1036));
	EXPECT_TRUE(tman.tex_err(1036));
	EXPECT_EQ(log.text(), "");
	EXPECT_TRUE(g_alerts.empty());
	tman.bind_ref(1036, 0, 0);
	EXPECT_EQ(bound(), 3);

	// Mode 3: the installer's failure flag and a log line.
	EXPECT_FALSE(tman.has_instl_load_fail());
	EXPECT_EQ(tman.load_texture(tex_fail_instl, 1037, tex_rgb, 2, dir / "gone.png"), 0);
	EXPECT_TRUE(tman.has_instl_load_fail());
	EXPECT_NE(log.text().find("WARNING: we are missing the texture: " + dir / "gone.png" + ".\n"), std::string::npos);
	EXPECT_EQ(tman.mute_instl_load_fail(), 0);
	EXPECT_FALSE(tman.has_instl_load_fail());
	EXPECT_EQ(tman.reset_instl_load_fail(), 1);

	// Mode 4: the fatal alert naming the support address.
	tman.load_texture(tex_fail_alert, 1038, tex_rgb, 2, dir / "lost.png");
	ASSERT_EQ(g_alerts.size(), 1u);
	EXPECT_EQ(g_alerts[0].t1, "Trying to load a texture that you do not have!");
	EXPECT_EQ(g_alerts[0].t3, "Get a new download from " + support_web_address + ". The missing file is:");
	EXPECT_EQ(g_alerts[0].kind, 2);

	// Binding an empty slot is an internal error.
	g_alerts.clear();
	tman.bind_ref(1039, 0, 0);
	ASSERT_EQ(g_alerts.size(), 1u);
	EXPECT_EQ(g_alerts[0].t1, "Null texture - how?");
	for (int id : {1036, 1037, 1038}) tman.unload_texture(id);
}

TEST_F(Textures, MemoryTexturesAndFileChoice)
{
	unsigned char* one = static_cast<unsigned char*>(malloc(4));
	memset(one, 200, 4);
	EXPECT_EQ(tman.load_texture_mem_idx(1040, tex_rgba, one, 1, 1, "one"), 1040);
	EXPECT_EQ(tman.tex_dx_tot(1040), 1);
	unsigned char* none = static_cast<unsigned char*>(malloc(4));
	EXPECT_EQ(tman.load_texture_mem_idx(1041, tex_rgba, none, 0, 4, "none"), 0);
	ASSERT_FALSE(g_alerts.empty());
	EXPECT_EQ(g_alerts[0].t1, "Trying to create a texture either less than 1 or greater than the hw size!");

	// maps/x.png and maps/x.dds: the DDS first unless the flags say so.
	std::string png = png_file("maps/x.png", 4, 4);
	std::vector<unsigned char> px(4 * 4 * 4, 90);
	TEX_image_desc d;
	d.format = GL_RGBA;
	d.width = d.height = 4;
	ASSERT_EQ(TEX_save_dds(dir / "maps/x.dds", px.data(), d), 1);
	ASSERT_EQ(tman.load_texture(tex_fail_alert, 1044, tex_rgba | tex_mipmap, 2, png), 1044);
	EXPECT_EQ(tman.tex_mode(1044), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
	EXPECT_TRUE(tman.has_alpha(1044));
	ASSERT_EQ(tman.load_texture(tex_fail_alert, 1045, tex_rgba | tex_no_dds_pref, 2, png), 1045);
	EXPECT_EQ(tman.tex_mode(1045), GL_RGBA);
	for (int id : {1040, 1041, 1044, 1045}) tman.unload_texture(id);
}

TEST_F(Textures, BindCachesSkipRedundantCalls)
{
	GLuint names[2];
	glGenTextures(2, names);
	TEX_bind_ref(int(names[0]), 0, 0, GL_TEXTURE_2D);
	EXPECT_EQ(bound(), int(names[0]));
	// Bound behind the cache's back: the same bind again issues no call.
	glBindTexture(GL_TEXTURE_2D, names[1]);
	TEX_bind_ref(int(names[0]), 0, 0, GL_TEXTURE_2D);
	EXPECT_EQ(bound(), int(names[1]));
	TEX_reset_bind();
	TEX_bind_ref(int(names[0]), 0, 0, GL_TEXTURE_2D);
	EXPECT_EQ(bound(), int(names[0]));

	// Mode 33 binds only; mode 0 then sets the environment.
	TEX_reset_bind();
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
	TEX_bind_ref(int(names[1]), 0, 33, GL_TEXTURE_2D);
	GLint env = 0;
	glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
	EXPECT_EQ(env, GL_DECAL);
	EXPECT_EQ(bound(), int(names[1]));
	TEX_bind_ref(int(names[1]), 0, 0, GL_TEXTURE_2D);
	glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
	EXPECT_EQ(env, GL_MODULATE);
	// A combiner mode.
	TEX_bind_ref(int(names[1]), 0, 24, GL_TEXTURE_2D);
	glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
	EXPECT_EQ(env, GL_COMBINE);
	glGetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_RGB, &env);
	EXPECT_EQ(env, GL_INTERPOLATE);
	glGetTexEnviv(GL_TEXTURE_ENV, GL_OPERAND2_RGB, &env);
	EXPECT_EQ(env, GL_SRC_ALPHA);

	// Unit 2: selected for the bind, unit 0 afterwards.
	TEX_bind_ref(int(names[0]), 2, 0, GL_TEXTURE_2D);
	GLint active = 0;
	glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
	EXPECT_EQ(active, GL_TEXTURE0);
	EXPECT_EQ(bound(GL_TEXTURE2), int(names[0]));

	// perf/kill_tex: every name but 1021 binds the grey default.
	gKillTex.value = 1;
	TEX_bind_ref(12, 0, 0, GL_TEXTURE_2D);
	EXPECT_EQ(bound(), 3);
	TEX_bind_ref(1021, 0, 0, GL_TEXTURE_2D);
	EXPECT_EQ(bound(), 1021);
	gKillTex.value = 0;
	glDeleteTextures(2, names);
	TEX_reset_bind();
}

// Draws slot id as a quad over the whole window, texel for texel when the
// texture is as large as the window.
void draw_slot(int id, int w, int h, float s1 = 1, float t1 = 1)
{
	glViewport(0, 0, w, h);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glOrtho(0, w, 0, h, -1, 1);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	glClearColor(1, 0, 1, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	glDisable(GL_BLEND);
	glEnable(GL_TEXTURE_2D);
	tman.bind_ref(id, 0, 0);
	glColor4f(1, 1, 1, 1);
	glBegin(GL_QUADS);
	glTexCoord2f(0, 0);
	glVertex2f(0, 0);
	glTexCoord2f(0, t1);
	glVertex2f(0, h);
	glTexCoord2f(s1, t1);
	glVertex2f(w, h);
	glTexCoord2f(s1, 0);
	glVertex2f(w, 0);
	glEnd();
	glDisable(GL_TEXTURE_2D);
}

TEST_F(Textures, TexturedQuadsReadBack)
{
	// A 2 x 2 memory texture, nearest: four quadrants of the window.
	unsigned char* px = static_cast<unsigned char*>(malloc(16));
	const unsigned char colours[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
	memcpy(px, colours, 16);
	ASSERT_EQ(tman.load_texture_mem_idx(1046, tex_rgba | tex_nearest | tex_full_res, px, 2, 2, "quads"), 1046);
	draw_slot(1046, 256, 256);
	EXPECT_EQ(qvx::gl_pixel(10, 10), (qvx::Rgb{255, 0, 0}));
	EXPECT_EQ(qvx::gl_pixel(200, 10), (qvx::Rgb{0, 255, 0}));
	EXPECT_EQ(qvx::gl_pixel(10, 200), (qvx::Rgb{0, 0, 255}));
	EXPECT_EQ(qvx::gl_pixel(200, 200), (qvx::Rgb{255, 255, 255}));
	// A failed texture draws grey 130.
	tman.load_texture(tex_fail_silent, 1047, tex_rgb, 2, dir / "nothing.png");
	draw_slot(1047, 256, 256);
	EXPECT_TRUE(qvx::gl_pixel(128, 128).near(qvx::Rgb{130, 130, 130}, 1));
	tman.unload_texture(1046);
	tman.unload_texture(1047);
}

// The interface sheet as start-up loads it: decoded into the scratch image,
// then uploaded from there into slot 1021; drawn texel for texel its colour
// pixels show the chosen colours.
TEST_F(Textures, InterfaceSheetThroughTheScratchImage)
{
	std::string path = "RESOURCE:interface.png";
	xmap_class view(path, 0, 0);
	ASSERT_NE(view.begin, nullptr);
	unsigned char* dst = scratch_array;
	TEX_image_desc d;
	ASSERT_EQ(TEX_load_png(path, &view, dst, GL_RGBA, 0, 0, png_alpha_keep, 1, d, nullptr, 16777216), 1);
	scratch_dx = d.width;
	scratch_dy = d.height;
	ASSERT_EQ(tman.load_texture(tex_fail_silent, 1021, 0x200242, 2, "scratch_array-interface"), 1021);
	EXPECT_EQ(tman.tex_dx_tot(1021), 512);
	draw_slot(1021, 512, 512);
	for (const auto& s : imagegen::interface_colours)
		EXPECT_EQ(qvx::gl_pixel(s.x, 511 - s.y_from_top), (qvx::Rgb{s.r, s.g, s.b})) << s.palette_id;
	win->swap();
	EXPECT_TRUE(qvx::save_png(win->dpy(), win->win(), std::string(QV_BINARY_DIR) + "/tman_interface_sheet.png"));
}

}  // namespace
