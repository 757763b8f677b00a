/*
 * Answers display queries from the default screen of the shared X connection, using XRandR only
 * for the mode list and the current refresh rate. Setting a resolution records the starting mode
 * in file-level variables, and restoring calls the same function, so neither alters the display. A
 * non-zero original_width marks the record as taken.
 */
#include "Quorvex/LIN/LIN_monitor.h"

#include <X11/extensions/Xrandr.h>

#include "Quorvex/LIN/LIN_x11.h"

namespace {
int original_width = 0, original_height = 0, original_hz = 0, original_bpp = 0;

bool have_randr(Display* d)
{
	int ev, err, major, minor;
	return XRRQueryExtension(d, &ev, &err) && XRRQueryVersion(d, &major, &minor);
}
}  // namespace

int UTL_count_monitors() { return 1; }

void UTL_get_all_monitor_modes(int, void (*callback)(int width, int height, int bits, int hz))
{
	Display* d = LIN_display();
	if (!have_randr(d)) return;
	XRRScreenConfiguration* conf = XRRGetScreenInfo(d, RootWindow(d, DefaultScreen(d)));
	if (!conf) return;
	int nsizes = 0;
	XRRScreenSize* sizes = XRRConfigSizes(conf, &nsizes);
	for (int i = 0; i < nsizes; ++i) {
		int nrates = 0;
		short* rates = XRRConfigRates(conf, i, &nrates);
		// Two sizes with two and three rates make five calls, each reporting 32 bits whatever the
		// screen's depth.
		for (int r = 0; r < nrates; ++r) callback(sizes[i].width, sizes[i].height, 32, rates[r]);
	}
	// sizes and rates point into conf, so it is freed only after the last callback.
	XRRFreeScreenConfigInfo(conf);
}

int UTL_set_monitor_res(int, int, int, int, int)
{
	Display* d = LIN_display();
	if (!have_randr(d)) return 0;
	if (!original_width) {
		XRRScreenConfiguration* conf = XRRGetScreenInfo(d, RootWindow(d, DefaultScreen(d)));
		if (conf) {
			original_hz = XRRConfigCurrentRate(conf);
			XRRFreeScreenConfigInfo(conf);
		}
		original_width = DisplayWidth(d, DefaultScreen(d));
		original_height = DisplayHeight(d, DefaultScreen(d));
		original_bpp = DefaultDepth(d, DefaultScreen(d));
	}
	return 1;
}

void UTL_restore_monitor_res(int screen)
{
	if (original_width) UTL_set_monitor_res(screen, original_width, original_height, original_bpp, original_hz);
}

void UTL_get_monitor_res(int, int* x, int* y, int* width, int* height, int* depth, int*)
{
	Display* d = LIN_display();
	int s = DefaultScreen(d);
	if (x) *x = 0;
	if (y) *y = 0;
	if (width) *width = DisplayWidth(d, s);
	if (height) *height = DisplayHeight(d, s);
	if (depth) *depth = DefaultDepth(d, s);
}
