// qv-test: gfx qv_OGL qv_objects qv_UTL -Wl,--wrap=glEnable,--wrap=glDisable,--wrap=glIsEnabled,--wrap=glDepthMask,--wrap=glActiveTexture,--wrap=glClientActiveTexture,--wrap=glEnableClientState,--wrap=glDisableClientState,--wrap=glBlendFunc,--wrap=glScissor,--wrap=glColor3f,--wrap=glColor4f,--wrap=glBegin,--wrap=glEnd,--wrap=glVertex2f,--wrap=glVertex3f,--wrap=glVertex3fv,--wrap=glTexCoord2f,--wrap=glTexCoord2fv,--wrap=glNormal3f,--wrap=glNormal3fv,--wrap=glBindTexture,--wrap=glTexEnvi,--wrap=glPointSize,--wrap=glDrawArrays,--wrap=glDrawElements,--wrap=glVertexPointer,--wrap=glNormalPointer,--wrap=glColorPointer,--wrap=glTexCoordPointer,--wrap=glPushMatrix,--wrap=glPopMatrix,--wrap=glMultMatrixf,--wrap=glTranslatef
// The state cache, the palette's colour rule, the primitives and the
// vertex streams, seen through a recording layer: the linker sends the
// library's GL calls here, and nothing reaches a driver.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <set>
#include <string>
#include <vector>

#include "Quorvex/OGL/OGL_draw.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/OGL/OGL_stream.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/TEX/TEX_bind.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"

namespace {

// The shared log. Most wrapped and fake entry points append one line to it, and the tests compare
// those lines with literal text, so changing a format string changes many expectations.
std::vector<std::string> calls;
// What the fake glIsEnabled answers. Tests fill it to pretend that OpenGL began with some features
// already on.
std::set<GLenum> enabled_at_start;

// Names the tokens the tests compare against in a short form without the GL_ prefix. Others fall
// through to the library's own naming, which keeps the prefix.
std::string cap(GLenum c)
{
	switch (c) {
	case GL_BLEND: return "BLEND";
	case GL_ALPHA_TEST: return "ALPHA_TEST";
	case GL_DEPTH_TEST: return "DEPTH_TEST";
	case GL_FOG: return "FOG";
	case GL_TEXTURE_2D: return "TEXTURE_2D";
	case GL_LIGHTING: return "LIGHTING";
	case GL_LIGHT0: return "LIGHT0";
	case GL_SCISSOR_TEST: return "SCISSOR_TEST";
	case GL_NORMAL_ARRAY: return "NORMAL_ARRAY";
	case GL_COLOR_ARRAY: return "COLOR_ARRAY";
	case GL_TEXTURE_COORD_ARRAY: return "TEXTURE_COORD_ARRAY";
	case GL_CULL_FACE: return "CULL_FACE";
	case GL_POLYGON_OFFSET_FILL: return "POLYGON_OFFSET_FILL";
	default: return OGL_get_token_name(c);
	}
}

// Lines longer than 255 characters are cut by vsnprintf. The matrix wrapper builds its string
// itself and bypasses this buffer.
void rec(const char* fmt, ...)
{
	char buf[256];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(buf, sizeof buf, fmt, ap);
	va_end(ap);
	calls.push_back(buf);
}

// Swapping hands over the log and leaves it empty, so an expectation covers just the calls made
// since the previous take.
std::vector<std::string> take()
{
	std::vector<std::string> out;
	out.swap(calls);
	return out;
}

using V = std::vector<std::string>;

}  // namespace

extern "C" {
// The linker's --wrap option redirects references to glEnable to __wrap_glEnable. The names must
// stay unmangled and visible to the linker, hence extern "C" and the break in the unnamed
// namespace. A function added to the wrap list needs a definition here.
void __wrap_glEnable(GLenum c) { rec("Enable %s", cap(c).c_str()); }
void __wrap_glDisable(GLenum c) { rec("Disable %s", cap(c).c_str()); }
// Reads are logged as well as writes, so a test can prove that the cache didn't ask OpenGL a
// second time.
GLboolean __wrap_glIsEnabled(GLenum c)
{
	rec("IsEnabled %s", cap(c).c_str());
	return enabled_at_start.count(c) ? GL_TRUE : GL_FALSE;
}
void __wrap_glDepthMask(GLboolean f) { rec("DepthMask %d", int(f)); }
// Logged as a unit number counted from GL_TEXTURE0.
void __wrap_glActiveTexture(GLenum t) { rec("ActiveTexture %d", int(t - GL_TEXTURE0)); }
void __wrap_glClientActiveTexture(GLenum t) { rec("ClientActiveTexture %d", int(t - GL_TEXTURE0)); }
void __wrap_glEnableClientState(GLenum c) { rec("EnableClientState %s", cap(c).c_str()); }
void __wrap_glDisableClientState(GLenum c) { rec("DisableClientState %s", cap(c).c_str()); }
void __wrap_glBlendFunc(GLenum s, GLenum d) { rec("BlendFunc 0x%x 0x%x", s, d); }
void __wrap_glScissor(GLint x, GLint y, GLsizei w, GLsizei h) { rec("Scissor %d %d %d %d", x, y, w, h); }
// %g drops trailing zeros, so 1.0f appears as "1" and 0.50f as "0.5" in the expected strings.
void __wrap_glColor3f(GLfloat r, GLfloat g, GLfloat b) { rec("Color3f %g %g %g", r, g, b); }
void __wrap_glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { rec("Color4f %g %g %g %g", r, g, b, a); }
void __wrap_glBegin(GLenum m) { rec("Begin %s", OGL_get_token_name(m).c_str()); }
void __wrap_glEnd() { rec("End"); }
void __wrap_glVertex2f(GLfloat x, GLfloat y) { rec("V %g %g", x, y); }
void __wrap_glVertex3f(GLfloat x, GLfloat y, GLfloat z) { rec("V %g %g %g", x, y, z); }
void __wrap_glVertex3fv(const GLfloat* v) { rec("V %g %g %g", v[0], v[1], v[2]); }
void __wrap_glTexCoord2f(GLfloat s, GLfloat t) { rec("T %g %g", s, t); }
void __wrap_glTexCoord2fv(const GLfloat* v) { rec("T %g %g", v[0], v[1]); }
void __wrap_glNormal3f(GLfloat x, GLfloat y, GLfloat z) { rec("N %g %g %g", x, y, z); }
void __wrap_glNormal3fv(const GLfloat* v) { rec("N %g %g %g", v[0], v[1], v[2]); }
void __wrap_glBindTexture(GLenum, GLuint n) { rec("BindTexture %u", n); }
// Takes the call without logging it, so expectations for textured drawing don't list environment
// changes.
void __wrap_glTexEnvi(GLenum, GLenum, GLint) {}
void __wrap_glPointSize(GLfloat s) { rec("PointSize %g", s); }
void __wrap_glDrawArrays(GLenum m, GLint first, GLsizei n)
{
	rec("DrawArrays %s %d %d", OGL_get_token_name(m).c_str(), first, n);
}
void __wrap_glDrawElements(GLenum m, GLsizei n, GLenum, const void*)
{
	rec("DrawElements %s %d", OGL_get_token_name(m).c_str(), n);
}
// With a buffer bound the pointer is a byte offset. %p prints offset 0 as "(nil)" and offset 12 as
// "0xc" with the GNU C library, and the stream tests compare against those forms.
void __wrap_glVertexPointer(GLint size, GLenum, GLsizei stride, const void* p)
{
	rec("VertexPointer %d %d %p", size, stride, p);
}
void __wrap_glNormalPointer(GLenum, GLsizei stride, const void* p) { rec("NormalPointer %d %p", stride, p); }
void __wrap_glColorPointer(GLint size, GLenum, GLsizei stride, const void* p)
{
	rec("ColorPointer %d %d %p", size, stride, p);
}
void __wrap_glTexCoordPointer(GLint size, GLenum, GLsizei stride, const void* p)
{
	rec("TexCoordPointer %d %d %p", size, stride, p);
}
void __wrap_glPushMatrix() { rec("PushMatrix"); }
void __wrap_glPopMatrix() { rec("PopMatrix"); }
// The entries are rounded to whole numbers to keep the line short, so use whole-number matrices in
// tests.
void __wrap_glMultMatrixf(const GLfloat* m)
{
	std::string s = "MultMatrixf";
	for (int i = 0; i < 16; ++i) s += " " + std::to_string(int(std::lround(m[i])));
	calls.push_back(s);
}
void __wrap_glTranslatef(GLfloat x, GLfloat y, GLfloat z) { rec("Translatef %g %g %g", x, y, z); }
}

