#include "Quorvex/OGL/OGL_font_gl.h"

#include "Quorvex/OGL/OGL_font.h"

// Filled in once the texture manager and the GL state cache exist.
void TT_gl_upload(TT_font_info&) {}
void TT_gl_begin_line(TT_font_info&, int, float) {}
void TT_gl_quad(const TT_font_info&, int, int, int, int, int, int) {}
void TT_gl_end_line() {}
