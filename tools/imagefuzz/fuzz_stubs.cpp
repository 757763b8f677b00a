#include "fuzz_stubs.h"

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/xmap.h"

namespace {
const uint8_t* g_data = nullptr;
size_t g_size = 0;

class null_buf : public std::streambuf {
protected:
	int overflow(int c) override { return c; }
};
null_buf g_null;
std::ostream g_null_stream(&g_null);
}  // namespace

void fuzz_set_file(const uint8_t* data, size_t size)
{
	g_data = data;
	g_size = size;
}

void fuzz_touch(const unsigned char* px, const TEX_image_desc& d, int pow2)
{
	int64_t n = TEX_bytes_needed_for_image(d);
	if (pow2 && d.height > 0) n = n / d.height * TEX_next_pow2(d.height);
	volatile unsigned sum = 0;
	for (int64_t i = 0; i < n; ++i) sum = sum + px[i];
}

// Each view gets its own exact copy, so a read one byte past the end shows.
xmap_class::xmap_class(const std::string& p, int64_t, int64_t)
	: swap(0), begin(nullptr), cursor(nullptr), end(nullptr), fd(-1), borrowed(0), scan_overflow(0)
{
	retry(p, 0, 0);
}
xmap_class::~xmap_class() { close(); }
void xmap_class::close()
{
	free(begin);
	begin = cursor = end = nullptr;
}
char* xmap_class::retry(const std::string& p, int64_t, int64_t)
{
	close();
	path = p;
	if (!g_size) return nullptr;
	begin = static_cast<char*>(malloc(g_size));
	memcpy(begin, g_data, g_size);
	cursor = begin;
	end = begin + g_size;
	return begin;
}

void __MACIBM_alert(int, const std::string&, const std::string&, const std::string&, const std::string&, int,
	const char*, int)
{
}

void* malloc_retry(unsigned size) { return malloc(size ? size : 1); }
// Large blocks fail here, as they may in the program: the failure paths get
// fuzzed too, and the fuzzer stays within its memory limit.
void* malloc_can_fail(unsigned size) { return size > (16u << 20) ? nullptr : malloc(size ? size : 1); }
std::ostream& xer_stream::stream() { return g_null_stream; }
xer_stream xer;
void set_path_to_full(std::string&) {}