namespace {

// Entry points the library reaches through glExt, recorded the same way.
GLuint next_buffer = 1;
// Indexed by buffer name. Names start at 1, so one test can fill buffers 1 to 63 before an index
// runs off the end.
std::vector<std::vector<float>> buffers(64);
GLuint bound_array = 0;

// Tracks the array target alone. Binding an element buffer must not change which buffer the map
// and data calls act on.
void APIENTRY fake_bind_buffer(GLenum target, GLuint n)
{
	rec("BindBuffer %s %u", target == GL_ARRAY_BUFFER ? "ARRAY" : "ELEMENT", n);
	if (target == GL_ARRAY_BUFFER) bound_array = n;
}
void APIENTRY fake_gen_buffers(GLsizei n, GLuint* out)
{
	// Names are handed out in sequence from 1, which lets a test say which batch owns which
	// buffer.
	for (int i = 0; i < n; ++i) out[i] = next_buffer++;
	rec("GenBuffers %d", n);
}
void APIENTRY fake_delete_buffers(GLsizei n, const GLuint* names)
{
	for (int i = 0; i < n; ++i) rec("DeleteBuffers %u", names[i]);
}
// The size is in bytes and becomes floats: 48 bytes give 12 zeros. The source pointer is ignored,
// because the streams here write through the mapped pointer.
void APIENTRY fake_buffer_data(GLenum, GLsizeiptrARB size, const void*, GLenum usage)
{
	rec("BufferData %d %s", int(size), usage == GL_STATIC_DRAW ? "STATIC" : "DYNAMIC");
	buffers[bound_array].assign(size / 4, 0.0f);
}
// Returns the storage itself, so what a stream writes can be read back from buffers afterwards. A
// later fake_buffer_data on the same buffer may move that storage.
void* APIENTRY fake_map_buffer(GLenum, GLenum) { return buffers[bound_array].data(); }
GLboolean APIENTRY fake_unmap_buffer(GLenum)
{
	rec("Unmap %u", bound_array);
	return GL_TRUE;
}
void APIENTRY fake_blend_func_separate(GLenum a, GLenum b, GLenum c, GLenum d)
{
	rec("BlendFuncSeparate 0x%x 0x%x 0x%x 0x%x", a, b, c, d);
}
void APIENTRY fake_divisor(GLuint loc, GLuint d) { rec("Divisor %u %u", loc, d); }
void APIENTRY fake_enable_attrib(GLuint loc) { rec("EnableAttrib %u", loc); }
void APIENTRY fake_disable_attrib(GLuint loc) { rec("DisableAttrib %u", loc); }
void APIENTRY fake_attrib_pointer(GLuint loc, GLint size, GLenum, GLboolean, GLsizei stride, const void* p)
{
	rec("AttribPointer %u %d %d %d", loc, size, stride, int(reinterpret_cast<uintptr_t>(p)));
}
// The buffer bound at the time of the draw is added to the line, which shows the order in which
// batches are drawn.
void APIENTRY fake_draw_instanced(GLenum, GLsizei count, GLenum, const void*, GLsizei instances)
{
	rec("DrawElementsInstanced %d x%d (buffer %u)", count, instances, bound_array);
}
void APIENTRY fake_attrib4fv(GLuint loc, const GLfloat* v) { rec("Attrib %u %g %g %g %g", loc, v[0], v[1], v[2], v[3]); }
void APIENTRY fake_attrib4f(GLuint loc, GLfloat a, GLfloat b, GLfloat c, GLfloat d)
{
	rec("Attrib %u %g %g %g %g", loc, a, b, c, d);
}

class Recorded : public ::testing::Test {
protected:
	void SetUp() override
	{
		fill_trig_tables();
		// The library keeps its cached state across tests. Forgetting it, together with the
		// texture binding, makes the first calls of a test independent of what ran before.
		OGL_state_forget();
		TEX_reset_bind();
		// Starts from a fresh object and fills in the fakes that the streams and blend code use,
		// so a pointer set by an earlier test isn't carried over.
		glExt = OGL_extensions();
		glExt.tex_units = 8;
		glExt.glBindBufferARB = fake_bind_buffer;
		glExt.glGenBuffersARB = fake_gen_buffers;
		glExt.glDeleteBuffersARB = fake_delete_buffers;
		glExt.glBufferDataARB = fake_buffer_data;
		glExt.glMapBufferARB = fake_map_buffer;
		glExt.glUnmapBufferARB = fake_unmap_buffer;
		glExt.glBlendFuncSeparateEXT = fake_blend_func_separate;
		glExt.glVertexAttribDivisorARB = fake_divisor;
		glExt.glEnableVertexAttribArray = fake_enable_attrib;
		glExt.glDisableVertexAttribArray = fake_disable_attrib;
		glExt.glVertexAttribPointer = fake_attrib_pointer;
		glExt.glDrawElementsInstancedARB = fake_draw_instanced;
		glExt.glVertexAttrib4fv = fake_attrib4fv;
		glExt.glVertexAttrib4f = fake_attrib4f;
		glExt.instance_avail = 1;
		next_buffer = 1;
		bound_array = 0;
		for (auto& b : buffers) b.clear();
		enabled_at_start.clear();
		colr = colr_class();
		wins.dlg_x = wins.dlg_y = 0;
		wins.ui_scale = 1;
		// Comes last so that calls logged during the set-up itself are dropped.
		calls.clear();
	}
	// The usual untextured state, taken once so that later calls send
	// only what they change.
	void settle()
	{
		// The first, third, fifth and sixth arguments switch a feature off when they are 1: depth
		// test, depth writes, fog and lighting are off here. The second is the number of texture
		// units and the fourth the alpha mode, where 1 means blending.
		OGL_setstate(1, 0, 1, 1, 1, 1);
		calls.clear();
	}
};

// ---- state cache ----

TEST_F(Recorded, FirstCallReadsOpenGLAndARepeatSendsNothing)
{
	// Blending is already on, as mode 1 wants, so it is read and left alone. The depth test is on
	// but unwanted, so its read is followed by a Disable.
	enabled_at_start = {GL_BLEND, GL_DEPTH_TEST};
	OGL_setstate(1, 0, 1, 1, 1, 1);
	EXPECT_EQ(take(), (V{"IsEnabled BLEND", "IsEnabled ALPHA_TEST", "IsEnabled DEPTH_TEST", "Disable DEPTH_TEST",
						  "IsEnabled FOG", "IsEnabled TEXTURE_2D", "IsEnabled LIGHTING"}));
	OGL_setstate(1, 0, 1, 1, 1, 1);
	EXPECT_EQ(take(), V{});
	// Depth writes are taken to be off without asking.
	OGL_setstate(1, 0, 1, 1, 1, 0);
	EXPECT_EQ(take(), V{"DepthMask 1"});
	// No IsEnabled appears now, because the earlier calls filled the cache. The changes are sent
	// straight away.
	OGL_setstate(0, 0, 0, 1, 0, 1);
	EXPECT_EQ(take(), (V{"Enable DEPTH_TEST", "DepthMask 0", "Enable FOG", "Enable LIGHTING", "Enable LIGHT0"}));
	OGL_setstate(0, 0, 0, 1, 0, 1);
	EXPECT_EQ(take(), V{});
}

TEST_F(Recorded, AlphaTransitions)
{
	settle();  // blending on
	struct {
		int mode;
		V sent;
	} steps[] = {
		{0, {"Disable BLEND"}},
		{3, {"Enable BLEND", "Enable ALPHA_TEST"}},
		{1, {"Disable ALPHA_TEST"}},
		{2, {"Disable BLEND", "Enable ALPHA_TEST"}},
		{2, {}},
		{0, {"Disable ALPHA_TEST"}},
	};
	// The modes combine two switches: 0 is neither, 1 is blending, 2 is alpha test, 3 is both. A
	// step sends just the switches that differ from the step before, so going from 3 to 1 turns
	// off the test alone.
	for (const auto& s : steps) {
		OGL_setstate(1, 0, 1, s.mode, 1, 1);
		EXPECT_EQ(take(), s.sent) << "mode " << s.mode;
	}
}

TEST_F(Recorded, TextureUnitsAreClampedToTheDriverAndEndOnUnitZero)
{
	settle();
	// Three units are asked for and the driver has two, so units 0 and 1 are enabled. The final
	// switch back to unit 0 matters because later texture calls act on whichever unit is active.
	glExt.tex_units = 2;
	OGL_setstate(1, 3, 1, 1, 1, 1);
	EXPECT_EQ(take(), (V{"Enable TEXTURE_2D", "ActiveTexture 0", "Enable TEXTURE_2D", "ActiveTexture 1",
						  "Enable TEXTURE_2D", "ActiveTexture 0"}));
	EXPECT_EQ(num_units, 2);
	// The cache holds the clamped count: asking for 2 now sends nothing.
	OGL_setstate(1, 2, 1, 1, 1, 1);
	EXPECT_EQ(take(), V{});
	// Dropping to one unit has to disable unit 1 explicitly, or its texture would still be
	// applied.
	OGL_setstate(1, 1, 1, 1, 1, 1);
	EXPECT_EQ(take(), (V{"Enable TEXTURE_2D", "ActiveTexture 1", "Disable TEXTURE_2D", "ActiveTexture 0"}));
	// From one unit to none: only the active unit, no switching.
	OGL_setstate(1, 0, 1, 1, 1, 1);
	EXPECT_EQ(take(), V{"Disable TEXTURE_2D"});
	EXPECT_EQ(num_units, 0);
	// -1 is 0.
	OGL_setstate(1, -1, 1, 1, 1, 1);
	EXPECT_EQ(take(), V{});
}

TEST_F(Recorded, BlendModes)
{
	// Mode 0 is already current, so nothing is sent.
	OGL_set_blend_func(0);
	EXPECT_EQ(take(), V{});
	OGL_set_blend_func(2);
	// 0x302 is source alpha, 0x303 is one minus source alpha and 0x1 is one. The first pair
	// applies to colour and the second to alpha.
	EXPECT_EQ(take(), V{"BlendFuncSeparate 0x302 0x303 0x1 0x303"});
	OGL_glow_colors();
	take();
	// Push, change and pop keep the glow kind in each mode.
	OGL_push_blend_func();
	// With glow on, mode 0 adds to the destination: source alpha times the colour, plus the
	// destination in full. The pop returns to mode 2 in its glow form, whose alpha pair of zero
	// and one keeps the destination alpha.
	OGL_set_blend_func(0);
	EXPECT_EQ(take(), V{"BlendFunc 0x302 0x1"});
	OGL_pop_blend_func();
	EXPECT_EQ(take(), V{"BlendFuncSeparate 0x302 0x1 0x0 0x1"});
	OGL_pop_blend_func();  // empty: nothing
	EXPECT_EQ(take(), V{});
}

TEST_F(Recorded, NestedScissorsClipAndRestoreExactly)
{
	wins.dlg_x = 190;
	wins.dlg_y = 170;
	// The four numbers are left, top, right and bottom before the dialog offset. Left becomes 10 +
	// 190 = 200, top 20 + 170 = 190, and the size is 110 - 10 by 70 - 20.
	OGL_push_scissors(10, 20, 110, 70);
	EXPECT_EQ(take(), (V{"Enable SCISSOR_TEST", "Scissor 200 190 100 50"}));
	OGL_push_scissors(50, 0, 300, 60);  // clipped to the outer box
	// The overlap runs from 50 to 110 across and from 20 to 60 down, which gives 60 by 40 at 50 +
	// 190 and 20 + 170.
	EXPECT_EQ(take(), V{"Scissor 240 190 60 40"});
	OGL_push_scissors(500, 500, 600, 600);  // disjoint: nothing drawn
	EXPECT_EQ(take(), V{"Scissor 690 670 0 0"});
	OGL_pop_scissors();
	EXPECT_EQ(take(), V{"Scissor 240 190 60 40"});
	OGL_pop_scissors();
	EXPECT_EQ(take(), V{"Scissor 200 190 100 50"});
	OGL_pop_scissors();
	EXPECT_EQ(take(), V{"Disable SCISSOR_TEST"});
	OGL_pop_scissors();  // empty: nothing
	EXPECT_EQ(take(), V{});
}

TEST_F(Recorded, SingleScissorBox)
{
	wins.dlg_x = 10.5f;
	wins.dlg_y = 20;
	// Position and size are cut to whole pixels: 10.5 + 5 = 15.5 becomes 15, and a width of 100.7
	// becomes 100.
	OGL_scissors(5, 5, 100.7f, 40);
	EXPECT_EQ(take(), (V{"Enable SCISSOR_TEST", "Scissor 15 25 100 40"}));
	// A negative width becomes 0, since glScissor rejects negative sizes with an error. The Enable
	// is sent again, so this path doesn't remember that the test is already on.
	OGL_scissors(5, 5, -30, 40);
	EXPECT_EQ(take(), (V{"Enable SCISSOR_TEST", "Scissor 15 25 0 40"}));
	OGL_scissors_end();
	EXPECT_EQ(take(), V{"Disable SCISSOR_TEST"});
}

TEST_F(Recorded, ClientArrays)
{
	glExt.tex_units = 4;
	// The third argument is a bit mask of texture units: 0x05 names units 0 and 2, and 0x40 names
	// unit 6.
	OGL_setclientstate(1, 1, 0x05 | 0x40);  // unit 6 is beyond the driver's four
	EXPECT_EQ(take(), (V{"EnableClientState NORMAL_ARRAY", "EnableClientState COLOR_ARRAY",
						  "EnableClientState TEXTURE_COORD_ARRAY", "ClientActiveTexture 2",
						  "EnableClientState TEXTURE_COORD_ARRAY", "ClientActiveTexture 0"}));
	// The same request again enables nothing, but the client unit is still put back to 0.
	OGL_setclientstate(1, 1, 0x45);
	EXPECT_EQ(take(), V{"ClientActiveTexture 0"});
	// Unit 0 is dropped from the mask while unit 2 stays, so one texture array and the normal
	// array go off.
	OGL_setclientstate(0, 1, 0x04);
	EXPECT_EQ(take(), (V{"DisableClientState NORMAL_ARRAY", "DisableClientState TEXTURE_COORD_ARRAY",
						  "ClientActiveTexture 0"}));
}

TEST_F(Recorded, StandardStateUnbindsBuffersAndArrays)
{
	settle();
	OGL_bind_vbo(7);
	OGL_bind_vbo(7);
	OGL_bind_vbo_ind(9);
	OGL_setclientstate(1, 0, 1);
	take();
	// The buffers and arrays set above are undone, along with blending. Features that settle
	// already left off produce no call.
	standard_ogl_state();
	EXPECT_EQ(take(), (V{"Disable BLEND", "BindBuffer ARRAY 0", "BindBuffer ELEMENT 0",
						  "DisableClientState NORMAL_ARRAY", "DisableClientState TEXTURE_COORD_ARRAY",
						  "ClientActiveTexture 0"}));
}

// ---- palette ----

TEST_F(Recorded, ColourRule)
{
	// Only the red part of the tint is lowered, so a tinted white entry shows up as 0.5 1 1.
	colr.tint[0] = 0.5f;
	colr.col_assign(43, 0.2f, 0.4f, 0.6f);
	// The two modes replace the palette colour before the call, so they are listed with each case.
	// An index outside the table still sends a colour, and the given alpha is kept.
	struct {
		int id;
		float alpha;
		int green;
		float red;
		const char* sent;
	} cases[] = {
		{0, 1.0f, 0, 0, "Color4f 0.5 1 1 1"},          // tint applies up to 42
		{42, 0.5f, 0, 0, "Color4f 0.5 1 1 0.5"},
		{43, 0.99f, 0, 0, "Color4f 0.2 0.4 0.6 0.99"},  // 0.99 still takes the alpha
		{43, 0.991f, 0, 0, "Color4f 0.2 0.4 0.6 1"},  // above 0.99: opaque, said in full
		{12, 1, 1, 0, "Color4f 0 0.01 0 1"},             // green mode: brightness as green
		{61, 1, 1, 0, "Color4f 0 1 0 1"},
		{68, 1, 0, 0.25f, "Color4f 0.5 0.5 0 1"},        // red mode on pure green
		{66, 1, 0, 0.5f, "Color4f 1 0 0 1"},
		{68, 1, 1, 0.25f, "Color4f 0.5 0.5 0 1"},        // red wins over green
		{115, 1, 0, 0, "Color4f 0 0 0 1"},               // outside the palette: black
		{-1, 0.5f, 0, 0, "Color4f 0 0 0 0.5"},
	};
	for (const auto& c : cases) {
		// The modes stay set in the palette object, so each case writes both of them, and they are
		// cleared after the loop.
		colr.green_mode = c.green;
		colr.red_mode = c.red;
		colr.gl_color(c.id, c.alpha);
		EXPECT_EQ(take(), V{c.sent}) << "id " << c.id << " alpha " << c.alpha;
	}
	colr.green_mode = 0;
	colr.red_mode = 0;
	colr.gl_color(43);
	EXPECT_EQ(take(), V{"Color4f 0.2 0.4 0.6 1"});
}

TEST_F(Recorded, AssignOutsideThePaletteChangesNothing)
{
	colr_class before = colr;
	colr.col_assign(115, 9, 9, 9);
	colr.col_assign(-1, 9, 9, 9);
	colr.col_assign(100000, 9, 9, 9);
	// Comparing the whole object also catches a stray write into a neighbouring field, which a
	// check of single colours would miss.
	EXPECT_EQ(memcmp(&before, &colr, sizeof colr), 0);
	colr.col_assign(113, 0.25f, 0.5f, 0.75f);
	EXPECT_EQ(colr.col[113][2], 0.75f);
}

TEST(Palette, DefaultsGammaAndSpectrum)
{
	colr_class c;
	EXPECT_EQ(c.gamma, 2.2f);
	// The expected values fit 255 * (i / 255) ^ (1.8 / 2.2), rounded. For i = 128 that is about
	// 145.1, stored as 145. In the 2.2 table the exponent is 1, so an index maps to itself.
	const int g18[8] = {0, 3, 5, 7, 9, 10, 12, 13};
	for (int i = 0; i < 8; ++i) EXPECT_EQ(c.gamma_18[i], g18[i]) << i;
	EXPECT_EQ(c.gamma_18[64], 82);
	EXPECT_EQ(c.gamma_18[128], 145);
	EXPECT_EQ(c.gamma_18[192], 202);
	EXPECT_EQ(c.gamma_18[255], 255);
	for (int i = 0; i < 256; ++i) ASSERT_EQ(c.gamma_22[i], i);
	// A gamma of 1.8 makes the 1.8 table the identity instead.
	c.gamma = 1.8f;
	// Setting gamma alone leaves the tables as they were; this call recomputes them. The 2.2 table
	// now has the exponent 2.2 / 1.8, which takes 128 to about 110, inside the bounds below.
	c.rebuild_gamma();
	for (int i = 0; i < 256; ++i) ASSERT_EQ(c.gamma_18[i], i);
	EXPECT_GT(c.gamma_22[128], 128 - 30);
	EXPECT_LT(c.gamma_22[128], 128);

	EXPECT_FLOAT_EQ(c.col[66][1], 0.5f);
	EXPECT_FLOAT_EQ(c.col[92][2], 0.54f);
	EXPECT_EQ(c.col[43][0] + c.col[56][1] + c.col[113][2], 0.0f);
	EXPECT_EQ(c.tint[2], 1.0f);

	// Rainbow: red at 0, yellow-green half-way at 500.
	EXPECT_FLOAT_EQ(c.spectrum[0][0], 1);
	EXPECT_FLOAT_EQ(c.spectrum[500][0], 0.5f);
	EXPECT_FLOAT_EQ(c.spectrum[500][1], 1);
	colr_class ramp = c;
	// Kind 2 is a plain ramp in green: entry 250 of 1000 gives 0.25, with no red.
	ramp.spectrum_init(2);
	EXPECT_FLOAT_EQ(ramp.spectrum[250][1], 0.25f);
	EXPECT_EQ(ramp.spectrum[250][0], 0);
	colr_class same = ramp;
	// An unknown kind leaves the table as it was, so the copy still equals the green ramp.
	same.spectrum_init(7);
	EXPECT_EQ(memcmp(same.spectrum, ramp.spectrum, sizeof same.spectrum), 0);

	c.col_assign(57, 1, 0.5f, 0.25f);
	c.col_assign(14, 0.5f, 0.5f, 0.5f);
	// The green part of entry 59 comes out as 0.25, which equals the product of the two 0.5 values
	// assigned just above.
	c.set_lit_arc();
	EXPECT_FLOAT_EQ(c.col[59][1], 0.25f);
}

TEST_F(Recorded, SpectrumScalePoints)
{
	// With a count of 0 no vertex is plotted, but the point size is still set.
	colr.spectrum_plot_scale(10, 20, 0, 0, 1, 1);
	V sent = take();
	EXPECT_EQ(std::count(sent.begin(), sent.end(), "V 10 20"), 0);
	EXPECT_NE(std::find(sent.begin(), sent.end(), "PointSize 4"), sent.end());
	// hi equal to lo: every point takes entry 0 (red).
	colr.spectrum_plot_scale(10, 20, 3, 5, 5, 1);
	sent = take();
	// Equal limits leave no range to divide by. The three points still get a valid entry.
	EXPECT_EQ(std::count(sent.begin(), sent.end(), "Color4f 1 0 0 1"), 3);
	EXPECT_EQ(sent.back(), "PointSize 1");
}

// ---- 2-D primitives ----

TEST_F(Recorded, PrimitivesAddTheDialogOffset)
{
	settle();
	// A filled rectangle goes out at whole coordinates, with no half-pixel shift.
	OGL_fillrect(43, 1, 0, 0, 800, 600);
	EXPECT_EQ(take(), (V{"Color4f 0 0 0 1", "Begin GL_QUADS", "V 0 0", "V 0 600", "V 800 600", "V 800 0", "End"}));
	wins.dlg_x = 190;
	wins.dlg_y = 170;
	// Lines, frames and triangles add half a pixel on top of the dialog offset, so 10 + 190 + 0.5
	// = 200.5. This puts lines through pixel centres.
	OGL_line(54, 1, 10, 20, 110, 20);
	EXPECT_EQ(take(), (V{"Color4f 0 0 0 1", "Begin GL_LINES", "V 200.5 190.5", "V 300.5 190.5", "End"}));
	OGL_framerect(0, 0.5f, 0, 0, 10, 5);
	EXPECT_EQ(take(), (V{"Color4f 1 1 1 0.5", "Begin GL_LINE_LOOP", "V 190.5 170.5", "V 190.5 175.5",
						  "V 200.5 175.5", "V 200.5 170.5", "End"}));
	// The third and fourth numbers are the far corner, not a size: x runs from 191 to 193 and y
	// from 172 to 174.
	OGL_grayrect(1, 2, 3, 4, 0.25f);
	EXPECT_EQ(take(), (V{"Color4f 0 0 0 0.25", "Begin GL_QUADS", "V 191 172", "V 191 174", "V 193 174", "V 193 172",
						  "End"}));
	OGL_filltri(0, 1, 0, 0, 1, 1, 2, 0);
	EXPECT_EQ(take(), (V{"Color4f 1 1 1 1", "Begin GL_TRIANGLES", "V 190.5 170.5", "V 191.5 171.5", "V 192.5 170.5",
						  "End"}));
}

TEST_F(Recorded, CirclesAndArcs)
{
	settle();
	OGL_framecircle(0, 1, 100, 100, 10);
	V sent = take();
	// One colour, one Begin, 73 vertices and one End. The vertices are 5 degrees apart with the
	// start repeated, so vertex k is at index 2 + k and k = 18 is 90 degrees.
	ASSERT_EQ(sent.size(), 1u + 1 + 73 + 1);
	EXPECT_EQ(sent[2], "V 100.5 110.5");  // the top
	EXPECT_EQ(sent[2 + 18], "V 110.5 100.5");  // 90 degrees: the right
	EXPECT_EQ(sent[2 + 72], sent[2]);

	OGL_fillcircle(0, 1, 50, 50, 3);
	sent = take();
	// A radius of 3 is drawn as one horizontal line per row from dy = -3 to 3, which makes seven.
	// By the same rule a radius of 0 leaves one line of no length, and a negative radius has no
	// rows and sends nothing.
	EXPECT_EQ(std::count(sent.begin(), sent.end(), "Begin GL_LINES"), 7);
	EXPECT_EQ(sent[2], "V 50.5 47.5");  // dy = -3: half-width 0
	EXPECT_EQ(sent[3], "V 50.5 47.5");
	OGL_fillcircle(0, 1, 50, 50, 0);
	EXPECT_EQ(take(), (V{"Color4f 1 1 1 1", "Begin GL_LINES", "V 50.5 50.5", "V 50.5 50.5", "End"}));
	OGL_fillcircle(0, 1, 50, 50, -1);
	EXPECT_EQ(take(), V{});

	// A start angle past the end angle gives an empty strip. Equal angles give one pair of points,
	// on the inner and the outer radius.
	OGL_arc(0, 0, 0, 1, 2, 10, 5);
	EXPECT_EQ(take(), (V{"Color4f 1 1 1 1", "Begin GL_QUAD_STRIP", "End"}));
	OGL_arc(0, 0, 0, 1, 2, 0, 0);
	EXPECT_EQ(take(), (V{"Color4f 1 1 1 1", "Begin GL_QUAD_STRIP", "V 0 1", "V 0 2", "End"}));
}

TEST_F(Recorded, TexturedQuadsBindBeforeTheColour)
{
	settle();
	// A texture in slot 1021 whose GL name is 77 (no driver here: the
	// upload goes nowhere).
	glExt.max_tex_size = 4096;
	tman.load_texture_mem_idx(1021, 0x200242, static_cast<unsigned char*>(calloc(16, 1)), 2, 2, "slot 1021");
	TEX_obj* obj = tman.fetch_ref(1021);
	ASSERT_NE(obj, nullptr);
	// Giving the object a name by hand makes the bind use it, so the test can look for 77 in the
	// log.
	obj->gl_name = 77;
	obj->vram = 16;
	// Clears the remembered binding, so that the next draw has to send BindTexture.
	TEX_reset_bind();
	take();
	OGL_2dquad(1021, 61, 1, 0, 0, 0, 0, 0, 10, 0, 1, 10, 10, 1, 1, 10, 0, 1, 0, 1, 1, 0);
	V sent = take();
	ASSERT_GE(sent.size(), 5u);
	EXPECT_EQ(sent[0], "Enable TEXTURE_2D");
	EXPECT_EQ(sent[1], "BindTexture 77");
	// The bind sets the unit's modulate environment, then the colour follows.
	auto colour = std::find(sent.begin(), sent.end(), "Color4f 1 1 1 1");
	ASSERT_NE(colour, sent.end());
	// The two entries after the colour are read below, so this stops the test before it runs past
	// the end of the log.
	ASSERT_LT(colour + 2, sent.end());
	EXPECT_EQ(*(colour + 1), "Begin GL_QUADS");
	EXPECT_EQ(*(colour + 2), "T 0 0");
	// Slot 0 binds nothing.
	OGL_2dquad(0, 61, 1, 0, 0, 0, 0, 0, 10, 0, 1, 10, 10, 1, 1, 10, 0, 1, 0, 1, 1, 0);
	sent = take();
	EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](auto& s) { return s.rfind("BindTexture", 0) == 0; }), 0);
	wins.dlg_x = 5;
	// The corner is 1 + 5 = 6 across and 2 down. Adding the size of 10 by 20 gives 16 and 22, and
	// the texture coordinates grow in the same way from 0.25 and 0.5 to 0.75 and 0.75.
	OGL_2dquad_d(0, 61, 1, 1, 2, 0.25f, 0.5f, 10, 20, 0.5f, 0.25f, 1);
	EXPECT_EQ(take(), (V{"Color4f 1 1 1 1", "Begin GL_QUADS", "T 0.25 0.5", "V 6 2", "T 0.25 0.75", "V 6 22",
						  "T 0.75 0.75", "V 16 22", "T 0.75 0.5", "V 16 2", "End"}));
}

