#include "Quorvex/UTL/UTL_memory.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
// Where the out-of-memory alert says it comes from, however it is told.
constexpr int kMemFailAlertLine = 1071;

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
	UTL_alert_without_memory(texts, 2, unit, kMemFailAlertLine);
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

// Where a fault under a limit on memory is told: the log's path, and the
// time its lines count from.
char fault_log_path[4096];
timespec fault_log_start;
std::atomic<bool> fault_told{false};
// A stack of its own, so that a fault of a stack that ran out is told too.
alignas(16) char fault_stack[64 * 1024];

// Adds text to out (size bytes in all), allocating nothing.
void fault_add(char* out, size_t size, size_t& used, const char* text)
{
	for (; *text && used + 1 < size; ++text) out[used++] = *text;
	out[used] = '\0';
}

void fault_add_number(char* out, size_t size, size_t& used, unsigned long n, int width = 1)
{
	char digits[24];
	int k = 0;
	do {
		digits[k++] = static_cast<char>('0' + n % 10);
		n /= 10;
	} while (n && k < 23);
	while (k < width) digits[k++] = '0';
	char text[24];
	for (int i = 0; i < k; ++i) text[i] = digits[k - 1 - i];
	text[k] = '\0';
	fault_add(out, size, used, text);
}

void fault_write(int fd, const char* text, size_t count)
{
	while (count) {
		const ssize_t n = write(fd, text, count);
		if (n <= 0 && errno != EINTR) return;
		if (n > 0) {
			text += n;
			count -= static_cast<size_t>(n);
		}
	}
}

// A fault under a limit on memory: told as the out-of-memory alert in its
// text form and in the log, with nothing allocated and no lock taken (the
// fault may have come inside the allocator or the log), then the end as
// that alert ends.
void fault_under_limit(int signal_number)
{
	if (fault_told.exchange(true)) {
		// Another thread tells it; this one waits for the end.
		for (;;) pause();
	}
	const int set = mem_fail_set.load();
	static char text[8192];
	size_t used = 0;
	fault_add(text, sizeof(text), used, "Vireld Error:\n");
	for (int i = 0; i < 4; ++i) {
		fault_add(text, sizeof(text), used, mem_fail_texts[set][i]);
		fault_add(text, sizeof(text), used, "\n");
	}
	fault_add(text, sizeof(text), used, "Sorry.\n");
	fault_write(1, text, used);

	// The log box, after what the log holds in the file by now.
	const int log = fault_log_path[0] ? open(fault_log_path, O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
	if (log >= 0) {
		timespec now;
		clock_gettime(CLOCK_MONOTONIC, &now);
		long ms = (now.tv_sec - fault_log_start.tv_sec) * 1000 + (now.tv_nsec - fault_log_start.tv_nsec) / 1000000;
		if (ms < 0) ms = 0;
		char prefix[64];
		size_t p = 0;
		fault_add_number(prefix, sizeof(prefix), p, static_cast<unsigned long>(ms / 3600000));
		fault_add(prefix, sizeof(prefix), p, ":");
		fault_add_number(prefix, sizeof(prefix), p, static_cast<unsigned long>(ms / 60000 % 60), 2);
		fault_add(prefix, sizeof(prefix), p, ":");
		fault_add_number(prefix, sizeof(prefix), p, static_cast<unsigned long>(ms / 1000 % 60), 2);
		fault_add(prefix, sizeof(prefix), p, ".");
		fault_add_number(prefix, sizeof(prefix), p, static_cast<unsigned long>(ms % 1000), 3);
		fault_add(prefix, sizeof(prefix), p, " E/SYS: ");
		static const char rule[] = "+-------------------------------------------------------------------------------";
		used = 0;
		fault_add(text, sizeof(text), used, "\n");
		const char* lines[5] = {rule, mem_fail_texts[set][0], mem_fail_texts[set][1], mem_fail_texts[set][2],
			mem_fail_texts[set][3]};
		for (int i = 0; i < 5; ++i) {
			fault_add(text, sizeof(text), used, prefix);
			if (i > 0) fault_add(text, sizeof(text), used, "| ");
			fault_add(text, sizeof(text), used, lines[i]);
			fault_add(text, sizeof(text), used, "\n");
		}
		fault_add(text, sizeof(text), used, prefix);
		fault_add(text, sizeof(text), used, "| (UTL_memory:");
		fault_add_number(text, sizeof(text), used, kMemFailAlertLine);
		fault_add(text, sizeof(text), used, ") signal ");
		fault_add_number(text, sizeof(text), used, static_cast<unsigned long>(signal_number));
		fault_add(text, sizeof(text), used, " under a limit on memory\n");
		fault_add(text, sizeof(text), used, prefix);
		fault_add(text, sizeof(text), used, rule);
		fault_add(text, sizeof(text), used, "\n");
		fault_write(log, text, used);
		close(log);
	}
	_exit(alert_exit_status(2));
}

UTL_remote_cmd dump_mem_now("Dump Memory Info", DumpMemCmd);
}  // namespace

void UTL_watch_faults_under_memory_limit(const std::string& log_path)
{
	rlimit space, data;
	const bool limited = (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) ||
		(getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY);
	if (!limited) return;
	const size_t n = std::min(log_path.size(), sizeof(fault_log_path) - 1);
	memcpy(fault_log_path, log_path.data(), n);
	fault_log_path[n] = '\0';
	clock_gettime(CLOCK_MONOTONIC, &fault_log_start);
	stack_t alt{};
	alt.ss_sp = fault_stack;
	alt.ss_size = sizeof(fault_stack);
	sigaltstack(&alt, nullptr);
	struct sigaction sa = {};
	sa.sa_handler = fault_under_limit;
	sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGSEGV, &sa, nullptr);
	sigaction(SIGBUS, &sa, nullptr);
}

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
		__MACIBM_alert(0, texts[0], texts[1], texts[2], texts[3], 2, unit, kMemFailAlertLine);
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
