// qv-test: files qv_Files qv_objects
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <locale.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sched.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "Quorvex/Files/FILE_compress.h"
#include "Quorvex/Files/FILE_md5.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "testsupport/qvlog.h"
#include "testsupport/qvtest.h"

// libarchive never hands out more of an entry than its header states, so
// the 7z writer's own stop at the bound is reached through a reader that
// does: while more_past_the_end is set, the entry's data goes on with these
// bytes once, where libarchive says it has ended.
std::string more_past_the_end;

int archive_read_data_block(struct archive* a, const void** buff, size_t* size, la_int64_t* offset)
{
	using read_fn = int (*)(struct archive*, const void**, size_t*, la_int64_t*);
	static const read_fn real = reinterpret_cast<read_fn>(dlsym(RTLD_NEXT, "archive_read_data_block"));
	static thread_local std::string handed;
	static thread_local la_int64_t end = 0;
	const int r = real(a, buff, size, offset);
	if (r == ARCHIVE_OK) end = *offset + static_cast<la_int64_t>(*size);
	if (r != ARCHIVE_EOF || more_past_the_end.empty()) return r;
	handed.swap(more_past_the_end);
	more_past_the_end.clear();
	*buff = handed.data();
	*size = handed.size();
	*offset = end;
	return ARCHIVE_OK;
}

// Every write of this program passes through here, and only a thread that
// sets write_gate is ever held: at its second write, until the flag it
// points to is set. Its output then exists and has grown, and the rest is
// still to come however the threads are scheduled.
thread_local const std::atomic<bool>* write_gate = nullptr;
thread_local int gated_writes = 0;

extern "C" ssize_t write(int fd, const void* bytes, size_t count)
{
	using write_fn = ssize_t (*)(int, const void*, size_t);
	static const write_fn real = reinterpret_cast<write_fn>(dlsym(RTLD_NEXT, "write"));
	if (write_gate && ++gated_writes == 2) {
		const std::atomic<bool>* gate = write_gate;
		qvt::wait_until([gate] { return gate->load(); });
	}
	return real(fd, bytes, count);
}

// Calls that report a failed write late, as a network file system does:
// while a thread names one in late_call, it is made as usual and then fails
// with late_errno, for the hidden files that an unpacking or a copy writes.
thread_local const char* late_call = nullptr;
thread_local int late_errno = 0;

bool late_failure(const char* call, int fd)
{
	if (!late_call || strcmp(late_call, call) != 0) return false;
	char link[64], target[4096];
	snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
	const ssize_t n = readlink(link, target, sizeof(target) - 1);
	if (n <= 0) return false;
	target[n] = '\0';
	return strstr(target, ".qv-unpack-") != nullptr;
}

extern "C" int close(int fd)
{
	using close_fn = int (*)(int);
	static const close_fn real = reinterpret_cast<close_fn>(dlsym(RTLD_NEXT, "close"));
	const bool fail = late_failure("close", fd);
	const int r = real(fd);
	if (!fail) return r;
	errno = late_errno;
	return -1;
}

extern "C" int ftruncate(int fd, off_t length)
{
	using ftruncate_fn = int (*)(int, off_t);
	static const ftruncate_fn real = reinterpret_cast<ftruncate_fn>(dlsym(RTLD_NEXT, "ftruncate"));
	const bool fail = late_failure("ftruncate", fd);
	const int r = real(fd, length);
	if (!fail) return r;
	errno = late_errno;
	return -1;
}

// Reads of an archive that the system fails: while a thread sets
// read_fault.error, its reads of a file named *.zip or *.7z fail with that
// error from the read_fault.at-th on (counted from 1).
struct read_fault_t {
	int error = 0;
	int at = 0;
	int calls = 0;
};
thread_local read_fault_t read_fault;

bool read_fails(int fd)
{
	if (!read_fault.error) return false;
	char link[64], target[4096];
	snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
	const ssize_t n = readlink(link, target, sizeof(target) - 1);
	if (n <= 0) return false;
	const std::string path(target, static_cast<size_t>(n));
	auto ends = [&](const std::string& end) {
		return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
	};
	if (!ends(".zip") && !ends(".7z")) return false;
	if (++read_fault.calls < read_fault.at) return false;
	errno = read_fault.error;
	return true;
}

extern "C" ssize_t pread(int fd, void* bytes, size_t count, off_t offset)
{
	using pread_fn = ssize_t (*)(int, void*, size_t, off_t);
	static const pread_fn real = reinterpret_cast<pread_fn>(dlsym(RTLD_NEXT, "pread"));
	return read_fails(fd) ? -1 : real(fd, bytes, count, offset);
}

extern "C" ssize_t read(int fd, void* bytes, size_t count)
{
	using read_fn = ssize_t (*)(int, void*, size_t);
	static const read_fn real = reinterpret_cast<read_fn>(dlsym(RTLD_NEXT, "read"));
	return read_fails(fd) ? -1 : real(fd, bytes, count);
}

// Allocations of the archive libraries that fail: while a thread names one
// of these calls in out_of_memory, it fails as its library reports memory
// that could not be had.
thread_local const char* out_of_memory = nullptr;

bool fails_for_memory(const char* call) { return out_of_memory && strcmp(out_of_memory, call) == 0; }

extern "C" int inflateInit2_(z_streamp stream, int bits, const char* version, int size)
{
	using init_fn = int (*)(z_streamp, int, const char*, int);
	static const init_fn real = reinterpret_cast<init_fn>(dlsym(RTLD_NEXT, "inflateInit2_"));
	return fails_for_memory("inflateInit2") ? Z_MEM_ERROR : real(stream, bits, version, size);
}

extern "C" int inflate(z_streamp stream, int flush)
{
	using inflate_fn = int (*)(z_streamp, int);
	static const inflate_fn real = reinterpret_cast<inflate_fn>(dlsym(RTLD_NEXT, "inflate"));
	return fails_for_memory("inflate") ? Z_MEM_ERROR : real(stream, flush);
}

extern "C" struct archive* archive_read_new()
{
	using new_fn = struct archive* (*)();
	static const new_fn real = reinterpret_cast<new_fn>(dlsym(RTLD_NEXT, "archive_read_new"));
	return fails_for_memory("archive_read_new") ? nullptr : real();
}

extern "C" int archive_read_next_header(struct archive* a, archive_entry** entry)
{
	using next_fn = int (*)(struct archive*, archive_entry**);
	static const next_fn real = reinterpret_cast<next_fn>(dlsym(RTLD_NEXT, "archive_read_next_header"));
	if (!fails_for_memory("archive_read_next_header")) return real(a, entry);
	archive_set_error(a, ENOMEM, "Can't allocate memory");
	return ARCHIVE_FATAL;
}

namespace {

struct member {
	std::string name;
	std::string data;
	unsigned mode = 0100644;  // 0: no Unix mode (attributes of another system)
	int method = Z_DEFLATED;
};

// A folder member, a file, and a symbolic link whose bytes are its target.
member folder(const std::string& name) { return {name, "", 040755}; }
member file(const std::string& name, const std::string& data, unsigned mode = 0100644) { return {name, data, mode}; }
member stored(const std::string& name, const std::string& data) { return {name, data, 0100644, 0}; }
member link(const std::string& name, const std::string& target) { return {name, target, 0120777}; }

// 2021-03-04 05:06:08 local time, as zip dates keep it.
const tm kDate = [] {
	tm t{};
	t.tm_year = 121;
	t.tm_mon = 2;
	t.tm_mday = 4;
	t.tm_hour = 5;
	t.tm_min = 6;
	t.tm_sec = 8;
	t.tm_isdst = -1;
	return t;
}();
time_t date_seconds()
{
	tm t = kDate;
	return mktime(&t);
}

void make_zip(const std::string& path, const std::vector<member>& members)
{
	zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
	ASSERT_NE(z, nullptr);
	for (const member& m : members) {
		zip_fileinfo info{};
		info.tmz_date.tm_sec = static_cast<uInt>(kDate.tm_sec);
		info.tmz_date.tm_min = static_cast<uInt>(kDate.tm_min);
		info.tmz_date.tm_hour = static_cast<uInt>(kDate.tm_hour);
		info.tmz_date.tm_mday = static_cast<uInt>(kDate.tm_mday);
		info.tmz_date.tm_mon = static_cast<uInt>(kDate.tm_mon);
		info.tmz_date.tm_year = static_cast<uInt>(kDate.tm_year + 1900);
		info.external_fa = m.mode ? static_cast<uLong>(m.mode) << 16 : 0x20;
		ASSERT_EQ(zipOpenNewFileInZip4_64(z, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, m.method,
					  m.method ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
					  0, m.mode ? (3 << 8) | 20 : 20, 0, 0),
			ZIP_OK);
		ASSERT_EQ(zipWriteInFileInZip(z, m.data.data(), static_cast<unsigned>(m.data.size())), ZIP_OK);
		ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
	}
	ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

void make_7z(const std::string& path, const std::vector<member>& members, const char* compression = "copy")
{
	// The names are UTF-8 whatever the tests' locale is.
	struct utf8 {
		locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
		locale_t old = loc ? uselocale(loc) : nullptr;
		~utf8()
		{
			if (old) uselocale(old);
			if (loc) freelocale(loc);
		}
	} in_utf8;
	struct archive* a = archive_write_new();
	archive_write_set_format_7zip(a);
	archive_write_set_format_option(a, "7zip", "compression", compression);
	ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
	archive_entry* e = archive_entry_new();
	for (const member& m : members) {
		archive_entry_clear(e);
		archive_entry_set_pathname(e, m.name.c_str());
		archive_entry_set_mode(e, m.mode);
		if ((m.mode & 0170000) == 0120000) {
			archive_entry_set_symlink(e, m.data.c_str());
		} else if ((m.mode & 0170000) == 0100000) {
			archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
		}
		ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
		if ((m.mode & 0170000) == 0100000 && !m.data.empty()) {
			ASSERT_EQ(archive_write_data(a, m.data.data(), m.data.size()), static_cast<la_ssize_t>(m.data.size()));
		}
	}
	archive_entry_free(e);
	ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
	archive_write_free(a);
}

// Flips the byte at the first place where needle occurs.
void damage(const std::string& path, const std::string& needle)
{
	std::string bytes = qvt::read_file(path);
	size_t at = bytes.find(needle);
	ASSERT_NE(at, std::string::npos);
	bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
	qvt::write_file(path, bytes);
}

std::string pattern(size_t n, unsigned seed)
{
	std::string s(n, '\0');
	unsigned x = seed * 2654435761u + 1;
	for (char& c : s) {
		x = x * 1103515245u + 12345u;
		c = static_cast<char>('a' + (x >> 16) % 26);
	}
	return s;
}

// ---------------------------------------------------------------------------
// Zip64 fields

// Appends the low bytes of v, little-endian.
void put(std::string& s, int bytes, uint64_t v)
{
	for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 0xff);
}

std::string raw_deflate(const std::string& data)
{
	z_stream z{};
	EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
	std::string out(deflateBound(&z, data.size()), '\0');
	z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
	z.avail_in = static_cast<uInt>(data.size());
	z.next_out = reinterpret_cast<Bytef*>(out.data());
	z.avail_out = static_cast<uInt>(out.size());
	EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
	out.resize(z.total_out);
	deflateEnd(&z);
	return out;
}

// Which of a central record's values its zip64 field keeps.
enum : unsigned { Z64_SIZE = 1, Z64_PACKED = 2, Z64_OFFSET = 4 };

// A member of a zip archive written byte by byte, for layouts that no
// tool here writes on demand, and for archives that lie.
struct raw_member {
	std::string name;
	std::string data;
	int method = 0;
	unsigned zip64 = 0;  // Z64_* values the central record keeps in its zip64 field
	std::string extra_before = "", extra_after = "";  // other extra fields around the zip64 field
	// Lies.
	uint64_t more_size = 0;  // the size claimed beyond the data's
	uint32_t crc_flip = 0;
	uint16_t flags = 0;
	bool zip64_short = false;  // its zip64 field lacks its last value
	std::optional<uint64_t> offset = std::nullopt;  // where its local header is said to be
};

raw_member raw(const std::string& name, const std::string& data, int method = 0, unsigned zip64 = 0)
{
	return {name, data, method, zip64};
}

std::string extra_field(unsigned id, const std::string& data)
{
	std::string s;
	put(s, 2, id);
	put(s, 2, data.size());
	return s + data;
}

// The archive's bytes: stub first (as a self-extracting archive has it,
// its offsets counted from the archive's own start), the local headers with
// their data, the central directory, and with zip64_end the zip64 end
// record and its locator before the end record.
std::string raw_zip(const std::vector<raw_member>& members, const std::string& stub = "", bool zip64_end = false)
{
	const uint64_t kTime = 5 << 11 | 6 << 5 | 4, kDay = (2021 - 1980) << 9 | 3 << 5 | 4;  // as kDate
	std::string body, central;
	for (const raw_member& m : members) {
		const std::string packed = m.method ? raw_deflate(m.data) : m.data;
		const uint64_t crc =
			crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())) ^ m.crc_flip;
		const uint64_t size = m.data.size() + m.more_size;
		const uint64_t offset = m.offset ? *m.offset : body.size();
		const bool big = m.zip64 & (Z64_SIZE | Z64_PACKED);
		auto head = [&](std::string& s) {
			put(s, 2, 45);
			put(s, 2, m.flags);
			put(s, 2, m.method);
			put(s, 2, kTime);
			put(s, 2, kDay);
			put(s, 4, crc);
		};
		std::string local_extra;
		if (big) {
			std::string sizes;
			put(sizes, 8, size);
			put(sizes, 8, packed.size());
			local_extra = extra_field(1, sizes);
		}
		body += "PK\x03\x04";
		head(body);
		put(body, 4, big ? 0xffffffffu : packed.size());
		put(body, 4, big ? 0xffffffffu : size);
		put(body, 2, m.name.size());
		put(body, 2, local_extra.size());
		body += m.name + local_extra + packed;