// ---- 3-D and diagnostic primitives ----

TEST_F(Recorded, QuadNormals)
{
	float p1[3] = {0, 0, 0}, p2[3] = {1, 0, 0}, p3[3] = {1, 1, 0}, p4[3] = {0, 1, 0};
	// The normal points against the cross product of p2 - p1 and p3 - p1, which is +z here, so -z
	// is sent. No Begin or End is logged; the caller has to supply them.
	OGL_3dquad(p1, p2, p3, p4);
	EXPECT_EQ(take(), (V{"N 0 0 -1", "T 1 1", "V 0 0 0", "T 1 0", "V 1 0 0", "T 0 0", "V 1 1 0", "T 0 1", "V 0 1 0"}));
	// Three points on a line give a zero cross product, which can't be scaled to unit length. The
	// fixed normal 0 1 0 is sent instead.
	float q3[3] = {2, 0, 0};  // collinear
	OGL_3dquad_st(p1, p2, q3, p4, 0.1f, 0.2f, 0.3f, 0.4f);
	EXPECT_EQ(take(), (V{"N 0 1 0", "T 0.1 0.2", "V 0 0 0", "T 0.1 0.4", "V 1 0 0", "T 0.3 0.4", "V 2 0 0",
						  "T 0.3 0.2", "V 0 1 0"}));
	// The cross product is (-12, 0, 0). Turned round and divided by its length of 12 it becomes 1
	// 0 0.
	float s[3] = {0, 0, 0}, t[3] = {0, 0, 3}, u[3] = {0, 4, 3};  // scaled: unit length
	OGL_3dquad(s, t, u, p4);
	EXPECT_EQ(take()[0], "N 1 0 0");
}

