// qv-test: gfx qv_OGL qv_objects qv_UTL
// The matrix and camera operations that read OpenGL's own matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "OGL/gl_fixture.h"
#include "Quorvex/OGL/OGL_camera.h"
#include "Quorvex/OGL/OGL_matrix.h"
#include "Quorvex/objects/wins.h"

namespace {

class GlMatrices : public GlSuite {
protected:
	void SetUp() override
	{
		GlSuite::SetUp();
		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glFrustum(-1, 1, -1, 1, 1, 100);
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
	}
};

TEST_F(GlMatrices, FrustumCorners)
{
	float bl[3], br[3], tl[3], tr[3], n = 0, f = 0;
	OGL_get_frustum_corners(bl, br, tl, tr, &n, &f);
	const float* got[4] = {bl, br, tl, tr};
	const float want[4][3] = {{-100, -100, -100}, {100, -100, -100}, {-100, 100, -100}, {100, 100, -100}};
	for (int k = 0; k < 4; k++)
		for (int i = 0; i < 3; i++) EXPECT_NEAR(got[k][i], want[k][i], 0.05f) << k << " " << i;
	EXPECT_NEAR(n, -1, 1e-4);
	EXPECT_NEAR(f, -100, 0.05f);
	OGL_get_frustum_corners(bl, br, tl, tr, nullptr, nullptr);  // depths not asked for

	// A singular projection leaves every output as it was.
	glMatrixMode(GL_PROJECTION);
	const float zero[16] = {};
	glLoadMatrixf(zero);
	glMatrixMode(GL_MODELVIEW);
	float keep[3] = {7, 7, 7};
	float a[3] = {7, 7, 7}, b[3] = {7, 7, 7}, c[3] = {7, 7, 7};
	n = f = 7;
	OGL_get_frustum_corners(keep, a, b, c, &n, &f);
	EXPECT_EQ(keep[0], 7);
	EXPECT_EQ(c[2], 7);
	EXPECT_EQ(n, 7);
	EXPECT_EQ(f, 7);
}

TEST_F(GlMatrices, ObliqueNearPlane)
{
	float before[16], after[16];
	glGetFloatv(GL_PROJECTION_MATRIX, before);
	// The eye on the plane's positive side (eye-space w >= 0): no change.
	const float eye_positive[4] = {0, 0, 1, 5};
	OGL_modify_projection_matrix(eye_positive);
	glGetFloatv(GL_PROJECTION_MATRIX, after);
	for (int i = 0; i < 16; i++) EXPECT_EQ(after[i], before[i]);

	// Eye-space z = -5 with the eye on its negative side becomes the near
	// plane: its points land on depth -1, points beyond it inside. The
	// plane is given in the coordinates the model-view transforms.
	struct {
		float shift;  // model-view: a move along z
		float plane[4];
	} cases[] = {{0, {0, 0, -1, -5}}, {-10, {0, 0, -1, 5}}};
	for (const auto& c : cases) {
		glMatrixMode(GL_PROJECTION);
		glLoadMatrixf(before);
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
		glTranslatef(0, 0, c.shift);
		OGL_modify_projection_matrix(c.plane);
		glGetFloatv(GL_PROJECTION_MATRIX, after);
		GLint mode = 0;
		glGetIntegerv(GL_MATRIX_MODE, &mode);
		EXPECT_EQ(mode, GL_MODELVIEW);
		auto ndc_z = [&](float x, float y, float z) {
			float cz = after[2] * x + after[6] * y + after[10] * z + after[14];
			float cw = after[3] * x + after[7] * y + after[11] * z + after[15];
			return cz / cw;
		};
		EXPECT_NEAR(ndc_z(0, 0, -5), -1, 1e-4) << c.shift;
		EXPECT_NEAR(ndc_z(1, -2, -5), -1, 1e-4) << c.shift;
		EXPECT_GT(ndc_z(0, 0, -20), -1) << c.shift;
		EXPECT_LT(ndc_z(0, 0, -20), 1) << c.shift;
		// The x and y rows are those of the frustum still.
		for (int i : {0, 4, 8, 12, 1, 5, 9, 13}) EXPECT_EQ(after[i], before[i]);
	}
	glLoadIdentity();
}

TEST_F(GlMatrices, CameraReadsOpenGLWhenStale)
{
	glLoadIdentity();
	glRotatef(90, 0, 1, 0);
	xcam_class c;
	ASSERT_EQ(c.modelview_stale, 1);
	float right[3], up[3];
	c.CalcBillboardCamera(right, up);
	EXPECT_EQ(c.modelview_stale, 0);
	EXPECT_NEAR(right[0], 0, 1e-6);
	EXPECT_NEAR(right[2], 1, 1e-6);
	EXPECT_NEAR(up[1], 1, 1e-6);
	// Once fresh, OpenGL is not read again.
	glLoadIdentity();
	c.CalcBillboardCamera(right, up);
	EXPECT_NEAR(right[2], 1, 1e-6);
	glLoadIdentity();

	// mtr_to_pix without a viewport reads OpenGL's.
	glViewport(0, 0, 800, 600);
	xcam_class o;
	o.SetupOrtho(0, 800, 0, 600, -1, 1);
	const wins_class saved = wins;
	wins.dlg_x = 0;
	wins.dlg_y = 0;
	wins.ui_scale = 1;
	const float p[3] = {321, 123, 0};
	float out[2];
	o.mtr_to_pix(p, out, nullptr);
	EXPECT_NEAR(out[0], 321, 1e-3);
	EXPECT_NEAR(out[1], 123, 1e-3);
	wins = saved;
}

}  // namespace