		std::string z64;
		if (m.zip64 & Z64_SIZE) put(z64, 8, size);
		if (m.zip64 & Z64_PACKED) put(z64, 8, packed.size());
		if (m.zip64 & Z64_OFFSET) put(z64, 8, offset);
		if (m.zip64_short) z64.resize(z64.size() - 8);
		const std::string extra = m.extra_before + (m.zip64 ? extra_field(1, z64) : "") + m.extra_after;
		central += "PK\x01\x02";
		put(central, 2, 3 << 8 | 30);
		head(central);
		put(central, 4, m.zip64 & Z64_PACKED ? 0xffffffffu : packed.size());
		put(central, 4, m.zip64 & Z64_SIZE ? 0xffffffffu : size);
		put(central, 2, m.name.size());
		put(central, 2, extra.size());
		put(central, 2, 0);
		put(central, 2, 0);
		put(central, 2, 0);
		put(central, 4, uint64_t{0100644} << 16);
		put(central, 4, m.zip64 & Z64_OFFSET ? 0xffffffffu : offset);
		central += m.name + extra;
	}
	std::string end;
	if (zip64_end) {
		const uint64_t record = body.size() + central.size();
		end += "PK\x06\x06";
		put(end, 8, 44);
		put(end, 2, 3 << 8 | 45);
		put(end, 2, 45);
		put(end, 4, 0);
		put(end, 4, 0);
		put(end, 8, members.size());
		put(end, 8, members.size());
		put(end, 8, central.size());
		put(end, 8, body.size());
		end += "PK\x06\x07";
		put(end, 4, 0);
		put(end, 8, record);
		put(end, 4, 1);
	}
	end += "PK\x05\x06";
	put(end, 4, 0);
	put(end, 2, members.size());
	put(end, 2, members.size());
	put(end, 4, central.size());
	put(end, 4, zip64_end ? 0xffffffffu : body.size());
	put(end, 2, 0);
	return stub + body + central + end;
}

struct Unpack : ::testing::Test {
	qvt::TempDir dir;
	qvt::LogFile logfile;

	void SetUp() override
	{
		app_path = dir.path();
		logfile.open(dir / "log.txt");
		qvt::make_dirs(dir / "out/");
		qvt::make_dirs(dir / "outside/");
		qvt::write_file(dir / "outside/keep.txt", "keep");
	}

	std::string log() { return logfile.text(); }
	std::string out(const std::string& rel) const { return dir / ("out/" + rel); }
	static mode_t mode_of(const std::string& path)
	{
		struct stat st;
		return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
	}
	static std::string link_of(const std::string& path)
	{
		char buf[4096];
		ssize_t n = readlink(path.c_str(), buf, sizeof(buf));
		return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
	}
	// Every entry under root: folders end in '/', links read "name -> target".
	static std::vector<std::string> tree(const std::string& root, const std::string& rel = "")
	{
		std::vector<std::string> names;
		DIR* d = opendir((root + rel).c_str());
		if (!d) return names;
		while (dirent* e = readdir(d)) {
			std::string n = e->d_name;
			if (n == "." || n == "..") continue;
			std::string path = root + rel + n;
			mode_t m = mode_of(path);
			if (S_ISDIR(m)) {
				names.push_back(rel + n + "/");
				for (const std::string& s : tree(root, rel + n + "/")) names.push_back(s);
			} else if (S_ISLNK(m)) {
				names.push_back(rel + n + " -> " + link_of(path));
			} else {
				names.push_back(rel + n);
			}
		}
		closedir(d);
		std::sort(names.begin(), names.end());
		return names;
	}
	int sh(const std::string& cmd) const
	{
		// UTF-8 names stay UTF-8 whatever locale the tests run in.
		return system(("export LC_ALL=C.UTF-8; cd '" + dir.path() + "' && " + cmd + " >/dev/null 2>&1").c_str());
	}
	// A tree with folders, an empty file, modes, a link, and names with
	// spaces and UTF-8 (made by the real archivers in the tests below).
	void make_source() const
	{
		qvt::make_dirs(dir / "src/docs/deep/");
		qvt::make_dirs(dir / "src/bin/");
		qvt::write_file(dir / "src/docs/read me.txt", "spaces in the name\n");
		qvt::write_file(dir / "src/docs/deep/\xc3\xa9t\xc3\xa9 \xd0\xbb\xd0\xb5\xd1\x82\xd0\xbe.txt", "utf-8 name\n");
		qvt::write_file(dir / "src/bin/run.sh", "#!/bin/sh\necho ran\n");
		qvt::write_file(dir / "src/bin/secret", pattern(70000, 3));
		qvt::write_file(dir / "src/bin/suid", "setuid");
		qvt::write_file(dir / "src/bin/shared", "world-writable");
		qvt::write_file(dir / "src/empty.txt", "");
		chmod((dir / "src/bin/run.sh").c_str(), 0755);
		chmod((dir / "src/bin/secret").c_str(), 0600);
		chmod((dir / "src/bin/suid").c_str(), 04755);
		chmod((dir / "src/bin/shared").c_str(), 0666);
		ASSERT_EQ(symlink("docs/read me.txt", (dir / "src/link").c_str()), 0);
		timeval times[2] = {{date_seconds(), 0}, {date_seconds(), 0}};
		for (const char* f : {"docs/read me.txt", "bin/run.sh", "bin/secret", "empty.txt"})
			utimes((dir / ("src/" + std::string(f))).c_str(), times);
	}
	// What the extracted tree must look like.
	void expect_source_unpacked(bool times) const
	{
		EXPECT_EQ(tree(out("")), tree(dir / "src/"));
		for (const char* f : {"docs/read me.txt", "docs/deep/\xc3\xa9t\xc3\xa9 \xd0\xbb\xd0\xb5\xd1\x82\xd0\xbe.txt",
				 "bin/run.sh", "bin/secret", "bin/suid", "bin/shared", "empty.txt"})
			EXPECT_EQ(qvt::read_file(out(f)), qvt::read_file(dir / ("src/" + std::string(f)))) << f;
		EXPECT_EQ(mode_of(out("bin/run.sh")) & 07777, 0755u);
		EXPECT_EQ(mode_of(out("bin/secret")) & 07777, 0600u);
		EXPECT_EQ(mode_of(out("bin/suid")) & 07777, 0755u) << "no setuid from an archive";
		EXPECT_EQ(mode_of(out("bin/shared")) & 07777, 0664u) << "no world-write from an archive";
		EXPECT_EQ(link_of(out("link")), "docs/read me.txt");
		if (times) {
			struct stat st;
			ASSERT_EQ(stat(out("bin/secret").c_str(), &st), 0);
			EXPECT_EQ(st.st_mtime, date_seconds());
		}
		// The program can be started.
		EXPECT_EQ(system(("'" + out("bin/run.sh") + "' >/dev/null").c_str()), 0);
	}
	// Nothing was made beside out/ and nothing in outside/ changed.
	void expect_outside_untouched() const
	{
		EXPECT_EQ(tree(dir / "outside/"), std::vector<std::string>{"keep.txt"});
		EXPECT_EQ(qvt::read_file(dir / "outside/keep.txt"), "keep");
		for (const std::string& n : tree(dir.path()))
			if (n.find('/') == std::string::npos || n.find('/') == n.size() - 1) {
				EXPECT_TRUE(n == "log.txt" || n == "out/" || n == "outside/" || n == "a.zip" || n == "a.7z") << n;
			}
	}
	// Temporary files never stay behind.
	void expect_no_leftovers() const
	{
		for (const std::string& n : tree(out("")))
			EXPECT_EQ(n.find(".qv-unpack"), std::string::npos) << n;
	}
};