TEST_F(Recorded, Rainbow)
{
	const struct {
		float v;
		const char* sent;
	} cases[] = {{-1, "Color3f 0 0 0"}, {0.25f, "Color3f 1 0.16 0.04"}, {2, "Color3f 0.8 0 0.8"},
		{0.5f, "Color3f 1 1 0"}};
	for (const auto& c : cases) {
		OGL_spectrum_rgb(c.v);
		EXPECT_EQ(take(), V{c.sent}) << c.v;
	}
	// In green mode the yellow sent for 0.5 above becomes pure green.
	colr.green_mode = 1;
	OGL_spectrum_rgb(0.5f);
	EXPECT_EQ(take(), V{"Color3f 0 1 0"});
}

TEST_F(Recorded, CubeAndDisc)
{
	OGL_cube(1, 2, 3, 4, 5, 6, 0, 1, 0, 1);
	V sent = take();
	EXPECT_EQ(sent[0], "PushMatrix");
	EXPECT_EQ(sent[1], "Translatef 1 2 3");
	EXPECT_EQ(sent[3], "N 0 0 -1");
	// The box is centred across x and z, so 4 and 6 give -2 and -3. The height isn't halved: 5
	// appears as it is.
	EXPECT_EQ(sent[5], "V -2 5 -3");
	EXPECT_EQ(sent.back(), "PopMatrix");
	EXPECT_EQ(std::count(sent.begin(), sent.end(), "Begin GL_QUAD_STRIP"), 1);
	// Ten vertices close the strip round the four sides, and two quads of four make the ends. The
	// test looks at the first letter alone, so it would also count a VertexPointer line if one
	// were logged.
	EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](auto& s) { return s[0] == 'V'; }), 10 + 8);

	OGL_disc(0, 0, 0, 10);
	sent = take();
	EXPECT_EQ(std::count(sent.begin(), sent.end(), "Begin GL_TRIANGLE_FAN"), 2);
	EXPECT_EQ(std::count(sent.begin(), sent.end(), "Begin GL_QUAD_STRIP"), 3);
	// A fan is a centre plus 13 rim points, and a strip is 13 pairs. Thirteen points are twelve
	// steps of 30 degrees with the first repeated.
	EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](auto& s) { return s[0] == 'V'; }), 2 * 14 + 3 * 26);
	EXPECT_EQ(sent[4], "V -10 0 0");
	// Just the start of the line is compared, because the last coordinate is a sine near zero and
	// may carry a rounding remainder.
	EXPECT_EQ(sent[5].rfind("V -10 3.8 ", 0), 0u) << sent[5];  // d = 360 on the inner radius
}

