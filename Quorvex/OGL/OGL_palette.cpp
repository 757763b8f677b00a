/*
 * Turns colour ids into the current OpenGL colour. The constructor fills the table, and each
 * gl_color call runs an id through rule_rgb, which looks it up, tints the low ids and applies
 * adjust's red or green mode before glColor4f. The gamma tables, the spectrum and ids 58 to 60 are
 * computed ahead, so they go stale until rebuild_gamma, spectrum_init or set_lit_arc runs again
 * after their inputs change.
 */
#include "Quorvex/OGL/OGL_palette.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_string.h"

colr_class colr;

namespace {

struct default_colour {
	int id;
	float r, g, b;
};

// Ids missing here, such as 11, 14, 16 and 57, start black. The constructor indexes col with these
// ids unchecked, so each must stay below COLR_COUNT.
const default_colour defaults[] = {
	{0, 1, 1, 1}, {1, 1, 0.2f, 0.2f}, {2, 1, 1, 0.2f}, {3, 0.7f, 0.7f, 0.7f}, {4, 0.8f, 0, 0},
	{5, 1, 1, 0}, {6, 0.3f, 0.3f, 0.3f}, {7, 0.2f, 0, 0}, {8, 1, 0.8f, 0.2f}, {9, 0.1f, 0.1f, 0.1f},
	{10, 0, 0.8f, 0}, {13, 0, 0.4f, 0},
	{15, 0.4f, 0.4f, 1}, {17, 0, 0, 0.6f}, {18, 0.5f, 0.55f, 0.6f}, {19, 0.2f, 0.2f, 0.25f},
	{20, 0.9f, 0.9f, 0.9f}, {21, 0.8f, 0.1f, 0.1f}, {22, 0.88f, 0.88f, 1}, {23, 0.84f, 0.75f, 0.63f},
	{24, 0.9f, 0.9f, 0.9f},
	{25, 0.1f, 0.1f, 0.1f}, {27, 0.9f, 0.9f, 0.9f}, {29, 1, 1, 1},
	{30, 1, 1, 1}, {31, 0.9f, 0.9f, 1}, {32, 0.9f, 0.9f, 1}, {33, 0.84f, 0.75f, 0.63f}, {34, 0.84f, 0.75f, 0.63f},
	{36, 1, 1, 1}, {37, 1, 1, 1}, {38, 1, 1, 1}, {39, 1, 1, 1},
	{40, 0.84f, 0.75f, 0.63f}, {41, 0.84f, 0.75f, 0.63f}, {42, 1, 1, 1},
	{61, 1, 1, 1}, {62, 0.4f, 1, 0.4f}, {63, 1, 0.4f, 0.4f}, {64, 1, 1, 0.6f},
	{65, 0.7f, 0.7f, 1}, {66, 1, 0.5f, 0}, {67, 0.8f, 0.8f, 0.8f}, {68, 0, 1, 0}, {69, 1, 0.2f, 0.2f},
	{70, 1, 1, 0.2f}, {71, 0.4f, 0.4f, 1}, {72, 0.5f, 0.3f, 0}, {73, 0.5f, 0.5f, 0.5f}, {74, 0, 0.6f, 0},
	{75, 0.6f, 0.2f, 0}, {76, 1, 1, 0}, {77, 0.2f, 0.2f, 0.8f}, {78, 1, 0.4f, 0}, {79, 0.2f, 0.2f, 0.2f},
	{80, 0, 0.2f, 0}, {81, 1, 0, 0}, {82, 0.6f, 0.6f, 0}, {83, 0.15f, 0.15f, 0.6f}, {84, 0.49f, 0.43f, 0.24f},
	{86, 0, 0.1f, 0}, {87, 1, 0.2f, 1}, {88, 0.5f, 0, 0.5f}, {89, 1, 0, 1},
	{90, 0, 1, 1}, {91, 1, 1, 0}, {92, 0.44f, 0.53f, 0.54f},
	{107, 0.5f, 0.5f, 0.4f}, {108, 1, 0.3f, 0}, {109, 0.5f, 0.5f, 0.4f}, {110, 0.8f, 0.8f, 0.7f},
	{111, 0, 0.6f, 0.2f}, {112, 1, 1, 0.9f},
};

float limit(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Adding 0.5 rounds to nearest. With exponent 1.8 / 2.2, entry 128 becomes 145; exponent 1 gives
// the identity table.
void gamma_table(unsigned char* table, double exponent)
{
	for (int i = 0; i < 256; ++i) {
		double x = i / 255.0;
		double v = x < 0 ? -pow(-x, exponent) : pow(x, exponent);
		table[i] = (unsigned char)(int)(v * 255 + 0.5);
	}
}

}  // namespace

colr_class::colr_class()
{
	// Must come first, as it wipes every field, and it also switches both colour modes off. It
	// relies on the class holding plain data only: a virtual method or a std::string member would
	// be corrupted.
	memset(this, 0, sizeof *this);
	for (const default_colour& d : defaults) {
		col[d.id][0] = d.r;
		col[d.id][1] = d.g;
		col[d.id][2] = d.b;
	}
	tint[0] = tint[1] = tint[2] = 1.0f;
	spectrum_init(0);
	gamma = 2.2f;
	rebuild_gamma();
}

void colr_class::col_assign(int id, float r, float g, float b)
{
	if (id < 0 || id >= COLR_COUNT) return;
	col[id][0] = r;
	col[id][1] = g;
	col[id][2] = b;
}

void colr_class::rebuild_gamma()
{
	gamma_table(gamma_18, 1.8 / gamma);
	gamma_table(gamma_22, 2.2 / gamma);
}

void colr_class::spectrum_init(int type)
{
	static const float key[6][3] = {
		{1, 0, 0}, {1, 0.32f, 0.08f}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0.8f, 0, 0.8f}};
	if (type < 0 || type > 3) return;
	for (int i = 0; i < 1000; ++i) {
		float t = i / 1000.0f;
		if (type == 0) {
			// Picks the pair of keys around t, spaced 0.2 apart. For i = 300, s is 1 and f is 0.5,
			// giving (1, 0.66, 0.04). As t stays below 1, s + 1 never passes the last key.
			int s = t < 0.2f ? 0 : t < 0.4f ? 1 : t < 0.6f ? 2 : t < 0.8f ? 3 : 4;
			float f = (t - 0.2f * s) * 5;
			for (int c = 0; c < 3; ++c) spectrum[i][c] = key[s][c] * (1 - f) + key[s + 1][c] * f;
		} else {
			for (int c = 0; c < 3; ++c) spectrum[i][c] = c == type - 1 ? t : 0;
		}
	}
}

