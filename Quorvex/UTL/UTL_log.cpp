#include "Quorvex/UTL/UTL_log.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>

#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/UTL/UTL_thread.h"
#include "Quorvex/objects/xtim.h"

const char* const aviarix_log_priority_text[5] = {"D/", "I/", "W/", "E/", nullptr};

namespace {
// The lock outlives start and stop: threads may log before the log starts
// (the crash-report runs never start it) and must not crash doing so.
pthread_mutex_t gDebugLogLock = PTHREAD_MUTEX_INITIALIZER;
std::list<log_chunk*>* gDebugLog = nullptr;
char line_buffer[LOG_LINE_BYTES + 1];  // room for the added line feed

struct lock_hold {
	lock_hold() { UTL_critical_section_lock(&gDebugLogLock); }
	~lock_hold() { UTL_critical_section_unlock(&gDebugLogLock); }
};

void write_out(log_chunk* c)
{
	if (c->flushed < c->used) xer.write(c->text + c->flushed, c->used - c->flushed);
}

// Under the lock.
void store_bytes(const char* p, size_t n)
{
	if (n == 0) return;
	if (!gDebugLog || gDebugLog->empty()) {
		// Not started: nothing to hold the text, so it goes straight out.
		xer.write(p, static_cast<std::streamsize>(n));
		xer.flush();
		return;
	}
	for (log_chunk* c : *gDebugLog) {
		if (c->used >= LOG_CHUNK_BYTES) continue;
		size_t take = std::min(n, static_cast<size_t>(LOG_CHUNK_BYTES - c->used));
		std::memcpy(c->text + c->used, p, take);
		c->used += static_cast<int>(take);
		p += take;
		n -= take;
		if (n == 0) return;
	}
	while (n > 0) {
		log_chunk* c = gDebugLog->front();
		write_out(c);
		c->used = c->flushed = 0;
		gDebugLog->splice(gDebugLog->end(), *gDebugLog, gDebugLog->begin());
		size_t take = std::min(n, static_cast<size_t>(LOG_CHUNK_BYTES));
		std::memcpy(c->text, p, take);
		c->used = static_cast<int>(take);
		p += take;
		n -= take;
	}
	xer.flush();
}

// Walks the held text as display lines. on_char(i, ch) for each character
// of line i, on_line(i) each time line number i begins; returns the number
// of complete lines.
template <class Char, class Line>
int walk_lines(int width, Char on_char, Line on_line)
{
	int i = 0, n = 0;
	if (!gDebugLog) return 0;
	for (log_chunk* c : *gDebugLog) {
		for (int k = 0; k < c->used; ++k) {
			char ch = c->text[k];
			if (ch == '\n' || ch == '\r') {
				++i;
				n = 0;
				on_line(i);
			} else {
				on_char(i, ch);
				++n;
			}
			if (n >= width) {
				++i;
				n = 0;
				on_line(i);
			}
		}
	}
	return i;
}
}  // namespace

void aviarix_log_start()
{
	// Allocated before the lock is taken: running out of memory here is the
	// out-of-memory alert, which writes to the log.
	std::list<log_chunk*>* fresh = new std::list<log_chunk*>;
	for (int i = 0; i < LOG_CHUNKS; ++i) {
		log_chunk* c = static_cast<log_chunk*>(malloc_retry(sizeof(log_chunk)));
		c->used = c->flushed = 0;
		fresh->push_back(c);
	}
	{
		lock_hold hold;
		if (!gDebugLog) {
			gDebugLog = fresh;
			return;
		}
		while (gDebugLog->size() < LOG_CHUNKS) gDebugLog->splice(gDebugLog->end(), *fresh, fresh->begin());
	}
	for (log_chunk* c : *fresh) free(c);
	delete fresh;
}

void aviarix_log_write_va(int priority, const char* tag, const char* format, va_list args)
{
	lock_hold hold;
	float h, m, s;
	xtim_class::xtim_hrs_min_sec(xtim.real_time, &h, &m, &s);
	const char* prio = (priority >= 0 && priority <= 3) ? aviarix_log_priority_text[priority] : "";
	const size_t cap = LOG_LINE_BYTES;  // formatting room, NUL included
	int pre = snprintf(line_buffer, cap, "%d:%02d:%06.3f %s%s: ", static_cast<int>(h), static_cast<int>(m),
		static_cast<double>(s), prio, tag ? tag : "");
	size_t len = std::min(static_cast<size_t>(pre < 0 ? 0 : pre), cap - 1);
	va_list copy;
	va_copy(copy, args);
	int body = vsnprintf(line_buffer + len, cap - len, format, copy);
	va_end(copy);
	if (body > 0) len = std::min(len + static_cast<size_t>(body), cap - 1);
	if (len == 0 || line_buffer[len - 1] != '\n') line_buffer[len++] = '\n';
	store_bytes(line_buffer, len);
}

void aviarix_log_write(int priority, const char* tag, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	aviarix_log_write_va(priority, tag, format, args);
	va_end(args);
}

void aviarix_log_write_raw(const char* begin, const char* end)
{
	lock_hold hold;
	if (begin && end > begin) store_bytes(begin, static_cast<size_t>(end - begin));
}

void aviarix_log_flush()
{
	lock_hold hold;
	if (gDebugLog)
		for (log_chunk* c : *gDebugLog) {
			write_out(c);
			c->flushed = c->used;
		}
	xer.flush();
}

void aviarix_dump_log_to_disk() { aviarix_log_flush(); }

void aviarix_log_stop()
{
	lock_hold hold;
	if (!gDebugLog) return;
	for (log_chunk* c : *gDebugLog) free(c);
	delete gDebugLog;
	gDebugLog = nullptr;
}

int aviarix_log_get_line_count(int width)
{
	lock_hold hold;
	return walk_lines(width, [](int, char) {}, [](int) {});
}

void aviarix_log_get_line_range(int first, int count, int width, std::vector<std::string>& lines)
{
	lock_hold hold;
	lines.clear();
	int last = first + count - 1;
	if (first < 1) lines.emplace_back();
	walk_lines(
		width,
		[&](int i, char ch) {
			if (i >= first && i <= last && !lines.empty()) lines.back().push_back(ch);
		},
		[&](int i) {
			if (i >= first && i <= last) lines.emplace_back();
		});
}
