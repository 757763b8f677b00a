#include "Quorvex/objects/butn_gfx.h"

#include "Quorvex/OGL/OGL_extensions.h"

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

float BTN_measure(const std::string&) { return 0; }

void BTN_push_clip(int, int, int, int) {}
void BTN_pop_clip() {}

void BTN_rgba_quad(float, float, float, float, float, float, float, float) {}
