// Draws the installer's own pictures: the interface sheet, the bottom-row
// button-label sheets of six languages, the world map and the wizard's
// background. Deterministic: the same bytes on every run, so the build can
// make them in every configuration.
//
//   imagegen OUTPUT_FOLDER FONT_FILE
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "imagegen_layout.h"

namespace {

struct rgba {
	float r, g, b, a;
};
rgba rgb(int r, int g, int b, int a = 255) { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
rgba mix(rgba p, rgba q, float t) { return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t}; }

// An image addressed with y up from the bottom edge; the file stores the
// top row first.
struct canvas {
	int w, h, channels;
	std::vector<float> px;  // premultiplied-free RGBA, 0..1
	canvas(int w_, int h_, int ch) : w(w_), h(h_), channels(ch), px(size_t(w_) * h_ * 4, 0.0f) {}
	float* at(int x, int y) { return &px[(size_t(h - 1 - y) * w + x) * 4]; }
	// "Over" compositing of colour c with coverage cov.
	void blend(int x, int y, rgba c, float cov)
	{
		if (x < 0 || y < 0 || x >= w || y >= h || cov <= 0) return;
		float a = c.a * std::min(cov, 1.0f);
		float* p = at(x, y);
		float out_a = a + p[3] * (1 - a);
		if (out_a <= 0) return;
		p[0] = (c.r * a + p[0] * p[3] * (1 - a)) / out_a;
		p[1] = (c.g * a + p[1] * p[3] * (1 - a)) / out_a;
		p[2] = (c.b * a + p[2] * p[3] * (1 - a)) / out_a;
		p[3] = out_a;
	}
	void set(int x, int y, rgba c)
	{
		if (x < 0 || y < 0 || x >= w || y >= h) return;
		float* p = at(x, y);
		p[0] = c.r;
		p[1] = c.g;
		p[2] = c.b;
		p[3] = c.a;
	}
};

typedef std::function<bool(float, float)> shape_fn;
typedef std::function<rgba(float, float)> paint_fn;

// Paints the pixels of [x0, x1) x [y0, y1) where the shape holds, 4 x 4
// samples a pixel, with the paint taken at the pixel centre.
void fill(canvas& c, float x0, float y0, float x1, float y1, const shape_fn& inside, const paint_fn& paint)
{
	int ix0 = std::max(0, int(std::floor(x0))), iy0 = std::max(0, int(std::floor(y0)));
	int ix1 = std::min(c.w, int(std::ceil(x1))), iy1 = std::min(c.h, int(std::ceil(y1)));
	for (int y = iy0; y < iy1; ++y)
		for (int x = ix0; x < ix1; ++x) {
			int n = 0;
			for (int sy = 0; sy < 4; ++sy)
				for (int sx = 0; sx < 4; ++sx) {
					float fx = x + (sx + 0.5f) / 4, fy = y + (sy + 0.5f) / 4;
					if (fx >= x0 && fx < x1 && fy >= y0 && fy < y1 && inside(fx, fy)) ++n;
				}
			if (n) c.blend(x, y, paint(x + 0.5f, y + 0.5f), n / 16.0f);
		}
}
paint_fn solid(rgba c)
{
	return [c](float, float) { return c; };
}

// Inside a rounded rectangle [x0, x1) x [y0, y1) with corner radius r.
shape_fn rounded(float x0, float y0, float x1, float y1, float r)
{
	return [=](float x, float y) {
		float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
		float dx = x - cx, dy = y - cy;
		return x >= x0 && x < x1 && y >= y0 && y < y1 && dx * dx + dy * dy <= r * r;
	};
}
shape_fn ring_of(shape_fn outer, shape_fn inner)
{
	return [=](float x, float y) { return outer(x, y) && !inner(x, y); };
}
shape_fn polygon(std::vector<std::pair<float, float>> pts)
{
	return [pts](float x, float y) {
		bool in = false;
		for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
			auto [xi, yi] = pts[i];
			auto [xj, yj] = pts[j];
			if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
		}
		return in;
	};
}
shape_fn disc(float cx, float cy, float r)
{
	return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}
