/*
 * Lets drawing be redirected into textures, either through a framebuffer object or, where the
 * driver lacks or refuses those, by drawing into the current buffer and copying the pixels out.
 * Drawing goes between begin_render and end_render; the first creates or resizes the textures on
 * demand and puts the target's size into wins, the second restores what was there. The current
 * target is kept in class-wide statics and the values to restore in the object itself, so renders
 * may nest across different objects but must end in reverse order. blit_to copies a finished image
 * to another target or the window, and fbo_status logs the attachments when the driver rejects a
 * setup.
 */
#include "Quorvex/OGL/OGL_fbo.h"

#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_legacy.h"
#include "Quorvex/OGL/OGL_matrix.h"
#include "Quorvex/OGL/OGL_shader.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_view.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_stats.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"

// Type and object of the render in progress, shared by all framebuffers. begin_render stores the
// old pair in the object and end_render puts it back; a null mObjNow means that no begin_render is
// open.
int OGL_framebuffer::mTypeNow = 0;
OGL_framebuffer* OGL_framebuffer::mObjNow = nullptr;

namespace {

// Counts end_render calls, including the empty begin/end pair that blit_to uses to create a
// destination.
UTL_stat g_fbo_flushes("fbo/flush_per_frame", 2, 0.0f);

const int gbuf_colour_flags =
	tex_rgba | tex_nearest | tex_no_dds_pref | tex_clamp | tex_8bit | tex_npot_ok | tex_full_res;
// Used for the parts marked as vector in make_textures, at slot offsets 2 and 4.
const int gbuf_vector_flags =
	tex_rg | tex_nearest | tex_no_dds_pref | tex_clamp | tex_float | tex_8bit | tex_npot_ok | tex_full_res;

// The slot's texture is there at this size.
bool slot_has(int slot, int w, int h)
{
	// A texture loaded at another size counts as missing, which is how a new render size leads to
	// fresh textures.
	return tman.tex_loaded(slot) && int(tman.tex_dx_tot(slot)) == w && int(tman.tex_dy_tot(slot)) == h;
}

GLuint slot_gl_name(int slot)
{
	// An unknown slot gives 0, and attaching texture 0 leaves that attachment point empty.
	auto* obj = tman.get_known_obj(slot);
	return obj ? obj->gl_name : 0;
}

void write_sizes(GLint r, GLint g, GLint b, GLint a, GLint d, GLint s)
{
	xer << "       Red: " << r << ", Green: " << g << ", Blue: " << b << " Alpha: " << a << "\n";
	xer << "       Depth bits: " << d << " Stencil: " << s << "\n";
}

}  // namespace

// Creates only GL names; textures and renderbuffer storage wait for the first begin_render. A
// nonzero depth or depth_stencil is a renderbuffer lent by the caller: it is used but not deleted
// here, while one made because its option bit is set and no name was passed is owned. The text
// behind n is kept by pointer, so it must outlive the object.
OGL_framebuffer::OGL_framebuffer(int slot, int flags, int options, int width, int height, GLuint depth,
	GLuint depth_stencil, const char* n)
	: depth_rb(depth), depth_stencil_rb(depth_stencil), tex_slot(slot), tex_flags(flags), render_w(width),
	  render_h(height), gbuffer(options & fbo_gbuffer), depth_tex(options & fbo_depth_tex), name(n)
{
	if (!glExt.framebuf_avail) return;
	glExt.glGenFramebuffersEXT(1, &fbo_id);
	if ((options & fbo_depth_rb) && depth_rb == 0) {
		glExt.glGenRenderbuffersEXT(1, &depth_rb);
		owns_depth_rb = 1;
	}
	if ((options & fbo_depth_stencil_rb) && depth_stencil_rb == 0) {
		glExt.glGenRenderbuffersEXT(1, &depth_stencil_rb);
		owns_depth_stencil_rb = 1;
	}
	// Binding once makes the names into objects.
	GLint was = 0;
	// The earlier binding is put back, so that creating a framebuffer in the middle of another
	// render does not redirect that render.
	glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &was);
	glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo_id);
	glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(was));
	for (GLuint rb : {depth_rb, depth_stencil_rb})
		if (rb) {
			glExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, rb);
			glExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
		}
}

// Needs the GL context current. The textures stay in their tman slots; only the framebuffer and
// the owned renderbuffers go.
OGL_framebuffer::~OGL_framebuffer()
{
	if (!glExt.framebuf_avail) return;
	if (fbo_id) glExt.glDeleteFramebuffersEXT(1, &fbo_id);
	if (owns_depth_rb) glExt.glDeleteRenderbuffersEXT(1, &depth_rb);
	if (owns_depth_stencil_rb) glExt.glDeleteRenderbuffersEXT(1, &depth_stencil_rb);
}

