/*
 * Builds a view's projection and model-view matrices in memory and answers geometric questions
 * about the volume they describe. The Setup methods fill the projection together with the matching
 * depths and side normals or box edges, the movement methods change the model-view, and the
 * queries combine them. Eye space looks down -z, so stored depths are negated distances and the
 * larger value is the nearer one. LookAtCamera fits an orthographic light camera around a slice of
 * another camera's volume.
 */
#include "Quorvex/OGL/OGL_camera.h"

#include "Quorvex/OGL/OGL_matrix.h"
#include "Quorvex/UTL/UTL_stats.h"
#include "Quorvex/objects/wins.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

xcam_class xcam;

namespace {

// Nonzero values narrow the frustum to its central tenth, the first for the side normals and the
// second for the projection matrix, independently of each other.
UTL_stat gKillCull("perf/kill_cull", 5, 0.0f);
UTL_stat gKillClip("perf/kill_clip", 5, 0.0f);
UTL_stat gExtraNearConst("shadow/csm/pad_near_const", 5, 5.0f);
UTL_stat gExtraNearRatio("shadow/csm/pad_near_ratio", 5, 1.0f);

// NaN counts as set.
bool stat_set(const UTL_stat& s) { return s.value != 0.0f; }

void normalize(float v[3])
{
	float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
	if (len > 0)
		for (int i = 0; i < 3; i++) v[i] /= len;
}

void cross(float out[3], const float a[3], const float b[3])
{
	out[0] = a[1] * b[2] - a[2] * b[1];
	out[1] = a[2] * b[0] - a[0] * b[2];
	out[2] = a[0] * b[1] - a[1] * b[0];
}

template <class T>
void xform(T out[4], const T m[16], const T v[4])
{
	T r[4];
	for (int i = 0; i < 4; i++) r[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2] + m[12 + i] * v[3];
	std::memcpy(out, r, sizeof(r));
}

// The central tenth of [lo, hi], kept inside the given bounds.
void central_tenth(float lo, float hi, float* out_lo, float* out_hi)
{
	// For -1 to 1 this gives -0.1 to 0.1. The bounds are sorted because std::clamp needs them in
	// order and lo may exceed hi.
	float a = lo + 0.45f * (hi - lo), b = lo + 0.55f * (hi - lo);
	float mn = std::min(lo, hi), mx = std::max(lo, hi);
	*out_lo = std::clamp(a, mn, mx);
	*out_hi = std::clamp(b, mn, mx);
}

}  // namespace

xcam_class::xcam_class()
{
	setIdentityMatrixf(projection);
	setIdentityMatrixf(modelview);
}

xcam_class::xcam_class(const xcam_class* other) : xcam_class()
{
	if (other) *this = *other;
}

void xcam_class::SetupOrtho(float left, float right, float bottom, float top, float near, float far)
{
	is_ortho = 1;
	buildOrthoMatrixf(projection, left, right, bottom, top, near, far);
	ortho_top = top;
	ortho_left = left;
	ortho_right = right;
	ortho_bottom = bottom;
	near_z = -near;
	far_z = -far;
	fake_far_z = -far;
}

void xcam_class::SetupFrustum(float left, float right, float bottom, float top, float near, float far)
{
	is_ortho = 0;
	float cl, cr, cb, ct;
	central_tenth(left, right, &cl, &cr);
	central_tenth(bottom, top, &cb, &ct);
	if (stat_set(gKillClip))
		buildFrustumMatrixf(projection, cl, cr, cb, ct, near, far);
	else
		buildFrustumMatrixf(projection, left, right, bottom, top, near, far);

	float L = left, R = right, B = bottom, T = top;
	if (stat_set(gKillCull)) L = cl, R = cr, B = cb, T = ct;
	// Directions from the eye to the near-plane corners. Crossing neighbours in the order top
	// left, top right, bottom right, bottom left turns each normal inward when left < right and
	// bottom < top; swapping a pair would flip its plane.
	float tl[3] = {L, T, -near}, tr[3] = {R, T, -near}, bl[3] = {L, B, -near}, br[3] = {R, B, -near};
	normalize(tl);
	normalize(tr);
	normalize(bl);
	normalize(br);
	cross(top_normal, tl, tr);
	cross(right_normal, tr, br);
	cross(bottom_normal, br, bl);
	cross(left_normal, bl, tl);
	normalize(top_normal);
	normalize(right_normal);
	normalize(bottom_normal);
	normalize(left_normal);

	near_z = -near;
	far_z = -far;
	fake_far_z = -far;
}

