// The entry points beyond OpenGL 1.1 that the capability record holds, in
// the record's order. Each row: field name, pointer type, the GL version
// (times 100) that made the suffix-less function core with the same
// parameters (0: never), the extensions that provide the "ARB" form, and
// those that provide the "EXT" form. A name counts as found only when the
// driver advertises it this way (some drivers hand out an address for any
// name at all).
// QV_GL_PROC(name, type, core, arb_extensions, ext_extensions)
#define QV_GL_TEXCOMP "GL_ARB_texture_compression"
// Fourth-column value for the eleven buffer object rows, from glBindBufferARB to
// glGetBufferPointervARB, all core since 1.5. The later buffer calls do not share it:
// glMapBufferRange and glFlushMappedBufferRange (3.0) and glCopyBufferSubData (3.1) leave both
// extension columns empty, so a driver offering buffers only through this extension still lacks
// them, and code using them needs its own check. Like the other short names here, it is replaced
// only when QV_GL_PROCS is expanded, so it must still be defined at that point; undefining it at
// the end of the header would break every user of the list.
#define QV_GL_VBO "GL_ARB_vertex_buffer_object"
// Fourth-column value for the eight query rows, from glGenQueriesARB to glGetQueryObjectuivARB.
// They share core version 150 with the buffer rows but depend on a different extension, so below
// OpenGL 1.5 a driver may supply one group without the other. Test the pointers of the group about
// to be used rather than taking buffers as proof of queries. From 1.5 on, the core functions
// without the suffix fill the same fields, so callers keep using the ARB field names either way.
#define QV_GL_QUERY "GL_ARB_occlusion_query"
// Fifth-column value for the seventeen renderbuffer and framebuffer rows, from glIsRenderbufferEXT
// to glGenerateMipmapEXT, core since 3.0. Mipmap generation belongs here because this extension
// introduced it. glBlitFramebufferEXT follows these rows but names GL_EXT_framebuffer_blit
// instead: before 3.0 a driver can have framebuffer objects and no blit, so the blit pointer needs
// a check of its own. The name goes in the fifth column, not the fourth, since the functions carry
// the EXT suffix; in the fourth it would be taken as the source of an ARB form.
#define QV_GL_FBO "GL_EXT_framebuffer_object"
#define QV_GL_DB2 "GL_EXT_draw_buffers2"
// Fifth-column value for eleven rows: the unsigned uniform setters, the unsigned uniform getter
// and the two fragment output location calls, core since 3.0. The float and signed integer uniform
// rows are separate, being core since 2.0 with no extension named. A 2.0 driver can therefore have
// glUniform1i and yet no glUniform1uiEXT, so shaders with unsigned uniforms need the stricter
// check.
#define QV_GL_GS4 "GL_EXT_gpu_shader4"

