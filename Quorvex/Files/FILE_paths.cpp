#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/Files/FILE_utf.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/UTL/UTL_globals.h"

int g_case_sensitive = 1;

namespace {

// This run's private temporary folder, made on first request.
std::mutex temp_mutex;
std::string temp_dir;  // ends in '/', empty while none exists
pid_t temp_owner = 0;
bool temp_exit_hook = false;

int remove_entry(const char* path, const struct stat*, int, FTW*)
{
	remove(path);
	return 0;
}

void remove_temp_at_exit() { remove_OS_temp_folder(); }

const char kTempStem[] = "aviarix-installer-";

// The start time of a process in clock ticks since boot (0 when unknown):
// with the process id it names one process, even once the id is reused.
unsigned long long process_start(pid_t pid)
{
	std::string path = "/proc/" + std::to_string(pid) + "/stat";
	FILE* f = fopen(path.c_str(), "re");
	if (!f) return 0;
	char buf[1024];
	size_t n = fread(buf, 1, sizeof(buf) - 1, f);
	fclose(f);
	buf[n] = '\0';
	// The name in parentheses may hold anything; fields follow its last ')'.
	char* p = strrchr(buf, ')');
	if (!p) return 0;
	unsigned long long start = 0;
	int field = 2;
	char* save = nullptr;
	for (char* tok = strtok_r(p + 1, " ", &save); tok; tok = strtok_r(nullptr, " ", &save))
		if (++field == 22) {
			start = strtoull(tok, nullptr, 10);
			break;
		}
	return start;
}

// Whether the process named by pid and start (0: any) still runs.
bool owner_alive(pid_t pid, unsigned long long start)
{
	if (pid <= 0) return true;  // not ours to judge
	if (kill(pid, 0) != 0 && errno == ESRCH) return false;
	if (start == 0) return true;
	unsigned long long now = process_start(pid);
	return now == 0 || now == start;
}

// Reads "<pid>-<start>." or "<pid>-" at s; false when s is not of that form.
bool read_owner(const char* s, char end, pid_t& pid, unsigned long long& start)
{
	char* stop = nullptr;
	errno = 0;
	long long p = strtoll(s, &stop, 10);
	if (stop == s || *stop != '-' || errno || p <= 0 || p > INT_MAX) return false;
	pid = static_cast<pid_t>(p);
	const char* t = stop + 1;
	start = 0;
	if (end == '-') return true;
	start = strtoull(t, &stop, 10);
	return stop != t && *stop == end;
}

// Whether path (no trailing '/') is folder or lies inside it.
bool lies_in(const std::string& path, const std::string& folder)
{
	return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The folders this process runs from: its executable's and its working
// folder. A copy of the installer started from an earlier run's temporary
// folder runs from there after that run has gone, so such a folder is live.
std::vector<std::string> running_from()
{
	std::vector<std::string> out;
	char buf[PATH_MAX + 1];
	ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
	if (n > 0) out.emplace_back(buf, static_cast<size_t>(n));
	if (getcwd(buf, sizeof(buf))) out.emplace_back(buf);
	return out;
}

int remove_tree(const std::string& folder)
{
	// Depth first, links removed as links and never followed.
	return nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

bool make_temp_dir(const std::string& base)
{
	if (base.empty() || base[0] != '/') return false;
	std::string tmpl = base;
	while (tmpl.size() > 1 && tmpl.back() == '/') tmpl.pop_back();
	if (tmpl != "/") tmpl += '/';
	// The owner is in the name, so a folder whose process is gone can be
	// told from one in use.
	tmpl += kTempStem + std::to_string(getpid()) + "-" + std::to_string(process_start(getpid())) + ".XXXXXX";
	std::vector<char> buf(tmpl.begin(), tmpl.end());
	buf.push_back('\0');
	if (!mkdtemp(buf.data())) return false;  // mkdtemp makes it with mode 0700
	temp_dir = std::string(buf.data()) + "/";
	temp_owner = getpid();
	return true;
}

}  // namespace

void remove_OS_temp_folder()
{
	std::lock_guard<std::mutex> lock(temp_mutex);
	// A forked child shares the name but not the folder's ownership.
	if (temp_dir.empty() || temp_owner != getpid()) return;
	remove_tree(temp_dir);
	temp_dir.clear();
}

int remove_stale_OS_temp_folders()
{
	int removed = 0;
	const std::vector<std::string> live = running_from();
	std::vector<std::string> bases;
	const char* env = getenv("TMPDIR");
	if (env && env[0] == '/') bases.push_back(env);
	bases.push_back("/tmp");
	for (std::string base : bases) {
		while (base.size() > 1 && base.back() == '/') base.pop_back();
		if (base != "/") base += '/';
		DIR* d = opendir(base.c_str());
		if (!d) continue;
		while (dirent* e = readdir(d)) {
			const char* n = e->d_name;
			size_t stem = sizeof(kTempStem) - 1;
			if (strncmp(n, kTempStem, stem) != 0) continue;
			pid_t pid;
			unsigned long long start;
			if (!read_owner(n + stem, '.', pid, start) || strlen(strchr(n + stem, '.')) != 7) continue;
			std::string path = base + n;
			struct stat st;
			// Only this user's own folders, never through a link.
			if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
			if (owner_alive(pid, start)) continue;
			// Compared as the system names it: TMPDIR may lead through a link.
			char real[PATH_MAX];
			const std::string canonical = realpath(path.c_str(), real) ? std::string(real) : path;
			bool ours = false;
			for (const std::string& p : live) ours = ours || lies_in(p, canonical);
			if (ours) continue;
			if (remove_tree(path) == 0) ++removed;
		}
		closedir(d);
		if (base == "/tmp/") break;
	}
	return removed;
}

bool is_path_full(const std::string& path) { return !path.empty() && path[0] == '/'; }

namespace {

// What a folder lists: each folded name to the folder's spellings of it, in
// the order the folder gives them.
struct Listing {
	std::unordered_map<std::string, std::vector<std::string>> spellings;
	size_t names = 0;
	~Listing();
};

// The names all listings hold. Past kKeptNamesMax the kept ones are let go
// of (read again when needed), so a long run that meets many big folders
// keeps no more than that.
std::atomic<size_t> listed_names{0};
constexpr size_t kKeptNamesMax = size_t{1} << 18;

Listing::~Listing() { listed_names -= names; }

// The listing of one state of a folder: one thread reads it while the
// others that need it wait for it rather than read it too. Looked up and
// brought up to date with this program's own changes under reading.
struct ListingSlot {
	std::mutex reading;
	std::shared_ptr<Listing> kept;  // null until read
	unsigned reads = 0;             // how often it was read
};

// Whether a folder tells ASCII letters' case apart, learned from the disk.
enum class LetterCase { unknown, apart, folded };

// Whether a disk's inode numbers name its entries. A FUSE disk may number
// the names looked up instead (exfat-fuse gives each spelling of one entry
// a number of its own), so there they tell nothing.
enum class Numbering { unknown, entries, spellings };

using ChangeTime = std::pair<time_t, long>;

ChangeTime change_time_of(const struct stat& st) { return {st.st_ctim.tv_sec, st.st_ctim.tv_nsec}; }

// What is known of folders, by device and inode (a path may lead to another
// disk later, one mounted over it), for as long as their change time stays:
// an inode number given to a new folder, a folder turned to folding case or
// a folder moved has another.
struct FolderFacts {
	ChangeTime changed;
	LetterCase letters = LetterCase::unknown;
	Numbering numbers = Numbering::unknown;
	std::string reached;  // a path to it, spelled as its folders list it
	std::shared_ptr<ListingSlot> listing;
	// This program's changes under way in it: while there are any, a new
	// change time is theirs, and each brings the listing up to date at its end.
	int own_changes = 0;
	// The last change times it had before, while these facts held. A look
	// that shows one of them saw an earlier state (it was taken before a
	// change of ours ended, or a busy disk answered it late), not a change:
	// a change takes the time it is made at, which no earlier state had.
	std::array<ChangeTime, 8> earlier{};
	unsigned earlier_count = 0;

	bool known_as(const ChangeTime& t) const
	{
		if (t == changed) return true;
		for (unsigned k = 0; k < std::min<unsigned>(earlier_count, earlier.size()); ++k)
			if (earlier[k] == t) return true;
		return false;
	}
	// The folder's change time is now t.
	void moved_to(const ChangeTime& t)
	{
		if (t == changed) return;
		earlier[earlier_count++ % earlier.size()] = changed;
		changed = t;
	}
};
std::mutex facts_mutex;
std::map<std::pair<dev_t, ino_t>, FolderFacts> folder_facts;

// The facts of folder, forgotten when it changed since; facts_mutex held.
FolderFacts& facts_of(const struct stat& folder)
{
	FolderFacts& f = folder_facts[{folder.st_dev, folder.st_ino}];
	const ChangeTime changed = change_time_of(folder);
	if (f.own_changes > 0) {
		f.moved_to(changed);
	} else if (!f.known_as(changed)) {
		const ChangeTime was = f.changed;
		f = FolderFacts{changed, LetterCase::unknown, Numbering::unknown, std::string(), nullptr};
		// A late view of the state before is no change either.
		f.earlier[f.earlier_count++] = was;
	}
	return f;
}

// Whether a disk was mounted or let go of since the last look. Its folders
// may then be met under the device and inode numbers and change times of
// folders known before (a device number is given again, a FUSE disk numbers
// its inodes in the order it meets them and may count whole seconds), so
// nothing known holds any more. The mount table tells each open of it of a
// change once, and only of the mount namespace it was opened in: a forked
// child (which may take a namespace of its own) opens its own, and trusts
// nothing it inherited.
bool mounts_changed()
{
	static std::atomic<pid_t> owner{0};
	static std::atomic<int> mounts{-1};
	const pid_t me = getpid();
	if (owner.load() != me) {
		const int fd = open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
		pid_t seen = owner.load();
		if (seen != me && owner.compare_exchange_strong(seen, me)) {
			// The parent's copy stays open: another thread may be polling it.
			mounts = fd;
			return true;
		}
		if (fd >= 0) close(fd);
	}
	const int fd = mounts.load();
	if (fd < 0) return false;
	pollfd p{fd, POLLPRI, 0};
	return poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
}

// Lets go of every kept listing but keep's; keep's reading lock held.
void let_go_of_listings(const ListingSlot* keep)
{
	std::lock_guard<std::mutex> lock(facts_mutex);
	for (auto& [id, f] : folder_facts)
		if (f.listing.get() != keep) f.listing.reset();
}

// folder's listing read now; null when it cannot be opened or read through.
std::shared_ptr<Listing> read_listing(const std::string& folder)
{
	DIR* dir = opendir(folder.c_str());
	if (!dir) return nullptr;
	auto listing = std::make_shared<Listing>();
	for (;;) {
		errno = 0;
		const dirent* e = readdir(dir);
		if (!e) break;
		if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
		listing->spellings[FILE_fold_case(e->d_name)].emplace_back(e->d_name);
		++listing->names;
		++listed_names;
	}
	const bool whole = errno == 0;
	closedir(dir);
	return whole ? listing : nullptr;
}

// The spellings that fold to folded in the listing of folder (at path, its
// state st): the one kept for that state, else read now. A caller that
// found the kept one out of date passes its read count as stale: it is
// read again unless another thread did so since. fresh tells whether what
// is returned was read after the call began, or after stale was; read
// receives the listing's read count. False when the folder cannot be read.
bool listed_as(const std::string& path, const struct stat& st, const std::string& folded, unsigned stale, bool& fresh,
	unsigned& read, std::vector<std::string>& spellings)
{
	std::shared_ptr<ListingSlot> slot;
	{
		std::lock_guard<std::mutex> lock(facts_mutex);
		FolderFacts& f = facts_of(st);
		if (!f.listing) f.listing = std::make_shared<ListingSlot>();
		slot = f.listing;
	}
	// Not under facts_mutex: reading a big folder must not hold up lookups
	// in other folders.
	std::lock_guard<std::mutex> lock(slot->reading);
	fresh = stale != 0;
	if (!slot->kept || slot->reads == stale) {
		fresh = true;
		slot->kept = read_listing(path);
		++slot->reads;
		if (listed_names > kKeptNamesMax) let_go_of_listings(slot.get());
	}
	read = slot->reads;
	spellings.clear();
	if (!slot->kept) return false;
	const auto it = slot->kept->spellings.find(folded);
	if (it != slot->kept->spellings.end()) spellings = it->second;
	return true;
}

// Whether the disk of the folder at path (its state st) numbers entries.
bool numbers_entries(const std::string& path, const struct stat& st)
{
	{
		std::lock_guard<std::mutex> lock(facts_mutex);
		const Numbering known = facts_of(st).numbers;
		if (known != Numbering::unknown) return known == Numbering::entries;
	}
	struct statfs fs;
	const bool entries = statfs(path.c_str(), &fs) != 0 || fs.f_type != FUSE_SUPER_MAGIC;
	std::lock_guard<std::mutex> lock(facts_mutex);
	facts_of(st).numbers = entries ? Numbering::entries : Numbering::spellings;
	return entries;
}

// The entry at path itself (a link as a link), asked of the disk now: a
// FUSE disk may otherwise answer from what it said of that name a moment
// ago, before the entry changed under another.
bool look_at_entry(const std::string& path, struct statx& st)
{
	return statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &st) == 0;
}

// Whether a and b, looked at back to back, are one entry: the same inode
// where numbers name entries; else all that a disk tells of an entry alike
// (two entries it cannot tell apart are both taken for it).
bool one_entry(const struct statx& a, const struct statx& b, bool by_number)
{
	if (a.stx_dev_major != b.stx_dev_major || a.stx_dev_minor != b.stx_dev_minor) return false;
	if (by_number) return a.stx_ino == b.stx_ino;
	const auto same_time = [](const statx_timestamp& x, const statx_timestamp& y) {
		return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
	};
	return a.stx_mode == b.stx_mode && a.stx_nlink == b.stx_nlink && a.stx_uid == b.stx_uid &&
		   a.stx_gid == b.stx_gid && a.stx_size == b.stx_size && a.stx_blocks == b.stx_blocks &&
		   same_time(a.stx_mtime, b.stx_mtime) && same_time(a.stx_ctime, b.stx_ctime);
}

// Of spellings (listed in the folder at above), the one that is the entry
// the disk opens as name; null when none is, or more than one may be.
const std::string* entry_opened_as(const std::string& above, const std::string& name,
	const std::vector<std::string>& spellings, bool by_number)
{
	const std::string* found = nullptr;
	for (const std::string& s : spellings) {
		struct statx opened, listed;
		// Back to back: an entry renamed or replaced meanwhile is no match.
		if (!look_at_entry(above + name, opened) || !look_at_entry(above + s, listed) ||
			!one_entry(opened, listed, by_number))
			continue;
		if (found) return nullptr;
		found = &s;
	}
	return found;
}

enum class Listed { spelled, untold, unreadable };

// How the folder at above ("" for the working folder; its state st) lists
// name, which the disk opens there: spelling receives name itself when
// listed so, else the listed spelling of the entry the disk opened (left
// alone when the folder cannot be read). The spellings that fold alike are
// the only ones looked at; the disk tells which of them it opened. A kept
// listing may be older than the folder's change time shows (it may count
// whole seconds): one that lacks name and the entry is read again, once.
Listed listed_spelling(const std::string& above, const struct stat& st, const std::string& name, std::string& spelling)
{
	const std::string folded = FILE_fold_case(name);
	const std::string path = above.empty() ? std::string(".") : above;
	unsigned stale = 0;
	std::vector<std::string> candidates;
	for (;;) {
		bool fresh = false;
		unsigned read = 0;
		if (!listed_as(path, st, folded, stale, fresh, read, candidates)) return Listed::unreadable;
		if (std::find(candidates.begin(), candidates.end(), name) != candidates.end()) {
			spelling = name;
			return Listed::spelled;
		}
		if (const std::string* s = entry_opened_as(above, name, candidates, numbers_entries(path, st))) {
			spelling = *s;
			return Listed::spelled;
		}
		if (fresh) return Listed::untold;
		stale = read;
	}
}

// Whether the folder at above ("" for the working folder) is one its file
// system keeps telling case apart, by what the file system says of it:
// ext4, tmpfs and f2fs unless the folder folds case (a flag of its own),
// XFS and Btrfs always. False where that cannot be told.
bool case_sensitive_by_its_flags(const std::string& above)
{
	const std::string path = above.empty() ? std::string(".") : above;
	struct statfs fs;
	if (statfs(path.c_str(), &fs) != 0) return false;
	switch (static_cast<uint32_t>(fs.f_type)) {
	case XFS_SUPER_MAGIC:
	case BTRFS_SUPER_MAGIC:
		return true;
	case EXT4_SUPER_MAGIC:
	case TMPFS_MAGIC:
	case F2FS_SUPER_MAGIC:
		break;
	default:
		return false;
	}
	const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0) return false;
	int flags = 0;
	const int r = ioctl(fd, FS_IOC_GETFLAGS, &flags);
	const int error = errno;
	close(fd);
	// A tmpfs too old for flags has no folding folders either.
	if (r != 0) return fs.f_type == TMPFS_MAGIC && (error == ENOTTY || error == EINVAL);
	return (flags & FS_CASEFOLD_FL) == 0;
}

bool has_ascii_letter(const std::string& s)
{
	for (char c : s)
		if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
	return false;
}

// Whether the folder at above (its state st) is known to tell ASCII case
// apart, learned once per folder state from name, one the disk opens there:
// a disk that folds ASCII case opens name with its ASCII letters' case
// turned too. Only ASCII letters teach it: disks disagree on the others
// (exFAT folds "é" but not Georgian "ა"), so a folder that opens no other
// case of one of those may yet fold ASCII letters. A name with none asks
// the folder's file system instead, where that tells.
bool tells_ascii_case_apart(const struct stat& st, const std::string& above, const std::string& name)
{
	{
		std::lock_guard<std::mutex> lock(facts_mutex);
		const LetterCase known = facts_of(st).letters;
		if (known != LetterCase::unknown) return known == LetterCase::apart;
	}
	bool apart = false;
	if (has_ascii_letter(name)) {
		struct stat twin;
		// Not followed: a twin that is a link leading nowhere is there all the same.
		apart = lstat((above + FILE_turn_case(name, true)).c_str(), &twin) != 0 && errno == ENOENT;
	} else {
		// Nothing to learn from the name (a Cyrillic one, say): the folder's
		// file system may tell.
		apart = case_sensitive_by_its_flags(above);
		if (!apart) return false;
	}
	std::lock_guard<std::mutex> lock(facts_mutex);
	facts_of(st).letters = apart ? LetterCase::apart : LetterCase::folded;
	return apart;
}

// Finds the component of path from at to stop in folder, the state of the
// folder that holds it, and spells it as that folder lists it (stop moves
// when the spelling is longer or shorter). When it is found, folder
// becomes the component's own state.
int find_component(std::string& path, size_t at, size_t& stop, struct stat& folder)
{
	const std::string above = path.substr(0, at), name = path.substr(at, stop - at);
	struct stat st;
	bool leads = stat(path.substr(0, stop).c_str(), &st) == 0;
	// Only what the disk opens under this very spelling is there: a name
	// that merely folds like a listed one may be another name to the disk,
	// and a write under it would not reach that entry.
	struct stat entry;
	if (!leads && lstat(path.substr(0, stop).c_str(), &entry) != 0) return FILE_PATH_MISSING;
	std::string spelling = name;
	// "." and ".." are no names a folder lists; a folder that tells case
	// apart lists what it opens as spelled, and one that cannot be listed
	// but passed through leads on as given.
	if (name != "." && name != ".." && !tells_ascii_case_apart(folder, above, name) &&
		listed_spelling(above, folder, name, spelling) == Listed::untold)
		// Opened under a spelling the folder does not list, and which listed
		// entry that is cannot be told.
		return FILE_PATH_UNKNOWN;
	if (spelling != name) {
		path.replace(at, stop - at, spelling);
		stop = at + spelling.size();
		leads = stat(path.substr(0, stop).c_str(), &st) == 0;
	}
	// A listed link that leads nowhere is spelled as listed, and missing.
	if (!leads) return FILE_PATH_MISSING;
	folder = st;
	return FILE_PATH_FOUND;
}

// Where the last component of path starts; npos when it has none.
size_t last_component(const std::string& path)
{
	size_t end = path.size();
	while (end > 0 && path[end - 1] == '/') --end;
	if (end == 0) return std::string::npos;
	const size_t slash = path.rfind('/', end - 1);
	return slash == std::string::npos ? 0 : slash + 1;
}

// Where the walk of path starts, folder receiving the state of the folder
// there: at the last component when its folder was reached before by this
// very spelling (a scan looks up many files of one folder), else at the
// start. npos when not even the start is there.
size_t start_of_walk(const std::string& path, struct stat& folder)
{
	const size_t leaf = last_component(path);
	if (leaf != std::string::npos && leaf > 0) {
		const std::string above = path.substr(0, leaf);
		if (stat(above.c_str(), &folder) == 0) {
			std::lock_guard<std::mutex> lock(facts_mutex);
			if (facts_of(folder).reached == above) return leaf;
		}
	}
	return stat(path[0] == '/' ? "/" : ".", &folder) == 0 ? 0 : std::string::npos;
}

int walk(std::string& path)
{
	if (path.empty()) return FILE_PATH_MISSING;
	if (mounts_changed()) {
		std::lock_guard<std::mutex> lock(facts_mutex);
		folder_facts.clear();
	}
	struct stat folder;
	size_t at = start_of_walk(path, folder);
	if (at == std::string::npos) return FILE_PATH_MISSING;
	const size_t leaf = at;  // 0 unless the walk starts at the last component
	for (;;) {
		while (at < path.size() && path[at] == '/') ++at;
		if (at == path.size()) return FILE_PATH_FOUND;
		size_t stop = std::min(path.find('/', at), path.size());
		if (leaf == 0 && last_component(path) == at) {
			std::lock_guard<std::mutex> lock(facts_mutex);
			facts_of(folder).reached.assign(path, 0, at);
		}
		const int found = find_component(path, at, stop, folder);
		if (found != FILE_PATH_FOUND) return found;
		at = stop;
	}
}

}  // namespace

