// A test suite with one private Xvfb, a current GL window, the capability
// probe run against Mesa, and an application folder of its own whose
// Resources/shaders/ holds a copy of the tree's shaders.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_shader.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/tman.h"
#include "testsupport/qvlog.h"
#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"

class GlSuite : public ::testing::Test {
public:
	static void SetUpTestSuite() { start(800, 600); }
	static void TearDownTestSuite()
	{
		win.reset();
		server.reset();
		log.reset();
		app.reset();
	}

	static void start(int w, int h)
	{
		app = std::make_unique<qvt::TempDir>();
		app_path = app->path();
		qvt::make_dirs(app->path() + "Resources/shaders");
		qvt::write_file(shader_file("legacy.glsl"),
			qvt::read_file(std::string(QV_SOURCE_DIR) + "/resources/shaders/legacy.glsl"));
		log = std::make_unique<qvt::LogFile>();
		log->open(app->path() + "log.txt");
		server = std::make_unique<qvx::Xvfb>(1024, 768);
		if (!server->ok()) return;
		win = std::make_unique<qvx::GlWindow>(w, h);
		if (!win->ok()) return;
		glExt = OGL_extensions();
		OGL_gl_driver = OGL_default_driver();
		glExt.init_extensions();
	}

	static bool ready() { return win && win->ok(); }
	static std::string shader_file(const std::string& name) { return app->path() + "Resources/shaders/" + name; }
	static void write_shader(const std::string& name, const std::string& text)
	{
		qvt::write_file(shader_file(name), text);
	}

	// The text OpenGL holds for a shader object.
	static std::string source_of(GLuint shader)
	{
		GLint n = 0;
		glExt.glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &n);
		std::string s(size_t(n > 0 ? n : 1), '\0');
		GLsizei got = 0;
		glExt.glGetShaderSource(shader, n, &got, s.data());
		s.resize(size_t(got));
		return s;
	}

	void SetUp() override
	{
		ASSERT_TRUE(ready()) << "no Xvfb or GL window";
		// Tests bind textures directly too.
		TEX_reset_bind();
	}

	static inline std::unique_ptr<qvt::TempDir> app;
	static inline std::unique_ptr<qvt::LogFile> log;
	static inline std::unique_ptr<qvx::Xvfb> server;
	static inline std::unique_ptr<qvx::GlWindow> win;
};
