// Named statistics, remote debug commands, profiler hooks and two printers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>

typedef int UTL_stat_type;

// The registry and the waiting list hold plain pointers and the destructor removes nothing, so a
// statistic must outlive every use of them.
class UTL_stat {
public:
	UTL_stat(const char* name, UTL_stat_type type, float initial);
	UTL_stat(int* source, const char* name, UTL_stat_type type);
	UTL_stat(float* source, const char* name, UTL_stat_type type);
	~UTL_stat() {}

	void publish();
	static void init_stats();
	static void reset_stats(UTL_stat_type type);
	// The registry: statistics by type, once init_stats has run.
	static std::map<UTL_stat_type, std::set<UTL_stat*>>& registry();

	float value = 0;
	UTL_stat_type type;
	// Links the waiting list only; the registry does not use it.
	UTL_stat* next = nullptr;
	// Points at this object's own value when built from an initial number, at the caller's
	// variable when built from a float source, and is null for an int source.
	float* float_source = nullptr;
	int* int_source = nullptr;
	const char* name;

private:
	void enlist();
};

class UTL_timer_stat : public UTL_stat {
public:
	UTL_timer_stat(const char* n, UTL_stat_type t) : UTL_stat(n, t, 0.0f) {}
	~UTL_timer_stat() {}
	void start();
	void stop();
	// Length of the latest start-to-stop span in seconds; stop also adds it to value.
	float last = 0;
	int64_t stamp = 0;
};

class UTL_remote_cmd {
public:
	UTL_remote_cmd(const char* name, void (*callback)());
	~UTL_remote_cmd() {}
	static void init_remote_cmds();
	static void publish();
	static void invoke(void* context, int id);

	UTL_remote_cmd* next;
	void (*callback)();
	const char* name;
	int id;

	static UTL_remote_cmd* cmd_list;
	static int free_id;
};

void UTL_profiler_init();
void UTL_profiler_start(const char* name);
void UTL_profiler_stop();

struct symbol_info {
	char path[1024];
	// Zero tells print_symbol that nothing is known; otherwise offsets are counted from here.
	uint32_t base;
	char name[1024];
	uint32_t number;
	char source[1024];
	int line;
};

struct stack_frame {
	stack_frame* caller;
	void* return_address;
};

void UTL_get_debug_symbol(void* address, symbol_info* info);
bool UTL_valid_memory(void* address, unsigned size, int, int);
void print_symbol(FILE* out, void* address);
void UTL_dump_stack(FILE* out, stack_frame* frame, void* pc);
void dump_hex(FILE* out, const void* bytes, int length);
