// qv-bench: qv_OGL qv_objects qv_UTL qv_testsupport
// One 800 x 600 installer frame (the background fill and picture, 150
// blended interface-sheet quads, 30 lines, 10 rectangles and the swap)
// drawn through the drawing library, against hand-written plain GL 1.1
// calls drawing the same picture with only the state changes it needs,
// each side under its own private Xvfb with Mesa. bench/frame.sh runs it:
//   bench_frame ours|ref FRAMES PICTURE   draws the picture once and writes
//       it to PICTURE, warms up, then prints the seconds FRAMES frames took
//   bench_frame compare A B               fails when two pictures differ
#include <GL/gl.h>
#include <GL/glx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/OGL/OGL_draw.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_view.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"
#include "testsupport/qvx.h"

namespace {

// The texture fractions 800/1024 and 600/1024 in the frame functions are written out for this
// size, so they must change with it.
const int W = 800, H = 600;

// A quad at x, y of size w by h, showing an eighth of the sheet each way from the texture corner
// s, t.
struct sheet_quad {
	float x, y, w, h, s, t, alpha;
};
struct line {
	int col;
	float x1, y1, x2, y2;
};
struct rect {
	float x, y, w, h;
};

// Filled once by make_scene and read by both frame functions, so that the two sides draw the same
// things in the same order.
std::vector<sheet_quad> quads;
std::vector<line> lines;
std::vector<rect> rects;
GLuint sheet_tex, back_tex;

// Needs a current GL context and must run only once, since a second call would append to the
// lists. The library's side finds the textures by the numbers given to tman at the end, while the
// reference binds the GL names directly.
void make_scene()
{
	// The two sides run as separate processes, so the fixed seed is what gives them equal scenes.
	srand(7);
	// s and t reach 7/8 at most, so the 0.125 that the frames add to them ends at 1.0, the sheet's
	// edge.
	for (int i = 0; i < 150; ++i)
		quads.push_back({float(rand() % 760), float(rand() % 560), float(16 + rand() % 40), float(12 + rand() % 30),
			float(rand() % 8) / 8, float(rand() % 8) / 8, 0.5f + float(rand() % 50) / 100});
	for (int i = 0; i < 30; ++i)
		lines.push_back({44 + (i % 3), float(rand() % W), float(rand() % H), float(rand() % W), float(rand() % H)});
	for (int i = 0; i < 10; ++i) rects.push_back({float(rand() % 700), float(rand() % 500), 90, 60});

	// frame_reference repeats entries 43, 45 and 113 as literal colours, so change both places
	// together or the pictures will differ.
	colr.col_assign(43, 0.18f, 0.2f, 0.24f);
	colr.col_assign(44, 0.9f, 0.9f, 0.9f);
	colr.col_assign(45, 0.3f, 0.5f, 0.7f);
	colr.col_assign(46, 0.5f, 0.5f, 0.5f);
	colr.col_assign(113, 1, 1, 1);

	std::vector<unsigned char> px(256 * 256 * 4);
	for (int y = 0; y < 256; ++y)
		for (int x = 0; x < 256; ++x) {
			unsigned char* p = &px[(y * 256 + x) * 4];
			p[0] = (unsigned char)x;
			p[1] = (unsigned char)y;
			p[2] = (unsigned char)(x ^ y);
			// Alpha alternates in 16-pixel squares, 96 at x = y = 0 and 255 at x = 16, y = 0, so
			// that blending meets partly transparent texels.
			p[3] = (unsigned char)((x / 16 + y / 16) % 2 ? 255 : 96);
		}
	glGenTextures(1, &sheet_tex);
	glBindTexture(GL_TEXTURE_2D, sheet_tex);
	// Only level 0 is uploaded, and GL's default minifying filter wants mipmaps, without which the
	// texture would be incomplete.
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
	px.assign(1024 * 1024 * 4, 0);
	for (int y = 0; y < 1024; ++y)
		for (int x = 0; x < 1024; ++x) {
			unsigned char* p = &px[(y * 1024 + x) * 4];
			p[0] = (unsigned char)(x / 4);
			p[1] = (unsigned char)(y / 4);
			p[2] = 128;
			p[3] = 255;
		}
	glGenTextures(1, &back_tex);
	glBindTexture(GL_TEXTURE_2D, back_tex);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
	glBindTexture(GL_TEXTURE_2D, 0);
	tman.set_gl_name(1021, sheet_tex);
	tman.set_gl_name(1043, back_tex);
}

// The frame as the installer draws it.
void frame_ours(bool swap)
{
	OGL_plot_back_col();
	OGL_2dquad(1043, 113, 1, 0, 0, 0, 0, 0, H, 0, 600.0f / 1024, W, H, 800.0f / 1024, 600.0f / 1024, W, 0,
		800.0f / 1024, 0, 1, 0, 0);
	for (const sheet_quad& q : quads)
		OGL_2dquad(1021, 61, q.alpha, q.x, q.y, q.s, q.t, q.x, q.y + q.h, q.s, q.t + 0.125f, q.x + q.w, q.y + q.h,
			q.s + 0.125f, q.t + 0.125f, q.x + q.w, q.y, q.s + 0.125f, q.t, 1, 1, 0);
	for (const line& l : lines) OGL_line(l.col, 1, l.x1, l.y1, l.x2, l.y2);
	for (const rect& r : rects) OGL_fillrect(45, 0.25f, r.x, r.y, r.w, r.h);
	if (swap) OGL_sbuff();
}

// The same picture in plain GL 1.1, state set once where it can be.
void frame_reference(bool swap)
{
	// The frame before left blending on and texturing off, so the opaque fill sets both itself.
	glDisable(GL_BLEND);
	glDisable(GL_TEXTURE_2D);
	glColor3f(0.18f, 0.2f, 0.24f);
	glBegin(GL_QUADS);
	glVertex2f(0, 0);
	glVertex2f(0, H);
	glVertex2f(W, H);
	glVertex2f(W, 0);
	glEnd();
	glEnable(GL_TEXTURE_2D);
	glBindTexture(GL_TEXTURE_2D, back_tex);
	glColor3f(1, 1, 1);
	glBegin(GL_QUADS);
	glTexCoord2f(0, 0);
	glVertex2f(0, 0);
	glTexCoord2f(0, 600.0f / 1024);
	glVertex2f(0, H);
	glTexCoord2f(800.0f / 1024, 600.0f / 1024);
	glVertex2f(W, H);
	glTexCoord2f(800.0f / 1024, 0);
	glVertex2f(W, 0);
	glEnd();
	// Blending stays on to the end of the frame. The sheet quads share one texture and so one
	// glBegin, inside which no texture may be bound.
	glEnable(GL_BLEND);
	glBindTexture(GL_TEXTURE_2D, sheet_tex);
	glBegin(GL_QUADS);
	for (const sheet_quad& q : quads) {
		glColor4f(1, 1, 1, q.alpha);
		glTexCoord2f(q.s, q.t);
		glVertex2f(q.x, q.y);
		glTexCoord2f(q.s, q.t + 0.125f);
		glVertex2f(q.x, q.y + q.h);
		glTexCoord2f(q.s + 0.125f, q.t + 0.125f);
		glVertex2f(q.x + q.w, q.y + q.h);
		glTexCoord2f(q.s + 0.125f, q.t);
		glVertex2f(q.x + q.w, q.y);
	}
	glEnd();
	// With texturing left on, the lines and rectangles would be coloured by the sheet's texel at
	// the last coordinate given.
	glDisable(GL_TEXTURE_2D);
	glBegin(GL_LINES);
	for (const line& l : lines) {
		const float* c = colr.col[l.col];
		glColor3f(c[0], c[1], c[2]);
		// Half a pixel moves the ends to pixel centres: 10, 20 becomes 10.5, 20.5.
		glVertex2f(l.x1 + 0.5f, l.y1 + 0.5f);
		glVertex2f(l.x2 + 0.5f, l.y2 + 0.5f);
	}
	glEnd();
	glColor4f(0.3f, 0.5f, 0.7f, 0.25f);
	glBegin(GL_QUADS);
	for (const rect& r : rects) {
		glVertex2f(r.x, r.y);
		glVertex2f(r.x, r.y + r.h);
		glVertex2f(r.x + r.w, r.y + r.h);
		glVertex2f(r.x + r.w, r.y);
	}
	glEnd();
	if (swap) {
		glColor3f(1, 1, 1);
		glXSwapBuffers(glXGetCurrentDisplay(), glXGetCurrentDrawable());
	}
}

std::vector<unsigned char> picture()
{
	// Rows of 800 * 3 = 2400 bytes fit GL's default 4-byte packing without padding. A width of 801
	// would pad each row from 2403 to 2404 bytes and write past the vector.
	std::vector<unsigned char> px(W * H * 3);
	glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
	return px;
}

// The first glFinish keeps earlier work out of the time, and the second waits for what is still
// queued so that it is counted.
double seconds_for(void (*frame)(bool), int frames)
{
	glFinish();
	auto t0 = std::chrono::steady_clock::now();
	for (int i = 0; i < frames; ++i) frame(true);
	glFinish();
	auto t1 = std::chrono::steady_clock::now();
	return std::chrono::duration<double>(t1 - t0).count();
}

// A file that cannot be opened gives an empty string, which compare reports as a failure.
std::string read_all(const char* path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Rounding may differ by one step between the two roads.
int compare(const char* a_path, const char* b_path)
{
	std::string a = read_all(a_path), b = read_all(b_path);
	if (a.empty() || a.size() != b.size()) {
		fprintf(stderr, "the pictures differ in size (%zu and %zu bytes)\n", a.size(), b.size());
		return 1;
	}
	int differ = 0;
	// The bytes go through unsigned char because a signed char would make 127 and 128 differ by
	// 255 instead of 1.
	for (size_t i = 0; i < a.size(); ++i)
		if (std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i]))) > 1) ++differ;
	if (differ) {
		fprintf(stderr, "the pictures differ in %d channel values\n", differ);
		return 1;
	}
	return 0;
}

