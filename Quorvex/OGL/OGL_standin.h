// Stand-in for the drawing layer's one piece the capture calls that is not
// built yet: the PNG writer, which the image library replaces.
#pragma once

#include <string>

// Writes bottom-row-first pixels (3 or 4 channels) as a PNG; 1 on success.
int write_png_to_disk(const std::string& path, int width, int height, int channels, const unsigned char* pixels);
