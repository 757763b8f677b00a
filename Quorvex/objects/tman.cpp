#include "Quorvex/objects/tman.h"

#include <GL/gl.h>

tman_class tman;

namespace {
// The name bound on each unit; -1 while unknown.
long s_bound[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
}  // namespace

void tman_class::bind_ref(int id, int unit, int mode)
{
	(void)mode;  // every combiner mode modulates here
	if (unit < 0 || unit >= 8) return;
	unsigned name = id >= 0 && id < int(names.size()) ? names[id] : 0;
	if (s_bound[unit] == long(name)) return;
	if (unit != 0) glActiveTexture(GL_TEXTURE0 + unit);
	glBindTexture(GL_TEXTURE_2D, name);
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
	if (unit != 0) glActiveTexture(GL_TEXTURE0);
	s_bound[unit] = name;
}

void tman_class::set_gl_name(int id, unsigned gl_name)
{
	if (id < 0) return;
	if (id >= int(names.size())) names.resize(id + 1, 0);
	names[id] = gl_name;
}

void TEX_reset_bind()
{
	for (long& b : s_bound) b = -1;
}
