// Stand-in for the disc welcome screen until the disc screens exist: the
// update's step list names it for its highlight only, and no screen of
// this build leads to it.
#include "Installer-f/screens_dvd_standin.h"

int dvd_start(int, wizard_screen& s)
{
	s.back = demo_start;
	return 0;
}