int usage()
{
	fprintf(stderr, "usage: bench_frame ours|ref FRAMES PICTURE\n       bench_frame compare PICTURE PICTURE\n");
	return 2;
}

}  // namespace

int main(int argc, char** argv)
{
	if (argc == 4 && !strcmp(argv[1], "compare")) return compare(argv[2], argv[3]);
	if (argc != 4 || (strcmp(argv[1], "ours") && strcmp(argv[1], "ref"))) return usage();
	void (*frame)(bool) = !strcmp(argv[1], "ours") ? frame_ours : frame_reference;
	int frames = atoi(argv[2]);
	// atoi gives 0 for text that is no number, so this refuses it too.
	if (frames < 1) return usage();

	qvx::Xvfb server(1024, 768);
	if (!server.ok()) {
		fprintf(stderr, "no Xvfb\n");
		return 1;
	}
	// Declared after the server, so it is destroyed first, while the server object still exists.
	qvx::GlWindow win(W, H);
	if (!win.ok()) {
		fprintf(stderr, "no GL window\n");
		return 1;
	}
	fill_trig_tables();
	glExt.init_extensions();
	// The state a new installer window starts with.
	OGL_setstate(1, 0, 1, 0, 1, 1);
	// Set once for both sides: frame_reference only switches blending on and off and counts on
	// this function.
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glFrontFace(GL_CW);
	glEnable(GL_CULL_FACE);
	glDepthMask(GL_FALSE);
	wins.gl_w = W;
	wins.gl_h = H;
	wins.cur_win = 0;
	OGL_pix_specs(0);
	make_scene();

	// The picture, for the runner's check that both sides draw the same.
	frame(false);
	// Read before any swap, since a swap leaves the back buffer's contents undefined.
	std::vector<unsigned char> px = picture();
	std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
	// Closing before the test flushes the last bytes, so a full disk shows in out as well.
	out.close();
	if (!out) {
		fprintf(stderr, "cannot write %s\n", argv[3]);
		return 1;
	}

	seconds_for(frame, std::max(10, frames / 10));  // warm-up: uploads and shader builds
	printf("%.6f\n", seconds_for(frame, frames));
	return 0;
}
