/*
 * Builds, combines and inverts 4x4 matrices stored column by column, so row r of column c is m[4 *
 * c + r]. Templates do the arithmetic once, and the exported f and d functions wrap them for float
 * and double. Two functions work on OpenGL's current matrices, one replacing the projection and
 * one only reading it. The last part solves eight linear equations to map a rectangle onto a
 * quadrilateral.
 */
#include "Quorvex/OGL/OGL_matrix.h"

#include <GL/gl.h>
#include <tnt/tnt_array2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

const double deg_to_rad = 0.017453292519943295;

template <class T>
void identity(T m[16])
{
	for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? T(1) : T(0);
}

// Row 3 puts -z into w, which gives the perspective divide. With n = 1 and f = 3, m[10] is -2 and
// m[14] is -3, so z = -1 lands at depth -1 and z = -3 at 1. Opposite planes must differ, or the
// divisions fail.
template <class T>
void frustum(T m[16], T l, T r, T b, T t, T n, T f)
{
	for (int i = 0; i < 16; i++) m[i] = 0;
	m[0] = T(2) * n / (r - l);
	m[5] = T(2) * n / (t - b);
	m[8] = (r + l) / (r - l);
	m[9] = (t + b) / (t - b);
	m[10] = -(f + n) / (f - n);
	m[11] = -1;
	m[14] = -T(2) * f * n / (f - n);
}

// w stays 1, so the mapping is linear: l = 0 and r = 800 give a scale of 0.0025 and an offset of
// -1, taking x = 800 to 1.
template <class T>
void ortho(T m[16], T l, T r, T b, T t, T n, T f)
{
	for (int i = 0; i < 16; i++) m[i] = 0;
	m[0] = T(2) / (r - l);
	m[5] = T(2) / (t - b);
	m[10] = -T(2) / (f - n);
	m[12] = -(r + l) / (r - l);
	m[13] = -(t + b) / (t - b);
	m[14] = -(f + n) / (f - n);
	m[15] = 1;
}

template <class T>
void normalize3(T v[3])
{
	T len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
	if (len != 0) {
		v[0] /= len;
		v[1] /= len;
		v[2] /= len;
	}
}

// The locals let out be the same array as a or b.
template <class T>
void cross3(T out[3], const T a[3], const T b[3])
{
	T x = a[1] * b[2] - a[2] * b[1];
	T y = a[2] * b[0] - a[0] * b[2];
	T z = a[0] * b[1] - a[1] * b[0];
	out[0] = x;
	out[1] = y;
	out[2] = z;
}

// w points from the centre back to the eye, because the view looks down -z. The axes form the
// rows, and the last column moves the eye to the origin. An up vector parallel to the view leaves
// s and u zero, and the matrix singular.
template <class T>
void look_at(T m[16], T ex, T ey, T ez, T cx, T cy, T cz, T ux, T uy, T uz)
{
	T eye[3] = {ex, ey, ez};
	T w[3] = {ex - cx, ey - cy, ez - cz};
	T up[3] = {ux, uy, uz};
	T s[3], u[3];
	normalize3(w);
	cross3(s, up, w);
	cross3(u, w, s);
	normalize3(s);
	normalize3(u);
	m[0] = s[0], m[4] = s[1], m[8] = s[2];
	m[1] = u[0], m[5] = u[1], m[9] = u[2];
	m[2] = w[0], m[6] = w[1], m[10] = w[2];
	m[3] = m[7] = m[11] = 0;
	m[12] = -(s[0] * eye[0] + s[1] * eye[1] + s[2] * eye[2]);
	m[13] = -(u[0] * eye[0] + u[1] * eye[1] + u[2] * eye[2]);
	m[14] = -(w[0] * eye[0] + w[1] * eye[1] + w[2] * eye[2]);
	m[15] = 1;
}

// Multiplies on the right, so the offset is taken along m's own axes: if m scales by 2, an x of 3
// adds 6 to m[12].
template <class T>
void translate(T m[16], T x, T y, T z)
{
	for (int i = 0; i < 4; i++) m[12 + i] = m[12 + i] + x * m[i] + y * m[4 + i] + z * m[8 + i];
}