// Gives 2 for a G-buffer, 1 for a float texture and 0 for the rest. blit_to compares these values
// and counts the window as 0, so a float image is not blitted straight to the window.
int OGL_framebuffer::type() const
{
	if (gbuffer) return 2;
	return (tex_flags & tex_float) ? 1 : 0;
}

// Null stands for the window, the one target here that can be multisampled; a framebuffer object
// renders to plain textures and so gives false.
bool OGL_framebuffer::is_fsaa(const OGL_framebuffer* target)
{
	if (target) return false;
	return WIN_ogl_window_get_actual_fsaa() > 0;
}

// Touches no GL object. The next begin_render in framebuffer mode finds the texture at the old
// size and rebuilds textures, renderbuffer storage and attachments.
void OGL_framebuffer::set_render_size(int width, int height)
{
	render_w = width;
	render_h = height;
}

// Fills the slots with empty textures of the render size. A G-buffer takes five slots in a row
// from tex_slot, and a separate depth texture goes in tex_slot + 1, so callers must keep those
// slots free.
void OGL_framebuffer::make_textures(const std::string& base)
{
	if (gbuffer) {
		static const struct {
			int offset;
			const char* suffix;
			bool vector;
		} parts[5] = {{0, "-fbo_gbuf1_alb", false}, {1, "-fbo_gbuf1_mat", false}, {2, "-fbo_gbuf2_nrm", true},
			{3, "-fbo_gbuf3_lit", false}, {4, "-fbo_gbuf4_pos", true}};
		for (const auto& p : parts)
			tman.load_texture_mem_idx(tex_slot + p.offset, p.vector ? gbuf_vector_flags : gbuf_colour_flags,
				nullptr, render_w, render_h, base + p.suffix);
	} else {
		tman.load_texture_mem_idx(tex_slot, tex_flags | tex_no_dds_pref | tex_8bit | tex_full_res, nullptr, render_w,
			render_h, base + "-fbo");
	}
	if (depth_tex)
		tman.load_texture_mem_idx(tex_slot + 1, tex_depth | tex_no_dds_pref | tex_8bit | tex_full_res, nullptr,
			render_w, render_h, base + "-fbo_depth_tex");
}

// Expects fbo_id to be bound and make_textures to have run, since it attaches whatever GL names
// the slots hold now. It must run again after the textures are remade or resized.
void OGL_framebuffer::attach()
{
	const GLenum fb = GL_FRAMEBUFFER_EXT;
	// The low four bits of the flags hold the base format. A depth-only target has no colour
	// image, so drawing and reading colour are switched off; otherwise the missing colour
	// attachment would make the framebuffer incomplete.
	if ((tex_flags & 0xF) == tex_depth) {
		glDrawBuffer(GL_NONE);
		glReadBuffer(GL_NONE);
		glExt.glFramebufferTexture2DEXT(fb, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, slot_gl_name(tex_slot), 0);
	} else {
		glExt.glFramebufferTexture2DEXT(fb, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, slot_gl_name(tex_slot), 0);
		if (gbuffer)
			for (int i = 1; i < 5; i++)
				glExt.glFramebufferTexture2DEXT(
					fb, GL_COLOR_ATTACHMENT0_EXT + i, GL_TEXTURE_2D, slot_gl_name(tex_slot + i), 0);
		if (depth_tex)
			glExt.glFramebufferTexture2DEXT(
				fb, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, slot_gl_name(tex_slot + 1), 0);
		if (depth_rb) {
			glExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth_rb);
			// Storage is set again on each attach because every attachment must match the current
			// render size.
			glExt.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, render_w, render_h);
			glExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
			glExt.glFramebufferRenderbufferEXT(fb, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth_rb);
		}
	}
	// One packed buffer serves both points, so it is attached twice. This comes last and therefore
	// replaces any depth attachment made above.
	if (depth_stencil_rb) {
		glExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth_stencil_rb);
		glExt.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, render_w, render_h);
		glExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
		glExt.glFramebufferRenderbufferEXT(fb, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth_stencil_rb);
		glExt.glFramebufferRenderbufferEXT(fb, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth_stencil_rb);
	}
	// By default only attachment 0 receives shader output. The list is stored in the framebuffer
	// object, so setting it here, once per attach, is enough.
	if (gbuffer) {
		static const GLenum bufs[5] = {GL_COLOR_ATTACHMENT0_EXT, GL_COLOR_ATTACHMENT1_EXT, GL_COLOR_ATTACHMENT2_EXT,
			GL_COLOR_ATTACHMENT3_EXT, GL_COLOR_ATTACHMENT4_EXT};
		glExt.glDrawBuffers(5, bufs);
	}
}

