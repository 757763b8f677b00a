#include "Quorvex/Files/FILE_md5.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/objects/xmap.h"

namespace {

inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

inline uint32_t load_le(const unsigned char* p)
{
	uint32_t w;
	memcpy(&w, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	w = __builtin_bswap32(w);
#endif
	return w;
}

// The message word and the constant are added before the round function so
// that only the function and the rotation wait on the previous step; G's two
// terms never share a bit, so they are added separately.
#define STEP_F(a, b, c, d, x, k, s) \
	a += (x) + (k);                 \
	a += ((c ^ d) & b) ^ d;         \
	a = rotl(a, s) + b;
#define STEP_G(a, b, c, d, x, k, s) \
	a += (x) + (k);                 \
	a += ~d & c;                    \
	a += d & b;                     \
	a = rotl(a, s) + b;
#define STEP_H(a, b, c, d, x, k, s) \
	a += (x) + (k);                 \
	a += b ^ c ^ d;                 \
	a = rotl(a, s) + b;
// Consecutive H steps share one xor: this step's b ^ c is the next step's
// c ^ d, so only one xor waits on the newest value.
#define STEP_HX(a, b, c, d, x, k, s) \
	a += (x) + (k);                  \
	t ^= b;                          \
	a += t;                          \
	t ^= d;                          \
	a = rotl(a, s) + b;
#define STEP_I(a, b, c, d, x, k, s) \
	a += (x) + (k);                 \
	a += c ^ (b | ~d);              \
	a = rotl(a, s) + b;

// Runs the compression function over n whole blocks read straight from p.
template <class Word>
inline void md5_rounds(uint32_t st[4], Word X)
{
	uint32_t a = st[0], b = st[1], c = st[2], d = st[3];

	STEP_F(a, b, c, d, X(0), 0xd76aa478, 7)
	STEP_F(d, a, b, c, X(1), 0xe8c7b756, 12)
	STEP_F(c, d, a, b, X(2), 0x242070db, 17)
	STEP_F(b, c, d, a, X(3), 0xc1bdceee, 22)
	STEP_F(a, b, c, d, X(4), 0xf57c0faf, 7)
	STEP_F(d, a, b, c, X(5), 0x4787c62a, 12)
	STEP_F(c, d, a, b, X(6), 0xa8304613, 17)
	STEP_F(b, c, d, a, X(7), 0xfd469501, 22)
	STEP_F(a, b, c, d, X(8), 0x698098d8, 7)
	STEP_F(d, a, b, c, X(9), 0x8b44f7af, 12)
	STEP_F(c, d, a, b, X(10), 0xffff5bb1, 17)
	STEP_F(b, c, d, a, X(11), 0x895cd7be, 22)
	STEP_F(a, b, c, d, X(12), 0x6b901122, 7)
	STEP_F(d, a, b, c, X(13), 0xfd987193, 12)
	STEP_F(c, d, a, b, X(14), 0xa679438e, 17)
	STEP_F(b, c, d, a, X(15), 0x49b40821, 22)

	STEP_G(a, b, c, d, X(1), 0xf61e2562, 5)
	STEP_G(d, a, b, c, X(6), 0xc040b340, 9)
	STEP_G(c, d, a, b, X(11), 0x265e5a51, 14)
	STEP_G(b, c, d, a, X(0), 0xe9b6c7aa, 20)
	STEP_G(a, b, c, d, X(5), 0xd62f105d, 5)
	STEP_G(d, a, b, c, X(10), 0x02441453, 9)
	STEP_G(c, d, a, b, X(15), 0xd8a1e681, 14)
	STEP_G(b, c, d, a, X(4), 0xe7d3fbc8, 20)
	STEP_G(a, b, c, d, X(9), 0x21e1cde6, 5)
	STEP_G(d, a, b, c, X(14), 0xc33707d6, 9)
	STEP_G(c, d, a, b, X(3), 0xf4d50d87, 14)
	STEP_G(b, c, d, a, X(8), 0x455a14ed, 20)
	STEP_G(a, b, c, d, X(13), 0xa9e3e905, 5)
	STEP_G(d, a, b, c, X(2), 0xfcefa3f8, 9)
	STEP_G(c, d, a, b, X(7), 0x676f02d9, 14)
	STEP_G(b, c, d, a, X(12), 0x8d2a4c8a, 20)

	uint32_t t = c ^ d;
	STEP_HX(a, b, c, d, X(5), 0xfffa3942, 4)
	STEP_HX(d, a, b, c, X(8), 0x8771f681, 11)
	STEP_HX(c, d, a, b, X(11), 0x6d9d6122, 16)
	STEP_HX(b, c, d, a, X(14), 0xfde5380c, 23)
	STEP_HX(a, b, c, d, X(1), 0xa4beea44, 4)
	STEP_HX(d, a, b, c, X(4), 0x4bdecfa9, 11)
	STEP_HX(c, d, a, b, X(7), 0xf6bb4b60, 16)
	STEP_HX(b, c, d, a, X(10), 0xbebfbc70, 23)
	STEP_HX(a, b, c, d, X(13), 0x289b7ec6, 4)
	STEP_HX(d, a, b, c, X(0), 0xeaa127fa, 11)
	STEP_HX(c, d, a, b, X(3), 0xd4ef3085, 16)
	STEP_HX(b, c, d, a, X(6), 0x04881d05, 23)
	STEP_HX(a, b, c, d, X(9), 0xd9d4d039, 4)
	STEP_HX(d, a, b, c, X(12), 0xe6db99e5, 11)
	STEP_HX(c, d, a, b, X(15), 0x1fa27cf8, 16)
	STEP_HX(b, c, d, a, X(2), 0xc4ac5665, 23)

	STEP_I(a, b, c, d, X(0), 0xf4292244, 6)
	STEP_I(d, a, b, c, X(7), 0x432aff97, 10)
	STEP_I(c, d, a, b, X(14), 0xab9423a7, 15)
	STEP_I(b, c, d, a, X(5), 0xfc93a039, 21)
	STEP_I(a, b, c, d, X(12), 0x655b59c3, 6)
	STEP_I(d, a, b, c, X(3), 0x8f0ccc92, 10)
	STEP_I(c, d, a, b, X(10), 0xffeff47d, 15)
	STEP_I(b, c, d, a, X(1), 0x85845dd1, 21)
	STEP_I(a, b, c, d, X(8), 0x6fa87e4f, 6)
	STEP_I(d, a, b, c, X(15), 0xfe2ce6e0, 10)
	STEP_I(c, d, a, b, X(6), 0xa3014314, 15)
	STEP_I(b, c, d, a, X(13), 0x4e0811a1, 21)
	STEP_I(a, b, c, d, X(4), 0xf7537e82, 6)
	STEP_I(d, a, b, c, X(11), 0xbd3af235, 10)
	STEP_I(c, d, a, b, X(2), 0x2ad7d2bb, 15)
	STEP_I(b, c, d, a, X(9), 0xeb86d391, 21)

	st[0] += a;
	st[1] += b;
	st[2] += c;
	st[3] += d;
}

#undef STEP_F
#undef STEP_G
#undef STEP_H
#undef STEP_HX
#undef STEP_I

// Whole blocks straight from the caller's bytes, without copying them.
void md5_blocks(uint32_t st[4], const unsigned char* p, size_t blocks)
{
	for (; blocks; --blocks, p += 64) {
		uint32_t x[16];
		for (int i = 0; i < 16; ++i) x[i] = load_le(p + 4 * i);
		md5_rounds(st, [&](int i) { return x[i]; });
	}
}

// Feeds count bytes (any number): fills the partial block first, then runs
// whole blocks in place and keeps the tail.
void feed(md5_context* ctx, const unsigned char* p, size_t count)
{
	unsigned fill = (ctx->count[0] >> 3) & 63;
	uint64_t bits = (static_cast<uint64_t>(ctx->count[1]) << 32 | ctx->count[0]) + (static_cast<uint64_t>(count) << 3);
	ctx->count[0] = static_cast<uint32_t>(bits);
	ctx->count[1] = static_cast<uint32_t>(bits >> 32);

	if (fill) {
		size_t take = 64 - fill;
		if (count < take) {
			memcpy(ctx->input + fill, p, count);
			return;
		}
		memcpy(ctx->input + fill, p, take);
		md5_blocks(ctx->state, ctx->input, 1);
		p += take;
		count -= take;
	}
	md5_blocks(ctx->state, p, count / 64);
	p += count & ~static_cast<size_t>(63);
	count &= 63;
	if (count) memcpy(ctx->input, p, count);
}

void store_le(unsigned char* out, uint32_t w)
{
	out[0] = static_cast<unsigned char>(w);
	out[1] = static_cast<unsigned char>(w >> 8);
	out[2] = static_cast<unsigned char>(w >> 16);
	out[3] = static_cast<unsigned char>(w >> 24);
}

}  // namespace

void Transform(uint32_t state[4], const uint32_t block[16])
{
	md5_rounds(state, [&](int i) { return block[i]; });
}

void MD5Init(md5_context* ctx)
{
	ctx->count[0] = ctx->count[1] = 0;
	ctx->state[0] = 0x67452301;
	ctx->state[1] = 0xefcdab89;
	ctx->state[2] = 0x98badcfe;
	ctx->state[3] = 0x10325476;
}

void MD5Update(md5_context* ctx, const void* bytes, unsigned length)
{
	feed(ctx, static_cast<const unsigned char*>(bytes), length & 0xffff);
}

void MD5UpdateWide(md5_context* ctx, const char* bytes, unsigned length)
{
	// The same bytes in the same order as pieces of 65,535 would give.
	feed(ctx, reinterpret_cast<const unsigned char*>(bytes), length);
}

void MD5Final(md5_context* ctx)
{
	unsigned char bits[8];
	store_le(bits, ctx->count[0]);
	store_le(bits + 4, ctx->count[1]);
	unsigned fill = (ctx->count[0] >> 3) & 63;
	static const unsigned char padding[64] = {0x80};
	feed(ctx, padding, fill < 56 ? 56 - fill : 120 - fill);
	memcpy(ctx->input + 56, bits, 8);
	md5_blocks(ctx->state, ctx->input, 1);
	for (int i = 0; i < 4; ++i) store_le(ctx->digest + 4 * i, ctx->state[i]);
}

void (*FILE_md5_opened_hook)(const std::string& path) = nullptr;

namespace {

void digest_text(md5_context& ctx, std::string& out)
{
	// By hand: a scan formats one for every file, and printf's parsing of
	// the format then costs more than a small file's digest.
	static const char hex[] = "0123456789abcdef";
	char text[32];
	for (int i = 0; i < 16; ++i) {
		text[2 * i] = hex[ctx.digest[i] >> 4];
		text[2 * i + 1] = hex[ctx.digest[i] & 15];
	}
	out.assign(text, 32);
}

// Files are read, not mapped: the scan digests on a thread per processor,
// and there every mapping and unmapping queues on the process's
// address-space lock and interrupts the other processors to flush their
// page tables; for a large file the page faults of the mapping alone cost
// more than copying the bytes out of the page cache.
const size_t read_piece = 256 << 10;

// The digest of the bytes of fd (open for reading, at its start; size its
// size when opened): 0, ECANCELED once stop is set, or the read's error.
int digest_open_file(const std::string& path, int fd, off_t size, md5_context& ctx, const std::atomic<bool>* stop)
{
	if (FILE_md5_opened_hook) FILE_md5_opened_hook(path);
	// Small files are read in one piece: read-ahead has nothing to add.
	if (size > static_cast<off_t>(read_piece)) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
	alignas(64) static thread_local unsigned char buf[read_piece];
	MD5Init(&ctx);
	off_t total = 0;
	for (;;) {
		if (stop && stop->load(std::memory_order_relaxed)) return ECANCELED;
		ssize_t n = read(fd, buf, sizeof(buf));
		if (n < 0 && errno == EINTR) continue;
		if (n < 0) return errno;
		if (n == 0) break;
		MD5UpdateWide(&ctx, reinterpret_cast<const char*>(buf), static_cast<unsigned>(n));
		total += n;
		if (FILE_count_bytes) FILE_count_bytes(static_cast<size_t>(n));
		// A plain file's read falls short only at its end: with the size it
		// had when opened read whole, no further read is needed to see the
		// end. One that grew meanwhile reads on.
		if (static_cast<size_t>(n) < sizeof(buf) && total == size) break;
	}
	MD5Final(&ctx);
	return 0;
}

// 1 digested, 0 not a plain readable file (error: the system's reason, 0
// for what is no plain file), -1 let the view handle it, -2 stopped.
int digest_by_reading(const std::string& path, md5_context& ctx, struct stat* seen, const std::atomic<bool>* stop,
	int& error)
{
	// A FIFO at a scanned path must not hold up the scan (and the kill
	// that waits for it).
	int fd = FILE_open_regular(path);
	if (fd < 0) {
		error = -fd;
		return 0;
	}
	struct stat st;
	if (fstat(fd, &st) != 0) {
		error = errno;
		::close(fd);
		return 0;
	}
	if (!S_ISREG(st.st_mode)) {
		::close(fd);
		return 0;
	}
	if (seen) *seen = st;
	// Empty files go to the view, which notes them in the log.
	if (st.st_size == 0) {
		if (FILE_md5_opened_hook) FILE_md5_opened_hook(path);
		::close(fd);
		return -1;
	}
	const int r = digest_open_file(path, fd, st.st_size, ctx, stop);
	::close(fd);
	if (r != 0 && r != ECANCELED) error = r;
	return r == 0 ? 1 : r == ECANCELED ? -2 : 0;
}

}  // namespace

int calc_file_md5(const std::string& path, std::string& out, struct stat* seen)
{
	if (path.empty() || path[0] != '/') return calc_resolved_file_md5(path, out, seen);
	std::string full = path;
	set_path_to_full(full);
	return calc_resolved_file_md5(full, out, seen);
}

int calc_opened_file_md5(const std::string& path, int fd, off_t size, std::string& out, const std::atomic<bool>* stop)
{
	md5_context ctx;
	const int r = digest_open_file(path, fd, size, ctx, stop);
	if (r == 0) digest_text(ctx, out);
	return r;
}

int calc_resolved_file_md5(const std::string& path, std::string& out, struct stat* seen, const std::atomic<bool>* stop,
	int* error)
{
	md5_context ctx;
	if (seen) seen->st_ino = 0;
	int why = 0;
	if (error) *error = 0;
	// Full paths may be read; relative and resource names go through the
	// view, which resolves and checks them.
	if (!path.empty() && path[0] == '/') {
		int r = digest_by_reading(path, ctx, seen, stop, why);
		if (r == 1) {
			digest_text(ctx, out);
			return 0;
		}
		if (r == 0) {
			if (error) *error = why;
			return ERR_FILE_OPEN_READ;
		}
		if (r == -2) return ECANCELED;
	}
	errno = 0;
	xmap_class view(path, 0, 0);
	if (!view.begin) {
		if (error) *error = errno;
		return ERR_FILE_OPEN_READ;
	}
	size_t size = static_cast<size_t>(view.end - view.begin);
	// The pages are read once, in order: ask for them ahead of time.
	if (view.fd != -1 && size) {
		madvise(view.begin, size, MADV_SEQUENTIAL);
		madvise(view.begin, size, MADV_WILLNEED);
	}
	MD5Init(&ctx);
	// A view can be larger than one call's 32-bit length.
	const char* p = view.begin;
	while (size) {
		unsigned piece = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
		MD5UpdateWide(&ctx, p, piece);
		p += piece;
		size -= piece;
	}
	MD5Final(&ctx);
	digest_text(ctx, out);
	return 0;
}
