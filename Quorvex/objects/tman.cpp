#include "Quorvex/objects/tman.h"

#include <GL/gl.h>
#include <GL/glext.h>

tman_class tman;

namespace {
// The name bound on each unit; -1 while unknown.
long s_bound[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
}  // namespace

void tman_class::bind_ref(int id, int unit, int mode)
{
	(void)mode;  // every combiner mode modulates here
	if (unit < 0 || unit >= 8) return;
	unsigned name = id >= 0 && id < int(slots.size()) ? slots[id].gl_name : 0;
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
	if (id >= int(slots.size())) slots.resize(id + 1);
	slots[id].gl_name = gl_name;
}

int tman_class::load_texture_mem_idx(int id, int flags, void* data, int width, int height, const std::string&)
{
	if (id < 0) return 0;
	if (id >= int(slots.size())) slots.resize(id + 1);
	TEX_obj& t = slots[id];
	if (!t.gl_name) glGenTextures(1, &t.gl_name);
	const bool fl = flags & tex_float;
	GLint internal = fl ? GL_RGB16F : GL_RGB8;
	GLenum format = GL_RGBA;
	switch (flags & 0xF) {
	case tex_rgba:
	case tex_bgra:
		internal = fl ? GL_RGBA16F : GL_RGBA8;
		break;
	case tex_alpha:
		internal = fl ? GL_ALPHA16F_ARB : GL_ALPHA8;
		break;
	case tex_depth:
		internal = GL_DEPTH_COMPONENT24;
		format = GL_DEPTH_COMPONENT;
		break;
	case tex_red:
		internal = fl ? GL_R16F : GL_R8;
		break;
	case tex_rg:
		internal = fl ? GL_RG16F : GL_RG8;
		break;
	}
	GLint was = 0;
	glGetIntegerv(GL_TEXTURE_BINDING_2D, &was);
	glBindTexture(GL_TEXTURE_2D, t.gl_name);
	glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, fl ? GL_FLOAT : GL_UNSIGNED_BYTE, data);
	const bool nearest = flags & tex_nearest;
	GLint min = nearest ? GL_NEAREST : ((flags & tex_mipmap) ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
	GLint wrap = (flags & tex_clamp) ? GL_CLAMP_TO_EDGE : GL_REPEAT;
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
	glBindTexture(GL_TEXTURE_2D, GLuint(was));
	t.dx_tot = width;
	t.dy_tot = height;
	t.flags = flags;
	t.load_state = 1;
	return id;
}

bool tman_class::tex_loaded(int id) { return id >= 0 && id < int(slots.size()) && slots[id].load_state == 1; }

float tman_class::tex_dx_tot(int id) { return id >= 0 && id < int(slots.size()) ? float(slots[id].dx_tot) : 0; }

float tman_class::tex_dy_tot(int id) { return id >= 0 && id < int(slots.size()) ? float(slots[id].dy_tot) : 0; }

TEX_obj* tman_class::get_known_obj(int id)
{
	return id >= 0 && id < int(slots.size()) && slots[id].gl_name ? &slots[id] : nullptr;
}

void TEX_reset_bind()
{
	for (long& b : s_bound) b = -1;
}
