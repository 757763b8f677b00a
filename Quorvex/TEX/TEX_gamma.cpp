/*
 * Builds both correction tables in one function-local static on the first accessor call, which C++
 * runs once even when threads race for it.
 */
#include "Quorvex/TEX/TEX_gamma.h"

#include <cmath>

namespace {
struct gamma_tables {
	float gamma = 2.2f;
	unsigned char g18[256];
	unsigned char g22[256];
	gamma_tables()
	{
		for (int i = 0; i < 256; ++i) {
			double x = i / 255.0;
			// At display gamma 2.2, input 128 becomes 145.
			g18[i] = static_cast<unsigned char>(std::pow(x, 1.8 / gamma) * 255.0 + 0.5);
			g22[i] = static_cast<unsigned char>(std::pow(x, 2.2 / gamma) * 255.0 + 0.5);
		}
	}
};
const gamma_tables& tables()
{
	static const gamma_tables t;
	return t;
}
}  // namespace

float TEX_display_gamma() { return tables().gamma; }
const unsigned char* TEX_gamma_18() { return tables().g18; }
const unsigned char* TEX_gamma_22() { return tables().g22; }
