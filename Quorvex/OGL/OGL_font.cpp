/*
 * Renders characters with FreeType into a coverage atlas per font and draws them from it.
 * TT_get_font loads a font's faces when needed; require_char renders a character on first use,
 * store_glyph packs the bitmap and sets dirty, sync_tex uploads the atlas and draw_char emits the
 * quad. A caller therefore requires a line's characters, syncs, and only then draws. Both fonts
 * share sLibrary, and mnw.lang at load time decides the glyph width.
 */
#include "Quorvex/OGL/OGL_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Quorvex/OGL/OGL_font_gl.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/UTL/UTL_resource.h"
#include "Quorvex/objects/alrt.h"

std::string tt_names[2] = {"RESOURCE:DejaVuSans.ttf", "RESOURCE:DejaVuSansBold.ttf"};
std::string tt_more_names[] = {"RESOURCE:TT_NewRodin-B.TTF", ""};
const float tt_sizes[2] = {10.5f, 10.5f};
TT_font_info* tt_font[2] = {nullptr, nullptr};
FT_LibraryRec_* sLibrary = nullptr;
UTL_stat g_font_tex_mem("font/tex_mem", 0, 0.0f);
OGL_text_seam* ogl_text_seam = nullptr;

static const char kFontUnit[] = "Quorvex/OGL/OGL_font";

// FreeType reads a memory face in place, so the resource bytes or the file view must outlive the
// face. If no face can be made, face stays null and require_char passes over it.
void TT_face_info::load(const std::string& path_in, float size)
{
	std::string path = path_in;
	const FT_Byte* bytes = nullptr;
	FT_Long length = 0;
	if (UTL_path_is_resource(path)) {
		int n = 0;
		bytes = reinterpret_cast<const FT_Byte*>(UTL_resource_get_memory(path, n));
		length = n;
	} else {
		view.retry(path, 0, 0);
		if (!view.begin) {
			__MACIBM_alert(0, "Error: unable to make font from file", path,
				"(We could not open the file and read its contents.)", "", 2, kFontUnit, 184);
			return;
		}
		bytes = reinterpret_cast<const FT_Byte*>(view.begin);
		length = view.end - view.begin;
	}
	// A missing resource reaches FreeType as no bytes, which it refuses.
	if (!bytes || FT_New_Memory_Face(sLibrary, bytes, length, 0, &face)) {
		face = nullptr;
		__MACIBM_alert(0, "Error: unable to make font from file", path, "(Free-type could not process the .ttf file.)",
			"", 2, kFontUnit, 190);
		return;
	}
	// Sizes are in 64ths of a point, and at 72 dpi a point is a pixel: 10.5 becomes 672.
	if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64), 72, 72)) {
		__MACIBM_alert(0, "Error: unable to set char size for font", path, "", "", 2, kFontUnit, 194);
		return;
	}
	// Russian text is drawn 10 % narrower; the language at load time decides.
	FT_Matrix m;
	// Matrix entries are 16.16 fixed point, so 65536 is 1.0 and 58982 is about 0.9.
	m.xx = mnw.lang == 3 ? 58982 : 65536;
	m.xy = 0;
	m.yx = 0;
	m.yy = 65536;
	FT_Set_Transform(face, &m, nullptr);
	float em = face->units_per_EM ? static_cast<float>(face->units_per_EM) : 1.0f;
	// Font units scale to pixels by size / em: a height of 2400 in a 2000-unit em at size 10.5
	// gives 12.6. FreeType's descender is negative below the baseline, hence the sign change.
	line_height = face->height * size / em;
	descent = -face->descender * size / em;
	ascent = face->ascender * size / em;
}

// The face goes first because it still refers to the bytes in view.
void TT_face_info::clear()
{
	if (face) FT_Done_Face(face);
	face = nullptr;
	view.close();
}

TT_font_info::TT_font_info(int id) : tex_id(id) { glyphs.reserve(100); }

void TT_font_info::clear(const std::string& path, float size)
{
	if (!sLibrary && FT_Init_FreeType(&sLibrary)) {
		sLibrary = nullptr;
		__MACIBM_alert(0, "Unable to initialize freetype.", "", "", "", 3, kFontUnit, 225);
		return;
	}
	// Takes this font's rows out of the shared total while rows still holds them.
	g_font_tex_mem.value -= static_cast<float>(rows);
	// Remembers which width the faces are about to get, so TT_get_font can notice a language
	// change.
	narrow = mnw.lang == 3;
	rows = 0;
	dirty = 0;
	glyphs.clear();
	free(atlas);
	atlas = nullptr;
	// TT_face_info has no destructor that releases its FreeType face, so this must run before the
	// pointers are dropped.
	for (auto& f : faces) f->clear();
	faces.clear();
	shelf_x = shelf_y = shelf_height = 0;
	add_face(path, size);
}

