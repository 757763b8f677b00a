/*
 * Stands in for opendir and fdopendir: each wrapper runs the real function, then tallies the
 * opened folder by device and inode. Nothing is tallied until count_listings has emptied the map,
 * and listings_so_far sums it up. One mutex guards the map across threads.
 */
#include "listings.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {
std::atomic<bool> counting{false};
std::mutex lock;
struct folder_seen {
	long listings = 0;
	std::string path;
};
// Never freed: workers may still list folders while the program exits.
std::map<std::pair<dev_t, ino_t>, folder_seen>* seen = nullptr;

void note(DIR* d)
{
	if (!d || !counting) return;
	struct stat st;
	if (fstat(dirfd(d), &st) != 0) return;
	std::lock_guard<std::mutex> g(lock);
	folder_seen& f = (*seen)[{st.st_dev, st.st_ino}];
	// Only a folder's first listing looks up its path; a failed readlink leaves it empty.
	if (f.listings++ == 0) {
		char link[64], path[4096];
		snprintf(link, sizeof(link), "/proc/self/fd/%d", dirfd(d));
		const ssize_t n = readlink(link, path, sizeof(path) - 1);
		f.path.assign(path, n > 0 ? static_cast<size_t>(n) : 0);
	}
}
}  // namespace

namespace qvb {

void count_listings()
{
	std::lock_guard<std::mutex> g(lock);
	if (!seen) seen = new std::map<std::pair<dev_t, ino_t>, folder_seen>;
	seen->clear();
	// Set last, since note uses the map without a null check once this is true.
	counting = true;
}

listing_counts listings_so_far()
{
	listing_counts c;
	std::lock_guard<std::mutex> g(lock);
	if (!seen) return c;
	for (const auto& f : *seen) {
		++c.folders;
		c.total += f.second.listings;
		// On a tie the lowest device and inode wins.
		if (f.second.listings > c.most) {
			c.most = f.second.listings;
			c.most_path = f.second.path;
		}
	}
	return c;
}

}  // namespace qvb

extern "C" DIR* opendir(const char* name)
{
	// RTLD_NEXT skips this definition, which would otherwise call itself.
	static const auto real = reinterpret_cast<DIR* (*)(const char*)>(dlsym(RTLD_NEXT, "opendir"));
	DIR* d = real(name);
	note(d);
	return d;
}

extern "C" DIR* fdopendir(int fd)
{
	static const auto real = reinterpret_cast<DIR* (*)(int)>(dlsym(RTLD_NEXT, "fdopendir"));
	DIR* d = real(fd);
	note(d);
	return d;
}
