/*
 * Defines opendir and fdopendir in the program itself, so calls bound to them pass here before the
 * next definition, looked up through dlsym, does the work. Both examine the folder only while a
 * count runs, then hand path and result to seen(), which calls the hook and compares device and
 * inode. A counted inode of zero means that no count is running.
 */
#include "testsupport/qvlistings.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include <atomic>

namespace qvt {

void (*listing_seen)(const char* path) = nullptr;

namespace {
std::atomic<dev_t> counted_dev{0};
std::atomic<ino_t> counted_ino{0};
std::atomic<int> counted{0};

void seen(const char* path, const struct stat* st)
{
	if (listing_seen) listing_seen(path);
	if (counted_ino != 0 && st && st->st_dev == counted_dev && st->st_ino == counted_ino) ++counted;
}
}  // namespace

// A folder that cannot be examined leaves the earlier target and number as they were.
void count_listings_of(const std::string& folder)
{
	struct stat st;
	if (stat(folder.c_str(), &st) != 0) return;
	counted = 0;
	counted_dev = st.st_dev;
	counted_ino = st.st_ino;
}

int listings_counted() { return counted; }

void stop_counting_listings() { counted_ino = 0; }

}  // namespace qvt

extern "C" DIR* opendir(const char* name)
{
	static const auto real = reinterpret_cast<DIR* (*)(const char*)>(dlsym(RTLD_NEXT, "opendir"));
	struct stat st;
	const bool known = qvt::counted_ino != 0 && stat(name, &st) == 0;
	qvt::seen(name, known ? &st : nullptr);
	return real(name);
}

extern "C" DIR* fdopendir(int fd)
{
	static const auto real = reinterpret_cast<DIR* (*)(int)>(dlsym(RTLD_NEXT, "fdopendir"));
	struct stat st;
	const bool known = qvt::counted_ino != 0 && fstat(fd, &st) == 0;
	// The folder's path as the system names it, for whoever counts by path.
	char link[64], path[PATH_MAX] = "";
	snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
	// readlink adds no terminator, so one byte is kept back for it.
	const ssize_t n = qvt::listing_seen ? readlink(link, path, sizeof(path) - 1) : -1;
	path[n > 0 ? n : 0] = '\0';
	qvt::seen(path, known ? &st : nullptr);
	return real(fd);
}
