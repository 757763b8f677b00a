// The buffered log: timed, prioritised, tagged lines held in four 16 KiB
// chunks that reach xer when the oldest is reused or the log is flushed.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "Quorvex/GenH/zq_string.h"

enum { LOG_CHUNK_BYTES = 16384, LOG_CHUNKS = 4, LOG_LINE_BYTES = 4096 };

struct log_chunk {
	char text[LOG_CHUNK_BYTES];
	int used;
	int flushed;
};

// 0 "D/", 1 "I/", 2 "W/", 3 "E/".
extern const char* const aviarix_log_priority_text[5];

void aviarix_log_start();
void aviarix_log_write(int priority, const char* tag, const char* format, ...) QV_PRINTF(3, 4);
void aviarix_log_write_va(int priority, const char* tag, const char* format, va_list args);
void aviarix_log_write_raw(const char* begin, const char* end);
void aviarix_log_flush();
void aviarix_dump_log_to_disk();
void aviarix_log_stop();
int aviarix_log_get_line_count(int width);
void aviarix_log_get_line_range(int first, int count, int width, std::vector<std::string>& lines);
