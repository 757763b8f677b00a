// The string drawer once had a stand-in here; code that still includes
// this name gets the real one.
#pragma once

#include "Quorvex/OGL/OGL_string.h"
