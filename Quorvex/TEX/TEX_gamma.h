// The display gamma and the two correction tables the image readers use.
// The colour palette owns them; until it exists these are computed here with
// the palette's rule (display gamma 2.2).
#pragma once

float TEX_display_gamma();
// Entry i is the byte for input i of an image authored at gamma 1.8 / 2.2.
const unsigned char* TEX_gamma_18();
const unsigned char* TEX_gamma_22();
