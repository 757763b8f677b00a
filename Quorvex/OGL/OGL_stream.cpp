/*
 * Collects vertices or instance records in fixed-size batches and draws them batch by batch. A
 * batch moves from the free list to open, where fill hands out its slots, then to the filled list,
 * and reset returns it for reuse. Storage 0 keeps the data in client memory behind the batch
 * header; other values use a GL buffer that is mapped while its batch is open. Drawing closes the
 * open batch first and leaves the filled ones in place, so the same contents can be drawn again
 * until reset.
 */
#include "Quorvex/OGL/OGL_stream.h"

#include <cstdlib>

#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_state.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/UTL/UTL_stats.h"

namespace {

UTL_stat use_mbr("vbo_stream/use_mbr", 5, 0.0f);
UTL_timer_stat alloc_time("vbo_stream/alloc_time", 4);
UTL_stat maps_per_sec("vbo_stream/maps_per_sec", 4, 0.0f);

// A buffer offset or a client address as the pointer GL wants.
const void* at(const char* base, int offset_floats) { return base + offset_floats * 4; }

}  // namespace

OGL_vertex_stream::OGL_vertex_stream(int floats_per_vertex, int vertices_per_batch, stream_storage_option storage)
	: floats_per_vertex(floats_per_vertex), vertices_per_batch(vertices_per_batch), storage(storage)
{
}

OGL_vertex_stream::~OGL_vertex_stream()
{
	// Moves the open and filled batches to the free list, so the loop below meets every batch
	// once.
	reset();
	while (free_list) {
		batch* b = free_list;
		free_list = b->next;
		if (storage != 0) glExt.glDeleteBuffersARB(1, &b->buffer);
		free(b);
	}
}

OGL_vertex_stream::batch* OGL_vertex_stream::make_batch()
{
	unsigned size = sizeof(batch);
	// For client memory the vertices share the header's allocation, so one free releases both.
	if (storage == 0) size += unsigned(vertices_per_batch) * unsigned(floats_per_vertex) * 4;
	batch* b = static_cast<batch*>(malloc_retry(size));
	b->next = nullptr;
	b->vertices = 0;
	b->buffer = 0;
	if (storage != 0) glExt.glGenBuffersARB(1, &b->buffer);
	return b;
}