// The angle is in degrees, counter-clockwise seen from the axis's tip: 90 about +z takes +x to +y.
// The single-axis cases skip normalizing and keep the other entries at exact zeros and ones.
template <class T>
void rotation(T m[16], T angle, T x, T y, T z)
{
	double a = double(angle) * deg_to_rad;
	T s = T(std::sin(a));
	T c = T(std::cos(a));
	identity(m);
	if (x != 0 && y == 0 && z == 0) {
		m[5] = m[10] = c;
		m[6] = x > 0 ? s : -s;
		m[9] = x > 0 ? -s : s;
		return;
	}
	if (x == 0 && y != 0 && z == 0) {
		m[0] = m[10] = c;
		m[8] = y > 0 ? s : -s;
		m[2] = y > 0 ? -s : s;
		return;
	}
	if (x == 0 && y == 0 && z != 0) {
		m[0] = m[5] = c;
		m[1] = z > 0 ? s : -s;
		m[4] = z > 0 ? -s : s;
		return;
	}
	T len = std::sqrt(x * x + y * y + z * z);
	// An axis of no real length leaves the identity set above.
	if (len <= T(0.0001)) return;
	x /= len;
	y /= len;
	z /= len;
	T k = 1 - c;
	m[0] = x * x * k + c;
	m[4] = x * y * k - z * s;
	m[8] = x * z * k + y * s;
	m[1] = x * y * k + z * s;
	m[5] = y * y * k + c;
	m[9] = y * z * k - x * s;
	m[2] = x * z * k - y * s;
	m[6] = y * z * k + x * s;
	m[10] = z * z * k + c;
}

// Computes a times b, so b acts on a vector first. The temporary lets out be either input, which
// the applyRotation functions rely on.
template <class T>
void mult(T out[16], const T a[16], const T b[16])
{
	T tmp[16];
	for (int c = 0; c < 4; c++)
		for (int r = 0; r < 4; r++) {
			T sum = 0;
			for (int k = 0; k < 4; k++) sum += a[4 * k + r] * b[4 * c + k];
			tmp[4 * c + r] = sum;
		}
	std::memcpy(out, tmp, sizeof(tmp));
}

// Gauss-Jordan elimination with partial pivoting; row i of the work array
// holds the matrix's row i and then the identity's.
template <class T>
bool invert(T out[16], const T in[16])
{
	T rows[4][8];
	// Rows are swapped through these pointers, without moving their contents.
	T* r[4] = {rows[0], rows[1], rows[2], rows[3]};
	for (int i = 0; i < 4; i++)
		for (int c = 0; c < 4; c++) {
			r[i][c] = in[4 * c + i];
			r[i][4 + c] = (i == c) ? T(1) : T(0);
		}
	auto pivot_swap = [&](int lo, int hi, int col) {
		if (std::fabs(r[hi][col]) > std::fabs(r[lo][col])) std::swap(r[hi], r[lo]);
	};
	auto eliminate = [&](int piv, int col) {
		for (int i = piv + 1; i < 4; i++) {
			T k = r[i][col] / r[piv][col];
			for (int j = col; j < 8; j++) r[i][j] -= k * r[piv][j];
		}
	};
	// Working from the bottom pair up carries the column's largest entry to the pivot row. If that
	// is still 0 the column has no pivot and the matrix is singular.
	pivot_swap(2, 3, 0);
	pivot_swap(1, 2, 0);
	pivot_swap(0, 1, 0);
	if (r[0][0] == 0) return false;
	eliminate(0, 0);
	pivot_swap(2, 3, 1);
	pivot_swap(1, 2, 1);
	if (r[1][1] == 0) return false;
	eliminate(1, 1);
	pivot_swap(2, 3, 2);
	if (r[2][2] == 0) return false;
	eliminate(2, 2);
	if (r[3][3] == 0) return false;
	for (int p = 3; p >= 0; p--) {
		// d is a copy because the loop overwrites r[p][p] itself.
		T d = r[p][p];
		for (int j = 0; j < 8; j++) r[p][j] /= d;
		for (int i = 0; i < p; i++) {
			T k = r[i][p];
			for (int j = 0; j < 8; j++) r[i][j] -= k * r[p][j];
		}
	}
	// out is first written here, so it may be the same array as in, and a singular matrix leaves
	// it untouched.
	for (int i = 0; i < 4; i++)
		for (int c = 0; c < 4; c++) out[4 * c + i] = r[i][4 + c];
	return true;
}

