/*
 * Draws flat interface shapes, two solids and queued physics shapes with OpenGL immediate mode.
 * The 2D functions set state and colour, then add wins.dlg_x and wins.dlg_y, so callers pass
 * coordinates relative to that offset. OGL_3dline and the 3D quad functions just send vertices, so
 * the caller must have opened the matching glBegin; OGL_cube and OGL_disc open their own and must
 * be called outside one. The show functions queue copies in shared lists that
 * OGL_draw_and_purge_physics draws later.
 */
#include "Quorvex/OGL/OGL_draw.h"

#include <GL/gl.h>

#include <cmath>
#include <vector>

#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"

namespace {

const float st11[2] = {1, 1}, st10[2] = {1, 0}, st00[2] = {0, 0}, st01[2] = {0, 1};

// Flat runs of coordinates: 6 floats per force, 9 per triangle, 3 per entry in the other two.
std::vector<float> d_forces, d_tris, d_cg, d_probe;

void begin_untextured(int col, float alpha)
{
	OGL_setstate(1, 0, 1, 1, 1, 1);
	colr.gl_color(col, alpha);
}

// The normal of a quad from its first three corners; (0, 1, 0) when they
// are collinear.
void quad_normal(const float* p1, const float* p2, const float* p3)
{
	float a[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
	float b[3] = {p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]};
	// This is b cross a, so the normal faces the side from which the corners run clockwise: (0, 0,
	// 0), (1, 0, 0), (1, 0, 1) gives (0, 1, 0).
	float n[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
	float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
	if (len == 0) {
		n[0] = 0;
		n[1] = 1;
		n[2] = 0;
	} else {
		n[0] /= len;
		n[1] /= len;
		n[2] /= len;
	}
	glNormal3fv(n);
}

}  // namespace

void OGL_fillrect(int col, float alpha, float x, float y, float w, float h)
{
	begin_untextured(col, alpha);
	float X = x + wins.dlg_x, Y = y + wins.dlg_y;
	glBegin(GL_QUADS);
	glVertex2f(X, Y);
	glVertex2f(X, Y + h);
	glVertex2f(X + w, Y + h);
	glVertex2f(X + w, Y);
	glEnd();
}

void OGL_framerect(int col, float alpha, float x, float y, float w, float h)
{
	begin_untextured(col, alpha);
	// The half unit puts the lines on pixel centres when one unit is one pixel. At x 10 with w 20
	// the outline then spans columns 10 to 30, while OGL_fillrect covers 10 to 29.
	float X = x + wins.dlg_x + 0.5f, Y = y + wins.dlg_y + 0.5f;
	glBegin(GL_LINE_LOOP);
	glVertex2f(X, Y);
	glVertex2f(X, Y + h);
	glVertex2f(X + w, Y + h);
	glVertex2f(X + w, Y);
	glEnd();
}

void OGL_grayrect(float x1, float y1, float x2, float y2, float alpha)
{
	begin_untextured(12, alpha);
	float X1 = x1 + wins.dlg_x, Y1 = y1 + wins.dlg_y, X2 = x2 + wins.dlg_x, Y2 = y2 + wins.dlg_y;
	glBegin(GL_QUADS);
	glVertex2f(X1, Y1);
	glVertex2f(X1, Y2);
	glVertex2f(X2, Y2);
	glVertex2f(X2, Y1);
	glEnd();
}

void OGL_line(int col, float alpha, float x1, float y1, float x2, float y2)
{
	begin_untextured(col, alpha);
	glBegin(GL_LINES);
	glVertex2f(x1 + wins.dlg_x + 0.5f, y1 + wins.dlg_y + 0.5f);
	glVertex2f(x2 + wins.dlg_x + 0.5f, y2 + wins.dlg_y + 0.5f);
	glEnd();
}

void OGL_filltri(int col, float alpha, float x1, float y1, float x2, float y2, float x3, float y3)
{
	begin_untextured(col, alpha);
	glBegin(GL_TRIANGLES);
	glVertex2f(x1 + wins.dlg_x + 0.5f, y1 + wins.dlg_y + 0.5f);
	glVertex2f(x2 + wins.dlg_x + 0.5f, y2 + wins.dlg_y + 0.5f);
	glVertex2f(x3 + wins.dlg_x + 0.5f, y3 + wins.dlg_y + 0.5f);
	glEnd();
}

void OGL_framecircle(int col, float alpha, float x, float y, float r)
{
	begin_untextured(col, alpha);
	float X = x + wins.dlg_x, Y = y + wins.dlg_y;
	glBegin(GL_LINE_STRIP);
	// The tables are indexed in whole degrees, and entry 360 is read to close the circle, so they
	// need at least 361 entries.
	for (int d = 0; d <= 360; d += 5) glVertex2f(r * lookup_sin[d] + X + 0.5f, r * lookup_cos[d] + Y + 0.5f);
	glEnd();
}

void OGL_fillcircle(int col, float alpha, float x, float y, float r)
{
	// One horizontal line per unit of height: with r = 5, the row at dy = 3 reaches 4 to each
	// side. dy stays within -r to r, which keeps the square root's argument from going negative.
	for (float dy = -r; dy <= r; dy += 1) {
		float half = std::sqrt(r * r - dy * dy);
		OGL_line(col, alpha, x - half, y + dy, x + half, y + dy);
	}
}

void OGL_arc(int col, float x, float y, float r1, float r2, float a1, float a2)
{
	OGL_setstate(1, 0, 1, 1, 1, 1);
	colr.gl_color(col);
	float X = x + wins.dlg_x, Y = y + wins.dlg_y;
	glBegin(GL_QUAD_STRIP);
	// Angles are degrees from +y towards +x in steps of 1: 0 to 90 sends 91 vertex pairs, so 90
	// quads. Nothing is drawn when a1 exceeds a2.
	for (float a = a1; a <= a2; a += 1) {
		float s = std::sin(a * 0.017453294f), c = std::cos(a * 0.017453294f);
		glVertex2f(X + r1 * s, Y + r1 * c);
		glVertex2f(X + r2 * s, Y + r2 * c);
	}
	glEnd();
}

void OGL_2dquad(int slot, int col, float alpha, float x1, float y1, float s1, float t1, float x2, float y2, float s2,
	float t2, float x3, float y3, float s3, float t3, float x4, float y4, float s4, float t4, int units,
	ogl_al_mode mode, int bind)
{
	OGL_setstate(1, units, 1, mode, 1, 1);
	// Slot 0 or below keeps whatever texture is bound. Binding has to come before glBegin.
	if (slot > 0) tman.bind_ref(slot, 0, bind);
	colr.gl_color(col, alpha);
	float dx = wins.dlg_x, dy = wins.dlg_y;
	glBegin(GL_QUADS);
	glTexCoord2f(s1, t1);
	glVertex2f(x1 + dx, y1 + dy);
	glTexCoord2f(s2, t2);
	glVertex2f(x2 + dx, y2 + dy);
	glTexCoord2f(s3, t3);
	glVertex2f(x3 + dx, y3 + dy);
	glTexCoord2f(s4, t4);
	glVertex2f(x4 + dx, y4 + dy);
	glEnd();
}

// The upright rectangle case: s runs with x and t with y, so a negative ds or dt mirrors the
// picture.
void OGL_2dquad_d(int slot, int col, float alpha, float x, float y, float s, float t, float w, float h, float ds,
	float dt, ogl_al_mode mode)
{
	OGL_setstate(1, 1, 1, mode, 1, 1);
	if (slot > 0) tman.bind_ref(slot, 0, 0);
	colr.gl_color(col, alpha);
	float X = x + wins.dlg_x, Y = y + wins.dlg_y;
	glBegin(GL_QUADS);
	glTexCoord2f(s, t);
	glVertex2f(X, Y);
	glTexCoord2f(s, t + dt);
	glVertex2f(X, Y + h);
	glTexCoord2f(s + ds, t + dt);
	glVertex2f(X + w, Y + h);
	glTexCoord2f(s + ds, t);
	glVertex2f(X + w, Y);
	glEnd();
}

void OGL_3dline(float x1, float y1, float z1, float x2, float y2, float z2)
{
	glVertex3f(x1, y1, z1);
	glVertex3f(x2, y2, z2);
}

void OGL_3dquad(float* p1, float* p2, float* p3, float* p4)
{
	quad_normal(p1, p2, p3);
	glTexCoord2fv(st11);
	glVertex3fv(p1);
	glTexCoord2fv(st10);
	glVertex3fv(p2);
	glTexCoord2fv(st00);
	glVertex3fv(p3);
	glTexCoord2fv(st01);
	glVertex3fv(p4);
}

void OGL_3dquad_st(float* p1, float* p2, float* p3, float* p4, float s1, float t1, float s2, float t2)
{
	quad_normal(p1, p2, p3);
	glTexCoord2f(s1, t1);
	glVertex3fv(p1);
	glTexCoord2f(s1, t2);
	glVertex3fv(p2);
	glTexCoord2f(s2, t2);
	glVertex3fv(p3);
	glTexCoord2f(s2, t1);
	glVertex3fv(p4);
}

// The box stands on y, rises to y + h, and is centred on x and z.
void OGL_cube(float x, float y, float z, float w, float h, float d, float s1, float s2, float t1, float t2)
{
	float a = w / 2, b = d / 2;
	glPushMatrix();
	glTranslatef(x, y, z);
	// Five edge pairs make four sides, the last repeating the first position to close the strip.
	// With flat shading a side takes the normal of its second pair, so the first entry's own
	// normal matters just for smooth shading. s alternates, so neighbouring sides mirror the
	// texture.
	static const struct {
		float nx, nz, sx, sz;
		int s2;
	} sides[5] = {{0, -1, -1, -1, 0}, {0, -1, 1, -1, 1}, {1, 0, 1, 1, 0}, {0, 1, -1, 1, 1}, {-1, 0, -1, -1, 0}};
	glBegin(GL_QUAD_STRIP);
	for (const auto& st : sides) {
		float s = st.s2 ? s2 : s1;
		glNormal3f(st.nx, 0, st.nz);
		glTexCoord2f(s, t2);
		glVertex3f(st.sx * a, h, st.sz * b);
		glTexCoord2f(s, t1);
		glVertex3f(st.sx * a, 0, st.sz * b);
	}
	glEnd();
	glBegin(GL_QUADS);
	// The top keeps t at t2 and the bottom at t1, so each stretches a single line of the texture.
	glNormal3f(0, 1, 0);
	glTexCoord2f(s1, t2);
	glVertex3f(-a, h, -b);
	glTexCoord2f(s2, t2);
	glVertex3f(a, h, -b);
	glTexCoord2f(s2, t2);
	glVertex3f(a, h, b);
	glTexCoord2f(s1, t2);
	glVertex3f(-a, h, b);
	glNormal3f(0, -1, 0);
	glTexCoord2f(s1, t1);
	glVertex3f(-a, 0, b);
	glTexCoord2f(s2, t1);
	glVertex3f(a, 0, b);
	glTexCoord2f(s2, t1);
	glVertex3f(a, 0, -b);
	glTexCoord2f(s1, t1);
	glVertex3f(-a, 0, -b);
	glEnd();
	glPopMatrix();
}

// A solid turned about the x axis with bevelled edges: for r = 10 the end caps at x = -10 and 10
// have radius 3.8, and the full radius runs from x = -3.8 to 3.8.
void OGL_disc(float x, float y, float z, float r)
{
	float i = 0.38f * r;
	auto P = [](float xp, float rho, int d) { glVertex3f(xp, rho * lookup_cos[d], -rho * lookup_sin[d]); };
	glPushMatrix();
	glTranslatef(x, y, z);
	glNormal3f(-1, 0, 0);
	glBegin(GL_TRIANGLE_FAN);
	glVertex3f(-r, 0, 0);
	// Counting down here and up on the other cap makes both run clockwise seen from outside.
	for (int d = 360; d >= 0; d -= 30) P(-r, i, d);
	glEnd();
	glNormal3f(1, 0, 0);
	glBegin(GL_TRIANGLE_FAN);
	glVertex3f(r, 0, 0);
	for (int d = 0; d <= 360; d += 30) P(r, i, d);
	glEnd();
	glBegin(GL_QUAD_STRIP);
	for (int d = 360; d >= 0; d -= 30) {
		P(-r, i, d);
		P(-i, r, d);
	}
	glEnd();
	glBegin(GL_QUAD_STRIP);
	for (int d = 360; d >= 0; d -= 30) {
		P(-i, r, d);
		P(i, r, d);
	}
	glEnd();
	glBegin(GL_QUAD_STRIP);
	for (int d = 360; d >= 0; d -= 30) {
		P(i, r, d);
		P(r, i, d);
	}
	glEnd();
	glPopMatrix();
}

void OGL_spectrum_rgb(float v)
{
	static const float key[7][3] = {
		{0, 0, 0}, {1, 0, 0}, {1, 0.32f, 0.08f}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0.8f, 0, 0.8f}};
	static const float bound[7] = {0, 1.0f / 6, 1.0f / 3, 1.0f / 2, 2.0f / 3, 5.0f / 6, 1};
	if (v < 0) v = 0;
	if (v > 1) v = 1;
	// Stopping at 5 keeps key[s + 1] inside the table when v is 1. For v = 0.25, s is 1 and f is
	// 0.5, halfway between keys 1 and 2: (1, 0.16, 0.04) before the adjustment.
	int s = 0;
	while (s < 5 && bound[s + 1] <= v) ++s;
	float f = (v - bound[s]) * 6;
	float c[3];
	for (int k = 0; k < 3; ++k) c[k] = key[s][k] * (1 - f) + key[s + 1][k] * f;
	colr.adjust(&c[0], &c[1], &c[2]);
	glColor3f(c[0], c[1], c[2]);
}

