/*
 * Forwards the controls' drawing requests to the OGL routines. Shapes and text are first appended
 * to BTN_draw_log if it is set; shapes then stop unless a GL context is current, while text goes
 * on to the string routines regardless. Clipping and the plain RGBA quad are not logged. Measuring
 * and fitting are thin casts around the OGL versions, needing no context check here.
 */
#include "Quorvex/objects/butn_gfx.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include "Quorvex/OGL/OGL_draw.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_string.h"
#include "Quorvex/objects/wins.h"

// Borrowed pointer: entries are appended here but nothing here clears or frees the vector, so its
// owner must outlive the drawing.
std::vector<btn_draw_op>* BTN_draw_log = nullptr;

// Library tests run the controls without a window: nothing goes to GL then.
bool BTN_can_draw() { return glXGetCurrentContext() != nullptr; }

namespace {
void log_op(btn_draw_op op)
{
	if (BTN_draw_log) BTN_draw_log->push_back(std::move(op));
}


const unsigned char* u8(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
const char* c8(const unsigned char* p) { return reinterpret_cast<const char*>(p); }
}  // namespace

void BTN_sheet_quad(int slot, int colour, float alpha, float x0, float y0, float x1, float y1, float s0, float t0,
	float s1, float t1)
{
	log_op({btn_draw_op::quad, slot, colour, alpha, x0, y0, x1, y1, s0, t0, s1, t1, {}, 0});
	if (!BTN_can_draw()) return;
	// The button-label sheet is 1024 x 128; the interface sheet 512 x 512.
	float sw = slot == 1022 ? 1024.f : 512.f, sh = slot == 1022 ? 128.f : 512.f;
	// Sheet pixels become texture fractions, so s 256 on the 512 wide sheet is passed as 0.5.
	// Corners go bottom-left, top-left, top-right, bottom-right.
	OGL_2dquad(slot, colour, alpha, x0, y0, s0 / sw, t0 / sh, x0, y1, s0 / sw, t1 / sh, x1, y1, s1 / sw, t1 / sh, x1, y0,
		s1 / sw, t0 / sh, 1, 1, 0);
}

void BTN_sheet_quad_corners(int slot, int colour, const float* xs, const float* ys, float s0, float t0, float s1,
	float t1)
{
	// The log keeps just corners 0 and 2, so a turned quad is recorded by its diagonal.
	log_op({btn_draw_op::quad, slot, colour, 1, xs[0], ys[0], xs[2], ys[2], s0, t0, s1, t1, {}, 0});
	if (!BTN_can_draw()) return;
	float sw = slot == 1022 ? 1024.f : 512.f, sh = slot == 1022 ? 128.f : 512.f;
	OGL_2dquad(slot, colour, 1, xs[0], ys[0], s0 / sw, t0 / sh, xs[1], ys[1], s0 / sw, t1 / sh, xs[2], ys[2], s1 / sw,
		t1 / sh, xs[3], ys[3], s1 / sw, t0 / sh, 1, 1, 0);
}

void BTN_fill_rect(int colour, float alpha, float x, float y, float w, float h)
{
	// Logged as two corners rather than a size: 30 by 40 at (10, 20) becomes (10, 20) to (40, 60).
	log_op({btn_draw_op::fill, 0, colour, alpha, x, y, x + w, y + h, 0, 0, 0, 0, {}, 0});
	if (BTN_can_draw()) OGL_fillrect(colour, alpha, x, y, w, h);
}

void BTN_frame_rect(int colour, float alpha, float x, float y, float w, float h)
{
	log_op({btn_draw_op::frame, 0, colour, alpha, x, y, x + w, y + h, 0, 0, 0, 0, {}, 0});
	if (BTN_can_draw()) OGL_framerect(colour, alpha, x, y, w, h);
}

void BTN_draw_line(int colour, float alpha, float x0, float y0, float x1, float y1)
{
	log_op({btn_draw_op::line, 0, colour, alpha, x0, y0, x1, y1, 0, 0, 0, 0, {}, 0});
	if (BTN_can_draw()) OGL_line(colour, alpha, x0, y0, x1, y1);
}

void BTN_draw_text(int colour, float x, float y, const std::string& text, float wrap, int just)
{
	log_op({btn_draw_op::text, 0, colour, 1, x, y, x, y, 0, 0, 0, 0, text, just});
	OGL_string(colour, x, y, text, wrap, 0, just, 1);  // safe without a window
}

void BTN_draw_number(int colour, float x, float y, float value, int digits, int decimals, int style, int just)
{
	// The log gets the std::to_string form, not the digits drawn: 12.5 is recorded as "12.500000"
	// whatever digits and decimals say.
	log_op({btn_draw_op::text, 0, colour, 1, x, y, x, y, 0, 0, 0, 0, std::to_string(value), just});
	OGL_number(colour, x, y, value, digits, decimals, style, 0, just);
}

void BTN_draw_text_style(int colour, float x, float y, const std::string& text, int style)
{
	log_op({btn_draw_op::text, 0, colour, 1, x, y, x, y, 0, 0, 0, 0, text, 0});
	OGL_string(colour, x, y, text, 9999, style, 0, 1);
}

float BTN_measure_range(const char* begin, const char* end) { return OGL_measure_range(u8(begin), u8(end)); }

float BTN_measure(const std::string& text) { return OGL_measure_string(text); }

const char* BTN_fit_forward(const char* begin, const char* end, float width)
{
	return c8(OGL_fit_forward(u8(begin), u8(end), width));
}

const char* BTN_fit_reverse(const char* begin, const char* end, float width)
{
	return c8(OGL_fit_reverse(u8(begin), u8(end), width));
}

float BTN_caret_alpha() { return colr.flash; }

// Push and pop make the same context check, so they stay paired as long as the context does not
// come or go between them.
void BTN_push_clip(int left, int bottom, int right, int top)
{
	if (BTN_can_draw()) OGL_push_scissors(left, bottom, right, top);
}

void BTN_pop_clip()
{
	if (BTN_can_draw()) OGL_pop_scissors();
}

void BTN_rgba_quad(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
	if (!BTN_can_draw()) return;
	OGL_setstate(1, 0, 1, 1, 1, 1);
	glColor4f(r, g, b, a);
	// These vertices go straight to GL, so the window offset has to be added by hand.
	float dx = wins.dlg_x, dy = wins.dlg_y;
	glBegin(GL_QUADS);
	glVertex2f(x0 + dx, y0 + dy);
	glVertex2f(x0 + dx, y1 + dy);
	glVertex2f(x1 + dx, y1 + dy);
	glVertex2f(x1 + dx, y0 + dy);
	glEnd();
}