// ---------------------------------------------------------------------------
// Zip

// Also with zip64 fields forced (-fz): each central record then keeps the
// member's size in its zip64 field, which minizip 1.1 misreads.
TEST_F(Unpack, ZipToolTreeComesBackWhole)
{
	make_source();
	for (const char* flags : {"", "-fz "}) {
		SCOPED_TRACE(flags);
		qvt::remove_tree(out(""));
		qvt::make_dirs(out(""));
		unlink((dir / "t.zip").c_str());
		ASSERT_EQ(sh(std::string("cd src && zip -r -y -q ") + flags + "../t.zip ."), 0);
		std::string first = "unset";
		ASSERT_EQ(zip_to_file("t.zip", "out/", &first, 0), 0) << log();
		expect_source_unpacked(true);
		std::string listed;
		FILE* p = popen(("unzip -Z1 '" + (dir / "t.zip") + "' | head -1").c_str(), "r");
		char buf[512] = {};
		if (p) {
			if (fgets(buf, sizeof(buf), p)) listed = buf;
			pclose(p);
		}
		EXPECT_EQ(first + "\n", listed);
		expect_no_leftovers();
	}
	EXPECT_EQ(log(), "");
}

TEST_F(Unpack, ZipFoldersAreMadeOneLevelAtATime)
{
	make_zip(dir / "a.zip", {folder("a/"), file("a/b.txt", "b", 0100640), folder("a/")});
	ASSERT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0), 0);
	EXPECT_EQ(qvt::read_file(out("a/b.txt")), "b");
	EXPECT_EQ(mode_of(out("a/b.txt")) & 0777, 0640u);
	struct stat st;
	ASSERT_EQ(stat(out("a/b.txt").c_str(), &st), 0);
	EXPECT_EQ(st.st_mtime, date_seconds());

	make_zip(dir / "a.zip", {file("c/d.txt", "d")});
	EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0), ENOENT);
	EXPECT_NE(log().find("UNZIP zip_to_file failed with err=2\n"), std::string::npos) << log();
	EXPECT_NE(log().find("Zip to file failed with error err = 2. file = Quorvex/Files/FILE_compress line = "),
		std::string::npos);
	EXPECT_NE(log().find(". zip_file=" + (dir / "a.zip") + ", out_dir=" + (dir / "out/") + ".\n"), std::string::npos);
	qvt::make_dirs(out("c/"));
	EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0), 0);
	EXPECT_EQ(qvt::read_file(out("c/d.txt")), "d");
}

TEST_F(Unpack, ZipMembersWithoutAUnixModeGetTheDefaultMode)
{
	make_zip(dir / "a.zip", {{"dos.txt", "from elsewhere", 0}});
	mode_t mask = umask(022);
	ASSERT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0), 0);
	umask(mask);
	EXPECT_EQ(mode_of(out("dos.txt")) & 0777, 0644u);
}

TEST_F(Unpack, MacMetadataNeverReachesTheDisk)
{
	make_zip(dir / "a.zip", {folder("__MACOSX/"), file("__MACOSX/._a.txt", "resource fork"), file("a.txt", "a")});
	std::string first;
	ASSERT_EQ(zip_to_file(dir / "a.zip", dir / "out/", &first, 0), 0);
	EXPECT_EQ(tree(out("")), std::vector<std::string>{"a.txt"});
	EXPECT_EQ(first, "__MACOSX/");
}

TEST_F(Unpack, LinksAndFilesReplaceWhatIsThere)
{
	qvt::write_file(out("l"), "old file");
	ASSERT_EQ(symlink("../outside/keep.txt", out("f").c_str()), 0);
	make_zip(dir / "a.zip", {file("a.txt", "a"), link("l", "a.txt"), file("f", "new")});
	ASSERT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0), 0) << log();
	EXPECT_EQ(link_of(out("l")), "a.txt");
	EXPECT_TRUE(S_ISREG(mode_of(out("f"))));
	EXPECT_EQ(qvt::read_file(out("f")), "new");
	expect_outside_untouched();
}

// A member's names are the disk's to match: on a disk that tells case
// apart, a folder or file in another case is not the one there, which
// stays as it was.
TEST_F(Unpack, NamesAreTheDisksToMatch)
{
	qvt::make_dirs(out("Data/"));
	qvt::write_file(out("Data/Readme.TXT"), "old");
	make_zip(dir / "a.zip", {file("data/README.txt", "new"), file("data/other.txt", "o")});
	EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0), ENOENT) << log();
	make_zip(dir / "b.zip", {file("Data/README.txt", "new")});
	ASSERT_EQ(zip_to_file(dir / "b.zip", dir / "out/", nullptr, 0), 0) << log();
	EXPECT_EQ(tree(out("")), (std::vector<std::string>{"Data/", "Data/README.txt", "Data/Readme.TXT"}));
	EXPECT_EQ(qvt::read_file(out("Data/Readme.TXT")), "old");
	EXPECT_EQ(qvt::read_file(out("Data/README.txt")), "new");
}

TEST_F(Unpack, ZipThatCannotBeOpened)
{
	qvt::write_file(dir / "garbage.zip", "this is not a zip archive at all");
	make_zip(dir / "cut.zip", {file("a.txt", pattern(5000, 1))});
	std::string whole = qvt::read_file(dir / "cut.zip");
	qvt::write_file(dir / "cut.zip", whole.substr(0, whole.size() - 30));
	for (const char* name : {"missing.zip", "garbage.zip", "cut.zip"}) {
		logfile.reopen();
		std::string first = "unset";
		EXPECT_EQ(zip_to_file(name, "out/", &first, 0), ERR_ZIP_OPEN) << name;
		EXPECT_EQ(first, "unset");
		std::string full = dir / name;
		EXPECT_EQ(log(), "OK I am about to report that I could not open a zip file for extraction!\n"
						 "That incoming file is " +
							 full + "\nIn c-form, it is " + full + "\nThe size is " + std::to_string(full.size()) +
							 "\n" + log().substr(log().find("Zip to file failed with error err = 20001. file = ")))
			<< name;
		EXPECT_NE(log().find(". zip_file=" + full + ", out_dir=out/.\n"), std::string::npos);
	}
	EXPECT_EQ(tree(out("")), std::vector<std::string>{});
}

TEST_F(Unpack, DamagedMemberKeepsWhatWasThere)
{
	qvt::write_file(out("b.txt"), "the good old file");
	make_zip(dir / "a.zip",
		{stored("a.txt", "first"), stored("b.txt", "BBBBBBBBBBBBBBBB"), stored("c.txt", "never reached")});
	damage(dir / "a.zip", "BBBBBBBB");
	std::string first;
	EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "out/", &first, 0), UNZ_CRCERROR);
	EXPECT_EQ(first, "a.txt");
	EXPECT_EQ(qvt::read_file(out("a.txt")), "first");
	EXPECT_EQ(qvt::read_file(out("b.txt")), "the good old file");
	EXPECT_EQ(tree(out("")), (std::vector<std::string>{"a.txt", "b.txt"}));
	EXPECT_NE(log().find("Zip to file failed with error -105. file = Quorvex/Files/FILE_compress line = "),
		std::string::npos);
	EXPECT_NE(log().find(". inFile=" + out("b.txt") + ".\n"), std::string::npos) << log();

	// Damaged compressed data falls short of the member's size.
	std::string text = pattern(200000, 9);
	make_zip(dir / "a.zip", {file("d.txt", text)});
	std::string bytes = qvt::read_file(dir / "a.zip");
	for (size_t i = 200; i < 260; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0xff);
	qvt::write_file(dir / "a.zip", bytes);
	int r = zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0);
	EXPECT_TRUE(r == ERR_ZIP_SHORT_READ || r == UNZ_CRCERROR) << r;
	EXPECT_FALSE(qvt::exists(out("d.txt")));
	expect_no_leftovers();
}

// A write that fails is told by the system's reason on every route: a
// limit on file sizes, a full disk, and a close or a size change that
// reports a failure late (a quota or an I/O error of a network disk). The
// file that was there stays and nothing is left beside it.
TEST_F(Unpack, FailedWritesNameTheSystemsReason)
{
	const std::string big = pattern(1 << 20, 5);
	make_zip(dir / "a.zip", {file("small.txt", "fits"), file("big.bin", big)});
	make_7z(dir / "a.7z", {file("small.txt", "fits"), file("big.bin", big)});
	qvt::write_file(dir / "b.zip", raw_zip({raw("small.txt", "fits", 0, Z64_SIZE | Z64_PACKED),
										raw("big.bin", big, Z_DEFLATED, Z64_SIZE | Z64_PACKED | Z64_OFFSET)}));
	qvt::write_file(dir / "big.src", big);
	const struct {
		const char* what;
		std::function<int()> run;
		bool sets_size;
	} routes[] = {
		{"zip", [&] { return zip_to_file(dir / "a.zip", out(""), nullptr, 0); }, false},
		{"zip64", [&] { return zip_to_file(dir / "b.zip", out(""), nullptr, 0); }, false},
		{"7z", [&] { return p7z_to_file(dir / "a.7z", out(""), nullptr, 0); }, true},
		{"copy", [&] { return copy_file(dir / "big.src", out("big.bin")); }, false},
	};
	// What the route returned, what big.bin holds, and what else is in out/.
	auto outcome = [&](int code) {
		std::string s = std::to_string(code) + " " + qvt::read_file(out("big.bin"));
		for (const std::string& n : tree(out("")))
			if (n != "big.bin" && n != "small.txt") s += " " + n;
		return s;
	};
	const std::string kept = "the good old file";
	for (const auto& r : routes) {
		SCOPED_TRACE(r.what);
		// A limit on the size of files: the program ignores SIGXFSZ.
		qvt::ChildResult limited = qvt::run_in_child([&] {
			qvt::remove_tree(out(""));
			qvt::make_dirs(out(""));
			qvt::write_file(out("big.bin"), kept);
			signal(SIGXFSZ, SIG_IGN);
			const rlimit small{256 << 10, 256 << 10};
			if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(1);
			printf("%s", outcome(r.run()).c_str());
		});
		EXPECT_EQ(limited.out, std::to_string(EFBIG) + " " + kept) << limited.err;

		qvt::ChildResult full = qvt::run_in_child([&] {
			// A tiny file system of our own, where nobody else is disturbed.
			if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
			if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
			if (mount("tmpfs", out("").c_str(), "tmpfs", 0, "size=256k") != 0) _exit(77);
			qvt::write_file(out("big.bin"), kept);
			printf("%s", outcome(r.run()).c_str());
		});
		if (full.exit_code == 77) GTEST_SKIP() << "no private file system here";
		EXPECT_EQ(full.out, std::to_string(ENOSPC) + " " + kept) << full.err;

		struct Late {
			const char* call;
			int error;
		} lates[] = {{"close", EDQUOT}, {"ftruncate", EIO}};
		for (const Late& l : lates) {
			if (!strcmp(l.call, "ftruncate") && !r.sets_size) continue;
			SCOPED_TRACE(l.call);
			qvt::remove_tree(out(""));
			qvt::make_dirs(out(""));
			qvt::write_file(out("big.bin"), kept);
			late_call = l.call;
			late_errno = l.error;
			const int code = r.run();
			late_call = nullptr;
			EXPECT_EQ(outcome(code), std::to_string(l.error) + " " + kept);
		}
	}
}