// A nonzero mode asks for the framebuffer object, 0 for copying. Every call needs its end_render,
// and the same object must not be begun again before that, because the second call would overwrite
// the saved state.
void OGL_framebuffer::begin_render(int mode)
{
	saved_type = mTypeNow;
	saved_obj = mObjNow;
	mTypeNow = type();
	mObjNow = this;
	object_mode = mode;
	actual_w = render_w;
	actual_h = render_h;
	const std::string base = std::string("fbo-") + (name ? name : "");

	// Runs at most once: it is a loop only so that success can leave by break. Falling out of the
	// bottom means failure and leads into the copying branch below.
	while (glExt.framebuf_avail && object_mode) {
		glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &saved_fbo);
		if (attachments_made && slot_has(tex_slot, render_w, render_h)) {
			glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo_id);
			break;
		}
		attachments_made = 1;
		make_textures(base);
		glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo_id);
		attach();
		GLenum status = glExt.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
		if (status == GL_FRAMEBUFFER_COMPLETE_EXT) break;
		// This driver cannot render to textures after all: report it once
		// and do this render, and every later one, by copying.
		fbo_status(name ? name : "", status);
		// The report above inspects the bound framebuffer, so it has to come before this
		// unbinding. Binding 0 sends the drawing to the window's buffer, from which end_render
		// will copy.
		glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
		glExt.glDeleteFramebuffersEXT(1, &fbo_id);
		fbo_id = 0;
		glExt.framebuf_failed();
		object_mode = 0;
	}
	// Copied pixels must fit in the current drawing area, so each side is halved on its own until
	// it does. With 1024 x 512 wanted and an 800 x 600 area, the width drops to 512 and the height
	// stays, giving a 512 x 512 texture. render_w and render_h keep the requested size.
	if (!glExt.framebuf_avail || !object_mode) {
		while (actual_w > wins.gl_w) actual_w /= 2;
		while (actual_h > wins.gl_h) actual_h /= 2;
		if (!slot_has(tex_slot, actual_w, actual_h))
			tman.load_texture_mem_idx(
				tex_slot, tex_flags | tex_no_dds_pref | tex_full_res, nullptr, actual_w, actual_h, base + "-copytex");
	}

	// Code that takes its size from wins now sees the target instead of the window. The old values
	// must be saved before the assignments below.
	for (int i = 0; i < 4; i++) saved_bounds[i] = wins.bounds[i];
	saved_design_x = wins.design_x;
	saved_gl_w = float(wins.gl_w);
	saved_gl_h = float(wins.gl_h);
	wins.bounds[0] = 0;
	wins.bounds[1] = 0;
	wins.bounds[2] = float(actual_w);
	wins.bounds[3] = float(actual_h);
	wins.gl_w = actual_w;
	wins.gl_h = actual_h;
	wins.design_x = 0;
	TEX_reset_bind();
}

// Undoes begin_render and delivers the image. In framebuffer mode the pixels are already in the
// texture; in copying mode they are fetched now, so nothing else may be drawn between the last
// draw and this call.
void OGL_framebuffer::end_render()
{
	g_fbo_flushes.value += 1;
	for (int i = 0; i < 4; i++) wins.bounds[i] = saved_bounds[i];
	wins.design_x = saved_design_x;
	wins.gl_w = int(saved_gl_w);
	wins.gl_h = int(saved_gl_h);
	mTypeNow = saved_type;
	mObjNow = saved_obj;
	saved_obj = nullptr;

	if (object_mode && glExt.framebuf_avail) {
		glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(saved_fbo));
		// Rendering wrote level 0 only; without this step the smaller levels would not match the
		// new image.
		if (tex_flags & tex_mipmap) {
			OGL_setstate(1, 1, 1, 1, 1, 1);
			tman.bind_ref(tex_slot, 0, 0);
			glExt.glGenerateMipmapEXT(GL_TEXTURE_2D);
		}
		return;
	}
	OGL_setstate(1, 1, 1, 1, 1, 1);
	tman.bind_ref(tex_slot, 0, 0);
	// Reads from the lower left corner of the current read buffer, using the reduced size that the
	// texture was given in begin_render.
	glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, actual_w, actual_h);
}

