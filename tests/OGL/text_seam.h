// A text seam that records what the fonts would upload and draw.
#pragma once

#include <string>
#include <vector>

#include "Quorvex/OGL/OGL_font.h"

namespace qvt {

// One recorded glyph call: the code, the pen position before placement as a float, and the integer
// X and Y passed along with it.
struct DrawnChar {
	unsigned code;
	float pen_x;
	int X, Y;
};

struct DrawnLine {
	int tex_id, colour;
	float alpha;
	std::vector<DrawnChar> chars;
	std::string text() const;  // the drawn codes as UTF-8
};

// Construction installs the recorder in the global ogl_text_seam, and destruction sets that global
// to null, not to an earlier seam. Keep one recorder alive at a time.
class TextRecorder : public OGL_text_seam {
public:
	std::vector<int> uploads;  // texture id of each upload
	std::vector<int> upload_rows;
	std::vector<unsigned> consults;
	std::vector<DrawnLine> lines;
	// Rises in begin_line and falls in end_line, so 0 after drawing means that the calls were
	// balanced.
	int open_lines = 0;

	TextRecorder() { ogl_text_seam = this; }
	~TextRecorder() override { ogl_text_seam = nullptr; }

	void upload(TT_font_info& font) override
	{
		uploads.push_back(font.tex_id);
		upload_rows.push_back(font.rows);
	}
	void begin_line(TT_font_info& font, int colour, float alpha) override
	{
		++open_lines;
		lines.push_back(DrawnLine{font.tex_id, colour, alpha, {}});
	}
	void draw_char(TT_font_info&, unsigned code, float pen_x, int X, int Y) override
	{
		// Needs an earlier begin_line, because back() on an empty vector is undefined.
		lines.back().chars.push_back(DrawnChar{code, pen_x, X, Y});
	}
	void end_line() override { --open_lines; }
	void consult(TT_font_info&, unsigned code) override { consults.push_back(code); }
};

// Emits one to three bytes a code, so codes must not exceed 0xFFFF. For example, 0xE9 becomes C3
// A9.
inline std::string DrawnLine::text() const
{
	std::string s;
	for (const DrawnChar& c : chars) {
		unsigned v = c.code;
		if (v < 0x80) {
			s += static_cast<char>(v);
		} else if (v < 0x800) {
			s += static_cast<char>(0xC0 | (v >> 6));
			s += static_cast<char>(0x80 | (v & 0x3F));
		} else {
			s += static_cast<char>(0xE0 | (v >> 12));
			s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
			s += static_cast<char>(0x80 | (v & 0x3F));
		}
	}
	return s;
}

}  // namespace qvt
