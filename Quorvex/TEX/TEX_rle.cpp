/*
 * Packs 32-bit pixels into a stream of counts and pixels, and decodes rectangles of it by plain
 * copy, by alpha blending or by mixing two streams. The packer cuts each image row into tile-wide
 * segments, fills them up with blank pixels and closes the stream with a 0. The decoders walk the
 * stream from its start through rle_reader, first to the region and then over the gap after each
 * row, so the work grows with the distance skipped.
 */
#include "Quorvex/TEX/TEX_rle.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Quorvex/UTL/UTL_memory.h"

namespace {
void put_literal(std::vector<int32_t>& s, const uint32_t* p, int n)
{
	s.push_back(n);
	for (int i = 0; i < n; ++i) s.push_back(static_cast<int32_t>(p[i]));
}

void put_repeat(std::vector<int32_t>& s, uint32_t pixel, int n)
{
	s.push_back(-n);
	s.push_back(static_cast<int32_t>(pixel));
}

// One segment: n image pixels at p, then blank pixels of 0 up to tile.
void pack_segment(std::vector<int32_t>& s, const uint32_t* p, int n, int tile)
{
	// A repeat needs three equal pixels; a pair stays in the literal, as splitting would cost an
	// extra count word. With a tile of 8, the pixels 5 5 7 7 7 7 9 give 2 5 5, -4 7, 1 9, -1 0.
	int i = 0;
	while (i < n) {
		int run = -1;
		for (int k = i; k + 2 < n; ++k)
			if (p[k] == p[k + 1] && p[k] == p[k + 2]) {
				run = k;
				break;
			}
		if (run < 0) {
			put_literal(s, p + i, n - i);
			break;
		}
		if (run > i) put_literal(s, p + i, run - i);
		int e = run + 3;
		while (e < n && p[e] == p[run]) ++e;
		put_repeat(s, p[run], e - run);
		i = e;
	}
	if (n < tile) put_repeat(s, 0, tile - n);
}

// A reading position inside a stream: the next word and what is left of
// the current run.
struct rle_reader {
	const int32_t* at;
	int left = 0;      // pixels left in the current run
	bool literal = false;
	uint32_t value = 0;
	bool ended = false;

	explicit rle_reader(const int32_t* s) : at(s) {}

	// Starts the next run when the current one is used up; false at the end.
	bool ready()
	{
		if (left > 0) return true;
		if (ended) return false;
		int32_t count = *at;
		// INT32_MIN cannot be negated: it ends the stream like 0.
		if (count == 0 || count == INT32_MIN) {
			// The position stays on the end word, so nothing behind it is ever read.
			ended = true;
			return false;
		}
		++at;
		if (count > 0) {
			literal = true;
			left = count;
		} else {
			literal = false;
			left = -count;
			value = static_cast<uint32_t>(*at++);
		}
		return true;
	}
	// Call only after ready() has returned true; left is not tested here.
	uint32_t next()
	{
		--left;
		return literal ? static_cast<uint32_t>(*at++) : value;
	}
	// Passes over n pixels; false when the stream ended first.
	bool skip(int64_t n)
	{
		while (n > 0) {
			if (!ready()) return false;
			int k = static_cast<int>(std::min<int64_t>(n, left));
			// A repeat run is passed by its count alone, since its one pixel was read when the run
			// began.
			if (literal) at += k;
			left -= k;
			n -= k;
		}
		return true;
	}
};
}  // namespace

// Rows below the image are not stored; the stream simply ends.
void TEX_pack_image_rle(const TEX_image_desc& desc, const unsigned char* pixels, int canvas_width, int, int tile,
	int32_t*& out)
{
	std::vector<int32_t> s;
	int segments = tile > 0 ? canvas_width / tile : 0;
	size_t stride = static_cast<size_t>(desc.width) * 4 + desc.row_pad;
	std::vector<uint32_t> row(static_cast<size_t>(desc.width));
	for (int y = 0; y < desc.height; ++y) {
		if (desc.width) memcpy(row.data(), pixels + y * stride, row.size() * 4);
		for (int g = 0; g < segments; ++g) {
			int start = g * tile;
			// An image 5 wide on a canvas of 8 with tiles of 4 has n = 1 in segment 1, followed by
			// 3 blanks. Past the image n is 0, and min keeps the pointer within the row.
			int n = std::clamp(desc.width - start, 0, tile);
			pack_segment(s, row.data() + std::min(start, desc.width), n, tile);
		}
	}
	s.push_back(0);
	out = static_cast<int32_t*>(malloc_retry(static_cast<unsigned>(s.size() * sizeof(int32_t))));
	memcpy(out, s.data(), s.size() * sizeof(int32_t));
}

