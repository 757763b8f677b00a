/*
 * Reads this process's resource limits through getrlimit and the matching use from /proc, and
 * words the memory limits for the user. Each query starts from limit_of, which leaves used at 0,
 * and then adds the use. Where /proc cannot be read, used stays 0 while the limit still counts.
 */
#include "Quorvex/UTL/UTL_limits.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

UTL_limit_use limit_of(int resource)
{
	UTL_limit_use u;
	rlimit r;
	// An infinite limit is left as not limited, so callers test limited before they use most.
	if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY) {
		u.limited = true;
		u.most = r.rlim_cur;
	}
	return u;
}

// The number after a "Name:" line of a /proc status file, 0 when missing.
uint64_t status_field(const char* path, const char* name)
{
	FILE* f = fopen(path, "r");
	if (!f) return 0;
	char line[256];
	const size_t n = strlen(name);
	uint64_t value = 0;
	while (fgets(line, sizeof(line), f))
		if (strncmp(line, name, n) == 0) {
			// strtoull skips the blanks before the number and stops at the unit.
			value = strtoull(line + n, nullptr, 10);
			break;
		}
	fclose(f);
	return value;
}

std::string one_limit(const UTL_limit_use& u, const char* what, const char* limit)
{
	return "This process may use at most " + UTL_mib_text(u.most) + " of " + what + " (its " + limit +
		") and uses " + UTL_mib_text(u.used) + ".";
}
}  // namespace

UTL_limit_use UTL_address_space_use()
{
	UTL_limit_use u = limit_of(RLIMIT_AS);
	if (FILE* f = fopen("/proc/self/statm", "r")) {
		unsigned long long pages = 0;
		// The first number is the whole size in pages: 1000 pages of 4096 bytes are 4096000 bytes.
		if (fscanf(f, "%llu", &pages) == 1) u.used = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
		fclose(f);
	}
	return u;
}

UTL_limit_use UTL_data_use()
{
	UTL_limit_use u = limit_of(RLIMIT_DATA);
	// The file gives kB: 2048 becomes 2097152 bytes.
	u.used = status_field("/proc/self/status", "VmData:") * 1024;
	return u;
}

UTL_limit_use UTL_user_tasks_use()
{
	UTL_limit_use u = limit_of(RLIMIT_NPROC);
	// The limit counts every thread of every process whose real user is ours.
	const uint64_t me = getuid();
	DIR* d = opendir("/proc");
	if (!d) return u;
	while (dirent* e = readdir(d)) {
		// Only the folders named by a number are processes.
		if (!isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
		char path[300];
		snprintf(path, sizeof(path), "/proc/%s/status", e->d_name);
		FILE* f = fopen(path, "r");
		if (!f) continue;  // gone meanwhile
		char line[256];
		bool ours = false;
		uint64_t threads = 0;
		while (fgets(line, sizeof(line), f)) {
			// The first number on this line is the real user.
			if (strncmp(line, "Uid:", 4) == 0) ours = strtoull(line + 4, nullptr, 10) == me;
			if (strncmp(line, "Threads:", 8) == 0) threads = strtoull(line + 8, nullptr, 10);
		}
		fclose(f);
		if (ours) u.used += threads;
	}
	closedir(d);
	return u;
}

// Rounds down: 1572864 bytes, one and a half MiB, print as "1 MiB".
std::string UTL_mib_text(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::string UTL_memory_limit_words()
{
	std::string words;
	const UTL_limit_use space = UTL_address_space_use();
	if (space.limited) words = one_limit(space, "memory", "address-space limit");
	const UTL_limit_use data = UTL_data_use();
	if (data.limited) words += (words.empty() ? "" : " ") + one_limit(data, "memory for data", "data limit");
	return words;
}
