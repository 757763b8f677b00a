#include "Quorvex/objects/butn_gfx.h"

#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/objects/butn_edit.h"

std::vector<btn_draw_op>* BTN_draw_log = nullptr;

namespace {
void log_op(btn_draw_op op)
{
	if (BTN_draw_log) BTN_draw_log->push_back(std::move(op));
}
}  // namespace

void BTN_sheet_quad(int slot, int colour, float alpha, float x0, float y0, float x1, float y1, float s0, float t0,
	float s1, float t1)
{
	log_op({btn_draw_op::quad, slot, colour, alpha, x0, y0, x1, y1, s0, t0, s1, t1, {}, 0});
}

void BTN_fill_rect(int colour, float alpha, float x, float y, float w, float h)
{
	log_op({btn_draw_op::fill, 0, colour, alpha, x, y, x + w, y + h, 0, 0, 0, 0, {}, 0});
}

void BTN_frame_rect(int colour, float alpha, float x, float y, float w, float h)
{
	log_op({btn_draw_op::frame, 0, colour, alpha, x, y, x + w, y + h, 0, 0, 0, 0, {}, 0});
}

void BTN_draw_line(int colour, float alpha, float x0, float y0, float x1, float y1)
{
	log_op({btn_draw_op::line, 0, colour, alpha, x0, y0, x1, y1, 0, 0, 0, 0, {}, 0});
}

void BTN_draw_text(int colour, float x, float y, const std::string& text, float wrap, int just)
{
	log_op({btn_draw_op::text, 0, colour, 1, x, y, x, y, 0, 0, 0, 0, text, just});
	OGL_string(colour, x, y, text, wrap, 0, just, 1);
}

// Until the fonts measure text, every character is 6 units wide.
float BTN_measure_range(const char* begin, const char* end)
{
	float w = 0;
	for (const char* p = begin; p < end; p = BTN_utf8_next(begin, end, p)) w += 6;
	return w;
}

float BTN_measure(const std::string& text) { return BTN_measure_range(text.data(), text.data() + text.size()); }

const char* BTN_fit_forward(const char* begin, const char* end, float width)
{
	const char* p = begin;
	while (p < end) {
		const char* q = BTN_utf8_next(begin, end, p);
		if (BTN_measure_range(begin, q) > width) break;
		p = q;
	}
	return p;
}

const char* BTN_fit_reverse(const char* begin, const char* end, float width)
{
	const char* p = end;
	while (p > begin) {
		int prev = BTN_utf8_prev_pos(begin, end, static_cast<int>(p - begin));
		const char* q = begin + (prev < 0 ? 0 : prev);
		if (BTN_measure_range(q, end) > width) break;
		p = q;
	}
	return p;
}

float BTN_caret_alpha() { return 1; }

void BTN_push_clip(int, int, int, int) {}
void BTN_pop_clip() {}

void BTN_rgba_quad(float, float, float, float, float, float, float, float) {}
