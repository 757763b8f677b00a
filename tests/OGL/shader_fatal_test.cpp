// qv-test: gfx qv_OGL qv_objects qv_UTL
// A shader that cannot be built ends the program. Each case runs in a
// forked child that opens its own GL window (the parent never touches GL,
// so the child inherits no driver state).
#include <gtest/gtest.h>

#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_shader.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "testsupport/qvtest.h"
#include "testsupport/qvx.h"

namespace {

TEST(ShaderFatal, BrokenOrMissingShadersEndTheProgram)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	qvt::TempDir app;
	qvt::make_dirs(app / "Resources/shaders");
	qvt::write_file(app / "Resources/shaders/broken.glsl",
		"#if VSHADER\nvoid main() { gl_Position = ftransform(); }\n#endif\n"
		"#if FSHADER\nvoid main() { gl_FragColor = nonsense; }\n#endif\n");
	struct {
		const char* file;
		const char* want_out;
	} cases[] = {
		{"broken.glsl", "There was a problem processing a GLSL pixel shader."},
		{"absent.glsl", "We were unable to load the shader file:\nResources/shaders/absent.glsl"},
	};
	for (const auto& c : cases) {
		qvt::ChildResult r = qvt::run_in_child([&] {
			app_path = app.path();
			qvx::GlWindow win(64, 64);
			if (!win.ok()) _exit(77);
			glExt.init_extensions();
			OGL_shader s(c.file, nullptr, c.file, nullptr, nullptr, nullptr);
			printf("survived\n");
		});
		EXPECT_EQ(r.out.find("survived"), std::string::npos) << c.file;
		EXPECT_NE(r.out.find(c.want_out), std::string::npos) << r.out;
		EXPECT_EQ(r.signal, 0) << c.file;
		EXPECT_NE(r.exit_code, 77);
	}
}

}  // namespace
