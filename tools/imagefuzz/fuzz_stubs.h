// What the image fuzzers put in place of the program around the readers:
// a file view that serves the fuzzer's bytes, alerts that return, and the
// allocators without the reserve.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Quorvex/TEX/TEX_utils.h"

void fuzz_set_file(const uint8_t* data, size_t size);
// Reads every byte of a decoded image, so a short buffer shows.
void fuzz_touch(const unsigned char* px, const TEX_image_desc& d, int pow2);