shape_fn segment(float ax, float ay, float bx, float by, float half)
{
	return [=](float x, float y) {
		float vx = bx - ax, vy = by - ay, wx = x - ax, wy = y - ay;
		float t = std::clamp((wx * vx + wy * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
		float dx = wx - t * vx, dy = wy - t * vy;
		return dx * dx + dy * dy <= half * half;
	};
}

// A panel: rounded body with a border, a vertical shade near the top and
// bottom edges only, so that any middle tile repeats seamlessly.
struct panel_look {
	rgba fill, border, edge_hi, edge_lo;
	float radius, border_w;
	float bevel;  // width of the lighter top and darker bottom edge bands
};
void panel(canvas& c, float x0, float y0, float x1, float y1, const panel_look& k)
{
	fill(c, x0, y0, x1, y1, rounded(x0, y0, x1, y1, k.radius), solid(k.border));
	float b = k.border_w;
	fill(c, x0 + b, y0 + b, x1 - b, y1 - b, rounded(x0 + b, y0 + b, x1 - b, y1 - b, std::max(0.0f, k.radius - b)),
		[&](float, float y) {
			if (y > y1 - b - k.bevel) return mix(k.fill, k.edge_hi, 0.6f);
			if (y < y0 + b + k.bevel) return mix(k.fill, k.edge_lo, 0.6f);
			return k.fill;
		});
}

// A bar: rounded ends and a top-to-bottom gradient (bars repeat sideways).
void bar(canvas& c, float x0, float y0, float x1, float y1, rgba top, rgba bottom, rgba border, float radius,
	float border_w = 1.0f)
{
	fill(c, x0, y0, x1, y1, rounded(x0, y0, x1, y1, radius), solid(border));
	float b = border_w;
	fill(c, x0 + b, y0 + b, x1 - b, y1 - b, rounded(x0 + b, y0 + b, x1 - b, y1 - b, std::max(0.0f, radius - b)),
		[&](float, float y) { return mix(bottom, top, (y - y0) / (y1 - y0)); });
	// A thin highlight under the top edge.
	fill(c, x0 + radius * 0.6f, y1 - b - 1.0f, x1 - radius * 0.6f, y1 - b, [](float, float) { return true; },
		solid(rgba{1, 1, 1, 0.18f}));
}

// ---- small pictograms ---------------------------------------------------

void arrow_tri(canvas& c, float cx, float cy, float size, int dir, rgba col)
{
	// dir 0 up, 1 down, 2 left, 3 right
	float s = size;
	std::vector<std::pair<float, float>> p;
	if (dir == 0) p = {{cx - s, cy - s * 0.6f}, {cx + s, cy - s * 0.6f}, {cx, cy + s * 0.7f}};
	if (dir == 1) p = {{cx - s, cy + s * 0.6f}, {cx + s, cy + s * 0.6f}, {cx, cy - s * 0.7f}};
	if (dir == 2) p = {{cx + s * 0.6f, cy - s}, {cx + s * 0.6f, cy + s}, {cx - s * 0.7f, cy}};
	if (dir == 3) p = {{cx - s * 0.6f, cy - s}, {cx - s * 0.6f, cy + s}, {cx + s * 0.7f, cy}};
	fill(c, cx - s - 1, cy - s - 1, cx + s + 1, cy + s + 1, polygon(p), solid(col));
}

// A double-headed arrow from (ax, ay) to (bx, by).
void double_arrow(canvas& c, float ax, float ay, float bx, float by, rgba col, rgba outline)
{
	float len = std::hypot(bx - ax, by - ay), ux = (bx - ax) / len, uy = (by - ay) / len;
	float nx = -uy, ny = ux, head = 6.0f;
	auto head_at = [&](float px, float py, float dx, float dy) {
		return polygon({{px, py}, {px - dx * head * 1.3f + nx * head, py - dy * head * 1.3f + ny * head},
			{px - dx * head * 1.3f - nx * head, py - dy * head * 1.3f - ny * head}});
	};
	float x0 = std::min(ax, bx) - 9, x1 = std::max(ax, bx) + 9, y0 = std::min(ay, by) - 9, y1 = std::max(ay, by) + 9;
	for (int pass = 0; pass < 2; ++pass) {
		float grow = pass == 0 ? 1.2f : 0.0f;
		rgba k = pass == 0 ? outline : col;
		fill(c, x0, y0, x1, y1, segment(ax + ux * 4, ay + uy * 4, bx - ux * 4, by - uy * 4, 1.5f + grow), solid(k));
		auto h1 = head_at(bx, by, ux, uy), h2 = head_at(ax, ay, -ux, -uy);
		if (pass == 0) {
			fill(c, x0, y0, x1, y1,
				[&](float x, float y) {
					for (float ox : {-grow, 0.0f, grow})
						for (float oy : {-grow, 0.0f, grow})
							if (h1(x + ox, y + oy) || h2(x + ox, y + oy)) return true;
					return false;
				},
				solid(k));
		} else {
			fill(c, x0, y0, x1, y1, [&](float x, float y) { return h1(x, y) || h2(x, y); }, solid(k));
		}
	}
}

// ---- fonts --------------------------------------------------------------

std::vector<char32_t> utf8(const std::string& s)
{
	std::vector<char32_t> out;
	for (size_t i = 0; i < s.size();) {
		unsigned char b = s[i];
		char32_t cp;
		int n;
		if (b < 0x80) {
			cp = b;
			n = 1;
		} else if ((b >> 5) == 6) {
			cp = b & 0x1F;
			n = 2;
		} else if ((b >> 4) == 14) {
			cp = b & 0x0F;
			n = 3;
		} else {
			cp = b & 0x07;
			n = 4;
		}
		for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
		out.push_back(cp);
		i += n;
	}
	return out;
}

struct font {
	FT_Library lib = nullptr;
	FT_Face face = nullptr;
	bool ok = false;
	explicit font(const char* path)
	{
		ok = !FT_Init_FreeType(&lib) && !FT_New_Face(lib, path, 0, &face);
	}
	~font()
	{
		if (face) FT_Done_Face(face);
		if (lib) FT_Done_FreeType(lib);
	}
	// Width in pixels of the text at a pixel size.
	int measure(const std::string& text, int size)
	{
		FT_Set_Pixel_Sizes(face, 0, size);
		long pen = 0;
		for (char32_t cp : utf8(text)) {
			if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT)) continue;
			pen += face->glyph->advance.x;
		}
		return int((pen + 63) / 64);
	}
	// Draws with the baseline at y (y up), starting at x, kept inside the
	// clip box.
	void draw(canvas& c, const std::string& text, int size, float x, float y, rgba col, int cx0, int cy0, int cx1,
		int cy1)
	{
		FT_Set_Pixel_Sizes(face, 0, size);
		float pen = x;
		for (char32_t cp : utf8(text)) {
			if (FT_Load_Char(face, cp, FT_LOAD_RENDER)) continue;
			FT_GlyphSlot g = face->glyph;
			int left = int(std::lround(pen)) + g->bitmap_left;
			int top = int(y) + g->bitmap_top;  // y up: the bitmap's first row is its top
			for (unsigned row = 0; row < g->bitmap.rows; ++row)
				for (unsigned col_i = 0; col_i < g->bitmap.width; ++col_i) {
					unsigned char v = g->bitmap.buffer[row * g->bitmap.pitch + col_i];
					int px = left + int(col_i), py = top - 1 - int(row);
					if (!v || px < cx0 || px >= cx1 || py < cy0 || py >= cy1) continue;
					c.blend(px, py, col, v / 255.0f);
				}
			pen += g->advance.x / 64.0f;
		}
	}
};