// Expands X once per row, so one list can yield fields, names and lookups that agree. Nothing
// separates the rows: X must supply its own semicolon or comma. The pointer types come from the
// OpenGL extension header, which must be included before an expansion that uses them. Row order is
// the record's order, so moving a row moves its field. Each row but the last ends in a backslash,
// and a // comment inside would swallow every row after it, because lines are joined before
// comments are removed. Rows with two empty strings, such as glDrawBuffers at 200, depend on the
// core version alone.
#define QV_GL_PROCS(X) \
	X(glCompressedTexImage3DARB, PFNGLCOMPRESSEDTEXIMAGE3DARBPROC, 130, QV_GL_TEXCOMP, "") \
	X(glCompressedTexImage2DARB, PFNGLCOMPRESSEDTEXIMAGE2DARBPROC, 130, QV_GL_TEXCOMP, "") \
	X(glCompressedTexImage1DARB, PFNGLCOMPRESSEDTEXIMAGE1DARBPROC, 130, QV_GL_TEXCOMP, "") \
	X(glCompressedTexSubImage3DARB, PFNGLCOMPRESSEDTEXSUBIMAGE3DARBPROC, 130, QV_GL_TEXCOMP, "") \
	X(glCompressedTexSubImage2DARB, PFNGLCOMPRESSEDTEXSUBIMAGE2DARBPROC, 130, QV_GL_TEXCOMP, "") \
	X(glCompressedTexSubImage1DARB, PFNGLCOMPRESSEDTEXSUBIMAGE1DARBPROC, 130, QV_GL_TEXCOMP, "") \
	X(glGetCompressedTexImageARB, PFNGLGETCOMPRESSEDTEXIMAGEARBPROC, 130, QV_GL_TEXCOMP, "") \
	X(glBlendFuncSeparateEXT, PFNGLBLENDFUNCSEPARATEEXTPROC, 140, "", "GL_EXT_blend_func_separate") \
	X(glBindBufferARB, PFNGLBINDBUFFERARBPROC, 150, QV_GL_VBO, "") \
	X(glDeleteBuffersARB, PFNGLDELETEBUFFERSARBPROC, 150, QV_GL_VBO, "") \
	X(glGenBuffersARB, PFNGLGENBUFFERSARBPROC, 150, QV_GL_VBO, "") \
	X(glIsBufferARB, PFNGLISBUFFERARBPROC, 150, QV_GL_VBO, "") \
	X(glBufferDataARB, PFNGLBUFFERDATAARBPROC, 150, QV_GL_VBO, "") \
	X(glBufferSubDataARB, PFNGLBUFFERSUBDATAARBPROC, 150, QV_GL_VBO, "") \
	X(glGetBufferSubDataARB, PFNGLGETBUFFERSUBDATAARBPROC, 150, QV_GL_VBO, "") \
	X(glMapBufferARB, PFNGLMAPBUFFERARBPROC, 150, QV_GL_VBO, "") \
	X(glUnmapBufferARB, PFNGLUNMAPBUFFERARBPROC, 150, QV_GL_VBO, "") \
	X(glGetBufferParameterivARB, PFNGLGETBUFFERPARAMETERIVARBPROC, 150, QV_GL_VBO, "") \
	X(glGetBufferPointervARB, PFNGLGETBUFFERPOINTERVARBPROC, 150, QV_GL_VBO, "") \
	X(glGenQueriesARB, PFNGLGENQUERIESARBPROC, 150, QV_GL_QUERY, "") \
	X(glDeleteQueriesARB, PFNGLDELETEQUERIESARBPROC, 150, QV_GL_QUERY, "") \
	X(glIsQueryARB, PFNGLISQUERYARBPROC, 150, QV_GL_QUERY, "") \
	X(glBeginQueryARB, PFNGLBEGINQUERYARBPROC, 150, QV_GL_QUERY, "") \
	X(glEndQueryARB, PFNGLENDQUERYARBPROC, 150, QV_GL_QUERY, "") \
	X(glGetQueryivARB, PFNGLGETQUERYIVARBPROC, 150, QV_GL_QUERY, "") \
	X(glGetQueryObjectivARB, PFNGLGETQUERYOBJECTIVARBPROC, 150, QV_GL_QUERY, "") \
	X(glGetQueryObjectuivARB, PFNGLGETQUERYOBJECTUIVARBPROC, 150, QV_GL_QUERY, "") \
	X(glBlendEquationSeparateEXT, PFNGLBLENDEQUATIONSEPARATEEXTPROC, 200, "", "GL_EXT_blend_equation_separate") \
	X(glDrawBuffers, PFNGLDRAWBUFFERSPROC, 200, "", "") \
	X(glVertexAttrib1d, PFNGLVERTEXATTRIB1DPROC, 200, "", "") \
	X(glVertexAttrib1dv, PFNGLVERTEXATTRIB1DVPROC, 200, "", "") \
	X(glVertexAttrib1f, PFNGLVERTEXATTRIB1FPROC, 200, "", "") \
	X(glVertexAttrib1fv, PFNGLVERTEXATTRIB1FVPROC, 200, "", "") \
	X(glVertexAttrib1s, PFNGLVERTEXATTRIB1SPROC, 200, "", "") \
	X(glVertexAttrib1sv, PFNGLVERTEXATTRIB1SVPROC, 200, "", "") \
	X(glVertexAttrib2d, PFNGLVERTEXATTRIB2DPROC, 200, "", "") \
	X(glVertexAttrib2dv, PFNGLVERTEXATTRIB2DVPROC, 200, "", "") \
	X(glVertexAttrib2f, PFNGLVERTEXATTRIB2FPROC, 200, "", "") \
	X(glVertexAttrib2fv, PFNGLVERTEXATTRIB2FVPROC, 200, "", "") \
	X(glVertexAttrib2s, PFNGLVERTEXATTRIB2SPROC, 200, "", "") \
	X(glVertexAttrib2sv, PFNGLVERTEXATTRIB2SVPROC, 200, "", "") \
	X(glVertexAttrib3d, PFNGLVERTEXATTRIB3DPROC, 200, "", "") \
	X(glVertexAttrib3dv, PFNGLVERTEXATTRIB3DVPROC, 200, "", "") \
	X(glVertexAttrib3f, PFNGLVERTEXATTRIB3FPROC, 200, "", "") \
	X(glVertexAttrib3fv, PFNGLVERTEXATTRIB3FVPROC, 200, "", "") \
	X(glVertexAttrib3s, PFNGLVERTEXATTRIB3SPROC, 200, "", "") \
	X(glVertexAttrib3sv, PFNGLVERTEXATTRIB3SVPROC, 200, "", "") \
	X(glVertexAttrib4Nbv, PFNGLVERTEXATTRIB4NBVPROC, 200, "", "") \
	X(glVertexAttrib4Niv, PFNGLVERTEXATTRIB4NIVPROC, 200, "", "") \
	X(glVertexAttrib4Nsv, PFNGLVERTEXATTRIB4NSVPROC, 200, "", "") \
	X(glVertexAttrib4Nub, PFNGLVERTEXATTRIB4NUBPROC, 200, "", "") \
	X(glVertexAttrib4Nubv, PFNGLVERTEXATTRIB4NUBVPROC, 200, "", "") \
	X(glVertexAttrib4Nuiv, PFNGLVERTEXATTRIB4NUIVPROC, 200, "", "") \
	X(glVertexAttrib4Nusv, PFNGLVERTEXATTRIB4NUSVPROC, 200, "", "") \
	X(glVertexAttrib4bv, PFNGLVERTEXATTRIB4BVPROC, 200, "", "") \
	X(glVertexAttrib4d, PFNGLVERTEXATTRIB4DPROC, 200, "", "") \
	X(glVertexAttrib4dv, PFNGLVERTEXATTRIB4DVPROC, 200, "", "") \
	X(glVertexAttrib4f, PFNGLVERTEXATTRIB4FPROC, 200, "", "") \
	X(glVertexAttrib4fv, PFNGLVERTEXATTRIB4FVPROC, 200, "", "") \
	X(glVertexAttrib4iv, PFNGLVERTEXATTRIB4IVPROC, 200, "", "") \
	X(glVertexAttrib4s, PFNGLVERTEXATTRIB4SPROC, 200, "", "") \
	X(glVertexAttrib4sv, PFNGLVERTEXATTRIB4SVPROC, 200, "", "") \
	X(glVertexAttrib4ubv, PFNGLVERTEXATTRIB4UBVPROC, 200, "", "") \
	X(glVertexAttrib4uiv, PFNGLVERTEXATTRIB4UIVPROC, 200, "", "") \
	X(glVertexAttrib4usv, PFNGLVERTEXATTRIB4USVPROC, 200, "", "") \
	X(glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC, 200, "", "") \
	X(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC, 200, "", "") \
	X(glDisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC, 200, "", "") \
	X(glGetVertexAttribdv, PFNGLGETVERTEXATTRIBDVPROC, 200, "", "") \
	X(glGetVertexAttribfv, PFNGLGETVERTEXATTRIBFVPROC, 200, "", "") \
	X(glGetVertexAttribiv, PFNGLGETVERTEXATTRIBIVPROC, 200, "", "") \
	X(glGetVertexAttribPointerv, PFNGLGETVERTEXATTRIBPOINTERVPROC, 200, "", "") \
	X(glDeleteShader, PFNGLDELETESHADERPROC, 200, "", "") \
	X(glDetachShader, PFNGLDETACHSHADERPROC, 200, "", "") \
	X(glCreateShader, PFNGLCREATESHADERPROC, 200, "", "") \
	X(glShaderSource, PFNGLSHADERSOURCEPROC, 200, "", "") \
	X(glCompileShader, PFNGLCOMPILESHADERPROC, 200, "", "") \
	X(glCreateProgram, PFNGLCREATEPROGRAMPROC, 200, "", "") \
	X(glAttachShader, PFNGLATTACHSHADERPROC, 200, "", "") \
	X(glLinkProgram, PFNGLLINKPROGRAMPROC, 200, "", "") \
	X(glUseProgram, PFNGLUSEPROGRAMPROC, 200, "", "") \
	X(glDeleteProgram, PFNGLDELETEPROGRAMPROC, 200, "", "") \
	X(glValidateProgram, PFNGLVALIDATEPROGRAMPROC, 200, "", "") \
	X(glUniform1f, PFNGLUNIFORM1FPROC, 200, "", "") \
	X(glUniform2f, PFNGLUNIFORM2FPROC, 200, "", "") \
	X(glUniform3f, PFNGLUNIFORM3FPROC, 200, "", "") \
	X(glUniform4f, PFNGLUNIFORM4FPROC, 200, "", "") \
	X(glUniform1i, PFNGLUNIFORM1IPROC, 200, "", "") \
	X(glUniform2i, PFNGLUNIFORM2IPROC, 200, "", "") \
	X(glUniform3i, PFNGLUNIFORM3IPROC, 200, "", "") \
	X(glUniform4i, PFNGLUNIFORM4IPROC, 200, "", "") \
	X(glUniform1fv, PFNGLUNIFORM1FVPROC, 200, "", "") \
	X(glUniform2fv, PFNGLUNIFORM2FVPROC, 200, "", "") \
	X(glUniform3fv, PFNGLUNIFORM3FVPROC, 200, "", "") \
	X(glUniform4fv, PFNGLUNIFORM4FVPROC, 200, "", "") \
	X(glUniform1iv, PFNGLUNIFORM1IVPROC, 200, "", "") \
	X(glUniform2iv, PFNGLUNIFORM2IVPROC, 200, "", "") \
	X(glUniform3iv, PFNGLUNIFORM3IVPROC, 200, "", "") \
	X(glUniform4iv, PFNGLUNIFORM4IVPROC, 200, "", "") \
	X(glUniformMatrix2fv, PFNGLUNIFORMMATRIX2FVPROC, 200, "", "") \
	X(glUniformMatrix3fv, PFNGLUNIFORMMATRIX3FVPROC, 200, "", "") \
	X(glUniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC, 200, "", "") \
	X(glIsShader, PFNGLISSHADERPROC, 200, "", "") \
	X(glIsProgram, PFNGLISPROGRAMPROC, 200, "", "") \
	X(glGetShaderiv, PFNGLGETSHADERIVPROC, 200, "", "") \
	X(glGetProgramiv, PFNGLGETPROGRAMIVPROC, 200, "", "") \
	X(glGetAttachedShaders, PFNGLGETATTACHEDSHADERSPROC, 200, "", "") \
	X(glGetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC, 200, "", "") \
	X(glGetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC, 200, "", "") \
	X(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC, 200, "", "") \
	X(glGetActiveUniform, PFNGLGETACTIVEUNIFORMPROC, 200, "", "") \
	X(glGetUniformfv, PFNGLGETUNIFORMFVPROC, 200, "", "") \
	X(glGetUniformiv, PFNGLGETUNIFORMIVPROC, 200, "", "") \
	X(glGetShaderSource, PFNGLGETSHADERSOURCEPROC, 200, "", "") \
	X(glBindAttribLocation, PFNGLBINDATTRIBLOCATIONPROC, 200, "", "") \
	X(glGetActiveAttrib, PFNGLGETACTIVEATTRIBPROC, 200, "", "") \
	X(glGetAttribLocation, PFNGLGETATTRIBLOCATIONPROC, 200, "", "") \
	X(glStencilFuncSeparate, PFNGLSTENCILFUNCSEPARATEPROC, 200, "", "") \
	X(glStencilOpSeparate, PFNGLSTENCILOPSEPARATEPROC, 200, "", "") \
	X(glStencilMaskSeparate, PFNGLSTENCILMASKSEPARATEPROC, 200, "", "") \
	X(glUniformMatrix2x3fv, PFNGLUNIFORMMATRIX2X3FVPROC, 210, "", "") \
	X(glUniformMatrix3x2fv, PFNGLUNIFORMMATRIX3X2FVPROC, 210, "", "") \
	X(glUniformMatrix2x4fv, PFNGLUNIFORMMATRIX2X4FVPROC, 210, "", "") \
	X(glUniformMatrix4x2fv, PFNGLUNIFORMMATRIX4X2FVPROC, 210, "", "") \
	X(glUniformMatrix3x4fv, PFNGLUNIFORMMATRIX3X4FVPROC, 210, "", "") \
	X(glUniformMatrix4x3fv, PFNGLUNIFORMMATRIX4X3FVPROC, 210, "", "") \
	X(glProgramParameteriEXT, PFNGLPROGRAMPARAMETERIEXTPROC, 0, "GL_ARB_geometry_shader4", "GL_EXT_geometry_shader4") \
	X(glUniformBufferEXT, PFNGLUNIFORMBUFFEREXTPROC, 0, "", "GL_EXT_bindable_uniform") \
	X(glGetUniformBufferSizeEXT, PFNGLGETUNIFORMBUFFERSIZEEXTPROC, 0, "", "GL_EXT_bindable_uniform") \
	X(glGetUniformOffsetEXT, PFNGLGETUNIFORMOFFSETEXTPROC, 0, "", "GL_EXT_bindable_uniform") \
	X(glIsRenderbufferEXT, PFNGLISRENDERBUFFEREXTPROC, 300, "", QV_GL_FBO) \
	X(glBindRenderbufferEXT, PFNGLBINDRENDERBUFFEREXTPROC, 300, "", QV_GL_FBO) \
	X(glDeleteRenderbuffersEXT, PFNGLDELETERENDERBUFFERSEXTPROC, 300, "", QV_GL_FBO) \
	X(glGenRenderbuffersEXT, PFNGLGENRENDERBUFFERSEXTPROC, 300, "", QV_GL_FBO) \
	X(glRenderbufferStorageEXT, PFNGLRENDERBUFFERSTORAGEEXTPROC, 300, "", QV_GL_FBO) \
	X(glGetRenderbufferParameterivEXT, PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC, 300, "", QV_GL_FBO) \
	X(glIsFramebufferEXT, PFNGLISFRAMEBUFFEREXTPROC, 300, "", QV_GL_FBO) \
	X(glBindFramebufferEXT, PFNGLBINDFRAMEBUFFEREXTPROC, 300, "", QV_GL_FBO) \
	X(glDeleteFramebuffersEXT, PFNGLDELETEFRAMEBUFFERSEXTPROC, 300, "", QV_GL_FBO) \
	X(glGenFramebuffersEXT, PFNGLGENFRAMEBUFFERSEXTPROC, 300, "", QV_GL_FBO) \
	X(glCheckFramebufferStatusEXT, PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, 300, "", QV_GL_FBO) \
	X(glFramebufferTexture1DEXT, PFNGLFRAMEBUFFERTEXTURE1DEXTPROC, 300, "", QV_GL_FBO) \
	X(glFramebufferTexture2DEXT, PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, 300, "", QV_GL_FBO) \
	X(glFramebufferTexture3DEXT, PFNGLFRAMEBUFFERTEXTURE3DEXTPROC, 300, "", QV_GL_FBO) \
	X(glFramebufferRenderbufferEXT, PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, 300, "", QV_GL_FBO) \
	X(glGetFramebufferAttachmentParameterivEXT, PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC, 300, "", QV_GL_FBO) \
	X(glGenerateMipmapEXT, PFNGLGENERATEMIPMAPEXTPROC, 300, "", QV_GL_FBO) \
	X(glBlitFramebufferEXT, PFNGLBLITFRAMEBUFFEREXTPROC, 300, "", "GL_EXT_framebuffer_blit") \
	X(glColorMaskIndexedEXT, PFNGLCOLORMASKINDEXEDEXTPROC, 0, "", QV_GL_DB2) \
	X(glGetBooleanIndexedvEXT, PFNGLGETBOOLEANINDEXEDVEXTPROC, 0, "", QV_GL_DB2 " GL_EXT_transform_feedback") \
	X(glGetIntegerIndexedvEXT, PFNGLGETINTEGERINDEXEDVEXTPROC, 0, "", QV_GL_DB2 " GL_EXT_transform_feedback") \
	X(glEnableIndexedEXT, PFNGLENABLEINDEXEDEXTPROC, 0, "", QV_GL_DB2) \
	X(glDisableIndexedEXT, PFNGLDISABLEINDEXEDEXTPROC, 0, "", QV_GL_DB2) \
	X(glIsEnabledIndexedEXT, PFNGLISENABLEDINDEXEDEXTPROC, 0, "", QV_GL_DB2) \
	X(glVertexAttribDivisorARB, PFNGLVERTEXATTRIBDIVISORARBPROC, 330, "GL_ARB_instanced_arrays", "") \
	X(glDrawArraysInstancedARB, PFNGLDRAWARRAYSINSTANCEDARBPROC, 310, "GL_ARB_draw_instanced GL_ARB_instanced_arrays", "") \
	X(glDrawElementsInstancedARB, PFNGLDRAWELEMENTSINSTANCEDARBPROC, 310, "GL_ARB_draw_instanced GL_ARB_instanced_arrays", "") \
	X(glGetUniformuivEXT, PFNGLGETUNIFORMUIVEXTPROC, 300, "", QV_GL_GS4) \
	X(glBindFragDataLocationEXT, PFNGLBINDFRAGDATALOCATIONEXTPROC, 300, "", QV_GL_GS4) \
	X(glGetFragDataLocationEXT, PFNGLGETFRAGDATALOCATIONEXTPROC, 300, "", QV_GL_GS4) \
	X(glUniform1uiEXT, PFNGLUNIFORM1UIEXTPROC, 300, "", QV_GL_GS4) \
	X(glUniform2uiEXT, PFNGLUNIFORM2UIEXTPROC, 300, "", QV_GL_GS4) \
	X(glUniform3uiEXT, PFNGLUNIFORM3UIEXTPROC, 300, "", QV_GL_GS4) \
	X(glUniform4uiEXT, PFNGLUNIFORM4UIEXTPROC, 300, "", QV_GL_GS4) \
	X(glUniform1uivEXT, PFNGLUNIFORM1UIVEXTPROC, 300, "", QV_GL_GS4) \
	X(glUniform2uivEXT, PFNGLUNIFORM2UIVEXTPROC, 300, "", QV_GL_GS4) \
	X(glUniform3uivEXT, PFNGLUNIFORM3UIVEXTPROC, 300, "", QV_GL_GS4) \
	X(glUniform4uivEXT, PFNGLUNIFORM4UIVEXTPROC, 300, "", QV_GL_GS4) \
	X(glFenceSync, PFNGLFENCESYNCPROC, 320, "", "") \
	X(glIsSync, PFNGLISSYNCPROC, 320, "", "") \
	X(glDeleteSync, PFNGLDELETESYNCPROC, 320, "", "") \
	X(glClientWaitSync, PFNGLCLIENTWAITSYNCPROC, 320, "", "") \
	X(glWaitSync, PFNGLWAITSYNCPROC, 320, "", "") \
	X(glGetInteger64v, PFNGLGETINTEGER64VPROC, 320, "", "") \
	X(glGetSynciv, PFNGLGETSYNCIVPROC, 320, "", "") \
	X(glCopyBufferSubData, PFNGLCOPYBUFFERSUBDATAPROC, 310, "", "") \
	X(glMapBufferRange, PFNGLMAPBUFFERRANGEPROC, 300, "", "") \
	X(glFlushMappedBufferRange, PFNGLFLUSHMAPPEDBUFFERRANGEPROC, 300, "", "")
