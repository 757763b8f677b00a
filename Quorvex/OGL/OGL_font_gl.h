// The OpenGL side of the fonts, used when no text seam is set.
#pragma once

class TT_font_info;

void TT_gl_upload(TT_font_info& font);
// false, drawing nothing, while the font has no texture: every glyph it
// has met so far was blank.
bool TT_gl_begin_line(TT_font_info& font, int colour, float alpha);
// One glyph quad: texture rectangle in atlas texels, corner and size in
// pixels.
void TT_gl_quad(const TT_font_info& font, int left, int top, int right, int bottom, int X, int Y);
void TT_gl_end_line();
