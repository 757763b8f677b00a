/*
 * Passes labels straight to OGL_string, choosing colour and justification, while the bar call does
 * nothing.
 */
#include "Quorvex/objects/butn_label_standin.h"

#include "Quorvex/OGL/OGL_string.h"

void BTN_frame1(int, float, float, float, int) {}

void BTN_util_draw_label(float x, float y, int side, const std::string& label, int highlight)
{
	OGL_string(highlight ? 95 : 52, x, y, label, 0, 0, side == 0 ? 2 : 0, 1.0f);
}