TEST_F(Unpack, HostileZipChangesNothingOutside)
{
	std::string abs = dir / "abs.txt";
	ASSERT_EQ(symlink("../outside", out("pre").c_str()), 0);
	struct Case {
		const char* what;
		std::vector<member> members;
	} cases[] = {
		{"zip-slip", {file("../evil", "x")}},
		{"deeper slip", {folder("a/"), file("a/../../evil", "x")}},
		{"absolute name", {file(abs, "x")}},
		{"absolute link", {link("l", dir / "outside")}},
		{"climbing link", {folder("s/"), link("s/up", "../../outside")}},
		{"chain out", {link("x", "."), link("esc", "x/.."), file("esc/evil", "x")}},
		{"chain made backwards", {link("esc", "x/.."), link("x", "."), file("esc/evil", "x")}},
		{"through a link of the archive", {link("o", "x/.."), link("x", "."), folder("o/sub/")}},
		{"through a link already there", {file("pre/evil", "x")}},
		{"replace through a link", {file("pre/keep.txt", "changed")}},
	};
	for (const Case& k : cases) {
		make_zip(dir / "a.zip", k.members);
		EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0), EINVAL) << k.what;
		expect_outside_untouched();
		EXPECT_FALSE(qvt::exists(abs)) << k.what;
		EXPECT_FALSE(qvt::exists(dir / "evil")) << k.what;
	}
	EXPECT_NE(log().find("UNZIP zip_to_file failed with err=22\n"), std::string::npos);
	expect_no_leftovers();
}

TEST_F(Unpack, LinksThatStayInsideWork)
{
	make_zip(dir / "a.zip", {folder("real/"), folder("real/sub/"), link("alias", "real"),
								link("deep", "alias/sub/./"), file("real/sub/top.txt", "top")});
	ASSERT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0), 0) << log();
	EXPECT_EQ(link_of(out("alias")), "real");
	EXPECT_EQ(qvt::read_file(out("deep/top.txt")), "top");
	// Files are never written through a link, not even one that stays inside.
	make_zip(dir / "a.zip", {file("alias/through.txt", "t")});
	EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0), EINVAL);
	EXPECT_FALSE(qvt::exists(out("real/through.txt")));
}

// Links whose targets climb only once other links exist: made in any order,
// chained, or through ".." after a link. Nothing may be written outside,
// neither by the extraction nor later by whoever writes through a name the
// archive left (as a download to a fixed name would).
TEST_F(Unpack, LinkChainsNeverLeadOutside)
{
	struct Case {
		const char* what;
		std::vector<member> members;
	} cases[] = {
		{"chain made backwards", {link("victim", "x/outside/keep.txt"), link("x", "y/.."), link("y", ".")}},
		{"chain made forwards", {link("x", "y/.."), link("y", "."), link("victim", "x/outside/keep.txt")}},
		{"links to links", {link("victim", "a/outside/keep.txt"), link("a", "b"), link("b", "c/.."), link("c", ".")}},
		{"dot-dot after a link", {link("victim", "alias/../outside/keep.txt"), link("alias", ".")}},
		{"climbing chain", {link("victim", "p/outside/keep.txt"), folder("d/"), link("d/up", "q/.."),
							   link("d/q", "."), link("p", "d/up/..")}},
		{"file through the chain", {link("x", "y/.."), link("y", "."), file("x/outside/keep.txt", "changed")}},
	};
	for (bool seven : {false, true})
		for (const Case& k : cases) {
			std::string what = std::string(seven ? "7z " : "zip ") + k.what;
			qvt::remove_tree(out(""));
			qvt::make_dirs(out(""));
			int r;
			if (seven) {
				std::vector<member> ms;
				for (const member& m : k.members)
					if (m.name.back() != '/') ms.push_back(m);
				for (const member& m : k.members)  // 7z keeps no folder order: make them first
					if (m.name.back() == '/') qvt::make_dirs(out(m.name));
				make_7z(dir / "a.7z", ms);
				r = p7z_to_file(dir / "a.7z", dir / "out/", nullptr, 0);
			} else {
				make_zip(dir / "a.zip", k.members);
				r = zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0);
			}
			EXPECT_EQ(r, EINVAL) << what;
			int fd = open(out("victim").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
			if (fd >= 0) {
				EXPECT_EQ(write(fd, "pwned", 5), 5);
				close(fd);
			}
			EXPECT_EQ(qvt::read_file(dir / "outside/keep.txt"), "keep") << what;
			qvt::write_file(dir / "outside/keep.txt", "keep");
			expect_outside_untouched();
		}
}

// The one member an installer archive delivers is the one named as the
// file, wherever it stands; a lone member under another name still counts.
TEST_F(Unpack, UseNamePicksTheNamedMember)
{
	struct Case {
		const char* what;
		std::vector<member> members;
		const char* want;
	} cases[] = {
		{"named member second", {file("readme.txt", "r"), file("bin/tool.bin", "the tool")}, "the tool"},
		{"named member third", {file("a", "a"), file("b", "b"), file("tool.bin", "the tool")}, "the tool"},
		{"lone member under another name", {file("old name.bin", "lone")}, "lone"},
		{"no member of that name", {file("x", "first"), file("y", "second")}, "first"},
		{"links are never the file", {link("tool.bin", "x"), file("x", "x bytes")}, "x bytes"},
	};
	for (bool seven : {false, true})
		for (const Case& k : cases) {
			std::string what = std::string(seven ? "7z " : "zip ") + k.what;
			qvt::remove_tree(out(""));
			qvt::make_dirs(out("dest/"));
			std::string name = "tool.bin";
			int r;
			if (seven) {
				make_7z(dir / "a.7z", k.members);
				r = p7z_to_file(dir / "a.7z", dir / "out/dest/", &name, 1);
			} else {
				make_zip(dir / "a.zip", k.members);
				r = zip_to_file(dir / "a.zip", dir / "out/dest/", &name, 1);
			}
			ASSERT_EQ(r, 0) << what << "\n" << log();
			EXPECT_EQ(tree(out("")), (std::vector<std::string>{"dest/", "dest/tool.bin"})) << what;
			EXPECT_TRUE(S_ISREG(mode_of(out("dest/tool.bin")))) << what;
			EXPECT_EQ(qvt::read_file(out("dest/tool.bin")), k.want) << what;
		}
}

// An archive held in memory unpacks exactly as the same bytes read from a
// file: the same result, the same files with the same bytes and modes,
// whole or one member by name, sound, damaged or cut short.
TEST_F(Unpack, ArchivesInMemoryUnpackAsFromTheirFile)
{
	const std::vector<member> members = {file("a.txt", pattern(3000, 1), 0100640), file("b/c.bin", pattern(70000, 2)),
		file("tool.bin", pattern(200, 3), 0100755)};
	struct Case {
		const char* what;
		std::function<void(std::string&)> spoil;
		int fails;  // 1 always, 0 never, -1 as it may (the damage may lie in what is not read)
	} cases[] = {
		{"sound", [](std::string&) {}, 0},
		{"damaged", [](std::string& bytes) { bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 0x5a); }, -1},
		{"cut short", [](std::string& bytes) { bytes.resize(bytes.size() - 40); }, 1},
		{"its start only", [](std::string& bytes) { bytes.resize(100); }, 1},
	};
	for (bool seven : {false, true})
		for (int use_name : {0, 1})
			for (const Case& k : cases) {
				const std::string what = std::string(seven ? "7z " : "zip ") + k.what + (use_name ? ", by name" : "");
				const std::string archive = dir / (seven ? "a.7z" : "a.zip");
				if (seven)
					make_7z(archive, members, "deflate");
				else
					make_zip(archive, members);
				std::string bytes = qvt::read_file(archive);
				k.spoil(bytes);
				qvt::write_file(archive, bytes);
				const std::vector<char> held(bytes.begin(), bytes.end());
				std::vector<std::string> trees[2];
				std::map<std::string, std::string> contents[2];
				int results[2];
				for (int from_memory : {0, 1}) {
					qvt::remove_tree(out(""));
					qvt::make_dirs(out("b/"));
					std::string name = "tool.bin";
					const std::vector<char>* in = from_memory ? &held : nullptr;
					results[from_memory] = seven
						? p7z_to_file(archive, out(""), &name, use_name, nullptr, UINT64_MAX, nullptr, in)
						: zip_to_file(archive, out(""), &name, use_name, nullptr, UINT64_MAX, nullptr, in);
					trees[from_memory] = tree(out(""));
					for (const std::string& f : trees[from_memory])
						if (f.back() != '/')
						{
							const std::string bytes = qvt::read_file(out(f));
							contents[from_memory][f] = std::to_string(bytes.size()) + " bytes, hash " +
								std::to_string(std::hash<std::string>{}(bytes)) + ", mode " +
								std::to_string(mode_of(out(f)));
						}
				}
				EXPECT_EQ(results[1], results[0]) << what;
				EXPECT_EQ(trees[1], trees[0]) << what;
				EXPECT_EQ(contents[1], contents[0]) << what;
				if (k.fails == 0) {
					EXPECT_EQ(results[1], 0) << what << "\n" << log();
					EXPECT_EQ(contents[1].size(), use_name ? 1u : 3u) << what;
				}
				if (k.fails == 1) {
					EXPECT_NE(results[1], 0) << what;
				}
			}
}