void OGL_vertex_stream::open_batch()
{
	batch* b = free_list;
	bool reused = b != nullptr;
	if (b)
		free_list = b->next;
	else
		b = make_batch();
	b->next = nullptr;
	open = b;
	free_slots = vertices_per_batch;
	b->vertices = 0;
	if (storage == 0) {
		write_ptr = data_of(b);
		return;
	}
	OGL_bind_vbo(b->buffer);
	alloc_time.start();
	GLsizeiptr size = GLsizeiptr(vertices_per_batch) * floats_per_vertex * 4;
	void* p;
	// Only a reused buffer has storage to map by range. The flags let GL drop the old contents and
	// not wait for draws still using them.
	if (reused && glExt.glMapBufferRange && use_mbr.value > 0) {
		p = glExt.glMapBufferRange(GL_ARRAY_BUFFER, 0, size,
			GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
	} else {
		// Giving null data allocates fresh storage of the same size, so writing need not wait for
		// draws that still read the old one.
		glExt.glBufferDataARB(GL_ARRAY_BUFFER, size, nullptr, storage == 2 ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
		p = glExt.glMapBufferARB(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
	}
	write_ptr = static_cast<float*>(p);
	maps_per_sec.value += 1;
	alloc_time.stop();
}

// GL cannot draw from a buffer while it is mapped this way, so each batch must pass through here
// before use. It goes to the front of the list, and batches are therefore drawn newest first.
void OGL_vertex_stream::close_batch()
{
	if (storage != 0) {
		OGL_bind_vbo(open->buffer);
		glExt.glUnmapBufferARB(GL_ARRAY_BUFFER);
	}
	open->next = filled;
	filled = open;
	free_slots = 0;
	open = nullptr;
}

// Returns room for one vertex of floats_per_vertex floats, which the caller must write before the
// stream is next drawn or reset. A full batch is closed only by the following call: with 100
// vertices per batch, the 101st call closes it, so the pointer from the 100th stays usable until
// then.
float* OGL_vertex_stream::fill()
{
	if (!open) {
		open_batch();
	} else if (free_slots == 0) {
		close_batch();
		open_batch();
	}
	float* p = write_ptr;
	write_ptr += floats_per_vertex;
	--free_slots;
	++open->vertices;
	++written;
	return p;
}

void OGL_vertex_stream::reset()
{
	if (open) close_batch();
	if (filled) {
		// Added at the end while open_batch takes from the front, so batches that have been free
		// longer are reused first.
		batch** tail = &free_list;
		while (*tail) tail = &(*tail)->next;
		*tail = filled;
		filled = nullptr;
	}
	written = 0;
}

void OGL_vertex_stream::bind_batch_buffer(batch* b) { OGL_bind_vbo(storage != 0 ? b->buffer : 0); }

// Negative offsets mark absent attributes. GL ties each pointer to the array buffer bound at the
// time, so bind_batch_buffer must run first.
void OGL_vertex_stream::set_arrays(batch* b)
{
	const char* base = storage != 0 ? nullptr : reinterpret_cast<const char*>(data_of(b));
	GLsizei stride = floats_per_vertex * 4;
	if (pos_offset >= 0) glVertexPointer(pos_count, GL_FLOAT, stride, at(base, pos_offset));
	if (nrm_offset >= 0) glNormalPointer(GL_FLOAT, stride, at(base, nrm_offset));
	if (col_offset >= 0) glColorPointer(4, GL_FLOAT, stride, at(base, col_offset));
	if (tex1_offset >= 0) {
		glClientActiveTexture(GL_TEXTURE1);
		glTexCoordPointer(2, GL_FLOAT, stride, at(base, tex1_offset));
		glClientActiveTexture(GL_TEXTURE0);
	}
	if (tex0_offset >= 0) glTexCoordPointer(2, GL_FLOAT, stride, at(base, tex0_offset));
}

// Prepares only the head of the filled list, the batch closed last, for a caller that issues its
// own draw.
void OGL_vertex_stream::bind_first_batch()
{
	if (open) close_batch();
	if (!filled) return;
	OGL_setclientstate(nrm_offset >= 0, col_offset >= 0,
		(unsigned char)((tex0_offset >= 0 ? 1 : 0) | (tex1_offset >= 0 ? 2 : 0)));
	bind_batch_buffer(filled);
	set_arrays(filled);
}

void OGL_vertex_stream::plot_all(GLenum mode)
{
	if (open) close_batch();
	if (!filled) return;
	OGL_setclientstate(nrm_offset >= 0, col_offset >= 0,
		(unsigned char)((tex0_offset >= 0 ? 1 : 0) | (tex1_offset >= 0 ? 2 : 0)));
	bind_batch_buffer(filled);
	for (batch* b = filled; b; b = b->next) {
		bind_batch_buffer(b);
		set_arrays(b);
		glDrawArrays(mode, 0, b->vertices);
	}
}

// Draws an indexed mesh once per record, each record starting with the three rows of a 3x4 matrix.
// The mesh's own arrays and index source must be set up by the caller. The three ways differ in
// where the matrix goes: instanced attributes, constant attributes or the GL matrix stack.
void OGL_vertex_stream::plot_instances(GLenum mode, GLsizei count, GLenum type, const void* indices,
	const GLint* locations)
{
	if (open) close_batch();
	if (!filled) return;
	const int stride = floats_per_vertex;
	if (storage != 0) {
		// Needs locations and instancing (the caller's contract).
		if (!locations || !glExt.instance_avail) return;
		for (int k = 0; k < 3; ++k) {
			// A divisor of 1 moves the attribute on once per instance instead of once per vertex.
			// It stays with the attribute index, so it is put back to 0 after drawing.
			glExt.glVertexAttribDivisorARB(locations[k], 1);
			glExt.glEnableVertexAttribArray(locations[k]);
		}
		for (batch* b = filled; b; b = b->next) {
			bind_batch_buffer(b);
			// Rows lie 16 bytes apart in records of 48, so buffer storage needs floats_per_vertex
			// to be 12 here.
			for (int k = 0; k < 3; ++k)
				glExt.glVertexAttribPointer(locations[k], 4, GL_FLOAT, GL_FALSE, 48,
					reinterpret_cast<const void*>(uintptr_t(16 * k)));
			glExt.glDrawElementsInstancedARB(mode, count, type, indices, b->vertices);
		}
		for (int k = 0; k < 3; ++k) {
			glExt.glVertexAttribDivisorARB(locations[k], 0);
			glExt.glDisableVertexAttribArray(locations[k]);
		}
	} else if (locations) {
		for (batch* b = filled; b; b = b->next)
			for (int i = 0; i < b->vertices; ++i) {
				const float* row = data_of(b) + i * stride;
				for (int k = 0; k < 3; ++k) glExt.glVertexAttrib4fv(locations[k], row + 4 * k);
				glDrawElements(mode, count, type, indices);
			}
		// Constant attributes keep their last value, so identity rows are left for later draws
		// with the same shader.
		glExt.glVertexAttrib4f(locations[0], 1, 0, 0, 0);
		glExt.glVertexAttrib4f(locations[1], 0, 1, 0, 0);
		glExt.glVertexAttrib4f(locations[2], 0, 0, 1, 0);
	} else {
		for (batch* b = filled; b; b = b->next)
			for (int i = 0; i < b->vertices; ++i) {
				const float* r0 = data_of(b) + i * stride;
				const float *r1 = r0 + 4, *r2 = r0 + 8;
				// Turns the rows into GL's column-major order: a translation of 5, 6, 7 sits in
				// r0[3], r1[3], r2[3] and lands in m[12] to m[14].
				const float m[16] = {r0[0], r1[0], r2[0], 0, r0[1], r1[1], r2[1], 0, r0[2], r1[2], r2[2], 0, r0[3],
					r1[3], r2[3], 1};
				glPushMatrix();
				glMultMatrixf(m);
				glDrawElements(mode, count, type, indices);
				glPopMatrix();
			}
	}
}
