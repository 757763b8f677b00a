#include "Quorvex/objects/butn_standin.h"

mbar_class mbar;

void BTN_begin_focus_ring() {}
void BTN_unfocus_any() {}
void mbar_class::mbar_init_popup() {}
void mbar_class::mbar_shift_menu_bar(float dy) { shifted += dy; }

void BTN_subwin(float, int, float x, float y, float width, float height, const std::string&, float* right, float* top)
{
	if (x < 0) x = 10;
	if (y < 0) y = 10;
	if (right) *right = x + (width < 0 ? 0 : width) + 10;
	if (top) *top = y + (height < 0 ? 0 : height) + 10;
}