// Methods minizip cannot decode come back as stored bytes with no checksum
// test; such a member is refused and what was there stays.
TEST_F(Unpack, ZipMembersInOtherMethodsAreRefused)
{
	for (int method : {12, 14, 99}) {
		qvt::write_file(out("m.bin"), "the good old file");
		make_zip(dir / "a.zip", {stored("m.bin", "stored bytes, as long as the real size")});
		// Mark the member as another method in both of its headers.
		std::string bytes = qvt::read_file(dir / "a.zip");
		for (const char* sig : {"PK\x03\x04", "PK\x01\x02"}) {
			size_t at = bytes.find(std::string(sig, 4));
			ASSERT_NE(at, std::string::npos);
			bytes[at + (sig[2] == 3 ? 8 : 10)] = static_cast<char>(method);
		}
		qvt::write_file(dir / "a.zip", bytes);
		EXPECT_EQ(zip_to_file(dir / "a.zip", dir / "out/", nullptr, 0), ENOTSUP) << method;
		EXPECT_EQ(qvt::read_file(out("m.bin")), "the good old file") << method;
		expect_no_leftovers();
	}
}

// A member is never written past the caller's bound, whatever the archive
// says: 4 MiB of zeros packed small is refused under a bound of 1 KiB or
// one byte short of its size, nothing of it is left, and the file that
// was there stays; at exactly its size it is written.
TEST_F(Unpack, MembersLargerThanTheBoundAreNotWritten)
{
	const std::string zeros(4 << 20, '\0');
	const struct {
		uint64_t bound;
		int want;
	} bounds[] = {
		{1024, ERR_ZIP_TOO_LARGE},
		{zeros.size() - 1, ERR_ZIP_TOO_LARGE},
		{zeros.size(), 0},
	};
	for (bool seven : {false, true})
		for (int use_name : {0, 1})
			for (const auto& b : bounds) {
				std::string what = std::string(seven ? "7z" : "zip") + " use_name " + std::to_string(use_name) +
					" bound " + std::to_string(b.bound);
				qvt::remove_tree(out(""));
				qvt::make_dirs(out(""));
				qvt::write_file(out("z.bin"), "the good old file");
				std::string name = "z.bin";
				int r;
				if (seven) {
					make_7z(dir / "a.7z", {file("z.bin", zeros)}, "deflate");
					r = p7z_to_file(dir / "a.7z", dir / "out/", &name, use_name, nullptr, b.bound);
				} else {
					make_zip(dir / "a.zip", {file("z.bin", zeros)});
					r = zip_to_file(dir / "a.zip", dir / "out/", &name, use_name, nullptr, b.bound);
				}
				EXPECT_EQ(r, b.want) << what;
				EXPECT_EQ(tree(out("")), std::vector<std::string>{"z.bin"}) << what;
				EXPECT_EQ(qvt::read_file(out("z.bin")), b.want ? "the good old file" : zeros) << what;
			}
	// A 7z member stated within the bound whose data goes on past it: the
	// writer stops at the bound by itself.
	make_7z(dir / "a.7z", {file("z.bin", std::string(2048, 'z'))});
	for (int use_name : {0, 1}) {
		SCOPED_TRACE(use_name);
		qvt::write_file(out("z.bin"), "the good old file");
		std::string name = "z.bin";
		more_past_the_end = std::string(2048, 'm');
		EXPECT_EQ(p7z_to_file(dir / "a.7z", dir / "out/", &name, use_name, nullptr, 3000), ERR_ZIP_TOO_LARGE);
		EXPECT_TRUE(more_past_the_end.empty()) << "the data past the stated end was handed out";
		more_past_the_end.clear();
		EXPECT_EQ(tree(out("")), std::vector<std::string>{"z.bin"});
		EXPECT_EQ(qvt::read_file(out("z.bin")), "the good old file");
	}
}

TEST_F(Unpack, UseNameWritesTheFirstFileUnderTheGivenName)
{
	make_zip(dir / "a.zip", {folder("f/"), file("f/x.txt", "x"), file("y.txt", "y")});
	std::string name = "given.bin";
	ASSERT_EQ(zip_to_file(dir / "a.zip", dir / "out/", &name, 1), 0);
	EXPECT_EQ(name, "given.bin");
	EXPECT_EQ(tree(out("")), std::vector<std::string>{"given.bin"});
	EXPECT_EQ(qvt::read_file(out("given.bin")), "x");
}

TEST_F(Unpack, OwnZipHelperRoundTrip)
{
	qvt::make_dirs(dir / "src/");
	std::string text = pattern(300000, 4);
	qvt::write_file(dir / "src/data.bin", text);
	qvt::write_file(dir / "src/empty", "");
	chmod((dir / "src/data.bin").c_str(), 0750);
	timeval times[2] = {{date_seconds(), 0}, {date_seconds(), 0}};
	utimes((dir / "src/data.bin").c_str(), times);

	EXPECT_EQ(file_to_zip("src/data.bin", "data.zip"), 0);
	ASSERT_EQ(zip_to_file("data.zip", "out/", nullptr, 0), 0) << log();
	EXPECT_EQ(qvt::read_file(out("data.bin")), text);
	EXPECT_EQ(mode_of(out("data.bin")) & 0777, 0750u);
	struct stat st;
	ASSERT_EQ(stat(out("data.bin").c_str(), &st), 0);
	EXPECT_EQ(st.st_mtime, date_seconds());

	// Other tools read it too.
	qvt::make_dirs(dir / "by_unzip/");
	ASSERT_EQ(sh("unzip -o -q data.zip -d by_unzip"), 0);
	EXPECT_EQ(qvt::read_file(dir / "by_unzip/data.bin"), text);
	EXPECT_EQ(mode_of(dir / "by_unzip/data.bin") & 0777, 0750u);

	EXPECT_EQ(file_to_zip(dir / "src/empty", dir / "empty.zip"), 0);
	ASSERT_EQ(zip_to_file(dir / "empty.zip", dir / "out/", nullptr, 0), 0);
	EXPECT_TRUE(qvt::exists(out("empty")));
	EXPECT_EQ(qvt::read_file(out("empty")), "");
}