// ---- output -------------------------------------------------------------

bool write_png(const std::string& path, canvas& c)
{
	FILE* f = fopen(path.c_str(), "wb");
	if (!f) return false;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	std::vector<unsigned char> row(size_t(c.w) * c.channels);
	if (setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		fclose(f);
		return false;
	}
	png_init_io(png, f);
	// zlib's usual level: 9 took four times as long for images 6% smaller,
	// and every build draws them.
	png_set_compression_level(png, 6);
	png_set_IHDR(png, info, c.w, c.h, 8, c.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
		PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	// Drawn for a display gamma of 2.2: the loader leaves such pixels as
	// they are.
	png_set_gAMA(png, info, 1.0 / 2.2);
	png_write_info(png, info);
	for (int fy = 0; fy < c.h; ++fy) {
		const float* src = &c.px[size_t(fy) * c.w * 4];
		for (int x = 0; x < c.w; ++x)
			for (int k = 0; k < c.channels; ++k) {
				float v = src[x * 4 + k];
				if (c.channels == 4 && k < 3 && src[x * 4 + 3] <= 0) v = 0;
				row[size_t(x) * c.channels + k] = static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
			}
		png_write_row(png, row.data());
	}
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	return fclose(f) == 0;
}

uint32_t hash(uint32_t x)
{
	x ^= x >> 16;
	x *= 0x7feb352d;
	x ^= x >> 15;
	x *= 0x846ca68b;
	x ^= x >> 16;
	return x;
}
// Smooth value noise in 0..1.
float noise(float x, float y, uint32_t seed)
{
	int xi = int(std::floor(x)), yi = int(std::floor(y));
	float fx = x - xi, fy = y - yi;
	auto v = [&](int a, int b) { return (hash(uint32_t(a) * 73856093u ^ uint32_t(b) * 19349663u ^ seed) & 0xFFFF) / 65535.0f; };
	float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
	float top = v(xi, yi) + (v(xi + 1, yi) - v(xi, yi)) * sx;
	float bot = v(xi, yi + 1) + (v(xi + 1, yi + 1) - v(xi, yi + 1)) * sx;
	return top + (bot - top) * sy;
}
float fbm(float x, float y, uint32_t seed)
{
	float sum = 0, amp = 0.5f;
	for (int o = 0; o < 5; ++o) {
		sum += amp * noise(x, y, seed + o * 101);
		x *= 2.03f;
		y *= 2.03f;
		amp *= 0.5f;
	}
	return sum;
}

}  // namespace

