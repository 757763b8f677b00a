// qv-test: gfx qv_OGL qv_objects qv_UTL
// The legacy shader against the fixed-function pipeline it replaces, by
// pixels on Mesa under Xvfb.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "OGL/gl_fixture.h"
#include "Quorvex/OGL/OGL_fbo.h"
#include "Quorvex/OGL/OGL_legacy.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/objects/tman.h"

namespace {

// Sets up a projection in which one unit is one window pixel, so quad coordinates can be used
// directly for reading pixels. The depth range of 1000 either way keeps the sloping quad from
// being clipped.
class Legacy : public GlSuite {
protected:
	void SetUp() override
	{
		GlSuite::SetUp();
		OGL_state_forget();
		glViewport(0, 0, 800, 600);
		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glOrtho(0, 800, 0, 600, -1000, 1000);
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
		legacy_tone_mapping = 0;
	}
	void TearDown() override
	{
		// The tests share one OpenGL context, so a shader or tone mapping left on would change
		// what the next test draws.
		OGL_shader::unbind_shaders();
		legacy_tone_mapping = 0;
		OGL_setstate(1, 0, 1, 0, 1, 1);
	}

	// A 2x2 texture, nearest filtering, bound on a unit in modulate mode.
	static GLuint texture(const unsigned char (&rgba)[16])
	{
		GLuint t = 0;
		glGenTextures(1, &t);
		glBindTexture(GL_TEXTURE_2D, t);
		glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
		// The default minifying filter expects mipmaps. With only level 0 present, the texture
		// would be incomplete and would not be applied.
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
		return t;
	}

	// A 128-pixel quad whose depth runs from -10 at its left to -90 at its
	// right, so fog changes across it.
	static void quad(float x0)
	{
		const float y0 = 100, s = 128;
		glColor4f(0.9f, 0.6f, 0.3f, 1);
		// Already of unit length, as 0.36 + 0.64 = 1, so lighting does not depend on whether
		// normals are rescaled.
		glNormal3f(0.6f, 0, 0.8f);
		glBegin(GL_QUADS);
		const float c[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
		for (const auto& k : c) {
			// Both units get the same coordinates, so one quad serves for zero, one or two
			// textures. glVertex3f comes last because it takes the current coordinates, colour and
			// normal with it.
			glMultiTexCoord2f(GL_TEXTURE0, k[0], k[1]);
			glMultiTexCoord2f(GL_TEXTURE1, k[0], k[1]);
			glVertex3f(x0 + k[0] * s, y0 + k[1] * s, k[0] ? -90.0f : -10.0f);
		}
		glEnd();
	}
};

TEST_F(Legacy, MatchesFixedFunctionDrawing)
{
	const unsigned char t0[16] = {255, 40, 40, 255, 40, 255, 40, 255, 40, 40, 255, 255, 250, 250, 250, 255};
	const unsigned char t1[16] = {255, 255, 255, 255, 128, 128, 128, 255, 200, 100, 50, 255, 60, 120, 240, 255};
	GLuint tex0 = texture(t0), tex1 = texture(t1);
	glActiveTexture(GL_TEXTURE1);
	glBindTexture(GL_TEXTURE_2D, tex1);
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
	// Unit 0 is made active again before its own setup, and it stays the active one for the
	// drawing below.
	glActiveTexture(GL_TEXTURE0);
	glBindTexture(GL_TEXTURE_2D, tex0);
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

	const float fog_colour[4] = {0.2f, 0.4f, 0.9f, 1};
	glFogi(GL_FOG_MODE, GL_LINEAR);
	// Linear fog from 0 to 100 keeps 0.9 of the colour at the quad's near edge, depth 10, and 0.1
	// at the far edge, depth 90.
	glFogf(GL_FOG_START, 0);
	glFogf(GL_FOG_END, 100);
	glFogfv(GL_FOG_COLOR, fog_colour);
	const float spec[4] = {0.5f, 0.5f, 0.5f, 1};
	glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, spec);
	glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 10);