TEST_F(Recorded, PhysicsOverlay)
{
	settle();
	// Empty lists still send the full frame of Begin, End and colour calls, so later checks count
	// vertices and not lines.
	OGL_draw_and_purge_physics(true);
	EXPECT_EQ(take(), (V{"Begin GL_LINES", "Color3f 0.4 0.4 1", "End", "Color4f 0.5 0.5 0.5 0.2", "Begin GL_TRIANGLES",
						  "End", "PointSize 4", "Color3f 1 0.8 0", "Begin GL_POINTS", "End", "PointSize 1",
						  "Color4f 1 1 1 0.9", "Begin GL_POINTS", "End"}));
	float p[3] = {1, 2, 3}, f[3] = {1, 1, 1};
	OGL_show_force(p, f);
	OGL_show_cg(p);
	OGL_show_probe(f);
	OGL_show_tri(p, f, p);
	auto count_v = [](const V& v) { return std::count_if(v.begin(), v.end(), [](auto& s) { return s[0] == 'V'; }); };
	// Passing false draws and keeps the lists, so the next call must produce the same log. That
	// call passes true and empties them after drawing, which leaves the third with no vertices.
	OGL_draw_and_purge_physics(false);
	V first = take();
	EXPECT_EQ(count_v(first), 2 + 6 + 3 + 1 + 1);
	// A force is drawn from its point to the point plus the force: (1, 2, 3) + (1, 1, 1) = (2, 3,
	// 4).
	EXPECT_NE(std::find(first.begin(), first.end(), "V 2 3 4"), first.end());
	OGL_draw_and_purge_physics(true);
	EXPECT_EQ(take(), first);
	OGL_draw_and_purge_physics(true);
	EXPECT_EQ(count_v(take()), 0);
}

