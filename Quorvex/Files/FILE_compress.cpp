#include "Quorvex/Files/FILE_compress.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "Quorvex/objects/xmap.h"

namespace {

const char kSource[] = "Quorvex/Files/FILE_compress";
const size_t kChunk = 1 << 20;


std::vector<std::string> split_components(const std::string& s)
{
	std::vector<std::string> out;
	size_t start = 0;
	for (;;) {
		size_t slash = s.find('/', start);
		out.push_back(s.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
		if (slash == std::string::npos) return out;
		start = slash + 1;
	}
}

// A member name that leaves the destination by its text alone.
bool name_escapes(const std::string& name)
{
	if (!name.empty() && name[0] == '/') return true;
	for (const std::string& c : split_components(name))
		if (c == "..") return true;
	return false;
}

// Where an extraction may write. Below the destination folder every
// component of a member's path is opened without following links, and the
// last one is never followed either (files and links are renamed over it,
// folders made with mkdirat), so no link, whether the archive made it or it
// was there before, can lead a write elsewhere.
class unpack_dest {
public:
	unpack_dest() = default;
	unpack_dest(const unpack_dest&) = delete;
	unpack_dest& operator=(const unpack_dest&) = delete;
	~unpack_dest()
	{
		drop_key();
		if (root_ >= 0) ::close(root_);
	}

	// 0, or the error number when the destination cannot be opened.
	int open(const std::string& dest)
	{
		dest_ = dest;
		if (dest_.empty() || dest_.back() != '/') dest_ += '/';
		set_path_to_full(dest_);
		root_ = ::open(dest_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		return root_ < 0 ? errno : 0;
	}
	const std::string& dest() const { return dest_; }

	// The open folder and the name on disk for a member name (a folder name
	// may end in '/'). 0, 22 when it would leave the destination or pass
	// through a link, or the error number (2 when its folder does not exist).
	int place(const std::string& name, int& folder, std::string& leaf)
	{
		if (name_escapes(name)) return EINVAL;
		std::string n = name;
		if (!n.empty() && n.back() == '/') n.pop_back();
		size_t slash = n.rfind('/');
		std::string parent = slash == std::string::npos ? std::string() : n.substr(0, slash + 1);
		leaf = slash == std::string::npos ? n : n.substr(slash + 1);
		if (!have_key_ || parent != key_) {
			drop_key();
			int fd = root_;
			for (const std::string& c : split_components(parent)) {
				if (c.empty() || c == ".") continue;
				int next = open_folder(fd, c);
				if (fd != root_) ::close(fd);
				if (next < 0) return -next;
				fd = next;
			}
			key_ = parent;
			key_fd_ = fd;
			have_key_ = true;
		}
		folder = key_fd_;
		return 0;
	}

	// Only the folder of the last member is kept: what a member creates lies
	// inside that folder, so it never changes where the folder itself leads.
	void created(const std::string&) {}

	// A link's target may be neither absolute nor hold "..": the system
	// resolves ".." after a link on disk, not in the text, so only targets
	// that go downwards from the link's own folder are sure to stay inside.
	static bool link_allowed(const std::string& target)
	{
		if (target.empty() || target[0] == '/') return false;
		for (const std::string& c : split_components(target))
			if (c == "..") return false;
		return true;
	}

private:
	void drop_key()
	{
		if (key_fd_ >= 0 && key_fd_ != root_) ::close(key_fd_);
		key_fd_ = -1;
		have_key_ = false;
	}

	// The folder c inside the open folder fd, never through a link; a
	// descriptor or -errno (-22 for a link). The name is the disk's to
	// match: one it does not open as spelled is not there.
	static int open_folder(int fd, const std::string& c)
	{
		const std::string& name = c;
		int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		if (next >= 0) return next;
		int err = errno;
		struct stat st;
		if ((err == ELOOP || err == ENOTDIR) && fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
			S_ISLNK(st.st_mode))
			err = EINVAL;
		return -err;
	}

	std::string dest_;  // full, ends in '/'
	int root_ = -1;
	bool have_key_ = false;
	std::string key_;  // the member folder whose descriptor is kept
	int key_fd_ = -1;
};

std::string temp_name() { return FILE_beside_name(); }

// A write that failed: the system's reason where it gave one (a full disk
// must read as a full disk, not as a damaged archive), else ERR_ZIP_WRITE.
int write_failure(int err) { return err ? err : ERR_ZIP_WRITE; }

// A file written beside its target and renamed over it once complete, so a
// failed member never costs the file that was there.
class beside_file {
public:
	~beside_file() { abandon(); }
	// 0 or the error number.
	int create(int folder)
	{
		folder_ = folder;
		for (;;) {
			temp_ = temp_name();
			fd_ = openat(folder, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
			if (fd_ >= 0) return 0;
			if (errno != EEXIST) {
				temp_.clear();
				return errno;
			}
		}
	}
	int write(const char* bytes, size_t count) { return FILE_write_all(fd_, bytes, count); }
	int fd() const { return fd_; }
	// Closes the file; 0 or the error number of the last writes.
	int finish()
	{
		int fd = fd_;
		fd_ = -1;
		return ::close(fd) == 0 ? 0 : write_failure(errno);
	}
	// Renames the finished file over leaf; 0 or the error number.
	int replace(const std::string& leaf)
	{
		if (renameat(folder_, temp_.c_str(), folder_, leaf.c_str()) != 0) return errno;
		temp_.clear();
		return 0;
	}
	void abandon()
	{
		if (fd_ >= 0) ::close(fd_);
		fd_ = -1;
		if (!temp_.empty()) unlinkat(folder_, temp_.c_str(), 0);
		temp_.clear();
	}

private:
	std::string temp_;
	int folder_ = -1;
	int fd_ = -1;
};

// Makes a link beside leaf and renames it over; 0 or the error number.
int place_link(int folder, const std::string& leaf, const std::string& target)
{
	std::string temp;
	for (;;) {
		temp = temp_name();
		if (symlinkat(target.c_str(), folder, temp.c_str()) == 0) break;
		if (errno != EEXIST) return errno;
	}
	if (renameat(folder, temp.c_str(), folder, leaf.c_str()) != 0) {
		int err = errno;
		unlinkat(folder, temp.c_str(), 0);
		return err;
	}
	return 0;
}

// Whether the caller asked the extraction to stop.
bool stop_asked(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// Permission bits an archive may give: never setuid, setgid or world-write.
mode_t safe_mode(unsigned mode) { return static_cast<mode_t>(mode & 0777 & ~0002u); }

// ---------------------------------------------------------------------------
// Zip

void log_member_failure(const char* what, int err, int site, const std::string& path)
{
	xer << what << " failed with error " << err << ". file = " << kSource << " line = " << site << ". inFile=" << path
		<< ".\n";
}

struct zip_member {
	unzFile zip;
	const unz_file_info64* info;
	char* buffer;
	uint64_t max_bytes;  // the most a member may unpack to
	const std::atomic<bool>* stop;
};

// Reads the current member through the caller's buffer into sink(bytes,
// count); never more than the member declares, so a member declared larger
// than allowed is refused before a byte is read. Returns 0, minizip's code,
// 20002 for a short member, ERR_ZIP_TOO_LARGE, ECANCELED, or the sink's
// error.
template <class Sink>
int read_member(const zip_member& m, int& site, Sink sink)
{
	// minizip hands back the bytes of a method it cannot decode as they are
	// stored, unchecked: such a member is refused before anything is written.
	if (m.info->compression_method != 0 && m.info->compression_method != Z_DEFLATED) {
		site = __LINE__;
		return ENOTSUP;
	}
	if (m.info->uncompressed_size > m.max_bytes) {
		site = __LINE__;
		return ERR_ZIP_TOO_LARGE;
	}
	int err = unzOpenCurrentFile(m.zip);
	if (err != UNZ_OK) {
		site = __LINE__;
		return err;
	}
	uint64_t want = m.info->uncompressed_size;
	uint64_t got = 0;
	for (;;) {
		// Looked at before each buffer, so a stop never waits for the rest
		// of a large member.
		if (stop_asked(m.stop)) {
			unzCloseCurrentFile(m.zip);
			site = __LINE__;
			return ECANCELED;
		}
		int n = unzReadCurrentFile(m.zip, m.buffer, static_cast<unsigned>(kChunk));
		if (n <= 0) break;
		got += static_cast<uint64_t>(n);
		if (got > want) break;
		int e = sink(m.buffer, static_cast<size_t>(n));
		if (e) {
			unzCloseCurrentFile(m.zip);
			site = __LINE__;
			return e;
		}
	}
	if (got != want) {
		unzCloseCurrentFile(m.zip);
		site = __LINE__;
		return ERR_ZIP_SHORT_READ;
	}
	err = unzCloseCurrentFile(m.zip);
	if (err != UNZ_OK) site = __LINE__;
	return err;
}

int unzip_file(const zip_member& m, unpack_dest& out, const std::string& name, int& site)
{
	int folder = -1;
	std::string leaf;
	int err = out.place(name, folder, leaf);
	std::string shown = out.dest() + name;
	if (err) {
		site = __LINE__;
		log_member_failure("Zip to file", err, site, shown);
		return err;
	}
	beside_file file;
	if ((err = file.create(folder)) != 0) {
		site = __LINE__;
	} else {
		err = read_member(m, site, [&](const char* bytes, size_t count) { return file.write(bytes, count); });
	}
	if (!err) {
		uLong attrs = m.info->external_fa;
		if (attrs >> 16) fchmod(file.fd(), safe_mode(static_cast<unsigned>(attrs >> 16)));
		if (attrs) {
			tm t{};
			t.tm_sec = static_cast<int>(m.info->tmu_date.tm_sec);
			t.tm_min = static_cast<int>(m.info->tmu_date.tm_min);
			t.tm_hour = static_cast<int>(m.info->tmu_date.tm_hour);
			t.tm_mday = static_cast<int>(m.info->tmu_date.tm_mday);
			t.tm_mon = static_cast<int>(m.info->tmu_date.tm_mon);
			t.tm_year = static_cast<int>(m.info->tmu_date.tm_year) - 1900;
			t.tm_isdst = -1;
			timespec times[2];
			times[0].tv_sec = times[1].tv_sec = mktime(&t);
			times[0].tv_nsec = times[1].tv_nsec = 0;
			if (futimens(file.fd(), times) != 0) {
				err = errno;
				site = __LINE__;
			}
		}
	}
	if (!err && (err = file.finish()) != 0) site = __LINE__;
	if (!err && (err = file.replace(leaf)) != 0) site = __LINE__;
	if (err) {
		file.abandon();
		if (err != ECANCELED) log_member_failure("Zip to file", err, site, shown);
		return err;
	}
	out.created(leaf);
	return 0;
}

int unzip_symlink(const zip_member& m, unpack_dest& out, const std::string& name, int& site)
{
	int folder = -1;
	std::string leaf, target;
	std::string shown = out.dest() + name;
	int err = read_member(m, site, [&](const char* bytes, size_t count) {
		if (target.size() + count > PATH_MAX) return ENAMETOOLONG;
		target.append(bytes, count);
		return 0;
	});
	if (!err && (err = out.place(name, folder, leaf)) != 0) site = __LINE__;
	if (!err && !unpack_dest::link_allowed(target)) {
		err = EINVAL;
		site = __LINE__;
	}
	if (!err && (err = place_link(folder, leaf, target)) != 0) site = __LINE__;
	if (err) {
		if (err != ECANCELED) log_member_failure("Zip to symlink", err, site, shown);
		return err;
	}
	out.created(leaf);
	return 0;
}

int unzip_folder(unpack_dest& out, const std::string& name, int& site)
{
	int folder = -1;
	std::string leaf;
	int err = out.place(name, folder, leaf);
	if (!err && mkdirat(folder, leaf.c_str(), 0755) != 0) err = errno;
	if (err == 0 || !show_make_dir_err(err)) {
		out.created(leaf);
		return 0;
	}
	site = __LINE__;
	return err;
}

bool is_macosx(const std::string& name) { return name.compare(0, 8, "__MACOSX") == 0; }

bool is_zip_link(const unz_file_info64& info) { return ((info.external_fa >> 16) & 0xA000) == 0xA000; }

// A member that may stand for the one file an archive delivers: not a
// folder, not a link, not Mac metadata.
bool is_plain_zip_file(const unz_file_info64& info, const std::string& name)
{
	return !name.empty() && name.back() != '/' && !is_macosx(name) && !is_zip_link(info);
}

std::string last_component(const std::string& path)
{
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---------------------------------------------------------------------------
// 7z through libarchive

struct p7z_stream {
	int fd = -1;
	std::unique_ptr<char[]> buffer;
	// Or the archive's bytes in memory, and how far they were read.
	const std::vector<char>* bytes = nullptr;
	size_t at = 0;
	const std::atomic<bool>* stop = nullptr;
	bool stopped = false;  // a read was refused because of stop
};

la_ssize_t SzFileReadImp(struct archive* a, void* object, const void** buffer)
{
	p7z_stream* s = static_cast<p7z_stream*>(object);
	// Decoding that writes nothing (an entry skipped inside a solid block)
	// still reads the archive: a stop ends it here.
	if (stop_asked(s->stop)) {
		s->stopped = true;
		archive_set_error(a, ECANCELED, "stopped");
		return -1;
	}
	if (s->bytes) {
		const size_t at = std::min(s->at, s->bytes->size());
		const size_t n = std::min(kChunk, s->bytes->size() - at);
		*buffer = s->bytes->data() + at;
		s->at = at + n;
		return static_cast<la_ssize_t>(n);
	}
	for (;;) {
		ssize_t n = read(s->fd, s->buffer.get(), kChunk);
		if (n >= 0) {
			*buffer = s->buffer.get();
			return n;
		}
		if (errno != EINTR) {
			archive_set_error(a, errno, "read failed");
			return -1;
		}
	}
}

// Where a seek in memory lands, or -1 before the start.
la_int64_t p7z_memory_seek(p7z_stream& s, la_int64_t position, int whence)
{
	const la_int64_t size = static_cast<la_int64_t>(s.bytes->size());
	const la_int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<la_int64_t>(s.at) : size;
	if (position < -from || (position > 0 && position > INT64_MAX - from)) return -1;
	s.at = static_cast<size_t>(from + position);  // past the end, reads find nothing
	return from + position;
}

la_int64_t SzFileSeekImp(struct archive*, void* object, la_int64_t position, int whence)
{
	p7z_stream* s = static_cast<p7z_stream*>(object);
	if (s->bytes) {
		const la_int64_t at = p7z_memory_seek(*s, position, whence);
		return at < 0 ? ARCHIVE_FATAL : at;
	}
	off_t at = lseek(s->fd, static_cast<off_t>(position), whence);
	return at < 0 ? ARCHIVE_FATAL : static_cast<la_int64_t>(at);
}

la_int64_t SzFileSkipImp(struct archive*, void* object, la_int64_t request)
{
	p7z_stream* s = static_cast<p7z_stream*>(object);
	if (s->bytes) return p7z_memory_seek(*s, request, SEEK_CUR) < 0 ? 0 : request;
	if (lseek(s->fd, static_cast<off_t>(request), SEEK_CUR) < 0) return 0;
	return request;
}

// Names in 7z archives are Unicode: read them as UTF-8 on this thread,
// whatever locale the program runs in.
locale_t utf8_locale()
{
	static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
	return loc;
}

// The decoder's result for what libarchive reported.
int p7z_result(struct archive* a)
{
	int e = archive_errno(a);
	const char* text = archive_error_string(a);
	std::string s = text ? text : "";
	if (e == ENOMEM) return P7Z_OUT_OF_MEMORY;
	if (s.find("CRC") != std::string::npos) return P7Z_CRC_ERROR;
	if (s.find("nsupported") != std::string::npos || s.find("not supported") != std::string::npos)
		return P7Z_NOT_IMPLEMENTED;
	if (s.find("Damaged") != std::string::npos || s.find("Malformed") != std::string::npos ||
		s.find("Invalid") != std::string::npos || s.find("cannot be converted") != std::string::npos)
		return P7Z_ARCHIVE_ERROR;
	// The coders report damaged or missing data with libarchive's own
	// numbers (not errno values).
	if (e == -1 || e == EILSEQ || e == 0) return P7Z_DATA_ERROR;
	return P7Z_FAIL;
}

// An open 7z archive: the file, libarchive's reader and the thread's locale
// for the duration.
class p7z_reader {
public:
	~p7z_reader()
	{
		if (a_) archive_read_free(a_);
		if (stream_.fd >= 0) close(stream_.fd);
		if (old_) uselocale(old_);
	}
	// 0, the error number when the file cannot be opened, or 20001 when it
	// is not a readable 7z archive. entry then holds the first entry, or null
	// for an archive with none. Reads of the archive fail once stop is set.
	// With bytes, the archive is those (path is not opened).
	int open(const std::string& path, archive_entry*& entry, const std::atomic<bool>* stop = nullptr,
		const std::vector<char>* bytes = nullptr)
	{
		entry = nullptr;
		stream_.stop = stop;
		stream_.bytes = bytes;
		if (!bytes) {
			stream_.fd = FILE_open_regular(path);
			if (stream_.fd < 0) {
				int err = -stream_.fd;
				stream_.fd = -1;
				return err;
			}
			stream_.buffer.reset(new (std::nothrow) char[kChunk]);
			if (!stream_.buffer) return ENOMEM;
		}
		if (locale_t loc = utf8_locale()) old_ = uselocale(loc);
		a_ = archive_read_new();
		if (!a_) return ERR_ZIP_OPEN;
		archive_read_support_format_7zip(a_);
		archive_read_set_read_callback(a_, SzFileReadImp);
		archive_read_set_seek_callback(a_, SzFileSeekImp);
		archive_read_set_skip_callback(a_, SzFileSkipImp);
		archive_read_set_callback_data(a_, &stream_);
		if (archive_read_open1(a_) != ARCHIVE_OK) return ERR_ZIP_OPEN;
		// The archive's header (its whole table of entries) is read here.
		int r = archive_read_next_header(a_, &entry);
		if (r == ARCHIVE_EOF) {
			entry = nullptr;
			return 0;
		}
		if (r != ARCHIVE_OK) return ERR_ZIP_OPEN;
		return 0;
	}
	// ARCHIVE_OK with the next entry, ARCHIVE_EOF, or a decoder's result.
	int next(archive_entry*& entry)
	{
		int r = archive_read_next_header(a_, &entry);
		if (r == ARCHIVE_OK || r == ARCHIVE_EOF) return r;
		// The table of entries was read at open: what fails now is the
		// skipping of an earlier entry's data.
		int code = p7z_result(a_);
		return code == P7Z_ARCHIVE_ERROR ? P7Z_DATA_ERROR : code;
	}
	// Hands the entry's bytes to sink(bytes, count, offset); 0, the sink's
	// error, or the decoder's result (a bad checksum included).
	template <class Sink>
	int read_data(Sink sink)
	{
		for (;;) {
			const void* block;
			size_t size;
			la_int64_t offset;
			int r = archive_read_data_block(a_, &block, &size, &offset);
			if (r == ARCHIVE_EOF) return 0;
			if (r != ARCHIVE_OK) {
				// Damage met while decoding an entry lies in its data, not
				// in the archive's headers (read whole when it was opened).
				int code = p7z_result(a_);
				return code == P7Z_ARCHIVE_ERROR ? P7Z_DATA_ERROR : code;
			}
			if (int e = sink(static_cast<const char*>(block), size, offset)) return e;
		}
	}
	// Whether a read failed because stop was set.
	bool stopped() const { return stream_.stopped; }
	std::string reason() const
	{
		const char* s = a_ ? archive_error_string(a_) : nullptr;
		return s ? s : "";
	}

private:
	p7z_stream stream_;
	struct archive* a_ = nullptr;
	locale_t old_ = nullptr;
};

std::string entry_name(archive_entry* entry)
{
	const char* n = archive_entry_pathname_utf8(entry);
	if (!n) n = archive_entry_pathname(entry);
	return n ? n : "";
}

// The index of the entry whose last component is want, else (or_first) of
// the first plain file, else -1. Only the headers are read.
long p7z_pick(const std::string& path, const std::string& want, bool or_first, const std::vector<char>* bytes)
{
	p7z_reader reader;
	archive_entry* entry = nullptr;
	if (reader.open(path, entry, nullptr, bytes) != 0) return -1;
	long first_file = -1;
	for (long index = 0; entry; ++index) {
		if (archive_entry_filetype(entry) == AE_IFREG) {
			if (first_file < 0) first_file = index;
			if (last_component(entry_name(entry)) == want) return index;
		}
		if (reader.next(entry) != ARCHIVE_OK) break;
	}
	return or_first ? first_file : -1;
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {
// minizip's own opener with fopen, but only for a regular file: an archive
// path on a disc may name a FIFO, which fopen would wait on for ever.
voidpf ZCALLBACK open_regular_zip(voidpf, const void* filename, int mode)
{
	if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
	int fd = FILE_open_regular(static_cast<const char*>(filename));
	if (fd < 0) return nullptr;
	FILE* f = fdopen(fd, "rb");
	if (!f) close(fd);
	return f;
}

// minizip's file functions over an archive held in memory.
struct zip_memory {
	const std::vector<char>* bytes;
	size_t at;
};

voidpf ZCALLBACK zip_memory_open(voidpf opaque, const void*, int mode)
{
	if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
	static_cast<zip_memory*>(opaque)->at = 0;
	return opaque;
}

uLong ZCALLBACK zip_memory_read(voidpf, voidpf stream, void* buf, uLong size)
{
	zip_memory* m = static_cast<zip_memory*>(stream);
	const size_t at = std::min(m->at, m->bytes->size());
	const size_t n = std::min<size_t>(size, m->bytes->size() - at);
	if (n) memcpy(buf, m->bytes->data() + at, n);
	m->at = at + n;
	return static_cast<uLong>(n);
}

uLong ZCALLBACK zip_memory_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK zip_memory_tell(voidpf, voidpf stream) { return static_cast<zip_memory*>(stream)->at; }

long ZCALLBACK zip_memory_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
	zip_memory* m = static_cast<zip_memory*>(stream);
	const size_t size = m->bytes->size();
	const size_t from = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? m->at : size;
	// minizip seeks forward only; past the end, reads find nothing.
	if (offset > SIZE_MAX - from) return -1;
	m->at = from + static_cast<size_t>(offset);
	return 0;
}

int ZCALLBACK zip_memory_close(voidpf, voidpf) { return 0; }

int ZCALLBACK zip_memory_error(voidpf, voidpf) { return 0; }
}  // namespace

int zip_to_file(const std::string& archive, const std::string& dest, std::string* name_out, int use_name,
	const std::string* member, uint64_t max_bytes, const std::atomic<bool>* stop, const std::vector<char>* bytes)
{
	if (stop_asked(stop)) return ECANCELED;
	std::string zip_path = archive;
	if (!bytes) set_path_to_full(zip_path);
	int site = 0;
	auto summary = [&](int code) {
		xer << "Zip to file failed with error err = " << code << ". file = " << kSource << " line = " << site
			<< ". zip_file=" << zip_path << ", out_dir=" << dest << ".\n";
	};

	zlib_filefunc64_def io;
	zip_memory memory{bytes, 0};
	if (bytes)
		io = {zip_memory_open, zip_memory_read, zip_memory_write, zip_memory_tell, zip_memory_seek, zip_memory_close,
			zip_memory_error, &memory};
	else {
		fill_fopen64_filefunc(&io);
		io.zopen64_file = open_regular_zip;
	}
	unzFile zip = unzOpen2_64(zip_path.c_str(), &io);
	if (!zip) {
		site = __LINE__;
		xer << "OK I am about to report that I could not open a zip file for extraction!\n";
		xer << "That incoming file is " << zip_path << "\n";
		xer << "In c-form, it is " << zip_path.c_str() << "\n";
		xer << "The size is " << zip_path.size() << "\n";
		summary(ERR_ZIP_OPEN);
		return ERR_ZIP_OPEN;
	}
	// A destination that cannot be used fails each member that would be
	// written into it.
	unpack_dest out;
	int dest_err = out.open(dest);
	std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunk]);
	if (!buffer) dest_err = ENOMEM;
	std::vector<char> name_buf(65536);
	auto read_info = [&](unz_file_info64& info, std::string& name) {
		int e = unzGetCurrentFileInfo64(zip, &info, name_buf.data(), static_cast<uLong>(name_buf.size() - 1), nullptr,
			0, nullptr, 0);
		if (e == UNZ_OK) name.assign(name_buf.data(), std::min<size_t>(info.size_filename, name_buf.size() - 1));
		return e;
	};

	// With use_name only one member is written: the one named as the
	// wanted file, else the first plain file.
	long pick = -1;
	if (use_name && name_out) {
		std::string want = last_component(member ? *member : *name_out);
		long first_file = -1;
		long index = 0;
		for (int e = unzGoToFirstFile(zip); e == UNZ_OK; e = unzGoToNextFile(zip), ++index) {
			unz_file_info64 info;
			std::string name;
			if (read_info(info, name) != UNZ_OK) break;
			if (!is_plain_zip_file(info, name)) continue;
			if (first_file < 0) first_file = index;
			if (last_component(name) == want) {
				pick = index;
				break;
			}
		}
		if (pick < 0 && use_name != 2) pick = first_file;
	}

	bool first = true;
	int err = 0;
	long index = 0;
	unzGoToFirstFile(zip);
	for (; !err; ++index) {
		if (stop_asked(stop)) {
			err = ECANCELED;
			break;
		}
		unz_file_info64 info;
		std::string name;
		err = read_info(info, name);
		if (err != UNZ_OK) {
			site = __LINE__;
			xer << "unzGetCurrentFileInfo err != UNZ_OK! err=" << err << "\n";
			if (err == UNZ_END_OF_LIST_OF_FILE) err = 0;
			break;
		}
		if (first && name_out && !use_name) *name_out = name;
		first = false;

		int member_err = 0;
		zip_member m{zip, &info, buffer.get(), max_bytes, stop};
		bool folder = !name.empty() && name.back() == '/';
		bool wanted = use_name ? index == pick : !is_macosx(name);
		if (!wanted) {
			// skipped
		} else if (dest_err) {
			member_err = dest_err;
			site = __LINE__;
		} else if (folder) {
			member_err = unzip_folder(out, name, site);
		} else if (use_name) {
			member_err = unzip_file(m, out, name_out ? *name_out : name, site);
		} else if (is_zip_link(info)) {
			member_err = unzip_symlink(m, out, name, site);
		} else {
			member_err = unzip_file(m, out, name, site);
		}
		if (member_err) {
			unzClose(zip);
			// A stop that was asked for is no failure to report.
			if (member_err != ECANCELED) {
				xer << "UNZIP zip_to_file failed with err=" << member_err << "\n";
				summary(member_err);
			}
			return member_err;
		}
		err = unzGoToNextFile(zip);
		if (err == UNZ_END_OF_LIST_OF_FILE) {
			err = 0;
			break;
		}
		if (err) site = __LINE__;
	}
	unzClose(zip);
	if (err && err != ECANCELED) summary(err);
	return err;
}

int p7z_to_file(const std::string& archive, const std::string& dest, std::string* name, int use_name,
	const std::string* member, uint64_t max_bytes, const std::atomic<bool>* stop, const std::vector<char>* bytes)
{
	if (stop_asked(stop)) return ECANCELED;
	std::string path = archive;
	if (!bytes) set_path_to_full(path);
	int site = 0;
	p7z_reader reader;
	archive_entry* entry = nullptr;
	unpack_dest out;
	int err = reader.open(path, entry, stop, bytes);
	if (err) {
		site = __LINE__;
	} else if ((err = out.open(dest)) != 0) {
		site = __LINE__;
	}
	// With use_name only one entry is written: the one named as the wanted
	// file, else the first plain file.
	long pick = -1;
	if (!err && use_name && name) pick = p7z_pick(path, last_component(member ? *member : *name), use_name != 2, bytes);
	long index = 0;
	for (; !err && entry && !(use_name && index > pick); ++index) {
		if (stop_asked(stop)) {
			err = ECANCELED;
			break;
		}
		unsigned type = archive_entry_filetype(entry);
		bool wanted = use_name ? index == pick : type != AE_IFDIR;
		if (wanted) {
			std::string written = use_name && name ? *name : entry_name(entry);
			if (name) *name = out.dest() + written;
			int folder = -1;
			std::string leaf;
			if ((err = out.place(written, folder, leaf)) != 0) {
				site = __LINE__;
				break;
			}
			if (type == AE_IFLNK) {
				const char* t = archive_entry_symlink_utf8(entry);
				if (!t) t = archive_entry_symlink(entry);
				std::string target = t ? t : "";
				if (!unpack_dest::link_allowed(target)) {
					err = EINVAL;
					site = __LINE__;
				} else if ((err = place_link(folder, leaf, target)) != 0) {
					site = __LINE__;
				}
			} else if (archive_entry_size(entry) < 0 ||
				static_cast<uint64_t>(archive_entry_size(entry)) > max_bytes) {
				// Declared larger than allowed: refused before decoding.
				err = ERR_ZIP_TOO_LARGE;
				site = __LINE__;
			} else {
				beside_file file;
				if ((err = file.create(folder)) != 0) {
					site = __LINE__;
				} else {
					int64_t written = 0;
					err = reader.read_data([&](const char* bytes, size_t count, int64_t offset) {
						if (stop_asked(stop)) return static_cast<int>(ECANCELED);
						// The data may not run past the bound whatever the
						// entry declared.
						if (offset < 0 || static_cast<uint64_t>(offset) > max_bytes ||
							count > max_bytes - static_cast<uint64_t>(offset))
							return static_cast<int>(ERR_ZIP_TOO_LARGE);
						// Gaps in the data are holes of zeros.
						if (offset != written && lseek(file.fd(), static_cast<off_t>(offset), SEEK_SET) < 0)
							return write_failure(errno);
						written = offset + static_cast<int64_t>(count);
						return file.write(bytes, count);
					});
					if (err) site = __LINE__;
					if (!err && ftruncate(file.fd(), static_cast<off_t>(archive_entry_size(entry))) != 0) {
						err = write_failure(errno);
						site = __LINE__;
					}
					if (!err) fchmod(file.fd(), safe_mode(archive_entry_perm(entry)));
					// A close may report a write that failed after it was taken.
					if (!err && (err = file.finish()) != 0) site = __LINE__;
					if (!err && (err = file.replace(leaf)) != 0) site = __LINE__;
				}
			}
			if (err) break;
			out.created(leaf);
		}
		int r = reader.next(entry);
		if (r == ARCHIVE_EOF) break;
		if (r != ARCHIVE_OK) {
			err = r;
			site = __LINE__;
		}
	}
	if (err && reader.stopped()) err = ECANCELED;
	// A stop that was asked for is no failure to report.
	if (err && err != ECANCELED) {
		xer << "7z to file failed with error err = " << err << ". file = " << kSource << " line = " << site
			<< ". archive=" << path << ", out_dir=" << dest;
		std::string why = reader.reason();
		if (!why.empty()) xer << ", reason: " << why;
		xer << ".\n";
	}
	return err;
}

int p7z_to_mem(const std::string& archive, char*& begin, char*& end)
{
	begin = end = nullptr;
	std::string path = archive;
	set_path_to_full(path);
	p7z_reader reader;
	archive_entry* entry = nullptr;
	int err = reader.open(path, entry);
	if (err) return err;
	if (!entry) return ERR_ZIP_OPEN;
	int64_t size = archive_entry_size(entry);
	if (size < 0 || size >= static_cast<int64_t>(UINT_MAX)) return P7Z_OUT_OF_MEMORY;
	char* block = static_cast<char*>(malloc_retry(static_cast<unsigned>(size) + 1));
	if (!block) return P7Z_OUT_OF_MEMORY;
	err = reader.read_data([&](const char* bytes, size_t count, int64_t offset) {
		if (offset < 0 || offset > size || static_cast<int64_t>(count) > size - offset) return static_cast<int>(P7Z_DATA_ERROR);
		memcpy(block + offset, bytes, count);
		return 0;
	});
	if (!err && reader.next(entry) != ARCHIVE_EOF) err = ERR_ZIP_OPEN;
	if (err) {
		free(block);
		return err;
	}
	begin = block;
	end = block + size;
	return 0;
}

int file_to_zip(const std::string& src, const std::string& zip)
{
	size_t slash = src.rfind('/');
	std::string member = slash == std::string::npos ? src : src.substr(slash + 1);
	xmap_class view(src, 0, 0);
	if (!view.begin) {
		__MACIBM_alert(0, "!srcFile.exists()", "", "", "", 3, kSource, 187);
		return ERR_FILE_OPEN_READ;
	}
	std::string zip_path = zip;
	set_path_to_full(zip_path);
	zipFile archive = zipOpen64(zip_path.c_str(), APPEND_STATUS_CREATE);
	if (!archive) {
		__MACIBM_alert(0, "archive == NULL", "", "", "", 3, kSource, 193);
		return ERR_ZIP_CREATE;
	}

	zip_fileinfo info{};
	std::string src_path = src;
	set_path_to_full(src_path);
	struct stat st;
	if (stat(src_path.c_str(), &st) == 0) {
		tm t{};
		localtime_r(&st.st_mtime, &t);
		info.tmz_date.tm_sec = static_cast<uInt>(t.tm_sec);
		info.tmz_date.tm_min = static_cast<uInt>(t.tm_min);
		info.tmz_date.tm_hour = static_cast<uInt>(t.tm_hour);
		info.tmz_date.tm_mday = static_cast<uInt>(t.tm_mday);
		info.tmz_date.tm_mon = static_cast<uInt>(t.tm_mon);
		info.tmz_date.tm_year = static_cast<uInt>(t.tm_year + 1900);
		info.external_fa = static_cast<uLong>(st.st_mode) << 16;
	}
	size_t size = static_cast<size_t>(view.end - view.begin);
	// Made on Unix, so that readers take the mode from the attributes.
	int err = zipOpenNewFileInZip4_64(archive, member.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
		Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0,
		size >= 0xffffffffu ? 1 : 0);
	if (err != ZIP_OK) __MACIBM_alert(0, "err.", "", "", "", 3, kSource, 221);
	const char* p = view.begin;
	while (size) {
		unsigned piece = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
		err = zipWriteInFileInZip(archive, p, piece);
		if (err != ZIP_OK) __MACIBM_alert(0, "err.", "", "", "", 3, kSource, 223);
		p += piece;
		size -= piece;
	}
	err = zipCloseFileInZip(archive);
	if (err != ZIP_OK) __MACIBM_alert(0, "err.", "", "", "", 3, kSource, 225);
	err = zipClose(archive, nullptr);
	if (err != ZIP_OK) __MACIBM_alert(0, "err.", "", "", "", 3, kSource, 329);
	view.close();
	return err;
}
