// libFuzzer targets for the image readers. QV_FUZZ_TARGET picks one:
// 1 PNG, 2 BMP, 3 DDS, 4 the loader that picks by content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Quorvex/TEX/TEX_bmp.h"
#include "Quorvex/TEX/TEX_dds.h"
#include "Quorvex/TEX/TEX_gl.h"
#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/TEX/TEX_utils.h"
#include "Quorvex/objects/xmap.h"
#include "fuzz_stubs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 2) return 0;
	// The first byte picks the request; the rest is the file.
	unsigned formats[] = {GL_RGB, GL_RGBA, GL_ALPHA, GL_RG};
	unsigned format = formats[data[0] & 3];
	int pow2 = (data[0] >> 2) & 1;
	png_alpha_mode mode = static_cast<png_alpha_mode>(((data[0] >> 3) & 3) % 3);
	int gamma = (data[0] >> 5) & 1;
	fuzz_set_file(data + 1, size - 1);
	unsigned char* px = nullptr;
	TEX_image_desc d;
#if QV_FUZZ_TARGET == 1
	xmap_class view("fuzz", 0, 0);
	int normal = 0;
	if (TEX_load_png("fuzz", &view, px, format, 0, pow2, mode, gamma, d, &normal)) fuzz_touch(px, d, pow2);
#elif QV_FUZZ_TARGET == 2
	xmap_class view("fuzz", 0, 0);
	if (format == GL_RG) format = GL_RGB;
	if (TEX_load_bmp("fuzz", &view, px, format, 0, pow2, d)) fuzz_touch(px, d, pow2);
#elif QV_FUZZ_TARGET == 3
	xmap_class view("fuzz", 0, 0);
	float g = 0;
	unsigned char* blocks = nullptr;
	if (TEX_load_dds("fuzz", &view, blocks, d, g)) {
		// Every byte the description counts must be readable, and the
		// flips must stay inside it.
		int64_t n = TEX_bytes_needed_for_image(d);
		unsigned char* copy = static_cast<unsigned char*>(malloc(n));
		memcpy(copy, blocks, n);
		TEX_flip_y(d, copy, nullptr);
		free(copy);
	}
#else
	if (format == GL_RG) format = GL_RGB;
	if (TEX_load_any("fuzz", px, format, 0, mode, gamma, d)) fuzz_touch(px, d, 0);
#endif
	free(px);
	return 0;
}
