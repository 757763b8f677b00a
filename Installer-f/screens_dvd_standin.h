// Stand-in for the disc welcome screen (see screens_dvd_standin.cpp).
#pragma once

#include "Installer-f/wizard.h"

int dvd_start(int first, wizard_screen& s);