// Copies colour only; a null dest means the window. The quick route needs blit support, equal
// types and a window without multisampling, since is_fsaa(this) is false for any object.
// Everything else is drawn as a textured quad, and a G-buffer source then passes on just its first
// texture.
void OGL_framebuffer::blit_to(OGL_framebuffer* dest)
{
	const int dest_type = dest ? dest->type() : 0;
	if (glExt.frameblit_avail && type() == dest_type && !gbuffer && is_fsaa(dest) == is_fsaa(this)) {
		// A destination that was never rendered to has no textures attached yet. An empty render
		// creates and attaches them.
		if (dest && dest != mObjNow && !tman.tex_loaded(dest->tex_slot)) {
			dest->begin_render(1);
			dest->end_render();
		}
		GLint was = 0;
		glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &was);
		glExt.glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, fbo_id);
		glExt.glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, dest ? dest->fbo_id : 0);
		const int dw = dest ? dest->render_w : wins.gl_w;
		const int dh = dest ? dest->render_h : wins.gl_h;
		// Differing sizes are scaled with linear filtering, for example 1024 x 1024 to 800 x 600.
		glExt.glBlitFramebufferEXT(0, 0, render_w, render_h, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
		// This target sets both the read and the draw binding, so the two separate bindings above
		// are undone together.
		glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(was));
		return;
	}

	// If dest is already being rendered to, beginning it again would overwrite its saved state, so
	// the quad simply joins the open render.
	const bool began = dest && dest != mObjNow;
	if (began) dest->begin_render(1);
	glPushAttrib(GL_VIEWPORT_BIT);
	OGL_screensize(2, 0, 0, 0, 0);
	float proj[16];
	// One unit equals one pixel, so a quad of gl_w by gl_h fills the target whatever the source
	// size.
	buildOrthoMatrixf(proj, 0, float(wins.gl_w), 0, float(wins.gl_h), -1, 1);
	glMatrixMode(GL_PROJECTION);
	glPushMatrix();
	glLoadMatrixf(proj);
	glMatrixMode(GL_MODELVIEW);
	glPushMatrix();
	glLoadIdentity();

	OGL_set_legacy_shader(1, 1, 1, 0, 1, 1);
	tman.bind_ref(tex_slot, 0, 33);
	glColor3f(1, 1, 1);
	const float w = float(wins.gl_w), h = float(wins.gl_h);
	glBegin(GL_QUADS);
	glTexCoord2f(0, 0);
	glVertex2f(0, 0);
	glTexCoord2f(0, 1);
	glVertex2f(0, h);
	glTexCoord2f(1, 1);
	glVertex2f(w, h);
	glTexCoord2f(1, 0);
	glVertex2f(w, 0);
	glEnd();

	OGL_shader::unbind_shaders();
	glMatrixMode(GL_MODELVIEW);
	glPopMatrix();
	glMatrixMode(GL_PROJECTION);
	glPopMatrix();
	// The pushed attributes cover the viewport but not the matrix mode, so modelview is selected
	// by hand.
	glMatrixMode(GL_MODELVIEW);
	glPopAttrib();
	if (began) dest->end_render();
}

