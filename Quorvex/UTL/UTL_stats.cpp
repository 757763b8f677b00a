/*
 * Keeps named statistics grouped by type, a list of numbered remote commands, and printers for
 * stack frames and raw bytes. A statistic built before init_stats queues on a list linked through
 * its own next field; init_stats puts the queued ones in the registry, and later ones go straight
 * in. Commands take an id as they are built and are later called by it.
 */
#include "Quorvex/UTL/UTL_stats.h"

#include <cctype>
#include <cstring>

#include "Quorvex/objects/xtim.h"

namespace {
// Zero-initialised before any constructor runs, so statistics built by other
// units' static initialisers can queue here whatever the order.
UTL_stat* waiting = nullptr;
int stat_initialized = 0;
int inited = 0;

const char* last_component(const char* path)
{
	const char* r = path;
	for (const char* p = path; *p; ++p)
		if (*p == '/' || *p == '\\') r = p + 1;
	return r;
}
}  // namespace

std::map<UTL_stat_type, std::set<UTL_stat*>>& UTL_stat::registry()
{
	// Built at the first call, so it is ready whenever a statistic is published.
	static std::map<UTL_stat_type, std::set<UTL_stat*>> all_stats;
	return all_stats;
}

UTL_stat::UTL_stat(const char* n, UTL_stat_type t, float initial) : value(initial), type(t), name(n)
{
	float_source = &value;
	enlist();
}

UTL_stat::UTL_stat(int* source, const char* n, UTL_stat_type t) : type(t), int_source(source), name(n) { enlist(); }

UTL_stat::UTL_stat(float* source, const char* n, UTL_stat_type t) : type(t), float_source(source), name(n)
{
	enlist();
}

void UTL_stat::enlist()
{
	if (stat_initialized) {
		publish();
	} else {
		next = waiting;
		waiting = this;
	}
}

void UTL_stat::publish() { registry()[type].insert(this); }

void UTL_stat::init_stats()
{
	// The set ignores a pointer it already holds, so running this again adds no duplicates.
	for (UTL_stat* s = waiting; s; s = s->next) s->publish();
	stat_initialized = 1;
}

void UTL_stat::reset_stats(UTL_stat_type t)
{
	for (UTL_stat* s : registry()[t]) s->value = 0;
}

void UTL_timer_stat::start() { stamp = static_cast<int64_t>(xtim_class::microsecs()); }

void UTL_timer_stat::stop()
{
	int64_t now = static_cast<int64_t>(xtim_class::microsecs());
	last = static_cast<float>(static_cast<int32_t>(now - stamp)) / 1000000.0f;
	value += last;
	// Moving the mark means a second stop without a start adds only the time since the first. A
	// difference of 2500000 gives last = 2.5.
	stamp = now;
}

UTL_remote_cmd* UTL_remote_cmd::cmd_list = nullptr;
int UTL_remote_cmd::free_id = 1;

// Ids run 1, 2, 3 in order of construction, while the list holds the newest first.
UTL_remote_cmd::UTL_remote_cmd(const char* n, void (*cb)()) : next(cmd_list), callback(cb), name(n), id(free_id++)
{
	cmd_list = this;
}

void UTL_remote_cmd::init_remote_cmds()
{
	inited = 1;
	publish();
}

void UTL_remote_cmd::publish() {}

void UTL_remote_cmd::invoke(void*, int id)
{
	for (UTL_remote_cmd* c = cmd_list; c; c = c->next)
		if (c->id == id) {
			c->callback();
			return;
		}
}

void UTL_profiler_init() {}
void UTL_profiler_start(const char*) {}
void UTL_profiler_stop() {}

void UTL_get_debug_symbol(void*, symbol_info* info)
{
	info->path[0] = info->name[0] = info->source[0] = '\0';
	info->base = info->number = 0;
	info->line = -1;
}

bool UTL_valid_memory(void*, unsigned, int, int) { return true; }

void print_symbol(FILE* out, void* address)
{
	symbol_info info;
	UTL_get_debug_symbol(address, &info);
	fprintf(out, "0x%8p", address);
	if (info.source[0]) fprintf(out, " (%s:%d)", last_component(info.source), info.line);
	uintptr_t a = reinterpret_cast<uintptr_t>(address);
	// With base 0x5000 and a path ending in /b.so, address 0x5010 prints as b.so + 16; base 0
	// means no symbol is known.
	if (info.base == 0)
		fprintf(out, " ( ??? )\n");
	else if (info.path[0])
		fprintf(out, " (%s + %zd)\n", last_component(info.path), static_cast<ssize_t>(a - info.base));
	else
		fprintf(out, " (0x%8p + %zd)\n", reinterpret_cast<void*>(static_cast<uintptr_t>(info.base)),
			static_cast<ssize_t>(a - info.base));
}

void UTL_dump_stack(FILE* out, stack_frame* frame, void* pc)
{
	int n = 0;
	if (pc) {
		fprintf(out, " % 2d) ", n++);
		print_symbol(out, pc);
	}
	// Callers must lie at rising addresses, so a damaged chain cannot loop; a null caller ends the
	// walk before its frame is printed. The count includes the pc line, giving at most 100 lines.
	while (frame && frame < frame->caller && n < 100) {
		fprintf(out, " % 2d) ", n++);
		print_symbol(out, frame->return_address);
		frame = frame->caller;
	}
}

void dump_hex(FILE* out, const void* bytes, int length)
{
	const unsigned char* p = static_cast<const unsigned char*>(bytes);
	// Twenty bytes give two rows; the second pads its twelve missing bytes so the text column
	// stays aligned.
	while (length > 0) {
		for (int g = 0; g < 4; ++g) {
			fputc(' ', out);
			for (int k = 0; k < 4; ++k) {
				int i = g * 4 + k;
				if (i < length)
					fprintf(out, "%02X", p[i]);
				else
					fputs("  ", out);
			}
		}
		fputs("    ", out);
		for (int g = 0; g < 4; ++g) {
			fputc(' ', out);
			for (int k = 0; k < 4; ++k) {
				int i = g * 4 + k;
				if (i < length)
					fputc(isprint(p[i]) ? p[i] : '.', out);
				else
					fputc(' ', out);
			}
		}
		fputc('\n', out);
		p += 16;
		length -= 16;
	}
}
