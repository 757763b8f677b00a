#include "Quorvex/objects/tman.h"

#include <GL/gl.h>

tman_class tman;

void tman_class::bind_ref(int id, int unit, int mode)
{
	unsigned name = id >= 0 && id < int(names.size()) ? names[id] : 0;
	if (unit != 0) glActiveTexture(GL_TEXTURE0 + unit);
	glBindTexture(GL_TEXTURE_2D, name);
	(void)mode;  // every combiner mode modulates here
	glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
	if (unit != 0) glActiveTexture(GL_TEXTURE0);
}

void tman_class::set_gl_name(int id, unsigned gl_name)
{
	if (id < 0) return;
	if (id >= int(names.size())) names.resize(id + 1, 0);
	names[id] = gl_name;
}

void TEX_reset_bind() {}