	// Twelve combinations in all. The fog and lit values are handed on as they are, and both calls
	// read 0 as on and 1 as off.
	for (int fog = 0; fog < 2; fog++)
		for (int units = 0; units <= 2; units++)
			for (int lit = 0; lit < 2; lit++) {
				glClearColor(0, 0, 0, 1);
				glClear(GL_COLOR_BUFFER_BIT);
				OGL_setstate(fog, units, lit, 0, 1, 1);
				// The left quad goes through the fixed pipeline and the right one through the
				// shader with the same arguments, so pixels 300 apart should agree.
				quad(100);
				OGL_set_legacy_shader(fog, units, lit, 0, 1, 1);
				quad(400);
				// Without this the next pass would draw its fixed-function quad with the shader
				// still bound.
				OGL_shader::unbind_shaders();
				glFinish();
				int differ = 0;
				// Each texel of the 2 x 2 textures covers 64 pixels. The two v values land at rows
				// 32 and 96, the middle of the texel rows, while the u values follow the fog
				// across the quad.
				for (float u : {0.1f, 0.25f, 0.5f, 0.75f, 0.9f})
					for (float v : {0.25f, 0.75f}) {
						int dx = int(u * 128), dy = 100 + int(v * 128);
						qvx::Rgb fixed = qvx::gl_pixel(100 + dx, dy), shaded = qvx::gl_pixel(400 + dx, dy);
						if (!fixed.near(shaded, 3)) {
							differ++;
							ADD_FAILURE() << "fog " << fog << " units " << units << " lit " << lit << " at " << u << ","
										  << v << ": fixed " << fixed << " shader " << shaded;
						}
					}
				// Everything drawn: neither quad is left black.
				EXPECT_NE(qvx::gl_pixel(400 + 64, 164), qvx::Rgb());
				// One picture is enough, and it is saved only if that pass matched. The swap
				// follows the pixel reads, since it leaves the back buffer undefined.
				if (fog == 0 && units == 2 && lit == 0 && differ == 0) {
					win->swap();
					qvx::save_png(win->dpy(), win->win(), qvx::shot_path("qv_legacy_quads.png"));
				}
			}
	OGL_setstate(1, 0, 1, 0, 1, 1);
	glDeleteTextures(1, &tex0);
	glDeleteTextures(1, &tex1);
}

TEST_F(Legacy, VariantIdsAndUniforms)
{
	// Fog off, lighting off, one unit: id 2; u_tex0 set to 0, u_tex1 unused.
	OGL_set_legacy_shader(1, 1, 1, 0, 1, 1);
	ASSERT_TRUE(legacy_shader);
	// An id is a number with mixed bases, the first flag counting fastest: FOG weighs 1, NUM_TU 2,
	// GAMMA 6, LIT 12 and TONE_MAPPING 24. One texture unit alone gives 1 * 2 = 2.
	OGL_shader* s = legacy_shader->find(2);
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(OGL_shader::current_shader, s);
	EXPECT_EQ(s->uniform_cache[0].kind, 1);
	EXPECT_EQ(s->uniform_cache[0].v[0], 0);
	EXPECT_EQ(s->uniform_cache[1].kind, 0);
	// Uniform 2 is the gamma pair. This variant does not use it, and OpenGL reports -1 for a
	// uniform that is not active.
	EXPECT_EQ(s->get_uniform_loc(2), -1);

	// Fog and lighting on, two units: FOG 1, NUM_TU 2, LIT 1 = 1 + 4 + 12.
	OGL_set_legacy_shader(0, 2, 0, 0, 1, 1);
	s = legacy_shader->find(17);
	ASSERT_NE(s, nullptr);
	GLint v = -1;
	// Asks OpenGL itself, so this also shows that the value reached the program and not only the
	// cache.
	glExt.glGetUniformiv(s->get_gl_id(), s->get_uniform_loc(1), &v);
	EXPECT_EQ(v, 1);
	EXPECT_EQ(num_units, std::min(2, glExt.tex_units));
}

TEST_F(Legacy, ToneMappingUsesReinhardAndOneMoreUnit)
{
	ASSERT_GE(glExt.tex_units, 2);
	// A float texture with values above 1.
	const float hdr[16] = {3, 1, 0, 1, 3, 1, 0, 1, 3, 1, 0, 1, 3, 1, 0, 1};
	// The manager takes the buffer over.
	void* pixels = malloc(sizeof(hdr));
	memcpy(pixels, hdr, sizeof(hdr));
	tman.load_texture_mem_idx(60, tex_rgba | tex_float | tex_nearest, (unsigned char*)pixels, 2, 2, "hdr");
	// Must come before the shader is chosen, because it decides which variant is picked.
	OGL_set_tone_mapping_on_legacy_shader(1);
	glClear(GL_COLOR_BUFFER_BIT);
	OGL_set_legacy_shader(1, 1, 1, 0, 1, 1);
	EXPECT_EQ(OGL_shader::current_shader, legacy_shader->find(2 + 24));
	// One unit was requested, and tone mapping adds another.
	EXPECT_EQ(num_units, 2);
	glActiveTexture(GL_TEXTURE1);
	// glIsEnabled answers for the active unit, hence the switch to unit 1 and back before the
	// texture is bound.
	EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
	glActiveTexture(GL_TEXTURE0);
	tman.bind_ref(60, 0, 0);
	// White leaves the texel unscaled, so (3, 1, 0) goes into the mapping. It should come out as
	// 0.75 and 0.5, or 191 and 128 in bytes; plain clamping would give 255 for both.
	glColor3f(1, 1, 1);
	glBegin(GL_QUADS);
	glTexCoord2f(0, 0);
	glVertex2f(10, 10);
	glTexCoord2f(1, 0);
	glVertex2f(60, 10);
	glTexCoord2f(1, 1);
	glVertex2f(60, 60);
	glTexCoord2f(0, 1);
	glVertex2f(10, 60);
	glEnd();
	OGL_shader::unbind_shaders();
	// 3 / (1 + 3), 1 / (1 + 1), 0.
	EXPECT_TRUE(qvx::gl_pixel(30, 30).near({191, 128, 0}, 2)) << qvx::gl_pixel(30, 30);
}