bool FILE_entry_spelled_as_given(const std::string& folder, const struct stat& st, const std::string& name,
	bool* every_name)
{
	if (every_name) *every_name = false;
	if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
	if (!g_case_sensitive || tells_ascii_case_apart(st, folder, name)) {
		if (every_name) *every_name = true;
		return true;
	}
	// As the walk's own step decides it: a folder that cannot be read leads
	// on as given.
	std::string spelling = name;
	const Listed listed = listed_spelling(folder, st, name, spelling);
	return listed == Listed::unreadable || (listed == Listed::spelled && spelling == name);
}

int FILE_resolve_path(std::string& path)
{
	if (path.empty() || path[0] != '/') path = app_path + path;
	if (g_case_sensitive) return walk(path);
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? FILE_PATH_FOUND : FILE_PATH_MISSING;
}

void set_path_to_full(std::string& path) { FILE_resolve_path(path); }

bool FILE_own_change_begin(const std::string& folder, struct stat& before)
{
	if (stat(folder.c_str(), &before) != 0) return false;
	std::lock_guard<std::mutex> lock(facts_mutex);
	const auto it = folder_facts.find({before.st_dev, before.st_ino});
	if (it == folder_facts.end()) return false;
	FolderFacts& f = it->second;
	// Known as the folder is now (or as it was, in a look that a change of
	// ours overtook), or changed by changes of ours under way: else not kept
	// through the change.
	if (f.own_changes == 0 && !f.known_as(change_time_of(before))) return false;
	++f.own_changes;
	return true;
}