TEST_F(Unpack, OwnZipHelperStopsOnAMissingSource)
{
	qvt::ChildResult r = qvt::run_in_child([&] { file_to_zip(dir / "missing", dir / "x.zip"); });
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.out.find("!srcFile.exists()"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------------------
// 7z

TEST_F(Unpack, SevenZipToolTreeComesBackWhole)
{
	make_source();
	ASSERT_EQ(sh("cd src && 7z a -snl ../t.7z . "), 0);
	// Folders are made before the files are unpacked into them.
	for (const char* f : {"docs/", "docs/deep/", "bin/"}) qvt::make_dirs(out(f));
	std::string last = "unset";
	ASSERT_EQ(p7z_to_file("t.7z", "out/", &last, 0), 0) << log();
	expect_source_unpacked(false);
	EXPECT_EQ(last.substr(0, out("").size()), out(""));
	expect_no_leftovers();
}

TEST_F(Unpack, SevenZipEveryCoder)
{
	qvt::make_dirs(dir / "src/");
	std::string text = pattern(150000, 2) + std::string(50000, 'z');
	qvt::write_file(dir / "src/t.txt", text);
	const char* methods[] = {"-m0=LZMA2", "-m0=LZMA", "-m0=PPMd", "-m0=BZip2", "-m0=Deflate", "-m0=Copy",
		"-m0=BCJ -m1=LZMA", "-m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0s0:1 -mb0s1:2 -mb0s2:3"};
	for (size_t i = 0; i < std::size(methods); ++i) {
		std::string m = methods[i];
		std::string archive = "t" + std::to_string(i) + ".7z";
		ASSERT_EQ(sh("cd src && 7z a " + m + " ../" + archive + " t.txt"), 0) << m;
		delete_file(out("t.txt"));
		EXPECT_EQ(p7z_to_file(archive, "out/", nullptr, 0), 0) << m << log();
		EXPECT_EQ(qvt::read_file(out("t.txt")), text) << m;
	}
}

TEST_F(Unpack, SevenZipFolderMustExist)
{
	make_7z(dir / "a.7z", {folder("f/"), file("f/x.txt", "x")});
	EXPECT_EQ(p7z_to_file(dir / "a.7z", dir / "out/", nullptr, 0), ENOENT);
	EXPECT_EQ(tree(out("")), std::vector<std::string>{}) << "folder entries are not made";
	qvt::make_dirs(out("f/"));
	EXPECT_EQ(p7z_to_file(dir / "a.7z", dir / "out/", nullptr, 0), 0);
	EXPECT_EQ(qvt::read_file(out("f/x.txt")), "x");
}

TEST_F(Unpack, SevenZipDamage)
{
	qvt::write_file(out("b.txt"), "the good old file");
	make_7z(dir / "a.7z", {file("a.txt", "first"), file("b.txt", "BBBBBBBBBBBBBBBB")});
	damage(dir / "a.7z", "BBBBBBBB");
	EXPECT_EQ(p7z_to_file(dir / "a.7z", dir / "out/", nullptr, 0), P7Z_CRC_ERROR);
	EXPECT_EQ(qvt::read_file(out("a.txt")), "first");
	EXPECT_EQ(qvt::read_file(out("b.txt")), "the good old file");
	EXPECT_NE(log().find("7z to file failed with error err = " + std::to_string(P7Z_CRC_ERROR) +
				  ". file = Quorvex/Files/FILE_compress line = "),
		std::string::npos)
		<< log();

	// Damaged compressed data: the decoder's data or checksum error.
	std::string text = pattern(400000, 6);
	make_7z(dir / "a.7z", {file("c.txt", text)}, "lzma2");
	std::string bytes = qvt::read_file(dir / "a.7z");
	for (size_t i = 1000; i < 1100; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0xff);
	qvt::write_file(dir / "a.7z", bytes);
	int r = p7z_to_file(dir / "a.7z", dir / "out/", nullptr, 0);
	EXPECT_TRUE(r == P7Z_DATA_ERROR || r == P7Z_CRC_ERROR) << r;
	EXPECT_FALSE(qvt::exists(out("c.txt")));

	// Damage anywhere in a member's packed data, whatever the coder, is the
	// decoder's data or checksum error, never the archive error of headers.
	qvt::make_dirs(dir / "src/");
	qvt::write_file(dir / "src/c.txt", pattern(200000, 7));
	for (const char* coder : {"lzma2", "lzma", "deflate", "bzip2", "ppmd", "copy"}) {
		unlink((dir / "s.7z").c_str());
		ASSERT_EQ(sh(std::string("cd src && 7z a -bd -y -m0=") + coder + " ../s.7z c.txt"), 0) << coder;
		std::string whole = qvt::read_file(dir / "s.7z");
		uint64_t packed = 0;  // the start header's offset of the headers, after its 32 bytes
		for (int i = 7; i >= 0; --i) packed = packed << 8 | static_cast<unsigned char>(whole[12 + i]);
		ASSERT_GT(packed, 64u) << coder;
		for (uint64_t at = 32; at < 32 + packed; at += packed / 40 + 1) {
			std::string spoilt = whole;
			spoilt[at] = static_cast<char>(spoilt[at] ^ 0xff);
			qvt::write_file(dir / "s.7z", spoilt);
			int code = p7z_to_file(dir / "s.7z", dir / "out/", nullptr, 0);
			EXPECT_TRUE(code == P7Z_DATA_ERROR || code == P7Z_CRC_ERROR) << coder << " at " << at << ": " << code;
		}
	}
	EXPECT_FALSE(qvt::exists(out("c.txt")));

	// What cannot be opened.
	qvt::write_file(dir / "cut.7z", bytes.substr(0, bytes.size() - 40));
	qvt::write_file(dir / "garbage.7z", "not a 7z archive");
	EXPECT_EQ(p7z_to_file(dir / "cut.7z", dir / "out/", nullptr, 0), ERR_ZIP_OPEN);
	EXPECT_EQ(p7z_to_file(dir / "garbage.7z", dir / "out/", nullptr, 0), ERR_ZIP_OPEN);
	EXPECT_EQ(p7z_to_file(dir / "missing.7z", dir / "out/", nullptr, 0), ENOENT);

	// Encrypted contents are beyond the decoder.
	qvt::make_dirs(dir / "src/");
	qvt::write_file(dir / "src/secret.txt", "secret");
	ASSERT_EQ(sh("cd src && 7z a -pPassword ../enc.7z secret.txt"), 0);
	EXPECT_EQ(p7z_to_file("enc.7z", "out/", nullptr, 0), P7Z_NOT_IMPLEMENTED);
	EXPECT_FALSE(qvt::exists(out("secret.txt")));
	expect_no_leftovers();
}

TEST_F(Unpack, SevenZipNameReceivesTheLastPath)
{
	make_7z(dir / "a.7z", {file("one.txt", "1"), folder("f/"), file("two.txt", "2")});
	std::string name;
	ASSERT_EQ(p7z_to_file(dir / "a.7z", "out/", &name, 0), 0);
	EXPECT_EQ(name, out("two.txt"));

	name = "given.bin";
	ASSERT_EQ(p7z_to_file(dir / "a.7z", "out/", &name, 1), 0);
	EXPECT_EQ(name, out("given.bin"));
	EXPECT_EQ(qvt::read_file(out("given.bin")), "1");
}

TEST_F(Unpack, HostileSevenZipChangesNothingOutside)
{
	ASSERT_EQ(symlink("../outside", out("pre").c_str()), 0);
	struct Case {
		const char* what;
		std::vector<member> members;
	} cases[] = {
		{"slip", {file("../evil", "x")}},
		{"absolute name", {file(dir / "evil", "x")}},
		{"absolute link", {link("l", dir / "outside")}},
		{"climbing link", {link("up", "../outside")}},
		{"chain out", {link("x", "."), link("esc", "x/.."), file("esc/evil", "x")}},
		{"chain made backwards", {link("esc", "x/.."), link("x", "."), file("esc/evil", "x")}},
		{"through a link already there", {file("pre/keep.txt", "changed")}},
	};
	for (const Case& k : cases) {
		make_7z(dir / "a.7z", k.members);
		EXPECT_EQ(p7z_to_file(dir / "a.7z", dir / "out/", nullptr, 0), EINVAL) << k.what;
		expect_outside_untouched();
		EXPECT_FALSE(qvt::exists(dir / "evil")) << k.what;
	}
}

TEST_F(Unpack, SevenZipIntoMemory)
{
	std::string text = pattern(123457, 8);
	make_7z(dir / "a.7z", {file("only.bin", text)}, "lzma2");
	char* begin = nullptr;
	char* end = nullptr;
	ASSERT_EQ(p7z_to_mem("a.7z", begin, end), 0);
	ASSERT_NE(begin, nullptr);
	EXPECT_EQ(std::string(begin, end), text);
	free(begin);

	make_7z(dir / "two.7z", {file("a", "a"), file("b", "b")});
	begin = end = reinterpret_cast<char*>(1);
	EXPECT_EQ(p7z_to_mem(dir / "two.7z", begin, end), ERR_ZIP_OPEN);
	EXPECT_EQ(begin, nullptr);
	EXPECT_EQ(end, nullptr);
	EXPECT_EQ(p7z_to_mem(dir / "missing.7z", begin, end), ENOENT);
	EXPECT_EQ(begin, nullptr);
}

TEST_F(Unpack, SeveralExtractionsAtOnce)
{
	const std::string name = "\xc3\xa9t\xc3\xa9.txt";
	for (int i = 0; i < 4; ++i) {
		std::string n = std::to_string(i);
		make_7z(dir / ("a" + n + ".7z"), {file(name, pattern(300000, i)), link("l", name)}, "lzma2");
		make_zip(dir / ("a" + n + ".zip"), {file(name, pattern(300000, i + 10)), link("l", name)});
		qvt::make_dirs(dir / ("x" + n + "/"));
		qvt::make_dirs(dir / ("z" + n + "/"));
	}
	int results[8] = {};
	std::vector<std::thread> threads;
	for (int i = 0; i < 4; ++i) {
		std::string n = std::to_string(i);
		threads.emplace_back([&, i, n] { results[i] = p7z_to_file(dir / ("a" + n + ".7z"), dir / ("x" + n + "/"), nullptr, 0); });
		threads.emplace_back([&, i, n] { results[4 + i] = zip_to_file(dir / ("a" + n + ".zip"), dir / ("z" + n + "/"), nullptr, 0); });
	}
	for (std::thread& t : threads) t.join();
	for (int i = 0; i < 4; ++i) {
		std::string n = std::to_string(i);
		EXPECT_EQ(results[i], 0);
		EXPECT_EQ(results[4 + i], 0);
		EXPECT_EQ(qvt::read_file(dir / ("x" + n + "/" + name)), pattern(300000, i));
		EXPECT_EQ(qvt::read_file(dir / ("z" + n + "/" + name)), pattern(300000, i + 10));
		EXPECT_EQ(link_of(dir / ("x" + n + "/l")), name);
	}
}

// ---------------------------------------------------------------------------
// Stopping

// A stop set before the call, or from another thread once a large member's
// output exists and has grown, ends the call with ECANCELED: the partial
// output goes, the file it was to replace stays, no later member is begun,
// and nothing is logged as a failure. Never set, the same call does it all.
TEST_F(Unpack, StopEndsAnUnpackOrACopy)
{
	// 32 MiB in runs of one letter: packs small, and a block out of place
	// shows.
	std::string big(32 << 20, '\0');
	for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i >> 12) % 26);
	make_zip(dir / "a.zip", {file("big.bin", big), file("after.txt", "after")});
	make_7z(dir / "a.7z", {file("big.bin", big), file("after.txt", "after")}, "deflate");
	qvt::write_file(dir / "b.zip", raw_zip({raw("big.bin", big, Z_DEFLATED, Z64_SIZE | Z64_PACKED | Z64_OFFSET),
										raw("after.txt", "after", 0, Z64_SIZE)}));
	qvt::write_file(dir / "big.src", big);
	using run_fn = std::function<int(const std::atomic<bool>*)>;
	const std::vector<std::string> both = {"after.txt", "big.bin"}, one = {"big.bin"};
	const struct {
		const char* what;
		run_fn run;
		std::vector<std::string> made;
	} cases[] = {
		{"zip",
			[&](const std::atomic<bool>* stop) {
				return zip_to_file(dir / "a.zip", out(""), nullptr, 0, nullptr, UINT64_MAX, stop);
			},
			both},
		{"zip, one member",
			[&](const std::atomic<bool>* stop) {
				std::string name = "big.bin";
				return zip_to_file(dir / "a.zip", out(""), &name, 1, nullptr, UINT64_MAX, stop);
			},
			one},
		{"zip64 fields",
			[&](const std::atomic<bool>* stop) {
				return zip_to_file(dir / "b.zip", out(""), nullptr, 0, nullptr, UINT64_MAX, stop);
			},
			both},
		{"7z",
			[&](const std::atomic<bool>* stop) {
				return p7z_to_file(dir / "a.7z", out(""), nullptr, 0, nullptr, UINT64_MAX, stop);
			},
			both},
		{"7z, one member",
			[&](const std::atomic<bool>* stop) {
				std::string name = "big.bin";
				return p7z_to_file(dir / "a.7z", out(""), &name, 1, nullptr, UINT64_MAX, stop);
			},
			one},
		{"copy",
			[&](const std::atomic<bool>* stop) { return copy_file(dir / "big.src", out("big.bin"), UINT64_MAX, stop); },
			one},
	};
	auto reset = [&] {
		qvt::remove_tree(out(""));
		qvt::make_dirs(out(""));
		qvt::write_file(out("big.bin"), "the good old file");
	};
	auto partial_grew = [&] {
		for (const std::string& n : tree(out(""))) {
			struct stat st;
			if (n.rfind(".qv-unpack-", 0) == 0 && stat(out(n).c_str(), &st) == 0 && st.st_size > 0) return true;
		}
		return false;
	};
	for (const auto& k : cases) {
		SCOPED_TRACE(k.what);
		reset();
		std::atomic<bool> stop{true};
		EXPECT_EQ(k.run(&stop), ECANCELED) << "set before the call";
		EXPECT_EQ(tree(out("")), one);
		EXPECT_EQ(qvt::read_file(out("big.bin")).substr(0, 64), "the good old file");

		reset();
		stop = false;
		int r = -1;
		std::thread worker([&] {
			write_gate = &stop;
			r = k.run(&stop);
			write_gate = nullptr;
		});
		EXPECT_TRUE(qvt::wait_until(partial_grew));
		stop = true;
		worker.join();
		EXPECT_EQ(r, ECANCELED) << "set half way";
		EXPECT_EQ(tree(out("")), one);
		EXPECT_EQ(qvt::read_file(out("big.bin")).substr(0, 64), "the good old file");

		reset();
		stop = false;
		ASSERT_EQ(k.run(&stop), 0) << log();
		EXPECT_EQ(tree(out("")), k.made);
		EXPECT_TRUE(qvt::read_file(out("big.bin")) == big);
		if (k.made == both) {
			EXPECT_EQ(qvt::read_file(out("after.txt")), "after");
		}
	}
	EXPECT_EQ(log(), "");
}

// ---------------------------------------------------------------------------
// Sizes beyond 32 bits

bool room_for(const std::string& path, uint64_t bytes)
{
	struct statvfs fs;
	return statvfs(path.c_str(), &fs) == 0 && static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize > bytes;
}

const int64_t kHuge = (int64_t{1} << 31) + 4099;