void TT_font_info::add_face(const std::string& path, float size)
{
	faces.push_back(std::make_unique<TT_face_info>());
	faces.back()->load(path, size);
}

// Lifts the middle tones and keeps the ends: 128 becomes 146, while 0 and 255 stay. The first call
// fills the table.
unsigned char TT_coverage(unsigned char c)
{
	static unsigned char table[256];
	static bool built = false;
	if (!built) {
		for (int i = 0; i < 256; ++i) {
			float f = static_cast<float>(i) / 255.0f;
			table[i] = static_cast<unsigned char>(std::pow(static_cast<double>(f), 0.8) * 255.0);
		}
		built = true;
	}
	return table[c];
}

const OGL_char_info& TT_font_info::store_glyph(unsigned code, const unsigned char* buffer, int w, int r, int pitch,
	float x_offset, float y_offset, float advance)
{
	OGL_char_info& ci = glyphs[code];
	// The record exists before the bitmap is checked, so a rejected glyph is remembered as missing
	// and require_char does not render it again.
	ci = OGL_char_info{};
	if (w < 0 || r < 0 || w > TT_ATLAS_WIDTH) {
		ci.missing = TT_MISSING_TOO_BIG;
		return ci;
	}
	// Shelf packing, worked out before anything changes so that a glyph
	// that cannot fit leaves the atlas as it was.
	int sx = shelf_x, sy = shelf_y, sh = shelf_height;
	// A bitmap that would cross the right edge opens a new shelf below: at column 1020 a width of
	// 8 would reach 1028.
	if (sx + w > TT_ATLAS_WIDTH) {
		sy += sh;
		sx = 0;
		sh = 0;
	}
	if (r > sh) sh = r;
	int new_rows = rows;
	if (sy + sh > rows) {
		// The shelf starts no lower than row rows, so rows + sh is enough. With 16 rows, a 12-row
		// shelf at row 12 asks for 28 and gets 32.
		int need = rows + sh;
		new_rows = 1;
		while (new_rows < need && new_rows <= TT_ATLAS_MAX_ROWS) new_rows *= 2;
		if (new_rows > TT_ATLAS_MAX_ROWS) {
			ci.missing = TT_MISSING_TOO_BIG;
			return ci;
		}
	}
	shelf_x = sx;
	shelf_y = sy;
	shelf_height = sh;
	if (new_rows != rows) {
		size_t old_bytes = static_cast<size_t>(rows) * TT_ATLAS_WIDTH;
		size_t new_bytes = static_cast<size_t>(new_rows) * TT_ATLAS_WIDTH;
		unsigned char* grown = static_cast<unsigned char*>(malloc_retry(static_cast<unsigned>(new_bytes)));
		// The width is fixed, so old texels keep their row and column and earlier records stay
		// valid.
		if (atlas) memcpy(grown, atlas, old_bytes);
		memset(grown + old_bytes, 0, new_bytes - old_bytes);
		free(atlas);
		atlas = grown;
		g_font_tex_mem.value += static_cast<float>(new_rows - rows);
		rows = new_rows;
	}
	ci.left = shelf_x;
	ci.top = shelf_y;
	ci.right = shelf_x + w;
	ci.bottom = shelf_y + r;
	ci.x_offset = x_offset;
	ci.y_offset = y_offset;
	ci.advance = advance;
	// Rows are pitch bytes apart; a negative pitch stores them bottom-up.
	const unsigned char* row = pitch >= 0 ? buffer : buffer - static_cast<ptrdiff_t>(pitch) * (r - 1);
	for (int y = 0; y < r; ++y, row += pitch) {
		unsigned char* dst = atlas + static_cast<size_t>(shelf_y + y) * TT_ATLAS_WIDTH + shelf_x;
		for (int x = 0; x < w; ++x) dst[x] = TT_coverage(row[x]);
	}
	shelf_x += w;
	if (w > 0 && r > 0) dirty = 1;  // a blank adds nothing to upload
	return ci;
}