// out must not be v, whose elements are still read after out[0] is written.
template <class T>
void transform4(T out[4], const T m[16], const T v[4])
{
	for (int r = 0; r < 4; r++) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
}

}  // namespace

void setIdentityMatrixf(float m[16]) { identity(m); }
void setIdentityMatrixd(double m[16]) { identity(m); }

void buildFrustumMatrixf(float m[16], float l, float r, float b, float t, float n, float f)
{
	frustum(m, l, r, b, t, n, f);
}
void buildFrustumMatrixd(double m[16], double l, double r, double b, double t, double n, double f)
{
	frustum(m, l, r, b, t, n, f);
}
void buildOrthoMatrixf(float m[16], float l, float r, float b, float t, float n, float f)
{
	ortho(m, l, r, b, t, n, f);
}
void buildOrthoMatrixd(double m[16], double l, double r, double b, double t, double n, double f)
{
	ortho(m, l, r, b, t, n, f);
}

void buildPerspectiveMatrixd(double m[16], double fovy, double aspect, double n, double f)
{
	// fovy is the full vertical angle in degrees, so dividing by 360 yields half of it in radians:
	// 90 gives a tangent of 1 and ymax = n.
	double ymax = n * std::tan(M_PI * fovy / 360.0);
	frustum(m, -ymax * aspect, ymax * aspect, -ymax, ymax, n, f);
}

// Overload for float matrices, chosen by the type of m despite the d in the name.
void buildPerspectiveMatrixd(float m[16], float fovy, float aspect, float n, float f)
{
	float half = float(M_PI * fovy / 360.0);
	float ymax = n * std::tan(half);
	frustum(m, -ymax * aspect, ymax * aspect, -ymax, ymax, n, f);
}

void buildLookAtMatrixf(float m[16], float ex, float ey, float ez, float cx, float cy, float cz, float ux, float uy,
	float uz)
{
	look_at(m, ex, ey, ez, cx, cy, cz, ux, uy, uz);
}
void buildLookAtMatrixd(double m[16], double ex, double ey, double ez, double cx, double cy, double cz, double ux,
	double uy, double uz)
{
	look_at(m, ex, ey, ez, cx, cy, cz, ux, uy, uz);
}

void applyTranslationf(float m[16], float x, float y, float z) { translate(m, x, y, z); }
void applyTranslationd(double m[16], double x, double y, double z) { translate(m, x, y, z); }
void buildRotationf(float m[16], float angle, float x, float y, float z) { rotation(m, angle, x, y, z); }
void buildRotationd(double m[16], double angle, double x, double y, double z) { rotation(m, angle, x, y, z); }

void applyRotationf(float m[16], float angle, float x, float y, float z)
{
	float rot[16];
	rotation(rot, angle, x, y, z);
	mult(m, m, rot);
}
void applyRotationd(double m[16], double angle, double x, double y, double z)
{
	double rot[16];
	rotation(rot, angle, x, y, z);
	mult(m, m, rot);
}

void multMatrixf(float out[16], const float a[16], const float b[16]) { mult(out, a, b); }
void multMatrixd(double out[16], const double a[16], const double b[16]) { mult(out, a, b); }

bool invertMatrixf(float out[16], const float in[16]) { return invert(out, in); }
bool invertMatrixd(double out[16], const double in[16]) { return invert(out, in); }

// In an 800 by 600 viewport at the origin, a centred point gives 400, 300. Only w = 0 fails,
// leaving the outputs unset; a point behind the eye still returns true, so true does not mean
// visible.
bool gluProjectf(float ox, float oy, float oz, const float mv[16], const float proj[16], const int viewport[4],
	float* wx, float* wy, float* wz)
{
	float p[4] = {ox, oy, oz, 1}, e[4], v[4];
	transform4(e, mv, p);
	transform4(v, proj, e);
	if (v[3] == 0) return false;
	*wx = viewport[0] + (v[0] / v[3] + 1) * viewport[2] * 0.5f;
	*wy = viewport[1] + (v[1] / v[3] + 1) * viewport[3] * 0.5f;
	*wz = (v[2] / v[3] + 1) * 0.5f;
	return true;
}