// The bytes of the big member: zeros with a few marks.
void put_marks(char* chunk, int64_t at, size_t n)
{
	for (int64_t mark : {int64_t{0}, (int64_t{1} << 31) - 1, kHuge - 1})
		if (mark >= at && mark < at + static_cast<int64_t>(n)) chunk[mark - at] = static_cast<char>('A' + (mark & 7));
}

void expect_huge_file(const std::string& path)
{
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	EXPECT_EQ(st.st_size, kHuge);
	FILE* f = fopen(path.c_str(), "rb");
	ASSERT_NE(f, nullptr);
	for (int64_t mark : {int64_t{0}, (int64_t{1} << 31) - 1, kHuge - 1}) {
		fseeko(f, static_cast<off_t>(mark), SEEK_SET);
		EXPECT_EQ(fgetc(f), 'A' + static_cast<int>(mark & 7)) << mark;
	}
	fseeko(f, 4096, SEEK_SET);
	EXPECT_EQ(fgetc(f), 0);
	fclose(f);
}

TEST_F(Unpack, ZipMemberBeyondTwoGigabytes)
{
	if (!room_for(dir.path(), 6ull << 30)) GTEST_SKIP() << "not enough disk space";
	zipFile z = zipOpen64((dir / "big.zip").c_str(), APPEND_STATUS_CREATE);
	ASSERT_NE(z, nullptr);
	zip_fileinfo info{};
	info.external_fa = 0100644u << 16;
	ASSERT_EQ(zipOpenNewFileInZip64(z, "big.bin", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 1), ZIP_OK);
	std::vector<char> chunk(1 << 20);
	for (int64_t at = 0; at < kHuge; at += static_cast<int64_t>(chunk.size())) {
		size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk.size()), kHuge - at));
		std::fill(chunk.begin(), chunk.end(), 0);
		put_marks(chunk.data(), at, n);
		ASSERT_EQ(zipWriteInFileInZip(z, chunk.data(), static_cast<unsigned>(n)), ZIP_OK);
	}
	ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
	ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
	ASSERT_EQ(zip_to_file(dir / "big.zip", dir / "out/", nullptr, 0), 0) << log();
	expect_huge_file(out("big.bin"));
}

TEST_F(Unpack, SevenZipArchiveBeyondTwoGigabytes)
{
	// Stored, so the archive itself is past 2 GiB and its header lies there.
	if (!room_for(dir.path(), 9ull << 30)) GTEST_SKIP() << "not enough disk space";
	struct archive* a = archive_write_new();
	archive_write_set_format_7zip(a);
	archive_write_set_format_option(a, "7zip", "compression", "copy");
	ASSERT_EQ(archive_write_open_filename(a, (dir / "big.7z").c_str()), ARCHIVE_OK);
	archive_entry* e = archive_entry_new();
	archive_entry_set_pathname(e, "big.bin");
	archive_entry_set_mode(e, 0100644);
	archive_entry_set_size(e, kHuge);
	ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
	std::vector<char> chunk(1 << 20);
	for (int64_t at = 0; at < kHuge; at += static_cast<int64_t>(chunk.size())) {
		size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk.size()), kHuge - at));
		std::fill(chunk.begin(), chunk.end(), 0);
		put_marks(chunk.data(), at, n);
		ASSERT_EQ(archive_write_data(a, chunk.data(), n), static_cast<la_ssize_t>(n));
	}
	archive_entry_set_pathname(e, "after.txt");
	archive_entry_set_size(e, 5);
	ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
	ASSERT_EQ(archive_write_data(a, "after", 5), 5);
	archive_entry_free(e);
	ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
	archive_write_free(a);

	ASSERT_EQ(p7z_to_file(dir / "big.7z", dir / "out/", nullptr, 0), 0) << log();
	expect_huge_file(out("big.bin"));
	EXPECT_EQ(qvt::read_file(out("after.txt")), "after");
}

// ---------------------------------------------------------------------------
// Values kept in zip64 fields

// Unpacks the archive bytes held from its file and from memory alike; the
// two results, "file" and "memory" in turn, go to check.
void both_ways(const std::string& archive, const std::string& bytes,
	const std::function<int(const std::vector<char>*)>& run, const std::function<void(const char*, int)>& check)
{
	qvt::write_file(archive, bytes);
	const std::vector<char> held(bytes.begin(), bytes.end());
	check("file", run(nullptr));
	check("memory", run(&held));
}

// minizip 1.1 misreads what a central record keeps in its zip64 field (it
// gives 0xffffffff for the sizes and cannot find the local header there):
// such members unpack at their true sizes from their true places, from the
// archive's file and from memory, whole or one member by name under a bound
// of exactly its size.
TEST_F(Unpack, ZipMembersWithValuesInTheirZip64Field)
{
	const std::string text = pattern(300000, 11);
	raw_member among = raw("c.txt", text, Z_DEFLATED, Z64_SIZE | Z64_PACKED | Z64_OFFSET);
	among.extra_before = extra_field(0x5455, std::string("\x03\x00\x00\x00\x00", 5));
	among.extra_after = extra_field(0x7875, std::string("\x01\x04\x00\x00\x00\x00\x04\x00\x00\x00\x00", 11));
	const struct {
		const char* what;
		std::vector<raw_member> members;
		std::string stub = "";
		bool zip64_end = false;
	} cases[] = {
		{"both sizes, stored", {raw("a.txt", "its sizes are in the zip64 field only", 0, Z64_SIZE | Z64_PACKED)}},
		{"its size alone, deflated", {raw("a.txt", text, Z_DEFLATED, Z64_SIZE)}},
		{"its local header's place alone", {raw("a.txt", "first"), raw("b.txt", text, Z_DEFLATED, Z64_OFFSET)}},
		{"all three, behind a stub",
			{raw("a.txt", "first", 0, Z64_SIZE), raw("b.txt", text, Z_DEFLATED, Z64_SIZE | Z64_PACKED | Z64_OFFSET)},
			"#!/bin/sh\necho a stub\nexit 0\n"},
		{"all three, with a zip64 end record",
			{raw("a.txt", "first", 0, Z64_SIZE), raw("b.txt", text, Z_DEFLATED, Z64_SIZE | Z64_PACKED | Z64_OFFSET)}, "",
			true},
		{"among other extra fields", {raw("a.txt", "first"), among, raw("d.txt", "after", 0, Z64_SIZE)}},
		{"empty", {raw("e.txt", "", 0, Z64_SIZE | Z64_PACKED)}},
	};
	for (const auto& k : cases) {
		SCOPED_TRACE(k.what);
		const raw_member& last = k.members.back();
		both_ways(dir / "a.zip", raw_zip(k.members, k.stub, k.zip64_end),
			[&](const std::vector<char>* held) {
				qvt::remove_tree(out(""));
				qvt::make_dirs(out(""));
				qvt::write_file(out(last.name), "the old file");
				return zip_to_file(dir / "a.zip", out(""), nullptr, 0, nullptr, UINT64_MAX, nullptr, held);
			},
			[&](const char* road, int r) {
				ASSERT_EQ(r, 0) << road << "\n" << log();
				std::vector<std::string> names;
				for (const raw_member& m : k.members) {
					names.push_back(m.name);
					EXPECT_TRUE(qvt::read_file(out(m.name)) == m.data) << road << " " << m.name;
				}
				EXPECT_EQ(tree(out("")), names) << road;
				struct stat st;
				ASSERT_EQ(stat(out(last.name).c_str(), &st), 0);
				EXPECT_EQ(st.st_mode & 0777, 0644u) << road;
				EXPECT_EQ(st.st_mtime, date_seconds()) << road;
			});
		EXPECT_EQ(log(), "");
		// The member the engine asks for, under a bound of its exact size
		// and of one byte less.
		for (uint64_t bound : {uint64_t{last.data.size()}, uint64_t{last.data.size()} - 1}) {
			if (bound == UINT64_MAX) continue;
			const int want = bound < last.data.size() ? ERR_ZIP_TOO_LARGE : 0;
			both_ways(dir / "a.zip", raw_zip(k.members, k.stub, k.zip64_end),
				[&](const std::vector<char>* held) {
					qvt::remove_tree(out(""));
					qvt::make_dirs(out(""));
					qvt::write_file(out("picked.bin"), "the old file");
					std::string name = "picked.bin";
					return zip_to_file(dir / "a.zip", out(""), &name, 1, &last.name, bound, nullptr, held);
				},
				[&](const char* road, int r) {
					EXPECT_EQ(r, want) << road << " bound " << bound;
					EXPECT_EQ(tree(out("")), std::vector<std::string>{"picked.bin"}) << road;
					EXPECT_TRUE(qvt::read_file(out("picked.bin")) == (want ? "the old file" : last.data)) << road;
				});
		}
		logfile.reopen();
	}
}

// Archives whose zip64 fields lie, or whose members cannot be read as they
// say: each fails with the code minizip's own reading gives such a member,
// from the file and from memory alike, and costs nothing that was there.
TEST_F(Unpack, ZipMembersWithLyingZip64FieldsAreRefused)
{
	const std::string text = pattern(100000, 12);
	auto lie = [&](int method, unsigned zip64, const std::function<void(raw_member&)>& how) {
		raw_member m = raw("v.txt", text, method, zip64);
		how(m);
		return std::vector<raw_member>{raw("a.txt", "first"), m};
	};
	const unsigned all = Z64_SIZE | Z64_PACKED | Z64_OFFSET;
	const struct {
		const char* what;
		std::vector<raw_member> members;
		int want;
	} cases[] = {
		{"stored, claims more than it holds", lie(0, all, [](raw_member& m) { m.more_size = 1000; }), ERR_ZIP_SHORT_READ},
		{"deflated, claims more than it holds", lie(Z_DEFLATED, Z64_SIZE, [](raw_member& m) { m.more_size = 1; }),
			ERR_ZIP_SHORT_READ},
		{"claims 2^64 - 1 bytes", lie(Z_DEFLATED, Z64_SIZE, [&](raw_member& m) { m.more_size = ~uint64_t{0} - text.size(); }),
			ERR_ZIP_SHORT_READ},
		{"a checksum that does not match", lie(Z_DEFLATED, all, [](raw_member& m) { m.crc_flip = 0x100; }), UNZ_CRCERROR},
		{"a zip64 field one value short", lie(0, all, [](raw_member& m) { m.zip64_short = true; }), UNZ_BADZIPFILE},
		{"its local header past the end", lie(0, Z64_OFFSET, [](raw_member& m) { m.offset = uint64_t{1} << 40; }),
			UNZ_BADZIPFILE},
		{"its local header at 2^64 - 1", lie(0, Z64_OFFSET, [](raw_member& m) { m.offset = ~uint64_t{0}; }),
			UNZ_BADZIPFILE},
		// One byte after where the first member's header and data end.
		{"its local header not where it says", lie(0, Z64_OFFSET, [](raw_member& m) { m.offset = 41; }),
			UNZ_BADZIPFILE},
		{"encrypted", lie(Z_DEFLATED, all, [](raw_member& m) { m.flags = 1; }), ENOTSUP},
		{"encrypted, no zip64 field", lie(Z_DEFLATED, 0, [](raw_member& m) { m.flags = 1; }), ENOTSUP},
	};
	for (const auto& k : cases) {
		SCOPED_TRACE(k.what);
		both_ways(dir / "a.zip", raw_zip(k.members),
			[&](const std::vector<char>* held) {
				qvt::remove_tree(out(""));
				qvt::make_dirs(out(""));
				qvt::write_file(out("v.txt"), "the good old file");
				return zip_to_file(dir / "a.zip", out(""), nullptr, 0, nullptr, UINT64_MAX, nullptr, held);
			},
			[&](const char* road, int r) {
				EXPECT_EQ(r, k.want) << road;
				EXPECT_EQ(tree(out("")), (std::vector<std::string>{"a.txt", "v.txt"})) << road;
				EXPECT_EQ(qvt::read_file(out("v.txt")), "the good old file") << road;
			});
	}
}

