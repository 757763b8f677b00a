// libFuzzer target: arbitrary bytes as a zip archive held in memory, given
// to zip_to_file. The first byte picks the road: byte % 3 is use_name (0
// every member, 1 or 2 one member by name, the name "a.txt" when bit 0x04
// is set), and with bit 0x08 the archive is the bytes after it behind a
// stub of itself. Every member is bounded at 1 MiB. The destination lies
// two levels down a folder the process makes for itself, which a watcher
// removes however the process ends (a finding included); after each input
// nothing may have appeared outside the destination, no file in it may
// exceed the bound, no link may point up or out, and nothing may be left
// beside its target.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "Quorvex/Files/FILE_compress.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/objects/xmap.h"

// Of the file layer only what unpacking uses; paths are used as given, and
// the log goes nowhere.
namespace {
class null_buf : public std::streambuf {
protected:
	int overflow(int c) override { return c; }
};
null_buf g_null;
std::ostream g_null_stream(&g_null);
int g_beside = 0;
}  // namespace

xer_stream xer;
std::ostream& xer_stream::stream() { return g_null_stream; }
void set_path_to_full(std::string&) {}
std::string FILE_beside_name() { return ".qv-unpack-" + std::to_string(getpid()) + "-" + std::to_string(g_beside++); }
int FILE_open_regular(const std::string&) { return -ENOENT; }
int FILE_write_all(int fd, const char* bytes, size_t count)
{
	for (ssize_t n; count > 0; bytes += n, count -= static_cast<size_t>(n))
		if ((n = write(fd, bytes, count)) <= 0) return n == 0 ? ENOSPC : errno;
	return 0;
}
void* malloc_retry(unsigned size) { return malloc(size); }
void __MACIBM_alert(int, const std::string&, const std::string&, const std::string&, const std::string&, int,
	const char*, int)
{
	abort();
}
xmap_class::xmap_class(const std::string&, int64_t, int64_t)
	: swap(0), begin(nullptr), cursor(nullptr), end(nullptr), fd(-1), borrowed(0), scan_overflow(0)
{
}
xmap_class::~xmap_class() {}
void xmap_class::close() {}

namespace {
const uint64_t kBound = 1 << 20;
std::string root;  // this process's own folder, under TMPDIR or /tmp
std::string dest;  // root + "a/out/"

int remove_entry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

void remove_below(const std::string& folder)
{
	nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// A child that removes the folder once this process is gone, however it
// ends: libFuzzer leaves by _Exit on a finding, so no exit handler runs.
void watch_folder()
{
	const pid_t parent = getpid();
	sigset_t usr1;
	sigemptyset(&usr1);
	sigaddset(&usr1, SIGUSR1);
	sigprocmask(SIG_BLOCK, &usr1, nullptr);
	const pid_t pid = fork();
	if (pid < 0) abort();
	if (pid > 0) {
		sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
		return;
	}
	// Its own session, so a signal to the fuzzer's group does not end it
	// first; nothing of the fuzzer's output stays open.
	setsid();
	signal(SIGINT, SIG_IGN);
	signal(SIGTERM, SIG_IGN);
	const int null = open("/dev/null", O_RDWR);
	for (int fd = 0; fd < 3 && null >= 0; ++fd) dup2(null, fd);
	prctl(PR_SET_PDEATHSIG, SIGUSR1);
	int got = 0;
	if (getppid() == parent) sigwait(&usr1, &got);
	remove_below(root);
	_exit(0);
}

void make_folders()
{
	const char* tmp = getenv("TMPDIR");
	std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zipfuzz-XXXXXX";
	if (!mkdtemp(pattern.data())) {
		perror("mkdtemp");
		abort();
	}
	root = pattern + "/";
	watch_folder();
	dest = root + "a/out/";
	if (mkdir((root + "a").c_str(), 0755) != 0 || mkdir(dest.c_str(), 0755) != 0) abort();
}

// The names in folder other than . and ..
std::vector<std::string> names_in(const std::string& folder)
{
	std::vector<std::string> names;
	if (DIR* d = opendir(folder.c_str())) {
		while (dirent* e = readdir(d))
			if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
		closedir(d);
	}
	return names;
}

int check_entry(const char* path, const struct stat* st, int, FTW* at)
{
	const char* name = path + at->base;
	if (strncmp(name, ".qv-unpack-", 11) == 0) abort();
	if (S_ISREG(st->st_mode) && static_cast<uint64_t>(st->st_size) > kBound) abort();
	if (S_ISLNK(st->st_mode)) {
		char target[4096];
		const ssize_t n = readlink(path, target, sizeof(target) - 1);
		if (n <= 0) abort();
		target[n] = '\0';
		if (target[0] == '/' || strcmp(target, "..") == 0 || strncmp(target, "../", 3) == 0 ||
			strstr(target, "/../") || (n >= 3 && strcmp(target + n - 3, "/..") == 0))
			abort();
	}
	return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size == 0) return 0;
	if (root.empty()) make_folders();
	const int use_name = data[0] % 3;
	const bool by_member = data[0] & 0x04, stub = data[0] & 0x08;
	std::vector<char> bytes;
	if (stub) bytes.assign(data + 1, data + size);
	bytes.insert(bytes.end(), data + 1, data + size);
	std::string name = "picked", member = "a.txt";
	zip_to_file("fuzz.zip", dest, &name, use_name, by_member ? &member : nullptr, kBound, nullptr, &bytes);

	if (names_in(root) != std::vector<std::string>{"a"} || names_in(root + "a") != std::vector<std::string>{"out"})
		abort();
	nftw(dest.c_str(), check_entry, 16, FTW_PHYS);
	for (const std::string& n : names_in(dest)) remove_below(dest + n);
	return 0;
}
