/*
 * Draws random integers within two inclusive bounds from rand(), raising an alert when they are
 * reversed.
 */
#include "Quorvex/GenH/zq_math.h"

#include <cstdlib>

#include "Quorvex/GenH/zq_string.h"
#include "Quorvex/UTL/UTL_alert.h"

int int_rand(int lo, int hi)
{
	// Equal bounds return without using up a rand() draw.
	if (lo == hi) return lo;
	if (hi < lo) {
		__MACIBM_alert(0, "int rand range negative!",
			slow_str("lo=%1.0f hi=%1.0f", static_cast<float>(lo), static_cast<float>(hi)), "", "",
			3, "./Quorvex/GenH/zq_math", 712);
		return lo;  // not reached: kind 3 ends the program or the thread
	}
	// The + 1 makes hi reachable: 3 to 7 gives a span of 5 and offsets 0 to 4.
	long span = static_cast<long>(hi) - lo + 1;
	return static_cast<int>(lo + rand() % span);
}
