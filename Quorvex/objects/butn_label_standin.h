// Stand-ins for two drawing calls of the controls that the text
// composites use, until the controls draw from the interface sheet.
#pragma once

#include <string>

// A three-slice bar centred at (x, y): draws nothing yet.
void BTN_frame1(int style, float x, float y, float w, int colour);
// A control's label: side 0 ends it at x, side 2 starts it at x; drawn in
// colour 95 when highlighted, else 52.
void BTN_util_draw_label(float x, float y, int side, const std::string& label, int highlight);
