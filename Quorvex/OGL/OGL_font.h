// The two interface fonts, regular and bold: chains of TrueType faces read
// with FreeType (a primary face, then fallbacks for what it lacks), whose
// glyphs are rendered on first use into an 8-bit coverage atlas 1024 texels
// wide. The atlas goes to texture slot 1024 (regular) or 1025 (bold) when
// it has changed, and each glyph is drawn as one textured quad. Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Quorvex/UTL/UTL_stats.h"
#include "Quorvex/objects/xmap.h"

struct FT_FaceRec_;
struct FT_LibraryRec_;

// 0 regular, 1 bold, 2 both (TT_reset_font only).
typedef int tt_t;

enum {
	TT_ATLAS_WIDTH = 1024,
	// The atlas never outgrows the scratch image it is uploaded through.
	TT_ATLAS_MAX_ROWS = 16384,
	// FreeType's "invalid character code": no face has the character.
	TT_MISSING_NO_FACE = 17,
	// FreeType's "array too large": the glyph does not fit the atlas.
	TT_MISSING_TOO_BIG = 10
};

struct OGL_char_info {
	int left;        // atlas column of the bitmap's left edge
	int top;         // atlas row of the bitmap's top row
	int right;       // left + width
	int bottom;      // top + rows
	float x_offset;  // pen to the bitmap's left edge
	float y_offset;  // baseline to the bitmap's bottom edge, y up
	float advance;
	int missing;     // 0, or why no face supplied the glyph (all else 0)
};

class TT_face_info {
public:
	float line_height = 0;
	float descent = 0;
	float ascent = 0;
	FT_FaceRec_* face = nullptr;
	xmap_class view{std::string(), 0, 0};  // the bytes of a face read from disk

	void load(const std::string& path, float size);
	void clear();
};

class TT_font_info {
public:
	int tex_id;
	int rows = 0;   // 0 or a power of two
	int dirty = 0;  // glyphs added since the last upload
	int shelf_x = 0;
	int shelf_y = 0;
	int shelf_height = 0;
	// The faces were loaded 10 % narrower (Russian); the glyphs' metrics
	// follow the faces, whatever the language is when a glyph is rendered.
	int narrow = 0;
	std::vector<std::unique_ptr<TT_face_info>> faces;  // primary first
	std::unordered_map<uint32_t, OGL_char_info> glyphs;
	unsigned char* atlas = nullptr;  // rows x 1024 bytes, row 0 first

	explicit TT_font_info(int tex_id);
	TT_font_info(const TT_font_info&) = delete;
	TT_font_info& operator=(const TT_font_info&) = delete;

	void clear(const std::string& path, float size);
	void add_face(const std::string& path, float size);
	// The character's advance in whole pixels, rendering its glyph on first
	// use; 0 for a tab and for a character no face has. Measuring and
	// drawing both step by it, so a text is drawn as wide as it measures.
	float require_char(unsigned code);
	// Baseline-to-baseline distance of wrapped lines: the primary face's
	// line spacing (ascent, descent and gap) in whole pixels.
	float line_pitch() const;
	// Stores a rendered bitmap for code: rows of width coverage bytes, pitch
	// bytes apart (negative: the rows run bottom-up from buffer). Packs it,
	// passes it through the coverage curve and records it. Returns the
	// record; a bitmap that cannot fit the atlas gets a missing record.
	const OGL_char_info& store_glyph(unsigned code, const unsigned char* buffer, int width, int rows, int pitch,
		float x_offset, float y_offset, float advance);
	void sync_tex();
	// Between glBegin(GL_QUADS) and glEnd with the atlas bound; only for
	// characters already required and uploaded. Returns the advance.
	float draw_char(unsigned code, float x, float y);
};

extern std::string tt_names[2];
extern std::string tt_more_names[];  // ended by an empty name
extern const float tt_sizes[2];
extern TT_font_info* tt_font[2];
extern FT_LibraryRec_* sLibrary;
extern UTL_stat g_font_tex_mem;  // "font/tex_mem": atlas rows of both fonts

void TT_reset_font(tt_t which);
// The font of index 0 or 1, created and reset on first use, and reset again
// when the language has changed to or from the narrower Russian faces.
TT_font_info* TT_get_font(int index);

// The coverage curve: (c / 255)^0.8 x 255, truncated.
unsigned char TT_coverage(unsigned char c);

// Where uploads and glyph quads go. Null (the default) means the texture
// manager and OpenGL; the tests put a recorder here.
class OGL_text_seam {
public:
	virtual ~OGL_text_seam() = default;
	// Instead of the upload through the scratch image.
	virtual void upload(TT_font_info& font) = 0;
	// Instead of the state, colour and bind before a line's quads.
	virtual void begin_line(TT_font_info& font, int colour, float alpha) = 0;
	// Instead of a glyph's quad: the code, the pen and the whole-pixel
	// corner of the quad.
	virtual void draw_char(TT_font_info& font, unsigned code, float pen_x, int X, int Y) = 0;
	virtual void end_line() = 0;
	// A character is looked for in the faces.
	virtual void consult(TT_font_info& font, unsigned code) = 0;
};
extern OGL_text_seam* ogl_text_seam;