#include "imagegen_sheet.inc"
#include "imagegen_pictures.inc"

int main(int argc, char** argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: imagegen OUTPUT_FOLDER FONT_FILE\n");
		return 2;
	}
	std::string out = argv[1];
	if (!out.empty() && out.back() != '/') out += '/';
	font bold(argv[2]);
	if (!bold.ok) {
		fprintf(stderr, "imagegen: cannot open the font %s\n", argv[2]);
		return 1;
	}
	bool ok = true;
	{
		canvas sheet(512, 512, 4);
		draw_interface(sheet, bold);
		ok = ok && write_png(out + "interface.png", sheet);
	}
	for (int lang = 0; lang < 6; ++lang) {
		canvas el(1024, 128, 4);
		draw_elements(el, bold, lang);
		ok = ok && write_png(out + "elements_" + imagegen::languages[lang] + ".png", el);
	}
	{
		canvas map(504, 756, 4);
		draw_map(map);
		ok = ok && write_png(out + "map.png", map);
	}
	{
		canvas back(1024, 768, 3);
		draw_background(back);
		ok = ok && write_png(out + "background.png", back);
	}
	if (!ok) {
		fprintf(stderr, "imagegen: cannot write the images into %s\n", out.c_str());
		return 1;
	}
	return 0;
}