// ---- vertex streams ----

void write_vertices(OGL_vertex_stream& s, int n, float base)
{
	// fill returns room for the next vertex and starts a new batch when the current one is full.
	// Three floats are written whatever the vertex size, so the stream needs at least three per
	// vertex. The x value records the order of writing.
	for (int i = 0; i < n; ++i) {
		float* v = s.fill();
		v[0] = base + i;
		v[1] = 0;
		v[2] = 0;
	}
}

TEST_F(Recorded, StreamBatchesDrawNewestFirst)
{
	// Storage 0 keeps vertices in client memory, while 1 and 2 use buffer objects. The draw order
	// must be the same for each, so the cache and the buffer names are reset per round.
	for (int storage : {0, 1, 2}) {
		OGL_state_forget();
		next_buffer = 1;
		calls.clear();
		OGL_vertex_stream s(3, 4, storage);
		s.pos_offset = 0;
		write_vertices(s, 6, 0);
		EXPECT_EQ(s.count(), 6);
		take();
		s.plot_all(GL_POINTS);
		V sent = take();
		std::vector<std::string> draws;
		for (auto& c : sent)
			if (c.rfind("DrawArrays", 0) == 0) draws.push_back(c);
		// Six vertices in batches of four make one of 4 and one of 2. The newer batch of 2 is
		// drawn first.
		EXPECT_EQ(draws, (V{"DrawArrays GL_POINTS 0 2", "DrawArrays GL_POINTS 0 4"})) << "storage " << storage;
		// Only the position array: no normal, colour or texture arrays.
		for (auto& c : sent) EXPECT_EQ(c.find("EnableClientState"), std::string::npos) << c;
		if (storage == 2) {
			EXPECT_NE(std::find(sent.begin(), sent.end(), "Unmap 2"), sent.end());
		}
	}
}