// To decode the second tile of a canvas 8 wide with tiles of 4, pass skip 4 and gap 4. Once the
// stream has ended, the rest of the region is filled with 0.
void TEX_unpack_image_rle(const int32_t* stream, int skip, int gap, int row_length, int rows, uint32_t* out)
{
	rle_reader r(stream);
	r.skip(skip);
	for (int y = 0; y < rows; ++y) {
		int x = 0;
		while (x < row_length && r.ready()) out[x++] = r.next();
		while (x < row_length) out[x++] = 0;
		r.skip(gap);
		out += row_length;
	}
}

// Where the stream has ended or a source pixel has alpha 0, out keeps what it held.
void TEX_unpack_composite_rle(const int32_t* stream, int skip, int gap, int row_length, int rows, uint32_t* out,
	int opacity)
{
	if (opacity == 0) return;
	rle_reader r(stream);
	if (!r.skip(skip)) return;
	for (int y = 0; y < rows; ++y) {
		int x = 0;
		while (x < row_length && r.ready()) {
			bool blank_run = !r.literal && r.value == 0;
			uint32_t s = r.next();
			uint32_t& d = out[x++];
			if (blank_run) continue;
			unsigned s3 = s >> 24;
			if (!s3) continue;
			// Adding 1 lets alpha 255 at opacity 256 reach the full weight of 256. Alpha 127 gives
			// w = 128, so 200 over 100 comes out as 150.
			unsigned w = ((s3 + 1) * static_cast<unsigned>(opacity)) >> 8;
			uint32_t res = 0;
			for (int k = 0; k < 3; ++k) {
				unsigned dk = (d >> (8 * k)) & 255, sk = (s >> (8 * k)) & 255;
				unsigned v = (dk * (256 - w) + sk * w) >> 8;
				res |= std::min(v, 255u) << (8 * k);
			}
			res |= std::min(255u, (d >> 24) + s3) << 24;
			d = res;
		}
		if (!r.skip(gap)) return;
		out += row_length;
	}
}

// Scales each channel of a by a factor mixed from the four channels of b. Both streams need the
// same canvas and tile, as they share skip and gap.
void TEX_unpack_multi_mix_rle(const int32_t* stream_a, const int32_t* stream_b, int skip, int gap, int row_length,
	int rows, uint32_t* out, const int* w0, const int* w1, const int* w2, const int* w3, const int* bias)
{
	rle_reader a(stream_a), b(stream_b);
	a.skip(skip);
	b.skip(skip);
	for (int y = 0; y < rows; ++y) {
		for (int x = 0; x < row_length; ++x) {
			// b is not advanced here, which does no harm because a stays ended.
			if (!a.ready()) {
				out[x] = 0;
				continue;
			}
			uint32_t pa = a.next();
			if (!b.ready()) {
				out[x] = pa;
				continue;
			}
			uint32_t pb = b.next();
			int bb[4];
			for (int k = 0; k < 4; ++k) bb[k] = (pb >> (8 * k)) & 255;
			uint32_t res = 0;
			for (int k = 0; k < 4; ++k) {
				// A weight of 256 counts as one. With w0[k] = 256, the other weights and the bias
				// 0, and 128 in b's first channel, m is 128 and 200 becomes 100.
				int m = ((bb[0] * w0[k]) >> 8) + ((bb[1] * w1[k]) >> 8) + ((bb[2] * w2[k]) >> 8) + ((bb[3] * w3[k]) >> 8) +
					bias[k];
				m = std::clamp(m, 0, 256);
				unsigned ak = (pa >> (8 * k)) & 255;
				res |= static_cast<uint32_t>((ak * static_cast<unsigned>(m)) >> 8) << (8 * k);
			}
			out[x] = res;
		}
		a.skip(gap);
		b.skip(gap);
		out += row_length;
	}
}

void TEX_pack_rgba(const unsigned char* r, const unsigned char* g, const unsigned char* b, const unsigned char* a,
	int count, uint32_t* out)
{
	const unsigned char* planes[4] = {r, g, b, a};
	for (int i = 0; i < count; ++i) {
		unsigned char px[4];
		for (int k = 0; k < 4; ++k) px[k] = planes[k] ? planes[k][i] : 0;
		// Copying bytes fixes the order r, g, b, a in memory whatever the machine's byte order.
		memcpy(out + i, px, 4);
	}
}
