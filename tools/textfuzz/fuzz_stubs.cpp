// The few services of the rest of the program that the fonts and the
// string drawer reach, reduced to what a fuzzing run needs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Quorvex/OGL/OGL_draw.h"
#include "Quorvex/OGL/OGL_font_gl.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/UTL/UTL_stats.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xmap.h"

mnw_class mnw;
wins_class wins;
unsigned char* scratch_array = nullptr;
int scratch_dx = 0, scratch_dy = 0;

UTL_stat::UTL_stat(const char* n, UTL_stat_type t, float v) : value(v), type(t), name(n) {}

void* malloc_retry(unsigned size)
{
	// malloc(0) may return null, which the next line would take for exhausted memory; asking for
	// one byte keeps null meaning failure only.
	void* p = malloc(size ? size : 1);
	if (!p) abort();
	return p;
}

void __MACIBM_alert(int, const std::string& t1, const std::string& t2, const std::string&, const std::string&, int,
	const char*, int)
{
	// Printed before the abort so the crash output tells which alert was raised.
	fprintf(stderr, "alert: %s %s\n", t1.c_str(), t2.c_str());
	abort();
}

// Opens nothing whatever the name: begin and end are both null, an empty range, and fd is -1, so
// the destructor and close() have nothing to release.
xmap_class::xmap_class(const std::string&, int64_t, int64_t)
	: swap(0), begin(nullptr), cursor(nullptr), end(nullptr), fd(-1), borrowed(0), scan_overflow(0)
{
}
xmap_class::~xmap_class() {}
char* xmap_class::retry(const std::string&, int64_t, int64_t) { return nullptr; }
void xmap_class::close() {}

void TT_gl_upload(TT_font_info&) {}
bool TT_gl_begin_line(TT_font_info&, int, float) { return true; }
void TT_gl_quad(const TT_font_info&, int, int, int, int, int, int) {}
void TT_gl_end_line() {}

void OGL_grayrect(float, float, float, float, float) {}
// The strings behind the three pointers keep whatever the caller put there.
void BTN_expand_label(std::string, std::string*, std::string*, std::string*) {}
void BTN_frame1(int, float, float, float, int) {}
void BTN_util_draw_label(float, float, int, const std::string&, int) {}