bool gluUnProjectf(float wx, float wy, float wz, const float mv[16], const float proj[16], const int viewport[4],
	float* ox, float* oy, float* oz)
{
	float a[16], inv[16];
	mult(a, proj, mv);
	if (!invertMatrixf(inv, a)) return false;
	// Undoes the viewport mapping: 400 in a width of 800 becomes 0, and depths 0 to 1 become -1 to
	// 1. The viewport's width and height must not be 0.
	float p[4] = {2 * (wx - viewport[0]) / viewport[2] - 1, 2 * (wy - viewport[1]) / viewport[3] - 1, 2 * wz - 1, 1};
	float v[4];
	transform4(v, inv, p);
	if (v[3] == 0) return false;
	*ox = v[0] / v[3];
	*oy = v[1] / v[3];
	*oz = v[2] / v[3];
	return true;
}

// Turns v about the y axis with the angle in degrees, from +x towards +z, which is the opposite
// sense to buildRotationf about +y.
void rotate_normal_vector(float v[3], float angle)
{
	float a = angle * 0.017453294f;
	float s = std::sin(a), c = std::cos(a);
	float x = v[0], z = v[2];
	v[0] = x * c - z * s;
	v[2] = x * s + z * c;
}

// Keeps the heading and finds the pitch and roll that tilt the model to up, which should have unit
// length. Heading 0 with up (0, 1, 0) gives back (0, 0, 1) and side (1, 0, 0), so both angles are
// 0.
void correct_euler(float heading, float* pitch, float* roll, const float up[3])
{
	float h = float(heading * deg_to_rad);
	float right[3] = {std::cos(h), 0, std::sin(h)};
	float back[3], side[3];
	cross3(back, right, up);
	float len = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
	if (len > 0)
		for (float& c : back) c /= len;
	cross3(side, up, back);
	len = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
	if (len > 0)
		for (float& c : side) c /= len;
	float sp = -back[1];
	float cp2 = 1 - sp * sp;
	// Rounding can push sp just past 1, so the square root is guarded. With cp at 0 the model
	// points straight up or down and roll cannot be told from heading, so it is set to 0.
	float cp = cp2 > 1 ? 1 : (cp2 < 0 ? 0 : std::sqrt(cp2));
	if (cp2 < 0 || cp == 0) {
		*pitch = std::atan2(sp, 0.0f) * 57.295776f;
		*roll = 0;
		return;
	}
	*pitch = std::atan2(sp, cp) * 57.295776f;
	*roll = std::atan2(-side[1] / cp, up[1] / cp) * 57.295776f;
}

void OGL_modify_projection_matrix(const float plane[4])
{
	float mv[16], inv[16], p[16];
	glGetFloatv(GL_MODELVIEW_MATRIX, mv);
	if (!invertMatrixf(inv, mv)) return;
	float e[4];
	// A plane transforms by the inverse transpose, here from the modelview's source space to eye
	// space.
	for (int i = 0; i < 4; i++) {
		e[i] = 0;
		for (int j = 0; j < 4; j++) e[i] += inv[4 * i + j] * plane[j];
	}
	// e[3] is the plane's value at the eye. Unless the eye is strictly on the negative side, the
	// projection stays as it is.
	if (e[3] >= 0) return;
	glGetFloatv(GL_PROJECTION_MATRIX, p);
	float sx = e[0] < 0 ? -1.0f : 1.0f;
	float sy = e[1] < 0 ? -1.0f : 1.0f;
	// Replaces the depth row so that z + w equals k times the plane's value, which puts the near
	// clip plane on the given plane. k makes the far plane pass through the frustum corner picked
	// by sx and sy. This needs a perspective projection, with w = -z and p[14] not 0.
	float k = 2.0f / ((sx + p[8]) / p[0] * e[0] + (sy + p[9]) / p[5] * e[1] - e[2] + (1 + p[10]) / p[14] * e[3]);
	p[2] = e[0] * k;
	p[6] = e[1] * k;
	p[10] = e[2] * k + 1;
	p[14] = e[3] * k;
	glMatrixMode(GL_PROJECTION);
	glLoadMatrixf(p);
	glMatrixMode(GL_MODELVIEW);
}