void xcam_class::SetupPerspective(float fovy, float aspect, float near, float far)
{
	// fovy is the full vertical angle in degrees, so dividing by 360 gives the half angle: 90
	// degrees with near 1 gives ymax 1, and aspect 1.5 then spans -1.5 to 1.5.
	float ymax = float(near * std::tan(M_PI * double(fovy) / 360.0));
	SetupFrustum(-ymax * aspect, ymax * aspect, -ymax, ymax, near, far);
}

void xcam_class::Identity() { setIdentityMatrixf(modelview); }

void xcam_class::Translate(float x, float y, float z) { applyTranslationf(modelview, x, y, z); }

void xcam_class::Rotate(float angle, float x, float y, float z)
{
	float rot[16];
	buildRotationf(rot, angle, x, y, z);
	// The rotation goes on the right, so points are rotated before the existing transform applies.
	multMatrixf(modelview, modelview, rot);
}

void xcam_class::LookAtPtFromPt(float ex, float ey, float ez, float cx, float cy, float cz, float ux, float uy,
	float uz)
{
	buildLookAtMatrixf(modelview, ex, ey, ez, cx, cy, cz, ux, uy, uz);
}

// Puts the eye on a sphere around the target (px, py, pz). Azimuth 90, elevation 0 and distance 10
// place it 10 units along +z from the target. At elevation 90 or -90 the view line is parallel to
// the fixed up vector, which then no longer sets the roll.
void xcam_class::LookAtPtFromDir(float px, float py, float pz, float azimuth, float elevation, float distance)
{
	float a = float(azimuth * M_PI / 180.0);
	float e = float(elevation * M_PI / 180.0);
	double ca = std::cos(double(a)), sa = std::sin(double(a));
	double ce = std::cos(double(e)), se = std::sin(double(e));
	float ex = float(px + distance * ce * ca);
	float ey = float(py + distance * se);
	float ez = float(pz + distance * ce * sa);
	buildLookAtMatrixf(modelview, ex, ey, ez, px, py, pz, 0, 1, 0);
}

// The plane can move nearer but not past far_z: with far_z -100, distance 50 gives -50 and
// distance 200 gives -100.
void xcam_class::SetFakeFarClippingPlane(float distance) { fake_far_z = std::max(-distance, far_z); }

void xcam_class::ResetFakeFarClippingPlane() { fake_far_z = far_z; }

// In a symmetric frustum the inward side normal's x or y component is, up to sign, the cosine of
// the half angle, about 0.707 for 90 degrees. Opposite sides are averaged; null outputs are
// skipped.
bool xcam_class::GetFOVHalfCosines(float* h, float* v) const
{
	if (is_ortho) return false;
	if (h) *h = (left_normal[0] - right_normal[0]) / 2;
	if (v) *v = (bottom_normal[1] - top_normal[1]) / 2;
	return true;
}

// While the flag is set, OpenGL's current matrix replaces modelview, so a context must be current.
// Clearing the flag makes later calls reuse the copy.
void xcam_class::refresh_modelview()
{
	if (!modelview_stale) return;
	glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
	modelview_stale = 0;
}

void xcam_class::CalcBillboardCamera(float right[3], float up[3])
{
	refresh_modelview();
	const float* m = modelview;
	up[0] = m[1], up[1] = m[5], up[2] = m[9];
	right[0] = m[0], right[1] = m[4], right[2] = m[8];
}

// Crossing the forward direction with world up keeps right horizontal; up then follows from both.
// Looking straight up or down gives two zero vectors.
void xcam_class::CalcBillboardGround(float right[3], float up[3])
{
	refresh_modelview();
	const float* m = modelview;
	float f[3] = {-m[2], -m[6], -m[10]};
	right[0] = -f[2], right[1] = 0, right[2] = f[0];
	normalize(right);
	cross(up, right, f);
	normalize(up);
}

void xcam_class::mtr_to_pix(const float p[3], float out[2], const float* viewport) const
{
	float v[4] = {p[0], p[1], p[2], 1}, eye[4], clip[4];
	xform(eye, modelview, v);
	xform(clip, projection, eye);
	float x = clip[0], y = clip[1];
	if (clip[3] != 0) {
		x /= clip[3];
		y /= clip[3];
	}
	float vp[4];
	if (!viewport) {
		glGetFloatv(GL_VIEWPORT, vp);
		viewport = vp;
	}
	// For x = 0 in an 800-wide viewport starting at 0 this gives 400; with dlg_x 100 and scale 2
	// the result is 150.
	float wx = viewport[0] + (x + 1) * 0.5f * viewport[2];
	float wy = viewport[1] + (y + 1) * 0.5f * viewport[3];
	// Before any window has started the scale is still 0; units are pixels.
	float scale = wins.ui_scale > 0 ? wins.ui_scale : 1.0f;
	out[0] = (wx - wins.dlg_x) / scale;
	out[1] = (wy - wins.dlg_y) / scale;
}

