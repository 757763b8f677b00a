// qv-test: gfx qv_OGL
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "Quorvex/OGL/OGL_camera.h"
#include "Quorvex/OGL/OGL_matrix.h"
#include "Quorvex/UTL/UTL_stats.h"
#include "Quorvex/objects/wins.h"

namespace {

UTL_stat* find_stat(const char* name)
{
	UTL_stat::init_stats();
	for (UTL_stat* s : UTL_stat::registry()[5])
		if (std::strcmp(s->name, name) == 0) return s;
	return nullptr;
}

// Sets a tunable statistic for one test and puts it back afterwards.
struct stat_override {
	UTL_stat* s;
	float old;
	stat_override(const char* name, float v) : s(find_stat(name)), old(s ? s->value : 0)
	{
		if (s) s->value = v;
	}
	~stat_override()
	{
		if (s) s->value = old;
	}
};

void xform(const float m[16], const float in[4], float out[4])
{
	for (int r = 0; r < 4; r++) out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
}

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(Camera, NewCameraAndCopies)
{
	xcam_class c;
	EXPECT_EQ(c.is_ortho, 1);
	EXPECT_EQ(c.modelview_stale, 1);
	for (int i = 0; i < 16; i++) {
		EXPECT_EQ(c.projection[i], i % 5 == 0 ? 1 : 0);
		EXPECT_EQ(c.modelview[i], i % 5 == 0 ? 1 : 0);
	}
	EXPECT_EQ(xcam.is_ortho, 1);
	EXPECT_EQ(xcam.projection[15], 1);

	c.SetupPerspective(70, 1.5f, 2, 300);
	c.Translate(1, 2, 3);
	xcam_class by_ptr(&c), by_copy = c;
	EXPECT_EQ(std::memcmp(&by_ptr, &c, sizeof(c)), 0);
	EXPECT_EQ(std::memcmp(&by_copy, &c, sizeof(c)), 0);
	xcam_class from_null(static_cast<const xcam_class*>(nullptr));
	EXPECT_EQ(from_null.is_ortho, 1);
	EXPECT_EQ(from_null.projection[0], 1);
}

TEST(Camera, OrthoPixelProjection)
{
	xcam_class c;
	c.SetupFrustum(-1, 1, -1, 1, 1, 10);
	float normals_before[3];
	std::memcpy(normals_before, c.top_normal, sizeof(normals_before));
	c.SetupOrtho(0, 800, 0, 600, -1, 1);
	c.Identity();
	const float want[16] = {2.0f / 800, 0, 0, 0, 0, 2.0f / 600, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
	for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(c.projection[i], want[i]) << i;
	EXPECT_EQ(c.is_ortho, 1);
	EXPECT_EQ(c.near_z, 1);
	EXPECT_EQ(c.far_z, -1);
	EXPECT_EQ(c.fake_far_z, -1);
	EXPECT_EQ(c.ortho_top, 600);
	EXPECT_EQ(c.ortho_left, 0);
	EXPECT_EQ(c.ortho_right, 800);
	EXPECT_EQ(c.ortho_bottom, 0);
	EXPECT_EQ(std::memcmp(normals_before, c.top_normal, sizeof(normals_before)), 0);

	// With the window's viewport, no offset and scale 1 a point maps to
	// its own x and y; an interface window's origin and scale are removed.
	const float vp[4] = {0, 0, 800, 600};
	const wins_class saved = wins;
	struct {
		float dlg_x, dlg_y, scale;
		float p[3];
		float want[2];
	} cases[] = {
		{0, 0, 1, {123, 456, 0}, {123, 456}},
		{0, 0, 0, {10, 20, 0.5f}, {10, 20}},  // scale not set yet: pixels
		{100, 50, 1, {123, 456, 0}, {23, 406}},
		{100, 50, 2, {124, 456, 0}, {12, 203}},
	};
	for (const auto& k : cases) {
		wins.dlg_x = k.dlg_x;
		wins.dlg_y = k.dlg_y;
		wins.ui_scale = k.scale;
		float out[2];
		c.mtr_to_pix(k.p, out, vp);
		EXPECT_NEAR(out[0], k.want[0], 1e-3);
		EXPECT_NEAR(out[1], k.want[1], 1e-3);
	}
	wins = saved;
}

TEST(Camera, FakeFarPlane)
{
	xcam_class c;
	c.SetupPerspective(60, 1, 1, 100);
	c.SetFakeFarClippingPlane(500);
	EXPECT_EQ(c.fake_far_z, -100);
	c.SetFakeFarClippingPlane(40);
	EXPECT_EQ(c.fake_far_z, -40);
	c.ResetFakeFarClippingPlane();
	EXPECT_EQ(c.fake_far_z, -100);
}

TEST(Camera, FieldOfViewCosines)
{
	xcam_class c;
	c.SetupOrtho(0, 10, 0, 10, -1, 1);
	float h = 5, v = 5;
	EXPECT_FALSE(c.GetFOVHalfCosines(&h, &v));
	EXPECT_EQ(h, 5);
	EXPECT_EQ(v, 5);

	struct {
		float fovy, aspect;
		float h, v;
	} cases[] = {
		{90, 1, 0.70710678f, 0.70710678f},
		{60, 1, std::cos(float(M_PI) / 6), std::cos(float(M_PI) / 6)},
		// aspect 2: half-width 2 tan 30, half-height tan 30
		{60, 2, float(1 / std::sqrt(1 + 4.0 / 3)), std::cos(float(M_PI) / 6)},
	};
	for (const auto& k : cases) {
		c.SetupPerspective(k.fovy, k.aspect, 1, 100);
		ASSERT_TRUE(c.GetFOVHalfCosines(&h, &v));
		EXPECT_NEAR(h, k.h, 1e-5) << k.fovy << " " << k.aspect;
		EXPECT_NEAR(v, k.v, 1e-5) << k.fovy << " " << k.aspect;
		EXPECT_TRUE(c.GetFOVHalfCosines(nullptr, &v));
		EXPECT_TRUE(c.GetFOVHalfCosines(&h, nullptr));
	}
	// SetupPerspective(90, 1, ...) is the frustum (-1, 1, -1, 1).
	float f[16];
	buildFrustumMatrixf(f, -1, 1, -1, 1, 1, 100);
	c.SetupPerspective(90, 1, 1, 100);
	for (int i = 0; i < 16; i++) EXPECT_NEAR(c.projection[i], f[i], 1e-5);
	EXPECT_EQ(c.is_ortho, 0);
	EXPECT_EQ(c.near_z, -1);
	EXPECT_EQ(c.far_z, -100);
	// Every side normal points into the volume: the view axis is inside.
	const float axis[3] = {0, 0, -1};
	for (const float* n : {c.top_normal, c.left_normal, c.right_normal, c.bottom_normal}) EXPECT_GT(dot3(n, axis), 0);
	EXPECT_NEAR(c.top_normal[1], -0.70710678f, 1e-6);
	EXPECT_NEAR(c.left_normal[0], 0.70710678f, 1e-6);
}

TEST(Camera, KillClipAndKillCull)
{
	float narrow[16], wide[16];
	buildFrustumMatrixf(narrow, -0.1f, 0.1f, -0.1f, 0.1f, 1, 100);
	buildFrustumMatrixf(wide, -1, 1, -1, 1, 1, 100);
	xcam_class plain;
	plain.SetupFrustum(-1, 1, -1, 1, 1, 100);
	float wide_h, narrow_h;
	plain.GetFOVHalfCosines(&wide_h, nullptr);
	// The cosine of half the field of (-0.1, 0.1) at depth 1.
	narrow_h = 1 / std::sqrt(1.01f);
	struct {
		float clip, cull;
		const float* proj;
		float h;
	} cases[] = {
		{0, 0, wide, wide_h},
		{1, 0, narrow, wide_h},
		{0, 1, wide, narrow_h},
		{1, 1, narrow, narrow_h},
		{NAN, 0, narrow, wide_h},  // NaN counts as set
	};
	for (const auto& k : cases) {
		stat_override clip("perf/kill_clip", k.clip), cull("perf/kill_cull", k.cull);
		ASSERT_TRUE(clip.s && cull.s);
		xcam_class c;
		c.SetupFrustum(-1, 1, -1, 1, 1, 100);
		for (int i = 0; i < 16; i++) EXPECT_NEAR(c.projection[i], k.proj[i], 1e-4) << k.clip << " " << i;
		float h;
		c.GetFOVHalfCosines(&h, nullptr);
		EXPECT_NEAR(h, k.h, 1e-5) << k.clip << " " << k.cull;
	}
}

TEST(Camera, ModelViewOperations)
{
	xcam_class c;
	c.Translate(1, 2, 3);
	c.Rotate(90, 0, 0, 1);
	float p[4] = {1, 0, 0, 1}, o[4];
	xform(c.modelview, p, o);
	EXPECT_NEAR(o[0], 1, 1e-6);
	EXPECT_NEAR(o[1], 3, 1e-6);
	EXPECT_NEAR(o[2], 3, 1e-6);
	c.Identity();
	EXPECT_EQ(c.modelview[12], 0);

	// From a direction: azimuth 0 is +x, 90 is +z, elevation 90 above; the
	// point itself always lies straight ahead at the distance.
	struct {
		float az, el;
		float eye[3];
	} cases[] = {{0, 0, {10, 0, 0}}, {90, 0, {0, 0, 10}}, {0, 45, {7.0710678f, 7.0710678f, 0}}};
	for (const auto& k : cases) {
		c.LookAtPtFromDir(1, 2, 3, k.az, k.el, 10);
		float eye[4] = {1 + k.eye[0], 2 + k.eye[1], 3 + k.eye[2], 1}, centre[4] = {1, 2, 3, 1};
		xform(c.modelview, eye, o);
		for (int i = 0; i < 3; i++) EXPECT_NEAR(o[i], 0, 1e-4) << k.az << " " << k.el;
		xform(c.modelview, centre, o);
		EXPECT_NEAR(o[2], -10, 1e-4);
	}
	float m[16];
	c.LookAtPtFromPt(0, 0, 5, 0, 0, 0, 0, 1, 0);
	buildLookAtMatrixf(m, 0, 0, 5, 0, 0, 0, 0, 1, 0);
	EXPECT_EQ(std::memcmp(m, c.modelview, sizeof(m)), 0);
}

TEST(Camera, BillboardAxesFromAFreshModelView)
{
	xcam_class c;
	c.modelview_stale = 0;
	c.LookAtPtFromDir(0, 0, 0, 0, 30, 10);  // on +x, above, looking down
	float right[3], up[3];
	c.CalcBillboardCamera(right, up);
	EXPECT_NEAR(dot3(right, up), 0, 1e-6);
	EXPECT_NEAR(up[1], std::cos(float(M_PI) / 6), 1e-5);
	c.CalcBillboardGround(right, up);
	EXPECT_EQ(right[1], 0);           // stays horizontal
	EXPECT_NEAR(right[2], -1, 1e-5);  // looking along -x, right is -z
	EXPECT_NEAR(dot3(right, up), 0, 1e-6);
	EXPECT_NEAR(dot3(up, up), 1, 1e-5);
}

TEST(Camera, InterpAndSegments)
{
	struct {
		float x1, y1, x2, y2, x, want;
	} ic[] = {
		{0, 10, 0, 20, 5, 15},
		{0, 0, 10, 100, 20, 100},
		{0, 0, 10, 100, -5, 0},
		{0, 100, 10, 0, 5, 50},
		{0, 100, 10, 0, 50, 0},
		{10, 0, 0, 100, 2.5f, 75},
	};
	for (const auto& k : ic) EXPECT_FLOAT_EQ(interp(k.x1, k.y1, k.x2, k.y2, k.x), k.want) << k.x;

	const float big = 9.9e9f;
	struct seg_case {
		const char* what;
		float low, high;
		float a[3], b[3];
		bool any;
		float mn[3], mx[3];
	} sc[] = {
		{"flat inside adds both ends", 0, 10, {1, 5, 2}, {3, 5, -2}, true, {1, 5, -2}, {3, 5, 2}},
		{"flat outside adds nothing", 0, 10, {1, 12, 2}, {3, 12, -2}, false, {}, {}},
		{"crossing the range adds two crossings", 0, 10, {0, -10, 0}, {20, 20, 30}, true, {10/3.0f*2, 0, 10}, {40/3.0f, 10, 20}},
		{"reversed ends give the same", 0, 10, {20, 20, 30}, {0, -10, 0}, true, {10/3.0f*2, 0, 10}, {40/3.0f, 10, 20}},
		{"one end inside", 0, 10, {0, 5, 0}, {10, 15, 10}, true, {0, 5, 0}, {5, 10, 5}},
		{"zero-height range cut", 4, 4, {0, 0, 0}, {8, 8, 8}, true, {4, 4, 4}, {4, 4, 4}},
		{"zero-height range missed", 9, 9, {0, 0, 0}, {8, 8, 8}, false, {}, {}},
		{"entirely below", 0, 10, {0, -5, 0}, {1, -1, 1}, false, {}, {}},
	};
	for (const auto& k : sc) {
		float mn[3] = {big, big, big}, mx[3] = {-big, -big, -big};
		accum_segment(k.low, k.high, k.a, k.b, mn, mx);
		if (!k.any) {
			EXPECT_EQ(mn[0], big) << k.what;
			EXPECT_EQ(mx[0], -big) << k.what;
			continue;
		}
		for (int i = 0; i < 3; i++) {
			EXPECT_NEAR(mn[i], k.mn[i], 1e-4) << k.what;
			EXPECT_NEAR(mx[i], k.mx[i], 1e-4) << k.what;
		}
	}
}

TEST(Camera, FrustumBounds)
{
	// Orthographic box 0..10 x 0..10, depth 1..-20, camera unmoved.
	xcam_class c;
	c.SetupOrtho(0, 10, 0, 10, -1, 20);
	float mn[3], mx[3];
	ASSERT_TRUE(c.GetFrustumBounds(1000, 2, 4, mn, mx));
	EXPECT_FLOAT_EQ(mn[0], 0);
	EXPECT_FLOAT_EQ(mx[0], 10);
	EXPECT_FLOAT_EQ(mn[1], 2);
	EXPECT_FLOAT_EQ(mx[1], 4);
	EXPECT_FLOAT_EQ(mn[2], -20);
	EXPECT_FLOAT_EQ(mx[2], 1);
	// max_dist cuts the far end.
	ASSERT_TRUE(c.GetFrustumBounds(5, 0, 10, mn, mx));
	EXPECT_FLOAT_EQ(mn[2], -5);
	// A height range that misses the volume.
	EXPECT_FALSE(c.GetFrustumBounds(1000, 20, 30, mn, mx));
	EXPECT_EQ(mn[0], 9.9e9f);
	EXPECT_EQ(mx[0], -9.9e9f);

	// Perspective: the slice at max_dist bounds the box.
	xcam_class p;
	p.SetupPerspective(90, 1, 1, 100);
	ASSERT_TRUE(p.GetFrustumBounds(10, -100, 100, mn, mx));
	EXPECT_NEAR(mn[0], -10, 1e-3);
	EXPECT_NEAR(mx[0], 10, 1e-3);
	EXPECT_NEAR(mn[2], -10, 1e-3);
	EXPECT_NEAR(mx[2], -1, 1e-3);

	// Singular model-view: false, box at the far values.
	for (float& v : p.modelview) v = 0;
	mn[0] = 1;
	EXPECT_FALSE(p.GetFrustumBounds(10, -100, 100, mn, mx));
	EXPECT_EQ(mn[0], 9.9e9f);
	EXPECT_EQ(mx[2], -9.9e9f);
}

TEST(Camera, LightCameraHoldsTheSlice)
{
	xcam_class view;
	view.SetupPerspective(60, 1, 1, 100);
	view.LookAtPtFromPt(0, 5, 20, 0, 0, 0, 0, 1, 0);
	const float light[3] = {0.3f, -1, 0.2f};
	double shadow[16], light_mv[16];
	xcam_class cam;
	cam.LookAtCamera(view, nullptr, light, 50, 0, 0.25f, nullptr, shadow, light_mv);
	EXPECT_EQ(cam.is_ortho, 1);
	EXPECT_GT(cam.near_z, cam.far_z);

	// Every point of the slice, taken in the view's eye space, lands inside
	// the light's clip box.
	float inv_p[16];
	ASSERT_TRUE(invertMatrixf(inv_p, view.projection));
	auto clip_of = [&](float x, float y, float z) {
		float ndc[4] = {x, y, z, 1}, e[4];
		xform(inv_p, ndc, e);
		double ev[4] = {e[0] / e[3], e[1] / e[3], e[2] / e[3], 1}, out[4];
		for (int r = 0; r < 4; r++)
			out[r] = shadow[r] * ev[0] + shadow[4 + r] * ev[1] + shadow[8 + r] * ev[2] + shadow[12 + r] * ev[3];
		return std::array<double, 4>{out[0], out[1], out[2], out[3]};
	};
	// Depth 0..0.25 of the view volume: near end and the quarter point.
	float near_e = view.near_z, far_e = view.far_z;
	float quarter = near_e + 0.25f * (far_e - near_e);
	// NDC z of that eye depth for this projection.
	float zq = (view.projection[10] * quarter + view.projection[14]) / -quarter;
	for (float x : {-1.f, 1.f})
		for (float y : {-1.f, 1.f})
			for (float z : {-1.f, zq}) {
				auto v = clip_of(x, y, z);
				EXPECT_LE(std::fabs(v[0]), 1 + 1e-4);
				EXPECT_LE(std::fabs(v[1]), 1 + 1e-4);
				EXPECT_LE(std::fabs(v[2]), 1 + 1e-4);
			}
	// The box is tight sideways: some corner sits on an edge.
	double widest = 0;
	for (float x : {-1.f, 1.f})
		for (float y : {-1.f, 1.f})
			for (float z : {-1.f, zq}) widest = std::max(widest, std::fabs(clip_of(x, y, z)[0]));
	EXPECT_NEAR(widest, 1, 1e-4);

	// light_mv_out is the light look-at times the view model-view, and the
	// camera keeps it as floats.
	for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(cam.modelview[i], float(light_mv[i]));

	// Split -1 starts at the view's eye: the eye is inside the box too.
	cam.LookAtCamera(view, nullptr, light, 50, -1, 0.25f, nullptr, shadow, light_mv);
	double eye[4] = {0, 0, 0, 1};
	double z = shadow[2] * eye[0] + shadow[6] * eye[1] + shadow[10] * eye[2] + shadow[14];
	double x = shadow[12], y = shadow[13];
	EXPECT_LE(std::fabs(x), 1 + 1e-4);
	EXPECT_LE(std::fabs(y), 1 + 1e-4);
	EXPECT_LE(std::fabs(z), 1 + 1e-4);

	// A bounding sphere replaces the sideways bounds.
	const double sphere[4] = {0, 0, -10, 3};
	cam.LookAtCamera(view, nullptr, light, 50, 0, 0.25f, sphere, shadow, light_mv);
	EXPECT_NEAR(cam.ortho_right - cam.ortho_left, 6, 1e-4);
	EXPECT_NEAR(cam.ortho_top - cam.ortho_bottom, 6, 1e-4);

	// A singular view projection leaves the camera and outputs unchanged.
	xcam_class bad = view;
	for (float& v : bad.projection) v = 0;
	xcam_class before = cam;
	double s2[16], l2[16];
	for (int i = 0; i < 16; i++) s2[i] = l2[i] = 7;
	cam.LookAtCamera(bad, nullptr, light, 50, 0, 1, nullptr, s2, l2);
	EXPECT_EQ(std::memcmp(&before, &cam, sizeof(cam)), 0);
	for (int i = 0; i < 16; i++) EXPECT_EQ(s2[i] + l2[i], 14);
}

}  // namespace
