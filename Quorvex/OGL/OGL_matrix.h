// 4x4 matrix functions in OpenGL's column-major order (row r, column c at
// index 4c + r). Names ending in f work on floats, in d on doubles; angles
// are in degrees. Everything here is pure except the two OGL_ functions,
// which read (and one replaces) OpenGL's current matrices.
#pragma once

void setIdentityMatrixf(float m[16]);
void setIdentityMatrixd(double m[16]);

void buildFrustumMatrixf(float m[16], float l, float r, float b, float t, float n, float f);
void buildFrustumMatrixd(double m[16], double l, double r, double b, double t, double n, double f);
void buildOrthoMatrixf(float m[16], float l, float r, float b, float t, float n, float f);
void buildOrthoMatrixd(double m[16], double l, double r, double b, double t, double n, double f);
void buildPerspectiveMatrixd(double m[16], double fovy, double aspect, double n, double f);
void buildPerspectiveMatrixd(float m[16], float fovy, float aspect, float n, float f);
void buildLookAtMatrixf(float m[16], float ex, float ey, float ez, float cx, float cy, float cz, float ux, float uy,
	float uz);
void buildLookAtMatrixd(double m[16], double ex, double ey, double ez, double cx, double cy, double cz, double ux,
	double uy, double uz);

// m := m x translation, as glTranslate.
void applyTranslationf(float m[16], float x, float y, float z);
void applyTranslationd(double m[16], double x, double y, double z);
// The glRotate matrix; an axis along one coordinate rotates whatever its
// length, any other axis of length at most 0.0001 gives the identity.
void buildRotationf(float m[16], float angle, float x, float y, float z);
void buildRotationd(double m[16], double angle, double x, double y, double z);
// m := m x rotation, as glRotate.
void applyRotationf(float m[16], float angle, float x, float y, float z);
void applyRotationd(double m[16], double angle, double x, double y, double z);

// out := a x b (out may be a or b).
void multMatrixf(float out[16], const float a[16], const float b[16]);
void multMatrixd(double out[16], const double a[16], const double b[16]);

// False for a singular matrix; the output is then left untouched.
bool invertMatrixf(float out[16], const float in[16]);
bool invertMatrixd(double out[16], const double in[16]);

bool gluProjectf(float ox, float oy, float oz, const float mv[16], const float proj[16], const int viewport[4],
	float* wx, float* wy, float* wz);
bool gluUnProjectf(float wx, float wy, float wz, const float mv[16], const float proj[16], const int viewport[4],
	float* ox, float* oy, float* oz);

// Turns a vector about the y axis.
void rotate_normal_vector(float v[3], float angle);
// Pitch and roll of a body with this heading whose up axis is up.
void correct_euler(float heading, float* pitch, float* roll, const float up[3]);

// Moves the near plane of OpenGL's current projection onto plane.
void OGL_modify_projection_matrix(const float plane[4]);
// Eye-space far corners of OpenGL's current projection; a singular
// projection leaves every output unchanged.
void OGL_get_frustum_corners(float bl[3], float br[3], float tl[3], float tr[3], float* near_z, float* far_z);

// The projective matrix taking the rectangle's corners (x1,y1), (x1,y2),
// (x2,y2), (x2,y1) onto q[0..7]; the identity for an empty rectangle or a
// singular system.
void make_affine_matrix(const float q[8], float x1, float y1, float x2, float y2, double out[16]);
