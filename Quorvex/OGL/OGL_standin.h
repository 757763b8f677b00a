// Stand-in for the PNG writer that the capture calls, until the image
// library's exists. The palette, the state cache, the viewport and swap,
// the back texture and the texture bindings are the drawing layer's own,
// included here for the callers of this header.
#pragma once

#include <string>

#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_view.h"
#include "Quorvex/objects/tman.h"

// Writes bottom-row-first pixels (3 or 4 channels) as a PNG; 1 on success.
int write_png_to_disk(const std::string& path, int width, int height, int channels, const unsigned char* pixels);
