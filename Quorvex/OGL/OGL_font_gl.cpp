/*
 * Moves a font's atlas to its texture and draws glyphs as quads, one glBegin pair per line. The
 * upload has to come before TT_gl_begin_line, and quads go between a begin that returned true and
 * TT_gl_end_line.
 */
#include "Quorvex/OGL/OGL_font_gl.h"

#include <GL/gl.h>

#include <cstring>

#include "Quorvex/OGL/OGL_font.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/tman.h"

void TT_gl_upload(TT_font_info& font)
{
	// Through the shared scratch image, which the texture manager reads for
	// a "scratch_array" name.
	if (!scratch_array) scratch_array = scratch_block();
	size_t bytes = static_cast<size_t>(font.rows) * TT_ATLAS_WIDTH;
	if (bytes > SCRATCH_BYTES) return;  // the atlas never grows this far
	scratch_dx = TT_ATLAS_WIDTH;
	scratch_dy = font.rows;
	if (bytes) memcpy(scratch_array, font.atlas, bytes);
	// Alpha only, at full resolution, into the font's fixed slot.
	tman.load_texture(tex_fail_alert, font.tex_id, 0x200203, 2, "scratch_array-fonts");
}

bool TT_gl_begin_line(TT_font_info& font, int colour, float alpha)
{
	// Tested before glBegin, so after false there is no open pair and TT_gl_end_line must not be
	// called.
	if (!tman.fetch_ref(font.tex_id)) return false;
	OGL_setstate(1, 1, 1, 1, 1, 1);
	colr.gl_color(colour, alpha);
	tman.bind_ref(font.tex_id, 0, 0);
	glBegin(GL_QUADS);
	return true;
}

void TT_gl_quad(const TT_font_info& font, int left, int top, int right, int bottom, int X, int Y)
{
	// Atlas row 0 is a glyph's top while y runs upward, so t1 goes with the lower corners. In a
	// 64-row atlas, row 16 gives 0.25.
	float rows = font.rows ? static_cast<float>(font.rows) : 1.0f;
	float s0 = left / 1024.0f, s1 = right / 1024.0f;
	float t0 = top / rows, t1 = bottom / rows;
	float w = static_cast<float>(right - left), h = static_cast<float>(bottom - top);
	float x = static_cast<float>(X), y = static_cast<float>(Y);
	glTexCoord2f(s0, t1);
	glVertex2f(x, y);
	glTexCoord2f(s0, t0);
	glVertex2f(x, y + h);
	glTexCoord2f(s1, t0);
	glVertex2f(x + w, y + h);
	glTexCoord2f(s1, t1);
	glVertex2f(x + w, y);
}

void TT_gl_end_line() { glEnd(); }
