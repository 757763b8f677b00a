#include "Quorvex/UTL/UTL_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "Quorvex/UTL/UTL_atomic.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_settings.h"
#include "Quorvex/UTL/UTL_stats.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/UTL/UTL_alert.h"

namespace {
// The out-of-memory alert's four texts: the first three translated, the
// fourth the help page (left out before main(), when the web host is not
// to be fixed yet).
void make_mem_fail_texts(std::string out[4], bool with_page)
{
	out[0] = UTL_translate_string("Aviarix is totally out of memory.", 0);
	out[1] = UTL_translate_string("Next time, turn down your rendering settings or remove add-ons to avoid this problem.", 0);
	out[2] = UTL_translate_string("If you cannot restart Aviarix you may have to delete your preferences, in the Output folder.", 0);
	out[3] = with_page ? UTL_web_url("/_lookup_10_/no_mem.html") : "";
}

// The same texts made ahead of need, for when nothing can be allocated. Two
// sets, the one in use named by mem_fail_set: a change of language writes
// the other, so an alert never reads a set half written.
enum { MEM_FAIL_TEXT_BYTES = 1024 };
char mem_fail_texts[2][4][MEM_FAIL_TEXT_BYTES];
std::atomic<int> mem_fail_set{0};

void store_mem_fail_texts(bool with_page)
{
	std::string texts[4];
	make_mem_fail_texts(texts, with_page);
	const int next = 1 - mem_fail_set.load();
	for (int i = 0; i < 4; ++i) {
		size_t n = std::min(texts[i].size(), static_cast<size_t>(MEM_FAIL_TEXT_BYTES - 1));
		// Never half a UTF-8 character.
		if (n < texts[i].size())
			while (n > 0 && (static_cast<unsigned char>(texts[i][n]) & 0xC0) == 0x80) --n;
		memcpy(mem_fail_texts[next][i], texts[i].data(), n);
		mem_fail_texts[next][i][n] = '\0';
	}
	mem_fail_set = next;
}

// English until start-up makes them, for programs that never do.
const bool mem_fail_english = (store_mem_fail_texts(false), true);

void* volatile reserve_block = nullptr;
volatile int are_we_panicked = 0;
const char* const unit = "Quorvex/UTL/UTL_memory";

// Exactly one thread wins the reserve; true for that thread.
bool take_reserve()
{
	void* r = reserve_block;
	if (!UTL_atomic_cas_ptr(&reserve_block, r, static_cast<void*>(nullptr))) return false;
	free(r);
	__atomic_store_n(&are_we_panicked, 1, __ATOMIC_SEQ_CST);
	return r != nullptr;
}

void mem_retry_cpp()
{
	if (reserve_block && take_reserve()) return;
	throw std::bad_alloc();
}

// The alert with the texts made ahead of need, when not even they could be
// made now.
[[noreturn]] void alert_without_memory()
{
	const int set = mem_fail_set.load();
	const char* const texts[4] = {mem_fail_texts[set][0], mem_fail_texts[set][1], mem_fail_texts[set][2],
		mem_fail_texts[set][3]};
	UTL_alert_without_memory(texts, 2, unit, 1071);
}

std::terminate_handler earlier_terminate = nullptr;

// Running out of memory where nothing catches it is the out-of-memory
// alert, not an abort without a word.
[[noreturn]] void terminate_out_of_memory()
{
	if (std::exception_ptr e = std::current_exception()) try {
			std::rethrow_exception(e);
		} catch (const std::bad_alloc&) {
			take_reserve();
			alert_without_memory();
		} catch (...) {
		}
	if (earlier_terminate) earlier_terminate();
	abort();
}

UTL_remote_cmd dump_mem_now("Dump Memory Info", DumpMemCmd);
}  // namespace

void* (*UTL_system_malloc)(size_t) = malloc;