// Logs each attachment of the framebuffer bound at the time of the call, so call it before
// unbinding; name serves only as a label. Returns the name of status, also when it is complete.
std::string fbo_status(const char* name, GLenum status)
{
	GLint id = 0;
	glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &id);
	if (!glExt.glIsFramebufferEXT(GLuint(id))) {
		xer << "FBO " << name << " ID: " << id << " is not a real FBO object.\n";
	} else {
		xer << "Info for FBO: " << id << " (" << name << ")\n";
		static const struct {
			GLenum point;
			const char* label;
		} points[] = {{GL_COLOR_ATTACHMENT0_EXT, "GL_COLOR_ATTACHMENT0_EXT"},
			{GL_COLOR_ATTACHMENT1_EXT, "GL_COLOR_ATTACHMENT1_EXT"}, {GL_COLOR_ATTACHMENT2_EXT, "GL_COLOR_ATTACHMENT2_EXT"},
			{GL_COLOR_ATTACHMENT3_EXT, "GL_COLOR_ATTACHMENT3_EXT"}, {GL_COLOR_ATTACHMENT4_EXT, "GL_COLOR_ATTACHMENT4_EXT"},
			{GL_STENCIL_ATTACHMENT_EXT, "GL_STENCIL_ATTACHMENT_EXT"}, {GL_DEPTH_ATTACHMENT_EXT, "GL_DEPTH_ATTACHMENT_EXT"}};
		for (const auto& p : points) {
			GLint kind = GL_NONE, obj = 0;
			glExt.glGetFramebufferAttachmentParameterivEXT(
				GL_FRAMEBUFFER_EXT, p.point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT, &kind);
			// With nothing attached, asking for the object name would be a GL error, so obj stays
			// 0.
			if (kind != GL_NONE)
				glExt.glGetFramebufferAttachmentParameterivEXT(
					GL_FRAMEBUFFER_EXT, p.point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &obj);
			if (kind == GL_RENDERBUFFER_EXT) {
				xer << "   Attachment " << p.label << ": GL_RENDERBUFFER " << obj << "\n";
				if (glExt.glIsRenderbufferEXT(GLuint(obj))) {
					GLint w = 0, h = 0, fmt = 0, r = 0, g = 0, b = 0, a = 0, d = 0, s = 0;
					// Size queries work on the bound renderbuffer. Afterwards the binding is left
					// at 0 and not restored, unlike the texture binding further down.
					glExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, GLuint(obj));
					const GLenum rb = GL_RENDERBUFFER_EXT;
					glExt.glGetRenderbufferParameterivEXT(rb, GL_RENDERBUFFER_WIDTH_EXT, &w);
					glExt.glGetRenderbufferParameterivEXT(rb, GL_RENDERBUFFER_HEIGHT_EXT, &h);
					glExt.glGetRenderbufferParameterivEXT(rb, GL_RENDERBUFFER_INTERNAL_FORMAT_EXT, &fmt);
					glExt.glGetRenderbufferParameterivEXT(rb, GL_RENDERBUFFER_RED_SIZE_EXT, &r);
					glExt.glGetRenderbufferParameterivEXT(rb, GL_RENDERBUFFER_GREEN_SIZE_EXT, &g);
					glExt.glGetRenderbufferParameterivEXT(rb, GL_RENDERBUFFER_BLUE_SIZE_EXT, &b);
					glExt.glGetRenderbufferParameterivEXT(rb, GL_RENDERBUFFER_ALPHA_SIZE_EXT, &a);
					glExt.glGetRenderbufferParameterivEXT(rb, GL_RENDERBUFFER_DEPTH_SIZE_EXT, &d);
					glExt.glGetRenderbufferParameterivEXT(rb, GL_RENDERBUFFER_STENCIL_SIZE_EXT, &s);
					glExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
					xer << "       " << w << " x " << h << " format = " << OGL_get_token_name(GLenum(fmt)) << "\n";
					write_sizes(r, g, b, a, d, s);
				} else {
					xer << "       WARNING: this is not a valid Render Buffer!";
				}
			} else if (kind == GL_TEXTURE) {
				xer << "   Attachment " << p.label << ": GL_TEXTURE " << obj << "\n";
				if (glIsTexture(GLuint(obj))) {
					GLint level = 0, saved = 0, w = 0, h = 0, fmt = 0, r = 0, g = 0, b = 0, a = 0, d = 0, s = 0;
					// Sizes belong to a single mip level, so the attached level is looked up first
					// and used in the queries below.
					glExt.glGetFramebufferAttachmentParameterivEXT(
						GL_FRAMEBUFFER_EXT, p.point, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL_EXT, &level);
					glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved);
					glBindTexture(GL_TEXTURE_2D, GLuint(obj));
					glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
					glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
					glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &fmt);
					glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_RED_SIZE, &r);
					glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_GREEN_SIZE, &g);
					glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_BLUE_SIZE, &b);
					glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_ALPHA_SIZE, &a);
					glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_DEPTH_SIZE, &d);
					glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_STENCIL_SIZE, &s);
					glBindTexture(GL_TEXTURE_2D, GLuint(saved));
					xer << "       Mip level " << level << ": " << w << " x " << h
					    << " format = " << OGL_get_token_name(GLenum(fmt)) << "\n";
					write_sizes(r, g, b, a, d, s);
				} else {
					xer << "       WARNING: this is nota valid texture!";
				}
			} else {
				xer << "   Attachment " << p.label << ": 0\n";
			}
		}
	}
	std::string status_name = OGL_get_token_name(status);
	if (status != GL_FRAMEBUFFER_COMPLETE_EXT) xer << "Failed with: " << status_name << "\n";
	xer.flush();
	return status_name;
}