bool xcam_class::GetFrustumBounds(float max_dist, float low, float high, float bmin[3], float bmax[3]) const
{
	// The box starts inverted so that the first point added sets both ends; it stays inverted when
	// nothing is added, which the final test detects.
	for (int i = 0; i < 3; i++) {
		bmin[i] = 9.9e9f;
		bmax[i] = -9.9e9f;
	}
	float inv_mv[16], inv_p[16];
	if (!invertMatrixf(inv_mv, modelview)) return false;
	if (!is_ortho && !invertMatrixf(inv_p, projection)) return false;
	float far_limit = std::max(far_z, -max_dist);

	// Corners by the signs of their device coordinates; z - is the near end.
	static const int signs[8][3] = {
		{-1, 1, -1}, {-1, 1, 1}, {1, 1, -1}, {1, 1, 1}, {-1, -1, -1}, {-1, -1, 1}, {1, -1, -1}, {1, -1, 1}};
	float world[8][3];
	for (int k = 0; k < 8; k++) {
		float c[4];
		if (!is_ortho) {
			float ndc[4] = {float(signs[k][0]), float(signs[k][1]), float(signs[k][2]), 1};
			xform(c, inv_p, ndc);
			for (int i = 0; i < 3; i++) c[i] /= c[3];
			// Pulls a corner beyond max_dist back along its ray through the eye: (50, 20, -100)
			// with max_dist 40 is scaled by 0.4 to (20, 8, -40).
			if (c[2] < -max_dist) {
				float s = -max_dist / c[2];
				for (int i = 0; i < 3; i++) c[i] *= s;
			}
		} else {
			c[0] = signs[k][0] < 0 ? ortho_left : ortho_right;
			c[1] = signs[k][1] < 0 ? ortho_bottom : ortho_top;
			c[2] = signs[k][2] < 0 ? near_z : far_limit;
		}
		c[3] = 1;
		float w[4];
		xform(w, inv_mv, c);
		for (int i = 0; i < 3; i++) world[k][i] = w[i];
	}
	static const int edges[12][2] = {
		{0, 2}, {4, 6}, {0, 4}, {2, 6}, {1, 3}, {5, 7}, {1, 5}, {3, 7}, {0, 1}, {2, 3}, {4, 5}, {6, 7}};
	for (const auto& e : edges) accum_segment(low, high, world[e[0]], world[e[1]], bmin, bmax);
	return bmin[0] <= bmax[0];
}