void OGL_show_probe(float* p) { d_probe.insert(d_probe.end(), p, p + 3); }
void OGL_show_cg(float* p) { d_cg.insert(d_cg.end(), p, p + 3); }
void OGL_show_tri(float* a, float* b, float* c)
{
	d_tris.insert(d_tris.end(), a, a + 3);
	d_tris.insert(d_tris.end(), b, b + 3);
	d_tris.insert(d_tris.end(), c, c + 3);
}
void OGL_show_force(float* p, float* f)
{
	d_forces.insert(d_forces.end(), p, p + 3);
	// Stores the tip p + f rather than the vector, so the drawing loop can send both ends as they
	// are.
	d_forces.insert(d_forces.end(), {p[0] + f[0], p[1] + f[1], p[2] + f[2]});
}

void OGL_draw_and_purge_physics(bool purge)
{
	OGL_setstate(1, 0, 1, 1, 1, 1);
	glBegin(GL_LINES);
	for (size_t i = 0; i + 6 <= d_forces.size(); i += 6) {
		glColor3f(0, 1, 0);
		glVertex3fv(&d_forces[i]);
		glColor3f(1, 0, 0);
		glVertex3fv(&d_forces[i + 3]);
	}
	glColor3f(0.4f, 0.4f, 1);
	for (size_t i = 0; i + 9 <= d_tris.size(); i += 9) {
		const float* t = &d_tris[i];
		// GL_LINES takes vertices in pairs, so each corner is sent twice to outline the triangle.
		glVertex3fv(t);
		glVertex3fv(t + 3);
		glVertex3fv(t + 3);
		glVertex3fv(t + 6);
		glVertex3fv(t + 6);
		glVertex3fv(t);
	}
	glEnd();
	glColor4f(0.5f, 0.5f, 0.5f, 0.2f);
	glBegin(GL_TRIANGLES);
	for (size_t i = 0; i + 9 <= d_tris.size(); i += 9) {
		glVertex3fv(&d_tris[i]);
		glVertex3fv(&d_tris[i + 3]);
		glVertex3fv(&d_tris[i + 6]);
	}
	glEnd();
	// The point size cannot change between glBegin and glEnd, so each size gets its own batch.
	glPointSize(4);
	glColor3f(1, 0.8f, 0);
	glBegin(GL_POINTS);
	for (size_t i = 0; i + 3 <= d_cg.size(); i += 3) glVertex3fv(&d_cg[i]);
	glEnd();
	glPointSize(1);
	glColor4f(1, 1, 1, 0.9f);
	glBegin(GL_POINTS);
	for (size_t i = 0; i + 3 <= d_probe.size(); i += 3) glVertex3fv(&d_probe[i]);
	glEnd();
	// Without purge the lists stay and are drawn again next time, together with whatever has been
	// added since.
	if (purge) {
		d_forces.clear();
		d_tris.clear();
		d_cg.clear();
		d_probe.clear();
	}
}
