// The OpenGL enums the image code names. Only the headers: the readers and
// converters never call OpenGL, so they run without a display.
#pragma once

#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>
