#include "Quorvex/LIN/LIN_window.h"

#include <cstdio>

namespace {
int app_done = 0;
}

void WIN_standard_alert(const char* text)
{
	printf("Vireld Error:\n%s\nSorry.\n", text);
	fflush(stdout);
}

void WIN_quit_app() { app_done = 1; }
int WIN_is_app_done() { return app_done; }
