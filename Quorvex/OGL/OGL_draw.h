// Immediate-mode drawing primitives. The 2-D ones take window pixels
// (y up) relative to the current interface window, set their own state and
// palette colour and send one glBegin/glEnd group each; one-pixel lines
// and outlines sit on pixel centres. The 3-D ones take model coordinates.
#pragma once

#include "Quorvex/OGL/OGL_state.h"

void OGL_fillrect(int col, float alpha, float x, float y, float w, float h);
void OGL_framerect(int col, float alpha, float x, float y, float w, float h);
void OGL_grayrect(float x1, float y1, float x2, float y2, float alpha);
void OGL_line(int col, float alpha, float x1, float y1, float x2, float y2);
void OGL_filltri(int col, float alpha, float x1, float y1, float x2, float y2, float x3, float y3);
void OGL_framecircle(int col, float alpha, float x, float y, float r);
void OGL_fillcircle(int col, float alpha, float x, float y, float r);
// Angles in degrees clockwise from straight up.
void OGL_arc(int col, float x, float y, float r1, float r2, float a1, float a2);

// Textured quads; a slot of 0 or less binds nothing.
void OGL_2dquad(int slot, int col, float alpha, float x1, float y1, float s1, float t1, float x2, float y2, float s2,
	float t2, float x3, float y3, float s3, float t3, float x4, float y4, float s4, float t4, int units,
	ogl_al_mode mode, int bind);
void OGL_2dquad_d(int slot, int col, float alpha, float x, float y, float s, float t, float w, float h, float ds,
	float dt, ogl_al_mode mode);

// 3-D: the caller has begun GL_LINES (3dline) or GL_QUADS (3dquad*).
void OGL_3dline(float x1, float y1, float z1, float x2, float y2, float z2);
void OGL_3dquad(float* p1, float* p2, float* p3, float* p4);
void OGL_3dquad_st(float* p1, float* p2, float* p3, float* p4, float s1, float t1, float s2, float t2);
void OGL_cube(float x, float y, float z, float w, float h, float d, float s1, float s2, float t1, float t2);
void OGL_disc(float x, float y, float z, float r);
// The rainbow colour of a value from 0 to 1 as the current colour.
void OGL_spectrum_rgb(float v);

// The physics overlay: points, triangles and forces collected in a frame.
void OGL_show_probe(float* p);
void OGL_show_cg(float* p);
void OGL_show_tri(float* a, float* b, float* c);
void OGL_show_force(float* p, float* f);
void OGL_draw_and_purge_physics(bool purge);