TEST_F(Recorded, StreamReusesBatchesWithoutNewBuffers)
{
	OGL_vertex_stream s(3, 4, 1);
	s.pos_offset = 0;
	write_vertices(s, 10, 0);  // three batches
	V sent = take();
	EXPECT_EQ(std::count(sent.begin(), sent.end(), "GenBuffers 1"), 3);
	s.reset();
	EXPECT_EQ(s.count(), 0);
	take();
	write_vertices(s, 10, 100);
	sent = take();
	EXPECT_EQ(std::count(sent.begin(), sent.end(), "GenBuffers 1"), 0);
	// The filled list was newest first, so the free list hands out the
	// last batch (buffer 3, still bound) first.
	EXPECT_EQ(sent[0], "BufferData 48 DYNAMIC");
	// The batches are refilled in the order 3, 2, 1 with four vertices each, so buffer 3 starts at
	// 100, buffer 2 at 104 and buffer 1 at 108.
	EXPECT_EQ(buffers[3][0], 100);
	EXPECT_EQ(buffers[1][0], 108);
	s.plot_all(GL_POINTS);
	take();
	{
		OGL_vertex_stream empty(3, 4, 1);
		// A stream with no batch has nothing to bind or draw, so both calls must leave the log
		// empty.
		empty.plot_all(GL_POINTS);
		empty.bind_first_batch();
		EXPECT_EQ(take(), V{});
	}
	// A client stream after a buffer stream first binds buffer 0.
	OGL_vertex_stream client(3, 4, 0);
	client.pos_offset = 0;
	write_vertices(client, 1, 0);
	client.plot_all(GL_POINTS);
	sent = take();
	// Gives the position of a line, or the size of the log when it is missing. That is why the
	// bind is also checked to be below the size: a missing line would otherwise pass as a large
	// number.
	auto at = [&](const char* c) { return std::find(sent.begin(), sent.end(), c) - sent.begin(); };
	EXPECT_LT(at("BindBuffer ARRAY 0"), at("DrawArrays GL_POINTS 0 1"));
	EXPECT_LT(at("BindBuffer ARRAY 0"), int(sent.size()));
}

