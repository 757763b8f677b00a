// The back picture's image, packing and texture-slot services.
#pragma once

// Points OGL_back_io at the PNG reader, the run-length packer and the
// texture manager.
void TEX_register_back_io();
