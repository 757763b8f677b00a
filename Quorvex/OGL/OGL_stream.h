// Vertex streams: vertices written one at a time into fixed-size batches
// (client memory or mapped buffer objects) and drawn batch by batch, as
// plain arrays or as instance transforms of an indexed mesh. Batches are
// kept for reuse after a reset. GL thread only.
#pragma once

#include <GL/gl.h>

typedef int stream_storage_option;  // 0 client memory, 1 dynamic buffer, 2 static buffer

class OGL_vertex_stream {
public:
	// Offsets count floats from the start of a vertex; -1 is absent.
	int pos_count = 3;
	int pos_offset = -1;
	int nrm_offset = -1;
	int col_offset = -1;  // four floats
	int tex0_offset = -1; // two floats
	int tex1_offset = -1; // two floats

	OGL_vertex_stream(int floats_per_vertex, int vertices_per_batch, stream_storage_option storage);
	~OGL_vertex_stream();
	OGL_vertex_stream(const OGL_vertex_stream&) = delete;
	OGL_vertex_stream& operator=(const OGL_vertex_stream&) = delete;

	int count() const { return written; }
	// Room for one vertex, to be filled at once.
	float* fill();
	void open_batch();
	void close_batch();  // only while a batch is open
	void reset();
	void bind_first_batch();
	void plot_all(GLenum mode);
	// Each vertex is 12 floats: the first three rows of a row-major
	// transform. locations: null or three vertex-attribute locations.
	void plot_instances(GLenum mode, GLsizei count, GLenum type, const void* indices, const GLint* locations);

private:
	// Client memory: the vertices follow the record.
	struct batch {
		batch* next;
		int vertices;
		unsigned buffer;  // buffer storage: its buffer object
	};
	static float* data_of(batch* b) { return reinterpret_cast<float*>(b + 1); }

	batch* make_batch();
	void set_arrays(batch* b);
	void bind_batch_buffer(batch* b);

	int floats_per_vertex;
	int vertices_per_batch;
	stream_storage_option storage;
	batch* free_list = nullptr;
	batch* filled = nullptr;
	batch* open = nullptr;
	int written = 0;
	int free_slots = 0;
	float* write_ptr = nullptr;
};