void xcam_class::LookAtCamera(const xcam_class& view, const double* view_mv, const float light_dir[3],
	float distance, float split_start, float split_end, const double* sphere, double shadow_out[16],
	double light_mv_out[16])
{
	double pv[16], vm[16], inv_p[16], inv_v[16];
	for (int i = 0; i < 16; i++) {
		pv[i] = view.projection[i];
		vm[i] = view_mv ? view_mv[i] : view.modelview[i];
	}
	// Nothing can be fitted around a volume that does not invert.
	if (!invertMatrixd(inv_p, pv) || !invertMatrixd(inv_v, vm)) return;

	float e[3];
	for (int i = 0; i < 3; i++) {
		float sum = 0;
		for (int j = 0; j < 3; j++) sum += view.modelview[4 * j + i] * light_dir[j];
		e[i] = -distance * sum;
	}
	// L takes the view's eye space, with the eye at the origin, to light space; lv takes world
	// space there.
	double L[16], lv[16];
	buildLookAtMatrixd(L, e[0], e[1], e[2], 0, 0, 0, 0, 1, 0);
	multMatrixd(lv, L, vm);

	float pts[8][3];
	for (int k = 0; k < 8; k++) {
		double c[4] = {k & 4 ? 1.0 : -1.0, k & 2 ? 1.0 : -1.0, k & 1 ? 1.0 : -1.0, 1};
		double eye[4], w[4], ls[4];
		xform(eye, inv_p, c);
		xform(w, inv_v, eye);
		for (int i = 0; i < 3; i++) w[i] /= w[3];
		w[3] = 1;
		xform(ls, lv, w);
		for (int i = 0; i < 3; i++) pts[k][i] = float(ls[i]);
	}
	for (int k = 0; k < 8; k += 2) {
		float* nr = pts[k];
		float* fr = pts[k + 1];
		// An even corner is near and the next one is the far end of the same edge. The near point
		// is copied because nr is overwritten before fr is computed. Coordinates -10 and -110 with
		// a split of 0.25 to 0.5 become -35 and -60.
		float n[3] = {nr[0], nr[1], nr[2]};
		for (int i = 0; i < 3; i++) {
			float d = fr[i] - n[i];
			nr[i] = n[i] + split_start * d;
			fr[i] = n[i] + split_end * d;
		}
		// -1 starts the slice at the view camera's eye.
		if (split_start == -1.0f)
			for (int i = 0; i < 3; i++) nr[i] = float(L[12 + i]);
	}
	float mn[3] = {pts[0][0], pts[0][1], pts[0][2]}, mx[3] = {mn[0], mn[1], mn[2]};
	for (int k = 1; k < 8; k++)
		for (int i = 0; i < 3; i++) {
			mn[i] = std::min(mn[i], pts[k][i]);
			mx[i] = std::max(mx[i], pts[k][i]);
		}
	// The light looks down -z, so raising mx[2] moves the near plane towards the light and takes
	// in casters in front of the slice: for -50 to -30, ratio 1 and constant 5 raise it to -5.
	mx[2] = mx[2] + ((mx[2] - mn[2]) * gExtraNearRatio.value + gExtraNearConst.value);
	// The sphere is given in the view's eye space. Its diameter replaces the fitted width and
	// height, so for a fixed radius they do not change as the view turns.
	if (sphere) {
		double c[4] = {sphere[0], sphere[1], sphere[2], 1}, lc[4];
		xform(lc, L, c);
		float r = float(sphere[3]);
		mn[0] = float(lc[0] - r);
		mx[0] = float(lc[0] + r);
		mn[1] = float(lc[1] - r);
		mx[1] = float(lc[1] + r);
		mx[2] = std::max(mx[2], float(lc[2]) + r);
	}

	for (int i = 0; i < 16; i++) {
		light_mv_out[i] = lv[i];
		modelview[i] = float(lv[i]);
	}
	is_ortho = 1;
	buildOrthoMatrixf(projection, mn[0], mx[0], mn[1], mx[1], -mx[2], -mn[2]);
	far_z = mn[2];
	near_z = mx[2];
	fake_far_z = mn[2];
	ortho_top = mx[1];
	ortho_left = mn[0];
	ortho_right = mx[0];
	ortho_bottom = mn[1];
	double pd[16];
	for (int i = 0; i < 16; i++) pd[i] = projection[i];
	// shadow_out starts from the view's eye space and ends in light clip space, while light_mv_out
	// starts from world space.
	multMatrixd(shadow_out, pd, L);
}

float interp(float x1, float y1, float x2, float y2, float x)
{
	if (x1 == x2) return (y1 + y2) / 2;
	float y = (y2 - y1) / (x2 - x1) * (x - x1) + y1;
	return std::clamp(y, std::min(y1, y2), std::max(y1, y2));
}

void accum_pt(const float p[3], float bmin[3], float bmax[3])
{
	for (int i = 0; i < 3; i++) {
		bmin[i] = std::min(bmin[i], p[i]);
		bmax[i] = std::max(bmax[i], p[i]);
	}
}

void accum_segment(float low, float high, const float a[3], const float b[3], float bmin[3], float bmax[3])
{
	if (b[1] < a[1]) std::swap(a, b);
	auto crossing = [&](float h) {
		float p[3] = {interp(a[1], a[0], b[1], b[0], h), h, interp(a[1], a[2], b[1], b[2], h)};
		accum_pt(p, bmin, bmax);
	};
	auto inside = [&](float y) { return low <= y && y <= high; };
	// A level segment has no single crossing point, so either both ends count or neither does.
	if (a[1] == b[1]) {
		if (inside(a[1])) {
			accum_pt(a, bmin, bmax);
			accum_pt(b, bmin, bmax);
		}
		return;
	}
	if (low == high) {
		if (a[1] <= low && low <= b[1]) crossing(low);
		return;
	}
	if (inside(a[1])) accum_pt(a, bmin, bmax);
	if (inside(b[1])) accum_pt(b, bmin, bmax);
	// The tests are strict because an end exactly on a limit was already added above. From y = 0
	// to 10 with limits 2 and 20, the upper end and the crossing at 2 are added.
	if (a[1] < low && low < b[1]) crossing(low);
	if (a[1] < high && high < b[1]) crossing(high);
}
