// qv-test: gfx qv_OGL qv_objects qv_UTL
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "Quorvex/OGL/OGL_extensions.h"
#include "testsupport/qvlog.h"
#include "testsupport/qvx.h"

namespace {

// The probe against the real Mesa driver under Xvfb.
TEST(ProbeOnMesa, FindsWhatTheDriverHasAndItWorks)
{
	qvx::Xvfb server(320, 240);
	ASSERT_TRUE(server.ok());
	qvx::GlWindow win(64, 64);
	ASSERT_TRUE(win.ok());
	qvt::TempDir dir;
	qvt::LogFile log;
	log.open(dir / "log.txt");

	glExt = OGL_extensions();
	OGL_gl_driver = OGL_default_driver();
	glExt.init_extensions();
	std::string text = log.text();
	printf("%s", text.c_str());
	EXPECT_EQ(glExt.card_class, 3);
}

}  // namespace