void colr_class::set_lit_arc()
{
	static const int lights[3] = {11, 14, 16};
	for (int k = 0; k < 3; ++k)
		for (int c = 0; c < 3; ++c) col[58 + k][c] = col[57][c] * col[lights[k]][c];
}

void colr_class::adjust(float* r, float* g, float* b) const
{
	// Red wins when both modes are on. It reaches full strength at red_mode 0.5; at 0.25, (0.2,
	// 0.3, 0.1) has L = 0.6 and becomes (0.4, 0.15, 0.05).
	if (red_mode > 0) {
		float L = limit(*r + *g + *b, 0.01f, 1.0f);
		float k = 2 * red_mode;
		*r = k >= 1 ? L : std::fmin(*r + k * (L - *r), L);
		*g = std::fmax(*g - k * *g, 0.0f);
		*b = std::fmax(*b - k * *b, 0.0f);
	} else if (green_mode) {
		float S = limit(*r + *g + *b, 0.01f, 1.0f);
		*r = 0;
		*g = S;
		*b = 0;
	}
}

void colr_class::rule_rgb(int id, float* r, float* g, float* b) const
{
	if (id < 0 || id >= COLR_COUNT) {
		*r = *g = *b = 0;
	} else {
		*r = col[id][0];
		*g = col[id][1];
		*b = col[id][2];
		if (id <= 42) {
			*r *= tint[0];
			*g *= tint[1];
			*b *= tint[2];
		}
	}
	// Runs after the tint, so the modes see the tinted brightness. Their floor of 0.01 keeps even
	// black faintly visible in green mode.
	adjust(r, g, b);
}

void colr_class::gl_color(int id, float alpha)
{
	float r, g, b;
	rule_rgb(id, &r, &g, &b);
	// Opaque is said with all four components: after a translucent colour
	// the GL in use keeps the old alpha through a three-component one, so
	// a button drawn after a greyed one came out greyed too.
	glColor4f(r, g, b, alpha > 0.99f ? 1.0f : alpha);
}

void colr_class::gl_color(int id)
{
	float r, g, b;
	rule_rgb(id, &r, &g, &b);
	glColor4f(r, g, b, 1.0f);
}

void colr_class::spectrum_plot_scale(float x, float y, float h, float lo, float hi, int decimals)
{
	spec_hi = hi;
	OGL_number(0, x + 4, y + h - 4, hi, 5, decimals, 0, str_plain, 0);
	spec_lo = lo;
	OGL_number(0, x + 4, y - 4, lo, 5, decimals, 0, str_plain, 0);
	spec_range = hi - lo;

	OGL_setstate(1, 0, 1, 1, 1, 1);
	glPointSize(4);
	glBegin(GL_POINTS);
	for (int i = 0; i < h; ++i) {
		float v = lo + (hi - lo) / h * i;
		// limit needs its bounds in ascending order, so a scale running downwards swaps them. The
		// index below still rises from 0, because numerator and range are then both negative.
		v = lo <= hi ? limit(v, lo, hi) : limit(v, hi, lo);
		int n = spec_range != 0 ? int((v - lo) / spec_range * 1000) : 0;
		if (n < 0) n = 0;
		// A value equal to hi gives 1000, one past the last entry.
		if (n > 999) n = 999;
		glColor4f(spectrum[n][0], spectrum[n][1], spectrum[n][2], 1);
		glVertex2f(x, y + i);
	}
	glEnd();
	glPointSize(1);
}