void FILE_own_change_end(const std::string& folder, const struct stat& before, bool begun, const std::string& added,
	const std::string& removed)
{
	struct stat after;
	const bool there = stat(folder.c_str(), &after) == 0 && after.st_dev == before.st_dev && after.st_ino == before.st_ino;
	std::shared_ptr<ListingSlot> slot;
	{
		std::lock_guard<std::mutex> lock(facts_mutex);
		const auto it = folder_facts.find({before.st_dev, before.st_ino});
		if (it == folder_facts.end()) return;
		FolderFacts& f = it->second;
		if (begun && f.own_changes > 0) --f.own_changes;
		// Without a begin, only a folder known as it was right before.
		if (!there || (!begun && !f.known_as(change_time_of(before)))) return;
		f.moved_to(change_time_of(after));
		slot = f.listing;
	}
	if (!slot) return;
	std::lock_guard<std::mutex> lock(slot->reading);
	if (!slot->kept) return;
	Listing& l = *slot->kept;
	if (!removed.empty()) {
		const auto it = l.spellings.find(FILE_fold_case(removed));
		if (it != l.spellings.end()) {
			const auto at = std::find(it->second.begin(), it->second.end(), removed);
			if (at != it->second.end()) {
				it->second.erase(at);
				--l.names;
				--listed_names;
			}
			if (it->second.empty()) l.spellings.erase(it);
		}
	}
	if (!added.empty()) {
		std::vector<std::string>& names = l.spellings[FILE_fold_case(added)];
		if (std::find(names.begin(), names.end(), added) == names.end()) {
			names.push_back(added);
			++l.names;
			++listed_names;
		}
	}
}