void UTL_init_reserve_fund()
{
	reserve_block = malloc(UTL_RESERVE_BYTES);
	std::set_new_handler(mem_retry_cpp);
	std::terminate_handler earlier = std::set_terminate(terminate_out_of_memory);
	if (earlier != terminate_out_of_memory) earlier_terminate = earlier;
	UTL_prepare_mem_fail_msg();
}

void UTL_prepare_mem_fail_msg() { store_mem_fail_texts(true); }

bool UTL_reserve_held() { return reserve_block != nullptr; }

void UTL_mem_retry()
{
	if (reserve_block && take_reserve()) return;
	UTL_total_mem_fail_msg();
}

void* malloc_retry(unsigned size)
{
	void* p = UTL_system_malloc(size);
	if (p) return p;
	UTL_mem_retry();
	p = UTL_system_malloc(size);
	if (p) return p;
	UTL_total_mem_fail_msg();
	return p;
}

void* malloc_can_fail(unsigned size)
{
	void* p = UTL_system_malloc(size);
	if (!p) __atomic_store_n(&are_we_panicked, 1, __ATOMIC_SEQ_CST);
	return p;
}

int UTL_are_we_mem_panicked() { return __atomic_load_n(&are_we_panicked, __ATOMIC_SEQ_CST); }

void UTL_total_mem_fail_msg()
{
	take_reserve();
	__atomic_store_n(&are_we_panicked, 1, __ATOMIC_SEQ_CST);
	try {
		std::string texts[4];
		make_mem_fail_texts(texts, true);
		__MACIBM_alert(0, texts[0], texts[1], texts[2], texts[3], 2, unit, 1071);
		return;  // a test's own alert returns
	} catch (const std::bad_alloc&) {
	}
	alert_without_memory();
}

void UTL_partial_mem_fail_msg()
{
	__MACIBM_alert(0, UTL_translate_string("Aviarix is running very low on memory.", 0),
		UTL_translate_string("Scenery loading is now disabled.", 0),
		UTL_translate_string("Please turn down your settings and restart the sim as soon as possible.", 0),
		UTL_web_url("/_lookup_10_/lo_mem.html"), 1, unit, 1052);
}

int mem_to_suffix(uint64_t n)
{
	if (n > 15032385536ull) return 'G';
	if (static_cast<double>(n) > 1468006.4) return 'M';
	if (static_cast<double>(n) > 1433.6) return 'K';
	return 'B';
}

int mem_to_number(uint64_t n)
{
	switch (mem_to_suffix(n)) {
	case 'G': return static_cast<int>(static_cast<uint32_t>(n >> 30));
	case 'M': return static_cast<int>(static_cast<uint32_t>(n >> 20));
	case 'K': return static_cast<int>(static_cast<uint32_t>(n >> 10));
	default: return static_cast<int>(static_cast<uint32_t>(n));
	}
}

void dump_mem_stats(const char* who)
{
	static int first_dump = 1;
	xer << "I am dumping information about memory to MemoryLog.txt.  This memory dump was generated by: " << who
		<< ".\n";
	std::string path = app_path + "MemoryLog.txt";
	FILE* f = fopen(path.c_str(), first_dump ? "w" : "a");
	first_dump = 0;
	if (f) {
		memory_stat_struct stats{};
		dump_mem_stats(f, &stats);
	}
}

void dump_mem_stats(FILE* file, memory_stat_struct*)
{
	if (file && file != stdout) fclose(file);
}

void DumpMemCmd() { dump_mem_stats("Remote command (from plugin)"); }

UTL_lazy_mempool::UTL_lazy_mempool(int size) : block_size(size) {}

UTL_lazy_mempool::~UTL_lazy_mempool()
{
	void* b = blocks;
	while (b) {
		void* next = *static_cast<void**>(b);
		free(b);
		b = next;
	}
}

void UTL_lazy_mempool::dump()
{
	xer << "Total memory allocated: " << allocated << "\n";
	xer << "Total used allocated: " << used << "\n";
	xer << "Total wasted memory: " << wasted << "\n";
	xer << "Total ready memory: " << ready << "\n";
}