// Members past 4 GiB, stored and deflated, the second with its local
// header past 4 GiB too, and one between 2 and 4 GiB, as Python's zipfile
// writes them: the sizes of members above 2 GiB and places past 4 GiB go
// to the central records' zip64 fields. Each is zeros with a mark at its
// end (just past 2^32 for the big ones).
TEST_F(Unpack, ZipMembersBeyondFourGigabytes)
{
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "gigabytes through the sanitizers take minutes; the plain build runs this";
#endif
	if (!room_for(dir.path(), 16ull << 30)) GTEST_SKIP() << "not enough disk space";
	const uint64_t big = (uint64_t{1} << 32) + 16, mid = (uint64_t{1} << 31) + 4099;
	const std::string script = R"(
import sys, zipfile
big, mid = int(sys.argv[2]), int(sys.argv[3])
chunk = bytes(1 << 20)
def fill(w, n, mark):
    at = 0
    while at < n:
        k = min(len(chunk), n - at)
        if at <= mark < at + k:
            b = bytearray(chunk[:k]); b[mark - at] = ord('Q'); w.write(b)
        else:
            w.write(chunk[:k])
        at += k
with zipfile.ZipFile(sys.argv[1], 'w', compresslevel=1) as z:
    for name, n, method in (('big.bin', big, zipfile.ZIP_STORED), ('big.def', big, zipfile.ZIP_DEFLATED),
                            ('mid.def', mid, zipfile.ZIP_DEFLATED)):
        info = zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8))
        info.compress_type, info.file_size, info.external_attr = method, n, 0o100644 << 16
        info._compresslevel = 1  # what ZipFile's compresslevel gives the members it makes itself
        with z.open(info, 'w') as w:
            fill(w, n, 1 << 32 if n > 1 << 32 else n - 1)
)";
	qvt::write_file(dir / "make.py", script);
	ASSERT_EQ(sh("python3 make.py big.zip " + std::to_string(big) + " " + std::to_string(mid)), 0);

	// The bound holds to the true size, before a byte is read.
	std::string name = "one.bin", member = "big.def";
	EXPECT_EQ(zip_to_file(dir / "big.zip", out(""), &name, 1, &member, big - 1), ERR_ZIP_TOO_LARGE);
	EXPECT_FALSE(qvt::exists(out("one.bin")));

	ASSERT_EQ(zip_to_file(dir / "big.zip", out(""), nullptr, 0), 0) << log();
	unlink((dir / "big.zip").c_str());
	const struct {
		const char* name;
		uint64_t size;
		uint64_t mark;
		const char* md5;
	} files[] = {
		{"big.bin", big, uint64_t{1} << 32, "a59ea1b9ca52ee004f68df78fab43d1f"},
		{"big.def", big, uint64_t{1} << 32, "a59ea1b9ca52ee004f68df78fab43d1f"},
		{"mid.def", mid, mid - 1, "5b2d2d7d1631bbdf80801c1fd64f7c81"},
	};
	std::string digests[3];
	std::vector<std::thread> readers;
	for (size_t i = 0; i < std::size(files); ++i)
		readers.emplace_back([&, i] { calc_file_md5(out(files[i].name), digests[i]); });
	for (std::thread& t : readers) t.join();
	for (size_t i = 0; i < std::size(files); ++i) {
		const auto& f = files[i];
		SCOPED_TRACE(f.name);
		struct stat st;
		ASSERT_EQ(stat(out(f.name).c_str(), &st), 0);
		EXPECT_EQ(static_cast<uint64_t>(st.st_size), f.size);
		EXPECT_EQ(st.st_mtime, date_seconds());
		EXPECT_EQ(digests[i], f.md5);
		FILE* in = fopen(out(f.name).c_str(), "rb");
		ASSERT_NE(in, nullptr);
		fseeko(in, static_cast<off_t>(f.mark - 1), SEEK_SET);
		EXPECT_EQ(fgetc(in), 0);
		EXPECT_EQ(fgetc(in), 'Q');
		fclose(in);
	}
}

// ---------------------------------------------------------------------------
// Faults of this machine

// The archives of the tests below: a zip whose members minizip reads, one
// whose members are read here past it (values in zip64 fields), and a 7z;
// each holds a small file and a file of 3 MiB, which replaces a file there.
struct fault_routes {
	std::string big = pattern(3 << 20, 13);
	struct route {
		const char* what;
		std::function<int()> run;
	};
	std::vector<route> make(Unpack& t)
	{
		make_zip(t.dir / "a.zip", {file("small.txt", "fits"), file("big.bin", big)});
		qvt::write_file(t.dir / "b.zip", raw_zip({raw("small.txt", "fits", Z_DEFLATED, Z64_SIZE | Z64_PACKED),
											raw("big.bin", big, Z_DEFLATED, Z64_SIZE | Z64_PACKED | Z64_OFFSET)}));
		make_7z(t.dir / "a.7z", {file("small.txt", "fits"), file("big.bin", big)}, "deflate");
		return {
			{"zip", [&t] { return zip_to_file(t.dir / "a.zip", t.out(""), nullptr, 0); }},
			{"zip64", [&t] { return zip_to_file(t.dir / "b.zip", t.out(""), nullptr, 0); }},
			{"7z", [&t] { return p7z_to_file(t.dir / "a.7z", t.out(""), nullptr, 0); }},
		};
	}
};

// A read of the archive that the disk fails is told by the disk's reason,
// wherever it comes: while the archive is opened, its directory walked or
// a member read. Each read in turn fails, until the archive is read whole.
TEST_F(Unpack, FailedReadsOfTheArchiveGiveTheSystemsReason)
{
	fault_routes routes;
	for (const auto& r : routes.make(*this)) {
		SCOPED_TRACE(r.what);
		for (int at = 1;; ++at) {
			qvt::remove_tree(out(""));
			qvt::make_dirs(out(""));
			qvt::write_file(out("big.bin"), "the good old file");
			read_fault = {EIO, at, 0};
			const int code = r.run();
			const int calls = read_fault.calls;
			read_fault = {};
			if (calls < at) {
				// No read failed: all of it was read.
				EXPECT_EQ(code, 0) << log();
				EXPECT_TRUE(qvt::read_file(out("big.bin")) == routes.big);
				break;
			}
			EXPECT_EQ(code, EIO) << "read " << at;
			EXPECT_EQ(qvt::read_file(out("big.bin")), "the good old file") << "read " << at;
			expect_no_leftovers();
		}
	}
}

// An archive that cannot be opened because the process has no descriptor
// left says so (the engine tries such a file again), on both routes;
// 20001 stays for an archive that is not there.
TEST_F(Unpack, NoDescriptorLeftIsNoDamagedArchive)
{
	fault_routes routes;
	const auto run = routes.make(*this);
	qvt::ChildResult child = qvt::run_in_child([&] {
		// An archive that is not there goes the same road while descriptors
		// last; UndefinedBehaviorSanitizer's first check of a type needs two.
		printf("missing: zip %d 7z %d\n", zip_to_file(dir / "missing.zip", out(""), nullptr, 0),
			p7z_to_file(dir / "missing.7z", out(""), nullptr, 0));
		const rlimit few{64, 64};
		if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(77);
		while (dup(0) >= 0) {
		}
		for (const auto& r : run) printf("%s %d\n", r.what, r.run());
	});
	if (child.exit_code == 77) GTEST_SKIP() << "descriptors cannot be limited here";
	EXPECT_EQ(child.out, "missing: zip 20001 7z 2\nzip 24\nzip64 24\n7z 24\n") << child.err;
	EXPECT_FALSE(qvt::exists(out("big.bin"))) << "nothing was written";
}

// Memory that could not be had, wherever a library reports it, reads as
// out of memory: ENOMEM from the zip routes (zlib's Z_MEM_ERROR), the 7z
// decoder's own code from the 7z route, whose text is the same.
TEST_F(Unpack, AllocationsThatFailReadAsOutOfMemory)
{
	fault_routes routes;
	const auto run = routes.make(*this);
	const struct {
		const char* call;
		size_t route;
		int want;
	} cases[] = {
		{"inflateInit2", 0, ENOMEM},
		{"inflateInit2", 1, ENOMEM},
		{"inflate", 0, ENOMEM},
		{"inflate", 1, ENOMEM},
		{"archive_read_new", 2, P7Z_OUT_OF_MEMORY},
		{"archive_read_next_header", 2, P7Z_OUT_OF_MEMORY},
	};
	for (const auto& k : cases) {
		SCOPED_TRACE(std::string(run[k.route].what) + " " + k.call);
		qvt::write_file(out("big.bin"), "the good old file");
		out_of_memory = k.call;
		int code;
		{
#if defined(__SANITIZE_ADDRESS__)
			// minizip 1.1 keeps its read buffer when inflateInit2 fails.
			__lsan::ScopedDisabler minizip_leaks;
#endif
			code = run[k.route].run();
		}
		out_of_memory = nullptr;
		EXPECT_EQ(code, k.want);
		EXPECT_EQ(error_str(code), "Out of memory");
		EXPECT_EQ(qvt::read_file(out("big.bin")), "the good old file");
	}
	char* begin = nullptr;
	char* end = nullptr;
	make_7z(dir / "one.7z", {file("only.bin", "only")});
	out_of_memory = "archive_read_new";
	EXPECT_EQ(p7z_to_mem(dir / "one.7z", begin, end), P7Z_OUT_OF_MEMORY);
	out_of_memory = nullptr;
	EXPECT_EQ(begin, nullptr);
	expect_no_leftovers();
}

}  // namespace