TEST_F(Legacy, GammaVariantInAFloatTarget)
{
	OGL_framebuffer fb(61, tex_rgba | tex_float, 0, 32, 32, 0, 0, "gamma");
	fb.begin_render(1);
	ASSERT_EQ(OGL_framebuffer::mTypeNow, 1);
	glViewport(0, 0, 32, 32);
	glClearColor(0, 0, 0, 0);
	glClear(GL_COLOR_BUFFER_BIT);
	// Outside a float target these arguments would give id 0. The current target type adds the
	// gamma flag, which weighs 6.
	OGL_set_legacy_shader(1, 0, 1, 0, 1, 1);
	OGL_shader* s = legacy_shader->find(6);  // GAMMA alone
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(OGL_shader::current_shader, s);
	float g[2] = {};
	glExt.glGetUniformfv(s->get_gl_id(), s->get_uniform_loc(2), g);
	EXPECT_FLOAT_EQ(g[0], colr.gamma);
	EXPECT_FLOAT_EQ(g[1], 1 / colr.gamma);
	EXPECT_FLOAT_EQ(colr.gamma, 2.2f);
	glColor4f(0.5f, 0.25f, 0.75f, 1);
	// The projection still spans 800 x 600 while the viewport is 32 x 32, so this quad fills the
	// target exactly.
	glBegin(GL_QUADS);
	glVertex2f(0, 0);
	glVertex2f(800, 0);
	glVertex2f(800, 600);
	glVertex2f(0, 600);
	glEnd();
	OGL_shader::unbind_shaders();
	fb.end_render();
	glViewport(0, 0, 800, 600);

	// Read as floats because a byte step of 1/255, about 0.004, is coarser than the tolerance of
	// 0.002 used below.
	std::vector<float> px(32 * 32 * 4);
	glBindTexture(GL_TEXTURE_2D, tman.get_known_obj(61)->gl_name);
	glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, px.data());
	glBindTexture(GL_TEXTURE_2D, 0);
	const size_t at = (16 * 32 + 16) * 4;
	// The shader raises each channel to the power 2.2, so 0.5 should be stored as about 0.218.
	EXPECT_NEAR(px[at], std::pow(0.5f, 2.2f), 2e-3);
	EXPECT_NEAR(px[at + 1], std::pow(0.25f, 2.2f), 2e-3);
	EXPECT_NEAR(px[at + 2], std::pow(0.75f, 2.2f), 2e-3);
	EXPECT_EQ(OGL_framebuffer::mTypeNow, 0);
}

TEST_F(Legacy, EveryVariantBuildsWithAndWithoutAVersionLine)
{
	// The order matters: the positions 0, 1 and 2 are the uniform indices used in the checks
	// below. A null entry ends the list.
	const char* const uniforms[] = {"u_tex0", "u_tex1", "u_gamma", nullptr};
	const OGL_conditional_t flags[] = {
		{"FOG", 2}, {"NUM_TU", 3}, {"GAMMA", 2}, {"LIT", 2}, {"TONE_MAPPING", 2}, {nullptr, 0}};
	const int saved = glExt.glsl_version;
	for (int glsl : {110, 120}) {
		glExt.glsl_version = glsl;
		// A new family for each language version, so no program built under the other one is
		// reused.
		OGL_shader_conditional fam("legacy.glsl", nullptr, "legacy.glsl", uniforms, nullptr, flags, nullptr);
		// The value counts multiply to 2 * 3 * 2 * 2 * 2 = 48, so this visits each combination
		// once.
		for (uint64_t id = 0; id < 48; id++) {
			fam.build(id);  // a variant that does not build ends the program
			GLint ok = 0;
			glExt.glGetProgramiv(fam.get_gl_id(id), GL_LINK_STATUS, &ok);
			EXPECT_TRUE(ok) << glsl << " " << id;
			// The values come back in the order of the flags table. Id 17 splits into 1, 2, 0, 1,
			// 0: fog, two units, no gamma, lighting, no tone mapping.
			int v[5];
			fam.flags_from_id(id, v);
			// The samplers and the gamma pair exist exactly where used.
			EXPECT_EQ(fam.get_uniform_loc(id, 0) != -1, v[1] > 0) << id;
			EXPECT_EQ(fam.get_uniform_loc(id, 1) != -1, v[1] > 1) << id;
			EXPECT_EQ(fam.get_uniform_loc(id, 2) != -1, v[2] == 1) << id;
		}
	}
	// The version is part of the shared extension record and would otherwise stay at 120 for later
	// tests.
	glExt.glsl_version = saved;
}

}  // namespace
