#include "Quorvex/UTL/UTL_memory.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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
// An allocation of the program's failed where the panic flag does not
// tell it (new without a reserve to take, the reserve that could not be
// set aside): a later fault may be for want of memory.
volatile sig_atomic_t an_allocation_failed = 0;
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
	an_allocation_failed = 1;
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
long fault_page_size = 4096;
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

void fault_add_hex(char* out, size_t size, size_t& used, uintptr_t n)
{
	char text[2 + 2 * sizeof(n) + 1];
	int k = static_cast<int>(sizeof(text)) - 1;
	text[k] = '\0';
	do {
		text[--k] = "0123456789abcdef"[n & 15];
		n >>= 4;
	} while (n && k > 2);
	text[--k] = 'x';
	text[--k] = '0';
	fault_add(out, size, used, text + k);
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

// The log's time of now, as its lines begin: "0:01:02.345 E/SYS: ".
void fault_log_prefix(char* out, size_t size)
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	long ms = (now.tv_sec - fault_log_start.tv_sec) * 1000 + (now.tv_nsec - fault_log_start.tv_nsec) / 1000000;
	if (ms < 0) ms = 0;
	size_t p = 0;
	out[0] = '\0';
	fault_add_number(out, size, p, static_cast<unsigned long>(ms / 3600000));
	fault_add(out, size, p, ":");
	fault_add_number(out, size, p, static_cast<unsigned long>(ms / 60000 % 60), 2);
	fault_add(out, size, p, ":");
	fault_add_number(out, size, p, static_cast<unsigned long>(ms / 1000 % 60), 2);
	fault_add(out, size, p, ".");
	fault_add_number(out, size, p, static_cast<unsigned long>(ms % 1000), 3);
	fault_add(out, size, p, " E/SYS: ");
}

void fault_log_append(const char* text, size_t count)
{
	const int log = fault_log_path[0] ? open(fault_log_path, O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
	if (log < 0) return;
	fault_write(log, text, count);
	close(log);
}

// Whether the process stands near a limit on its memory, by the kernel's
// own count (/proc/self/statm: the whole address space, and the data the
// data limit counts, stack included), read without allocating. Near is
// within an eighth of the limit or 32 MiB, whichever is more: a library
// that asked for a large block and went on without it faults with that
// much still free.
bool near_memory_limit()
{
	const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
	if (fd < 0) return false;
	char text[256];
	const ssize_t n = read(fd, text, sizeof(text) - 1);
	close(fd);
	if (n <= 0) return false;
	text[n] = '\0';
	// size resident shared text lib data dirty, in pages
	unsigned long pages[7] = {};
	const char* c = text;
	for (int field = 0; field < 7 && *c; ++field) {
		while (*c == ' ') ++c;
		for (; *c >= '0' && *c <= '9'; ++c) pages[field] = pages[field] * 10 + static_cast<unsigned long>(*c - '0');
	}
	const struct {
		int resource;
		unsigned long pages;
	} counts[] = {{RLIMIT_AS, pages[0]}, {RLIMIT_DATA, pages[5]}};
	for (const auto& count : counts) {
		rlimit limit;
		if (getrlimit(count.resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) continue;
		const rlim_t used = static_cast<rlim_t>(count.pages) * static_cast<rlim_t>(fault_page_size);
		const rlim_t margin = std::max<rlim_t>(limit.rlim_cur / 8, rlim_t(32) << 20);
		if (used + margin >= limit.rlim_cur) return true;
	}
	return false;
}

const char* fault_signal_name(int signal_number)
{
	return signal_number == SIGSEGV ? "SIGSEGV" : signal_number == SIGBUS ? "SIGBUS" : "signal";
}

// A crash, or a signal sent, that memory has nothing to do with: one line
// in the log, then the signal's own end, with a core where the system
// keeps one. The same signal with what it carried is queued again for this
// thread, where it waits (blocked) until the handler returns, to find the
// default action.
void fault_left_to_the_system(int signal_number, const siginfo_t* info)
{
	static char line[512];
	size_t used = 0;
	char prefix[64];
	fault_log_prefix(prefix, sizeof(prefix));
	fault_add(line, sizeof(line), used, "\n");
	fault_add(line, sizeof(line), used, prefix);
	fault_add(line, sizeof(line), used, "Signal ");
	fault_add_number(line, sizeof(line), used, static_cast<unsigned long>(signal_number));
	fault_add(line, sizeof(line), used, " (");
	fault_add(line, sizeof(line), used, fault_signal_name(signal_number));
	if (info->si_code <= 0) {
		fault_add(line, sizeof(line), used, ") sent by process ");
		fault_add_number(line, sizeof(line), used, static_cast<unsigned long>(info->si_pid));
	} else {
		fault_add(line, sizeof(line), used, ") at ");
		fault_add_hex(line, sizeof(line), used, reinterpret_cast<uintptr_t>(info->si_addr));
		fault_add(line, sizeof(line), used, ", code ");
		fault_add_number(line, sizeof(line), used, static_cast<unsigned long>(info->si_code));
		fault_add(line, sizeof(line), used, ", with memory to spare: a crash");
	}
	fault_add(line, sizeof(line), used, ", left to the system.\n");
	fault_log_append(line, used);

	struct sigaction action = {};
	action.sa_handler = SIG_DFL;
	sigemptyset(&action.sa_mask);
	sigaction(signal_number, &action, nullptr);
	siginfo_t again = *info;
	if (syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), signal_number, &again) != 0) raise(signal_number);
}

// A fault under a limit on memory. Where memory is plausibly its cause (an
// allocation failed, the reserve was taken, the failed call left ENOMEM
// behind, or the process stands near its limit), it is told as the
// out-of-memory alert in its text form and in the log, with nothing
// allocated and no lock taken (the fault may have come inside the allocator
// or the log), and ends as that alert ends. Anything else, and any signal
// sent rather than met, keeps the signal's own end.
void fault_under_limit(int signal_number, siginfo_t* info, void*)
{
	const int error = errno;  // before the checks below change it
	if (fault_told.exchange(true)) {
		// Another thread's fault decides the end; this one waits for it.
		for (;;) pause();
	}
	const bool memory = info->si_code > 0 &&
		(an_allocation_failed || are_we_panicked || error == ENOMEM || near_memory_limit());
	if (!memory) {
		fault_left_to_the_system(signal_number, info);
		return;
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
	if (fault_log_path[0]) {
		char prefix[64];
		fault_log_prefix(prefix, sizeof(prefix));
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
		fault_log_append(text, used);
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
	fault_page_size = sysconf(_SC_PAGESIZE);
	stack_t alt{};
	alt.ss_sp = fault_stack;
	alt.ss_size = sizeof(fault_stack);
	sigaltstack(&alt, nullptr);
	struct sigaction sa = {};
	sa.sa_sigaction = fault_under_limit;
	// No SA_RESETHAND: a second thread that faults while the first tells the
	// alert waits for the end instead of ending the process first.
	sa.sa_flags = SA_ONSTACK | SA_SIGINFO;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGSEGV, &sa, nullptr);
	sigaction(SIGBUS, &sa, nullptr);
}

void* (*UTL_system_malloc)(size_t) = malloc;

void UTL_init_reserve_fund()
{
	reserve_block = malloc(UTL_RESERVE_BYTES);
	if (!reserve_block) an_allocation_failed = 1;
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