void OGL_get_frustum_corners(float bl[3], float br[3], float tl[3], float tr[3], float* near_z, float* far_z)
{
	float p[16], inv[16];
	glGetFloatv(GL_PROJECTION_MATRIX, p);
	// A singular projection has no corners; the outputs stay as they were.
	if (!invertMatrixf(inv, p)) return;
	// Takes a point on the far plane, depth 1, back to eye space.
	auto corner = [&](float out[3], float x, float y) {
		float v[4] = {x, y, 1, 1}, q[4];
		transform4(q, inv, v);
		for (int i = 0; i < 3; i++) out[i] = q[i] / q[3];
	};
	corner(bl, -1, -1);
	corner(br, 1, -1);
	corner(tl, -1, 1);
	corner(tr, 1, 1);
	auto depth = [&](float z) {
		float v[4] = {0, 0, z, 1}, q[4];
		transform4(q, inv, v);
		return q[2] / q[3];
	};
	// These are eye-space z values, negative in front of the eye: a frustum with n = 1 and f = 3
	// gives -1 and -3.
	if (near_z) *near_z = depth(-1);
	if (far_z) *far_z = depth(1);
}

namespace {

// LU decomposition with partial pivoting (the first of equal magnitudes
// wins), then forward and back substitution; false when singular.
bool lu_solve(TNT::Array2D<double>& a, double b[8], double x[8])
{
	const int n = 8;
	// Records the row swaps so that b can be read in the same order later.
	int perm[n];
	for (int i = 0; i < n; i++) perm[i] = i;
	for (int col = 0; col < n; col++) {
		int best = col;
		for (int i = col + 1; i < n; i++)
			if (std::fabs(a[i][col]) > std::fabs(a[best][col])) best = i;
		if (best != col) {
			for (int j = 0; j < n; j++) std::swap(a[best][j], a[col][j]);
			std::swap(perm[best], perm[col]);
		}
		if (a[col][col] == 0) return false;
		for (int i = col + 1; i < n; i++) {
			// The factors overwrite a: multipliers stay below the diagonal, where the forward pass
			// reads them, and the upper triangle serves the backward pass.
			a[i][col] /= a[col][col];
			for (int j = col + 1; j < n; j++) a[i][j] -= a[i][col] * a[col][j];
		}
	}
	double y[n];
	for (int i = 0; i < n; i++) {
		double s = b[perm[i]];
		for (int j = 0; j < i; j++) s -= a[i][j] * y[j];
		y[i] = s;
	}
	for (int i = n - 1; i >= 0; i--) {
		double s = y[i];
		for (int j = i + 1; j < n; j++) s -= a[i][j] * x[j];
		x[i] = s / a[i][i];
	}
	return true;
}

}  // namespace

// Finds the projective matrix that takes the rectangle's corners, in the order listed in corners,
// to the four x, y pairs in q. A rectangle without width or height gives the identity.
void make_affine_matrix(const float q[8], float x1, float y1, float x2, float y2, double out[16])
{
	identity(out);
	if (x1 == x2 || y1 == y2) return;
	const float corners[4][2] = {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}};
	TNT::Array2D<double> a(8, 8, 0.0);
	double b[8], x[8];
	for (int k = 0; k < 4; k++) {
		float u = corners[k][0], v = corners[k][1];
		float tx = q[2 * k], ty = q[2 * k + 1];
		double* rx = a[2 * k];
		double* ry = a[2 * k + 1];
		// Multiplying tx = (x0 u + x1 v + x2) / (x6 u + x7 v + 1) by its divisor gives a linear
		// equation. ty does the same with x3 to x5, so four corners fill eight rows.
		rx[0] = u, rx[1] = v, rx[2] = 1, rx[6] = -(u * tx), rx[7] = -(v * tx);
		ry[3] = u, ry[4] = v, ry[5] = 1, ry[6] = -(u * ty), ry[7] = -(v * ty);
		b[2 * k] = tx;
		b[2 * k + 1] = ty;
	}
	// A singular system (three targets on a line) keeps the identity.
	if (!lu_solve(a, b, x)) return;
	for (int i = 0; i < 16; i++) out[i] = 0;
	// The unknowns go to rows 0, 1 and 3; x6 and x7 feed w, and z passes through unchanged before
	// the divide.
	out[0] = x[0], out[1] = x[3], out[3] = x[6];
	out[4] = x[1], out[5] = x[4], out[7] = x[7];
	out[10] = 1;
	out[12] = x[2], out[13] = x[5], out[15] = 1;
	// Negating the whole matrix leaves the divided coordinates the same but makes w positive at
	// the first corner, as clipping requires.
	if (x[6] * x1 + x[7] * y1 + 1 < 0)
		for (int i = 0; i < 16; i++) out[i] = -out[i];
}
