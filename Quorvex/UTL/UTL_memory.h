// Memory reserve: a 75 MiB block set aside at start-up and released on the
// first failed allocation, so the program can still report running out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum { UTL_RESERVE_BYTES = 78643200 };

void UTL_init_reserve_fund();
void UTL_mem_retry();
void* malloc_retry(unsigned size);
void* malloc_can_fail(unsigned size);
int UTL_are_we_mem_panicked();
// Shows the out-of-memory alert. Should there not be memory even for its
// texts, it shows the ones made ahead by UTL_prepare_mem_fail_msg (English
// without the help page if none were), allocating nothing, and ends the
// process.
void UTL_total_mem_fail_msg();
// Makes the out-of-memory alert's texts in the current language, ahead of
// need. The reserve's set-up does it, and so does every change of language.
void UTL_prepare_mem_fail_msg();
void UTL_partial_mem_fail_msg();
// Under a limit on memory (address space or data) some libraries fault
// where an allocation of theirs failed unchecked. From this call on, a
// fault where memory is plausibly the cause (an allocation failed, the
// reserve was taken, or the process stands near its limit) is told as the
// out-of-memory alert in its text form and in the log at log_path,
// allocating nothing, and ends the process as that alert does. Any other
// fault, and a SIGSEGV or SIGBUS that a process sent, gets one line in the
// log and then the signal's own end. Without a limit nothing changes.
void UTL_watch_faults_under_memory_limit(const std::string& log_path);
int mem_to_number(uint64_t bytes);
int mem_to_suffix(uint64_t bytes);

struct memory_stat_struct {
	int unused;
};
void dump_mem_stats(const char* who);
void dump_mem_stats(FILE* file, memory_stat_struct* stats);
void DumpMemCmd();

// True while the reserve is still held (for diagnostics and tests).
bool UTL_reserve_held();
// The allocator behind malloc_retry and malloc_can_fail; tests replace it
// to make allocations fail on purpose.
extern void* (*UTL_system_malloc)(size_t);

class UTL_lazy_mempool {
public:
	explicit UTL_lazy_mempool(int block_size);
	~UTL_lazy_mempool();
	UTL_lazy_mempool(const UTL_lazy_mempool&) = delete;
	UTL_lazy_mempool& operator=(const UTL_lazy_mempool&) = delete;
	void dump();

	int block_size;
	int used = 0;
	int wasted = 0;
	int allocated = 0;
	int ready = 0;
	void* blocks = nullptr;  // each block starts with a pointer to the next
	int cursor = 0;
};
