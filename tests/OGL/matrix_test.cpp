// qv-test: gfx qv_OGL
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Quorvex/OGL/OGL_matrix.h"

namespace {

void expect_mat(const float* got, const float* want, float tol = 1e-5f)
{
	for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i], tol) << "index " << i;
}

void apply(const float m[16], const float in[4], float out[4])
{
	for (int r = 0; r < 4; r++) out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
}

const float ident[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(Matrix, BuildersFollowThePublishedFormulas)
{
	float m[16];
	std::memset(m, 0x7f, sizeof(m));
	setIdentityMatrixf(m);
	expect_mat(m, ident, 0);

	buildOrthoMatrixf(m, 0, 800, 0, 600, -1, 1);
	const float ortho[16] = {0.0025f, 0, 0, 0, 0, 2.0f / 600, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
	expect_mat(m, ortho, 1e-7f);

	// Off-centre frustum: every non-zero element differs.
	buildFrustumMatrixf(m, -1, 3, -2, 1, 2, 10);
	const float fr[16] = {1, 0, 0, 0, 0, 4.0f / 3, 0, 0, 0.5f, -1.0f / 3, -1.5f, -1, 0, 0, -5, 0};
	expect_mat(m, fr);

	double p[16], f[16];
	buildPerspectiveMatrixd(p, 90.0, 1.0, 1.0, 100.0);
	buildFrustumMatrixd(f, -1, 1, -1, 1, 1, 100);
	for (int i = 0; i < 16; i++) EXPECT_NEAR(p[i], f[i], 1e-12) << i;
	float pf[16], ff[16];
	buildPerspectiveMatrixd(pf, 60.0f, 2.0f, 1.0f, 50.0f);
	float y = std::tan(float(M_PI * 60 / 360));
	buildFrustumMatrixf(ff, -2 * y, 2 * y, -y, y, 1, 50);
	expect_mat(pf, ff);

	buildLookAtMatrixf(m, 0, 0, 5, 0, 0, 0, 0, 1, 0);
	const float tz[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
	expect_mat(m, tz);
	// An up vector that is not unit length nor orthogonal still gives an
	// orthonormal basis; the eye maps to the origin.
	buildLookAtMatrixf(m, 3, 4, 5, 1, 0, -1, 0.5f, 3, 0);
	float e[4] = {3, 4, 5, 1}, o[4];
	apply(m, e, o);
	EXPECT_NEAR(o[0], 0, 1e-5);
	EXPECT_NEAR(o[1], 0, 1e-5);
	EXPECT_NEAR(o[2], 0, 1e-5);
	for (int a = 0; a < 3; a++)
		for (int b = 0; b < 3; b++) {
			float dot = m[a] * m[b] + m[4 + a] * m[4 + b] + m[8 + a] * m[8 + b];
			EXPECT_NEAR(dot, a == b ? 1 : 0, 1e-5);
		}
}

struct rot_case {
	float angle, x, y, z;
	float in[3], out[3];
};

TEST(Matrix, RotationSpecialCases)
{
	const rot_case cases[] = {
		{90, 0, 0, 1, {1, 0, 0}, {0, 1, 0}},
		{90, 0, 0, 2, {1, 0, 0}, {0, 1, 0}},
		{90, 0, 0, -1, {1, 0, 0}, {0, -1, 0}},
		{90, 1, 0, 0, {0, 1, 0}, {0, 0, 1}},
		{90, -3, 0, 0, {0, 1, 0}, {0, 0, -1}},
		{90, 0, 1, 0, {0, 0, 1}, {1, 0, 0}},
		{90, 0, -1, 0, {0, 0, 1}, {-1, 0, 0}},
		{90, 0, 0, 0, {1, 2, 3}, {1, 2, 3}},                // no axis: identity
		{90, 0.00001f, 0.00001f, 0, {0, 1, 0}, {0, 1, 0}},  // too short, off-axis
		{90, 0.00001f, 0, 0, {0, 1, 0}, {0, 0, 1}},         // short but along x
		{120, 1, 1, 1, {1, 0, 0}, {0, 1, 0}},               // general axis
	};
	for (const auto& c : cases) {
		float m[16];
		buildRotationf(m, c.angle, c.x, c.y, c.z);
		float in[4] = {c.in[0], c.in[1], c.in[2], 1}, out[4];
		apply(m, in, out);
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(out[i], c.out[i], 1e-5) << c.angle << " about " << c.x << "," << c.y << "," << c.z;
		double md[16];
		buildRotationd(md, c.angle, c.x, c.y, c.z);
		for (int i = 0; i < 16; i++) EXPECT_NEAR(md[i], m[i], 1e-6);
	}
	// The axis-aligned shortcut agrees with the general formula.
	float a[16], b[16];
	buildRotationf(a, 37, 0, 1, 0);
	buildRotationf(b, 37, 0, 1, 1e-9f);
	expect_mat(a, b);
}

TEST(Matrix, ProductsMultiplyOnTheRight)
{
	// Translate then rotate: a point is rotated first, then moved.
	float m[16];
	setIdentityMatrixf(m);
	applyTranslationf(m, 10, 0, 0);
	applyRotationf(m, 90, 0, 0, 1);
	float p[4] = {1, 0, 0, 1}, o[4];
	apply(m, p, o);
	EXPECT_NEAR(o[0], 10, 1e-5);
	EXPECT_NEAR(o[1], 1, 1e-5);
	// The other order moves first.
	setIdentityMatrixf(m);
	applyRotationf(m, 90, 0, 0, 1);
	applyTranslationf(m, 10, 0, 0);
	apply(m, p, o);
	EXPECT_NEAR(o[0], 0, 1e-5);
	EXPECT_NEAR(o[1], 11, 1e-5);

	double d[16];
	setIdentityMatrixd(d);
	applyTranslationd(d, 1, 2, 3);
	applyRotationd(d, 90, 0, 0, 1);
	EXPECT_DOUBLE_EQ(d[12], 1);
	EXPECT_DOUBLE_EQ(d[14], 3);
	EXPECT_NEAR(d[1], 1, 1e-15);
}

TEST(Matrix, Inversion)
{
	// A rotation's inverse is its transpose.
	float r[16], inv[16];
	buildRotationf(r, 33, 1, 2, 3);
	ASSERT_TRUE(invertMatrixf(inv, r));
	for (int c = 0; c < 4; c++)
		for (int k = 0; k < 4; k++) EXPECT_NEAR(inv[4 * c + k], r[4 * k + c], 1e-6);

	// A matrix that needs row exchanges at every column.
	const double m[16] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5};
	double id[16], prod[16];
	ASSERT_TRUE(invertMatrixd(id, m));
	multMatrixd(prod, m, id);
	for (int i = 0; i < 16; i++) EXPECT_NEAR(prod[i], i % 5 == 0 ? 1 : 0, 1e-12);

	// Singular: an all-zero column, and two equal rows; the output stays.
	float sing[16] = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 1, 2, 3};
	float out[16];
	for (float& v : out) v = 42;
	EXPECT_FALSE(invertMatrixf(out, sing));
	for (float v : out) EXPECT_EQ(v, 42);
	float rows[16] = {1, 1, 3, 4, 2, 2, 6, 8, 5, 5, 7, 8, 9, 9, 2, 3};
	EXPECT_FALSE(invertMatrixf(out, rows));
	for (float v : out) EXPECT_EQ(v, 42);
}

TEST(Matrix, ProjectAndUnproject)
{
	float mv[16], proj[16];
	buildLookAtMatrixf(mv, 2, 3, 10, 0, 0, 0, 0, 1, 0);
	buildPerspectiveMatrixd(proj, 60.0f, 4.0f / 3, 1.0f, 100.0f);
	const int vp[4] = {10, 20, 800, 600};
	const float pts[][3] = {{0, 0, 0}, {1, -2, 3}, {-3, 1, -20}};
	for (const auto& p : pts) {
		float wx, wy, wz, ox, oy, oz;
		ASSERT_TRUE(gluProjectf(p[0], p[1], p[2], mv, proj, vp, &wx, &wy, &wz));
		EXPECT_GT(wz, 0);
		EXPECT_LT(wz, 1);
		ASSERT_TRUE(gluUnProjectf(wx, wy, wz, mv, proj, vp, &ox, &oy, &oz));
		EXPECT_NEAR(ox, p[0], 2e-3);
		EXPECT_NEAR(oy, p[1], 2e-3);
		EXPECT_NEAR(oz, p[2], 2e-3);
	}
	// The centre of the look-at lands in the middle of the viewport.
	float wx, wy, wz;
	gluProjectf(0, 0, 0, mv, proj, vp, &wx, &wy, &wz);
	EXPECT_NEAR(wx, 410, 1e-3);
	EXPECT_NEAR(wy, 320, 1e-3);

	// A point in the eye's plane has w 0; outputs stay untouched.
	wx = wy = wz = 7;
	EXPECT_FALSE(gluProjectf(2, 3, 10, mv, proj, vp, &wx, &wy, &wz));
	EXPECT_EQ(wx, 7);
	float zero[16] = {};
	float ox = 7, oy = 7, oz = 7;
	EXPECT_FALSE(gluUnProjectf(1, 1, 0.5f, zero, proj, vp, &ox, &oy, &oz));
	EXPECT_EQ(ox, 7);
}

TEST(Matrix, NormalRotationAndEuler)
{
	float v[3] = {1, 0, 0};
	rotate_normal_vector(v, 90);
	EXPECT_NEAR(v[0], 0, 1e-6);
	EXPECT_EQ(v[1], 0);
	EXPECT_NEAR(v[2], 1, 1e-6);

	const float s = std::sin(10 * float(M_PI) / 180), c = std::cos(10 * float(M_PI) / 180);
	struct {
		float heading;
		float up[3];
		float pitch, roll;
	} cases[] = {
		{0, {0, 1, 0}, 0, 0},
		{0, {0, c, s}, 10, 0},
		{0, {s, c, 0}, 0, 10},
		{90, {s, c, 0}, -10, 0},  // facing +x, up leaning forward: nose down
		{0, {0, 0, 1}, 90, 0},    // nose straight up: pitch 90, no roll
	};
	for (const auto& k : cases) {
		float pitch = -1, roll = -1;
		correct_euler(k.heading, &pitch, &roll, k.up);
		EXPECT_NEAR(pitch, k.pitch, 1e-3) << k.heading;
		EXPECT_NEAR(roll, k.roll, 1e-3) << k.heading;
	}
}

TEST(Matrix, AffineMapsCornersToTargets)
{
	auto map = [](const double m[16], float u, float v, double* x, double* y) {
		double w = m[3] * u + m[7] * v + m[15];
		*x = (m[0] * u + m[4] * v + m[12]) / w;
		*y = (m[1] * u + m[5] * v + m[13]) / w;
		return w;
	};
	double m[16];
	const float own[8] = {0, 0, 0, 4, 2, 4, 2, 0};
	make_affine_matrix(own, 0, 0, 2, 4, m);
	for (int i = 0; i < 16; i++) EXPECT_NEAR(m[i], i % 5 == 0 ? 1 : 0, 1e-12) << i;

	const float q[8] = {10, 10, 12, 40, 50, 35, 45, 5};
	make_affine_matrix(q, 1, 2, 5, 7, m);
	const float corners[4][2] = {{1, 2}, {1, 7}, {5, 7}, {5, 2}};
	for (int k = 0; k < 4; k++) {
		double x, y;
		EXPECT_GT(map(m, corners[k][0], corners[k][1], &x, &y), 0);
		EXPECT_NEAR(x, q[2 * k], 1e-4);
		EXPECT_NEAR(y, q[2 * k + 1], 1e-4);
	}
	EXPECT_EQ(m[10], 1);

	// A target order that makes w negative at the first corner flips the sign.
	const float flip[8] = {1, 5, 1, -3, -4, -1, -5, 1};
	make_affine_matrix(flip, 1, 1, 2, 2, m);
	EXPECT_EQ(m[15], -1);
	const float sq[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};
	double x, y;
	EXPECT_GT(map(m, 1, 1, &x, &y), 0);
	for (int k = 0; k < 4; k++) {
		map(m, sq[k][0], sq[k][1], &x, &y);
		EXPECT_NEAR(x, flip[2 * k], 1e-4);
		EXPECT_NEAR(y, flip[2 * k + 1], 1e-4);
	}

	// Empty rectangle and a singular system (all targets on one line) give
	// the identity.
	for (int i = 0; i < 16; i++) m[i] = 9;
	make_affine_matrix(q, 3, 0, 3, 5, m);
	for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], i % 5 == 0 ? 1 : 0);
	const float line[8] = {0, 0, 1, 1, 2, 2, 3, 3};
	make_affine_matrix(line, 0, 0, 1, 1, m);
	for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], i % 5 == 0 ? 1 : 0);
}

}  // namespace
