#pragma once

// A pseudo-random integer from lo to hi inclusive, drawn from rand().
int int_rand(int lo, int hi);
