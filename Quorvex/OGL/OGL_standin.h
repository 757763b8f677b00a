// Stand-in for the PNG writer that screen captures call, behind its real
// name. The image library's writer replaces it.
#pragma once

#include <string>

// Writes bottom-row-first pixels (3 or 4 channels) as a PNG; 1 on success.
int write_png_to_disk(const std::string& path, int width, int height, int channels, const unsigned char* pixels);