float TT_font_info::require_char(unsigned code)
{
	if (code == 9) return 0;
	auto it = glyphs.find(code);
	if (it != glyphs.end()) return it->second.advance;
	if (ogl_text_seam) ogl_text_seam->consult(*this, code);

	FT_Face chosen = nullptr;
	int error = 0;
	// Order is priority. A face that has the character but fails to render it is passed over too,
	// and the last such error is what the missing record reports.
	for (auto& f : faces) {
		if (!f->face || FT_Get_Char_Index(f->face, code) == 0) continue;
		int e = FT_Load_Char(f->face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
		if (e == 0) {
			chosen = f->face;
			break;
		}
		error = e;
	}
	if (!chosen) {
		OGL_char_info& ci = glyphs[code];
		ci = OGL_char_info{};
		ci.missing = error ? error : TT_MISSING_NO_FACE;
		return 0;
	}

	// Placement and advance from what was rendered: the slot's bitmap and
	// advance already carry the face's transform, so a narrowed glyph sits
	// and steps exactly as drawn. The advance is taken in whole pixels, the
	// same for measuring and drawing, which keeps letter spacing even.
	FT_GlyphSlot slot = chosen->glyph;
	const float x_offset = static_cast<float>(slot->bitmap_left);
	// bitmap_top measures from the baseline up to the top row: a top of 8 with 10 rows gives -2,
	// two pixels below the baseline.
	const float y_offset = static_cast<float>(slot->bitmap_top - static_cast<int>(slot->bitmap.rows));
	const float advance = std::max(0.0f, std::round(slot->advance.x / 64.0f));

	const FT_Bitmap& bm = slot->bitmap;
	if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
		return store_glyph(code, bm.buffer, static_cast<int>(bm.width), static_cast<int>(bm.rows), bm.pitch, x_offset,
			y_offset, advance)
			.advance;
	}
	// Embedded bitmaps may come in other depths: convert to one byte per
	// texel and stretch their grey levels to 0..255.
	FT_Bitmap gray;
	FT_Bitmap_Init(&gray);
	float result = 0;
	if (FT_Bitmap_Convert(sLibrary, &bm, &gray, 1) == 0) {
		// Grey levels run from 0 to num_grays - 1: with four levels, 2 becomes 2 * 255 / 3 = 170.
		int levels = gray.num_grays > 1 ? gray.num_grays - 1 : 1;
		int n = static_cast<int>(gray.rows) * std::abs(gray.pitch);
		for (int i = 0; i < n; ++i) gray.buffer[i] = static_cast<unsigned char>(std::min(255, gray.buffer[i] * 255 / levels));
		result = store_glyph(code, gray.buffer, static_cast<int>(gray.width), static_cast<int>(gray.rows), gray.pitch,
			x_offset, y_offset, advance)
					 .advance;
	} else {
		glyphs[code] = OGL_char_info{};
		glyphs[code].missing = TT_MISSING_TOO_BIG;
	}
	// store_glyph has copied the pixels into the atlas by now, so the converted bitmap can go.
	FT_Bitmap_Done(sLibrary, &gray);
	return result;
}

// One upload covers however many glyphs were added since the last. It belongs before the line's
// glBegin, since OpenGL accepts no texture upload inside a glBegin pair.
void TT_font_info::sync_tex()
{
	if (!dirty) return;
	dirty = 0;
	if (ogl_text_seam)
		ogl_text_seam->upload(*this);
	else
		TT_gl_upload(*this);
}

// Floor rather than a cast keeps rounding in one direction: -0.4 goes to -1, not 0. Tabs and
// missing glyphs draw nothing and return 0, the same step require_char gives them.
float TT_font_info::draw_char(unsigned code, float x, float y)
{
	if (code == 9) return 0;
	auto it = glyphs.find(code);
	if (it == glyphs.end() || it->second.missing) return 0;
	const OGL_char_info& ci = it->second;
	// Quads sit on whole pixels while the pen moves in fractions.
	int X = static_cast<int>(std::floor(x + ci.x_offset));
	int Y = static_cast<int>(std::floor(y + ci.y_offset));
	if (ogl_text_seam)
		ogl_text_seam->draw_char(*this, code, x, X, Y);
	else
		TT_gl_quad(*this, ci.left, ci.top, ci.right, ci.bottom, X, Y);
	return ci.advance;
}

void TT_reset_font(tt_t which)
{
	for (int i = 0; i < 2; ++i) {
		if (which != i && which != 2) continue;
		TT_font_info* f = tt_font[i];
		// A font not yet created is left alone; TT_get_font loads it when it is first asked for.
		if (!f) continue;
		f->clear(tt_names[i], tt_sizes[i]);
		for (int n = 0; !tt_more_names[n].empty(); ++n) f->add_face(tt_more_names[n], tt_sizes[i]);
	}
}

// A spacing of 12.6 gives 13. Without a usable primary face the height is below 1 and the pitch
// falls back to 10.
float TT_font_info::line_pitch() const
{
	float h = faces.empty() ? 0.0f : faces.front()->line_height;
	return h >= 1 ? std::round(h) : 10.0f;
}

// index must be 0 or 1, as it is not checked. A reset keeps the object, so a held pointer stays
// good, but references to its glyph records do not.
TT_font_info* TT_get_font(int index)
{
	if (!tt_font[index]) {
		tt_font[index] = new TT_font_info(1024 + index);
		TT_reset_font(index);
	} else if (tt_font[index]->narrow != (mnw.lang == 3)) {
		// Glyphs of the other width would measure and draw apart.
		TT_reset_font(index);
	}
	return tt_font[index];
}
