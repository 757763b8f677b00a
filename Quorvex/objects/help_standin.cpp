/*
 * Records the window id it is given; draws nothing and leaves text uncleared.
 */
#include "Quorvex/objects/help_standin.h"

help_class help;

void help_class::mouse_help_per_wind(int window_id) { window = window_id; }
