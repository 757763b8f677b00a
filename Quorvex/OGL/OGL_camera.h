// The camera: one view's projection and model-view matrices (column-major
// floats) with the values that describe its view volume. It builds matrices
// in its own fields; the viewport code loads them into OpenGL.
#pragma once

#include <cstdint>

class xcam_class {
public:
	uint8_t is_ortho = 1;  // 0: perspective
	float near_z = 0;      // eye-space depths: the negated distances
	float far_z = 0;
	float fake_far_z = 0;  // may be nearer than far_z
	// Inward unit normals of the frustum's side planes, through the eye.
	float top_normal[3] = {};
	float left_normal[3] = {};
	float right_normal[3] = {};
	float bottom_normal[3] = {};
	float ortho_top = 0;
	float ortho_left = 0;
	float ortho_right = 0;
	float ortho_bottom = 0;
	// modelview does not mirror OpenGL's and is read back before the
	// billboard operations use it.
	uint8_t modelview_stale = 1;
	float projection[16];
	float modelview[16];

	xcam_class();
	xcam_class(const xcam_class&) = default;
	xcam_class& operator=(const xcam_class&) = default;
	// Copies the pointed-to camera; a null pointer gives a new camera.
	explicit xcam_class(const xcam_class* other);

	void SetupOrtho(float left, float right, float bottom, float top, float near, float far);
	void SetupFrustum(float left, float right, float bottom, float top, float near, float far);
	void SetupPerspective(float fovy, float aspect, float near, float far);
	void Identity();
	void Translate(float x, float y, float z);
	void Rotate(float angle, float x, float y, float z);
	void LookAtPtFromPt(float ex, float ey, float ez, float cx, float cy, float cz, float ux, float uy, float uz);
	void LookAtPtFromDir(float px, float py, float pz, float azimuth, float elevation, float distance);
	void SetFakeFarClippingPlane(float distance);
	void ResetFakeFarClippingPlane();
	// Cosines of half the fields of view; false for an orthographic camera.
	bool GetFOVHalfCosines(float* h, float* v) const;
	void CalcBillboardCamera(float right[3], float up[3]);
	void CalcBillboardGround(float right[3], float up[3]);
	// A world point to interface units of the current window; a null
	// viewport reads OpenGL's.
	void mtr_to_pix(const float p[3], float out[2], const float* viewport) const;
	// World box of the view volume (cut at max_dist) between two heights;
	// false when nothing lies between them or the model-view is singular.
	bool GetFrustumBounds(float max_dist, float low, float high, float bmin[3], float bmax[3]) const;
	// Makes this an orthographic light camera holding a slice of view's
	// volume; a singular view matrix leaves this camera and the outputs
	// unchanged.
	void LookAtCamera(const xcam_class& view, const double* view_mv, const float light_dir[3], float distance,
		float split_start, float split_end, const double* sphere, double shadow_out[16], double light_mv_out[16]);

private:
	void refresh_modelview();
};

extern xcam_class xcam;

// The value at x on the line through (x1, y1) and (x2, y2), clamped to the
// range between y1 and y2.
float interp(float x1, float y1, float x2, float y2, float x);
void accum_pt(const float p[3], float bmin[3], float bmax[3]);
// Adds the part of segment a-b whose y lies between low and high.
void accum_segment(float low, float high, const float a[3], const float b[3], float bmin[3], float bmax[3]);
