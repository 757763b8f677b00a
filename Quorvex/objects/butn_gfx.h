// Everything the controls draw passes through these few calls, so that a
// test can record what a control drew (screen and sheet rectangles) without
// a window.
#pragma once

#include <string>
#include <vector>

struct btn_draw_op {
	enum kind_t { quad, fill, frame, line, text } kind;
	int slot;      // textured quads: the sheet's texture slot
	int colour;    // palette id
	float alpha;
	float x0, y0, x1, y1;  // window units before the window offset
	float s0, t0, s1, t1;  // sheet pixels (quads)
	std::string str;       // text
	int just;
};

// Whether drawing reaches OpenGL now (a context is current).
bool BTN_can_draw();

// When set, every drawing call is appended here as well.
extern std::vector<btn_draw_op>* BTN_draw_log;

// A sheet rectangle (sheet pixels, y up) on a screen rectangle, tinted.
void BTN_sheet_quad(int slot, int colour, float alpha, float x0, float y0, float x1, float y1, float s0, float t0,
	float s1, float t1);
// The same with four free corners (bottom-left, top-left, top-right,
// bottom-right) on the sheet rectangle's matching corners.
void BTN_sheet_quad_corners(int slot, int colour, const float* xs, const float* ys, float s0, float t0, float s1,
	float t1);
void BTN_fill_rect(int colour, float alpha, float x, float y, float w, float h);
void BTN_frame_rect(int colour, float alpha, float x, float y, float w, float h);
void BTN_draw_line(int colour, float alpha, float x0, float y0, float x1, float y1);
void BTN_draw_text(int colour, float x, float y, const std::string& text, float wrap, int just);
// A number in digit cells (style 4) or as text of a style; and text of a style.
void BTN_draw_number(int colour, float x, float y, float value, int digits, int decimals, int style, int just);
void BTN_draw_text_style(int colour, float x, float y, const std::string& text, int style);
float BTN_measure(const std::string& text);
float BTN_measure_range(const char* begin, const char* end);
// The end of the longest prefix, and the start of the longest suffix, of
// whole characters that fits in width.
const char* BTN_fit_forward(const char* begin, const char* end, float width);
const char* BTN_fit_reverse(const char* begin, const char* end, float width);
// The caret's pulsing alpha.
float BTN_caret_alpha();
void BTN_push_clip(int left, int bottom, int right, int top);
void BTN_pop_clip();
// Untextured translucent quad in plain RGBA (the list's stripes).
void BTN_rgba_quad(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
