#include "Quorvex/UTL/UTL_globals.h"

#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <sstream>
#include <streambuf>

#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/UTL/UTL_thread_room.h"

std::string app_path;
xer_stream xer;

namespace {
// The file behind xer. Never destroyed, so late writers at exit are safe,
// and kept out of the heap, so that the first writer needs no memory.
struct xer_file {
	std::mutex lock;
	std::filebuf buf;
	bool failed = false;
};
xer_file& xer_shared()
{
	alignas(xer_file) static unsigned char room[sizeof(xer_file)];
	static xer_file* f = new (room) xer_file;
	return *f;
}

// Under the file's lock.
void xer_put(xer_file& f, const char* bytes, size_t count)
{
	if (count == 0) return;
	if (!f.buf.is_open()) {
		f.failed = true;
		return;
	}
	if (f.buf.sputn(bytes, static_cast<std::streamsize>(count)) != static_cast<std::streamsize>(count))
		f.failed = true;
}

void xer_emit(const char* bytes, size_t count, const char* more = nullptr, size_t more_count = 0)
{
	if (count == 0 && more_count == 0) return;
	xer_file& f = xer_shared();
	std::lock_guard<std::mutex> hold(f.lock);
	xer_put(f, bytes, count);
	xer_put(f, more, more_count);
}

// One per thread: collects text and hands whole lines to the file. It
// never throws: where its text cannot grow, what it holds and what comes
// go to the file as they are, so a line may come out in pieces but never
// ends the thread or silences its stream.
class line_buf : public std::streambuf {
public:
	line_buf()
	{
		try {
			pending.reserve(256);
		} catch (const std::bad_alloc&) {
		}
	}
	void emit_all()
	{
		xer_emit(pending.data(), pending.size());
		pending.clear();
	}

protected:
	int_type overflow(int_type c) override
	{
		if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
		const char ch = traits_type::to_char_type(c);
		take(&ch, 1);
		return c;
	}
	std::streamsize xsputn(const char* s, std::streamsize n) override
	{
		take(s, static_cast<size_t>(n));
		return n;
	}
	int sync() override
	{
		emit_all();
		xer_file& f = xer_shared();
		std::lock_guard<std::mutex> hold(f.lock);
		if (f.buf.is_open()) f.buf.pubsync();
		return 0;
	}

private:
	void take(const char* s, size_t n)
	{
		try {
			pending.append(s, n);
		} catch (const std::bad_alloc&) {
			xer_emit(pending.data(), pending.size(), s, n);
			pending.clear();
			return;
		}
		if (std::memchr(s, '\n', n) || pending.size() >= 65536) emit_lines();
	}
	void emit_lines()
	{
		size_t end = pending.size() >= 65536 ? pending.size() : pending.rfind('\n') + 1;
		xer_emit(pending.data(), end);
		pending.erase(0, end);
	}
	std::string pending;
};

struct thread_xer {
	~thread_xer() { buf.emit_all(); }
	line_buf buf;
	std::ostream out{&buf};
};

// Not a thread_local with a destructor: the C library would register it on
// a thread's first write, which needs memory and aborts the process when
// none is left. Without room to keep the thread's list (never, in practice)
// the text still held when the thread ends is lost.
thread_local UTL_thread_room<thread_xer> thread_xer_room;

// The number formats' shared tables are made on their first use, which may
// then be a thread's under no memory: made here, before any thread starts.
bool make_number_tables()
{
	std::ostringstream numbers;
	numbers << 1 << 2.5;
	return true;
}
[[maybe_unused]] const bool number_tables_ahead = make_number_tables();

thread_xer& this_thread_xer()
{
	thread_xer& t = thread_xer_room.get();
	// A write that failed once does not silence the thread for good.
	if (!t.out.good()) t.out.clear();
	return t;
}
}  // namespace

void xer_stream::open(const std::string& path, std::ios_base::openmode mode)
{
	xer_file& f = xer_shared();
	std::lock_guard<std::mutex> hold(f.lock);
	if (f.buf.is_open()) f.buf.close();
	f.failed = f.buf.open(path, mode | std::ios_base::out) == nullptr;
}

bool xer_stream::is_open() const
{
	xer_file& f = xer_shared();
	std::lock_guard<std::mutex> hold(f.lock);
	return f.buf.is_open();
}

void xer_stream::close()
{
	this_thread_xer().buf.emit_all();
	xer_file& f = xer_shared();
	std::lock_guard<std::mutex> hold(f.lock);
	if (!f.buf.is_open() || f.buf.close() == nullptr) f.failed = true;
}

bool xer_stream::fail() const
{
	xer_file& f = xer_shared();
	std::lock_guard<std::mutex> hold(f.lock);
	return f.failed;
}

xer_stream& xer_stream::write(const char* bytes, std::streamsize count)
{
	// Block writes (the log's chunks) go out whole, after this thread's pending text.
	this_thread_xer().buf.emit_all();
	if (count > 0) xer_emit(bytes, static_cast<size_t>(count));
	return *this;
}

xer_stream& xer_stream::flush()
{
	stream().flush();
	return *this;
}

std::ostream& xer_stream::stream() { return this_thread_xer().out; }
stls_class stls;

namespace {
mnw_class make_mnw()
{
	mnw_class m;
	std::memset(static_cast<void*>(&m), 0, sizeof(m));
	m.keylist_up = 1;
	return m;
}
stg_class make_stg()
{
	stg_class s;
	std::memset(static_cast<void*>(&s), 0, sizeof(s));
	return s;
}
// Mapped at its first use rather than kept in the program's data: only a
// program that draws needs it, and a leak check at exit reads every byte
// of the data.
unsigned char* map_scratch()
{
	void* block = mmap(nullptr, SCRATCH_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (block != MAP_FAILED) return static_cast<unsigned char*>(block);
	block = malloc_retry(SCRATCH_BYTES);
	std::memset(block, 0, SCRATCH_BYTES);
	return static_cast<unsigned char*>(block);
}
}  // namespace

mnw_class mnw = make_mnw();
stg_class stg = make_stg();

unsigned char* scratch_array = nullptr;
int scratch_dx = 0, scratch_dy = 0;
unsigned char* scratch_block()
{
	static unsigned char* const block = map_scratch();
	return block;
}

float lookup_sin[361];
float lookup_cos[361];

void fill_trig_tables()
{
	const float deg = static_cast<float>(M_PI / 180.0);
	lookup_sin[0] = 0.0f;
	lookup_cos[0] = 1.0f;
	for (int i = 1; i <= 360; ++i) {
		lookup_sin[i] = std::sin(static_cast<float>(i) * deg);
		lookup_cos[i] = std::cos(static_cast<float>(i) * deg);
	}
}

int return_hit = 0, escape_hit = 0, delete_hit = 0;
int ogl_inited = 0;
int plot_init_lights = 0;
float wx = 0, wy = 0, wx1 = 0, wy1 = 0;