TEST_F(Recorded, StreamDestructorDeletesItsBuffers)
{
	{
		OGL_vertex_stream s(3, 2, 1);
		s.pos_offset = 0;
		write_vertices(s, 3, 0);
		// Drops the fill calls inside the scope, so the log read after it holds just what the
		// destructor sent. Three vertices in batches of two used two buffers.
		take();
	}
	V sent = take();
	EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](auto& c) { return c.rfind("DeleteBuffers", 0) == 0; }), 2);
}

TEST_F(Recorded, StreamArraysFollowTheOffsets)
{
	// Twelve floats make a stride of 48 bytes, and the offsets count floats. Offsets 3, 6 and 10
	// therefore become 12, 24 and 40 bytes, printed as 0xc, 0x18 and 0x28.
	OGL_vertex_stream s(12, 8, 1);
	s.pos_offset = 0;
	s.nrm_offset = 3;
	s.col_offset = 6;
	s.tex1_offset = 10;
	write_vertices(s, 1, 0);
	take();
	s.bind_first_batch();
	// Unmap comes first because OpenGL can't draw from a buffer that is still mapped. The tex1
	// offset belongs to unit 1, so the client unit is switched there and back around the pointer
	// call.
	EXPECT_EQ(take(), (V{"Unmap 1", "EnableClientState NORMAL_ARRAY", "EnableClientState COLOR_ARRAY",
						  "ClientActiveTexture 1", "EnableClientState TEXTURE_COORD_ARRAY", "ClientActiveTexture 0",
						  "VertexPointer 3 48 (nil)", "NormalPointer 48 0xc", "ColorPointer 4 48 0x18",
						  "ClientActiveTexture 1", "TexCoordPointer 2 48 0x28", "ClientActiveTexture 0"}));
}

TEST_F(Recorded, StreamInstances)
{
	// One attribute location for each of the three matrix rows.
	const GLint loc[3] = {4, 5, 6};
	// Writes a 3 by 4 matrix row by row: identity in the left part and the translation (tx, 2, 3)
	// in the last column.
	auto instance = [](OGL_vertex_stream& s, float tx) {
		float* v = s.fill();
		const float rows[12] = {1, 0, 0, tx, 0, 1, 0, 2, 0, 0, 1, 3};
		std::copy(rows, rows + 12, v);
	};
	{
		OGL_vertex_stream s(12, 2, 1);
		for (int i = 0; i < 3; ++i) instance(s, float(i));
		take();
		s.plot_instances(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr, loc);
		// Three instances in batches of two leave one in buffer 2, drawn first, and two in buffer
		// 1. A divisor of 1 moves to the next matrix per instance instead of per vertex. It is set
		// back to 0 at the end so that later ordinary draws aren't affected.
		EXPECT_EQ(take(), (V{"Unmap 2", "Divisor 4 1", "EnableAttrib 4", "Divisor 5 1",
							  "EnableAttrib 5", "Divisor 6 1", "EnableAttrib 6", "AttribPointer 4 4 48 0",
							  "AttribPointer 5 4 48 16", "AttribPointer 6 4 48 32",
							  "DrawElementsInstanced 36 x1 (buffer 2)", "BindBuffer ARRAY 1", "AttribPointer 4 4 48 0",
							  "AttribPointer 5 4 48 16", "AttribPointer 6 4 48 32",
							  "DrawElementsInstanced 36 x2 (buffer 1)", "Divisor 4 0", "DisableAttrib 4", "Divisor 5 0",
							  "DisableAttrib 5", "Divisor 6 0", "DisableAttrib 6"}));
	}
	take();
	OGL_vertex_stream c(12, 4, 0);
	instance(c, 7);
	// Without a buffer the rows are sent as constant attributes and the instance is drawn by an
	// ordinary call. Constant attributes stay set after a draw, so identity rows are put back for
	// whatever uses these locations next.
	c.plot_instances(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, loc);
	EXPECT_EQ(take(), (V{"Attrib 4 1 0 0 7", "Attrib 5 0 1 0 2", "Attrib 6 0 0 1 3", "DrawElements GL_TRIANGLES 6",
						  "Attrib 4 1 0 0 0", "Attrib 5 0 1 0 0", "Attrib 6 0 0 1 0"}));
	// With no locations given, the matrix stack is used. OpenGL takes matrices column by column,
	// so the stored rows are turned round and the translation moves to the end as 7 2 3 1.
	c.plot_instances(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, nullptr);
	EXPECT_EQ(take(), (V{"PushMatrix", "MultMatrixf 1 0 0 0 0 1 0 0 0 0 1 0 7 2 3 1", "DrawElements GL_TRIANGLES 6",
						  "PopMatrix"}));
}

}  // namespace