void get_path_with_path(std::string& out, const std::string& path)
{
	size_t n = path.size();
	if (n == 0) {
		out.clear();
		return;
	}
	size_t s = n - 1;
	if (n > 2 && path[n - 1] == '/') s = n - 2;
	size_t slash = path.rfind('/', s);
	if (slash == std::string::npos)
		out.clear();
	else
		out = path.substr(0, slash + 1);
}

void get_OS_abs_path(os_dir_type kind, std::string& out)
{
	switch (kind) {
	case os_dir_this_app:
		MACIBM_set_app_path(&out, 2);
		return;
	case os_dir_this_exe:
		MACIBM_set_app_path(&out, 1);
		return;
	case os_dir_desktop:
	case os_dir_default_apps:
	case os_dir_prefs: {
		const char* home = getenv("HOME");
		if (!home) return;
		out = std::string(home) + "/";
		if (kind == os_dir_prefs) {
			out += ".aviarix/";
			mkdir(out.c_str(), 0777);  // it usually exists already
		}
		return;
	}
	case os_dir_temp: {
		// A folder of our own, not the shared /tmp: nobody else can place or
		// swap files where we download and unpack.
		std::lock_guard<std::mutex> lock(temp_mutex);
		if (temp_dir.empty() || temp_owner != getpid()) {
			const char* base = getenv("TMPDIR");
			if (!make_temp_dir(base ? base : "") && !make_temp_dir("/tmp")) {
				fprintf(stderr, "Could not make a private temporary folder under %s: %s\n",
					base && *base ? base : "/tmp", strerror(errno));
				return;
			}
			if (!temp_exit_hook) {
				temp_exit_hook = true;
				atexit(remove_temp_at_exit);
			}
		}
		out = temp_dir;
		return;
	}
	}
}

void set_path_to_right_dirchars(std::string& path)
{
	for (char& c : path)
		if (c == ':' || c == '\\') c = '/';
}

int ResolveShortcut(std::string&) { return 0; }

int keep_OS_temp_folder_for(const std::string& path)
{
	std::lock_guard<std::mutex> lock(temp_mutex);
	if (temp_dir.empty() || temp_owner != getpid() || path.compare(0, temp_dir.size(), temp_dir) != 0) return 0;
	temp_dir = std::string();
	return 1;
}
