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
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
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

// Fields of zip headers, little-endian.
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

const uint32_t kZipCentralSig = 0x02014b50;
const uint32_t kZipLocalSig = 0x04034b50;
const uint32_t kZipEndSig = 0x06054b50;
const uint32_t kZip64EndSig = 0x06064b50;
const uint32_t kZip64LocatorSig = 0x07064b50;
// A 32-bit field whose value the member's zip64 field holds instead.
const uint32_t kZipFieldFull = 0xffffffffu;
const size_t kAhead = 64 << 10;
// minizip reads a member's packed bytes 16 KiB at a time: such reads skip
// the buffer, as they would one copy more.
const size_t kDirect = 16 << 10;

// The archive as minizip reads it (through the functions below) and as the
// reads made here past minizip see it: a file, or bytes in memory. minizip
// reads headers a few bytes at a time, so the file's reads go through a
// buffer read ahead. A failed read keeps the system's reason, as minizip
// reports every failed read as a damaged archive.
class zip_input {
public:
	explicit zip_input(const std::vector<char>* bytes) : bytes_(bytes) {}
	zip_input(const zip_input&) = delete;
	zip_input& operator=(const zip_input&) = delete;
	~zip_input() { close(); }

	// The file at path, only when it is a regular file: an archive path on
	// a disc may name a FIFO, which would be waited on for ever. Or the bytes.
	bool open(const char* path)
	{
		at = 0;
		if (bytes_) {
			size_ = bytes_->size();
			return true;
		}
		ahead_.reset(new (std::nothrow) char[kAhead]);
		if (!ahead_) {
			open_error_ = ENOMEM;
			return false;
		}
		fd_ = FILE_open_regular(path);
		if (fd_ < 0) {
			open_error_ = -fd_;
			fd_ = -1;
			return false;
		}
		struct stat st;
		if (fstat(fd_, &st) != 0) {
			open_error_ = errno;
			close();
			return false;
		}
		size_ = static_cast<uint64_t>(st.st_size);
		return true;
	}
	void close()
	{
		if (fd_ >= 0) ::close(fd_);
		fd_ = -1;
	}
	int open_error() const { return open_error_; }
	int error() const { return error_; }
	uint64_t size() const { return size_; }

	// Up to n bytes at offset into out: the count, short only at the end of
	// the archive, or -1 when the system failed (error() tells why).
	long long read_at(uint64_t offset, void* out, size_t n)
	{
		if (offset >= size_ || n == 0) return 0;
		n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
		if (bytes_) {
			memcpy(out, bytes_->data() + offset, n);
			return static_cast<long long>(n);
		}
		size_t done = 0;
		while (done < n) {
			ssize_t r = pread(fd_, static_cast<char*>(out) + done, n - done, static_cast<off_t>(offset + done));
			if (r < 0) {
				if (errno == EINTR) continue;
				if (!error_) error_ = errno;
				return -1;
			}
			if (r == 0) break;
			done += static_cast<size_t>(r);
		}
		return static_cast<long long>(done);
	}

	// minizip's read at its position.
	size_t read(char* out, size_t n)
	{
		size_t done = 0;
		while (done < n && at < size_) {
			if (at >= ahead_at_ && at - ahead_at_ < ahead_len_) {
				const size_t k = static_cast<size_t>(std::min<uint64_t>(n - done, ahead_at_ + ahead_len_ - at));
				memcpy(out + done, ahead_.get() + (at - ahead_at_), k);
				done += k;
				at += k;
				continue;
			}
			if (bytes_ || n - done >= kDirect) {
				const long long r = read_at(at, out + done, n - done);
				if (r <= 0) break;
				done += static_cast<size_t>(r);
				at += static_cast<uint64_t>(r);
			} else {
				const long long r = read_at(at, ahead_.get(), kAhead);
				if (r <= 0) break;
				ahead_at_ = at;
				ahead_len_ = static_cast<size_t>(r);
			}
		}
		return done;
	}

	uint64_t at = 0;  // minizip's position

private:
	const std::vector<char>* bytes_;
	int fd_ = -1;
	uint64_t size_ = 0;
	int open_error_ = 0;
	int error_ = 0;
	std::unique_ptr<char[]> ahead_;
	uint64_t ahead_at_ = 0;
	size_t ahead_len_ = 0;
};

voidpf ZCALLBACK zip_input_open(voidpf opaque, const void* filename, int mode)
{
	if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
	zip_input* in = static_cast<zip_input*>(opaque);
	return in->open(static_cast<const char*>(filename)) ? in : nullptr;
}

uLong ZCALLBACK zip_input_read(voidpf, voidpf stream, void* buf, uLong size)
{
	return static_cast<uLong>(static_cast<zip_input*>(stream)->read(static_cast<char*>(buf), size));
}

uLong ZCALLBACK zip_input_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK zip_input_tell(voidpf, voidpf stream) { return static_cast<zip_input*>(stream)->at; }

long ZCALLBACK zip_input_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
	zip_input* in = static_cast<zip_input*>(stream);
	const uint64_t from = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? in->at : in->size();
	// minizip steps back by an offset wrapped around 2^64; past the end,
	// reads find nothing.
	const uint64_t to = from + offset;
	if (to > static_cast<uint64_t>(INT64_MAX)) return -1;
	in->at = to;
	return 0;
}

int ZCALLBACK zip_input_close(voidpf, voidpf stream)
{
	static_cast<zip_input*>(stream)->close();
	return 0;
}

int ZCALLBACK zip_input_error(voidpf, voidpf stream) { return static_cast<zip_input*>(stream)->error() != 0; }

// The last signature sig in the 64 KiB before the end, searched in the
// very windows and order minizip searches, so both find the same record; 0
// when there is none (or it stands at the very start, as minizip has it).
uint64_t find_last_signature(zip_input& in, uint32_t sig)
{
	const uint64_t size = in.size();
	const uint64_t max_back = std::min<uint64_t>(0xffff, size);
	unsigned char buf[0x404];
	uint64_t back = 4;
	while (back < max_back) {
		back = back + 0x400 > max_back ? max_back : back + 0x400;
		const uint64_t pos = size - back;
		const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof(buf), size - pos));
		if (in.read_at(pos, buf, n) != static_cast<long long>(n)) return 0;
		for (size_t i = n - 3; i-- > 0;)
			if (le32(buf + i) == sig) return pos + i;
	}
	return 0;
}

// How many bytes come before the archive in the input (a self-extracting
// stub), worked out as minizip works it out when it opens the archive, so
// that offsets read here land where minizip's do. 0 or UNZ_BADZIPFILE.
int zip_bytes_before(zip_input& in, uint64_t& before)
{
	unsigned char b[56];
	uint64_t central = 0, cd_size = 0, cd_offset = 0;
	const uint64_t locator = find_last_signature(in, kZip64LocatorSig);
	// The zip64 record counts when its locator names disk 0 of 1 and the
	// record's signature is where it says.
	if (locator && in.read_at(locator, b, 20) == 20 && le32(b + 4) == 0 && le32(b + 16) == 1) {
		const uint64_t record = le64(b + 8);
		if (record && in.read_at(record, b, 56) == 56 && le32(b) == kZip64EndSig) {
			central = record;
			cd_size = le64(b + 40);
			cd_offset = le64(b + 48);
		}
	}
	if (!central) {
		central = find_last_signature(in, kZipEndSig);
		if (!central || in.read_at(central, b, 22) != 22) return UNZ_BADZIPFILE;
		cd_size = le32(b + 12);
		cd_offset = le32(b + 16);
	}
	// minizip's own sums, wrapping as they do.
	if (central < cd_offset + cd_size) return UNZ_BADZIPFILE;
	before = central - (cd_offset + cd_size);
	return 0;
}

// Whether a central record's extra fields hold a zip64 field.
bool has_zip64_field(const unsigned char* extra, size_t size)
{
	for (size_t i = 0; i < size && size - i >= 4; i += 4u + le16(extra + i + 2))
		if (le16(extra + i) == 1) return true;
	return false;
}

// A member's true sizes and, for one read here, where its local header
// lies in the input.
struct zip_extent {
	uint64_t size = 0;    // uncompressed
	uint64_t packed = 0;  // compressed
	uint64_t header = 0;
	bool own = false;
};

// An open zip archive. minizip 1.1 misreads what a central record keeps in
// its zip64 field (it compares with (unsigned long)-1, which on LP64 never
// equals 0xffffffff): such a member's sizes come back as 0xffffffff, and its
// local header cannot be found past 4 GiB. Members with a zip64 field are
// therefore read here, from the central record's true values; minizip
// still walks the central directory and reads every other member.
class zip_reader {
public:
	explicit zip_reader(const std::vector<char>* bytes) : in_(bytes) {}
	zip_reader(const zip_reader&) = delete;
	zip_reader& operator=(const zip_reader&) = delete;
	~zip_reader()
	{
		if (zip_) unzClose(zip_);
	}

	// 0; 20001 for an archive that is missing or no zip archive; else the
	// system's reason it could not be opened.
	int open(const std::string& path)
	{
		zlib_filefunc64_def io = {zip_input_open, zip_input_read, zip_input_write, zip_input_tell, zip_input_seek,
			zip_input_close, zip_input_error, &in_};
		errno = 0;
		zip_ = unzOpen2_64(path.c_str(), &io);
		if (zip_) return 0;
		// minizip says nothing of why; a failed malloc left ENOMEM in errno.
		const int after = errno;
		if (int e = in_.open_error()) return e == ENOENT || e == ENOTDIR || e == EINVAL || e == EISDIR ? ERR_ZIP_OPEN : e;
		if (in_.error()) return in_.error();
		return after == ENOMEM ? ENOMEM : ERR_ZIP_OPEN;
	}

	// What a failure of minizip's stands for: the system's reason when a
	// read failed, ENOMEM for an allocation that failed, else its own code.
	int fault(int code) const
	{
		if (in_.error()) return in_.error();
		if (code == Z_MEM_ERROR || code == UNZ_INTERNALERROR) return ENOMEM;
		return code;
	}

	void first() { unzGoToFirstFile(zip_); }
	// 0, UNZ_END_OF_LIST_OF_FILE, or the failure.
	int next()
	{
		const int e = unzGoToNextFile(zip_);
		return e == UNZ_OK || e == UNZ_END_OF_LIST_OF_FILE ? e : fault(e);
	}
	// The current member's information and name as stored; 0 or the failure.
	int current(unz_file_info64& info, std::string& name)
	{
		char* extra = text_.get() + kText;
		const int e = unzGetCurrentFileInfo64(zip_, &info, text_.get(), kText - 1, extra, kText, nullptr, 0);
		if (e != UNZ_OK) return fault(e);
		name.assign(text_.get(), std::min<size_t>(info.size_filename, kText - 1));
		extra_size_ = std::min<size_t>(info.size_file_extra, kText);
		return 0;
	}

	// Whether the buffers members are read through could be had.
	bool ready() const { return buffer_ && text_; }

	// Reads the current member (info and name as current() gave them)
	// through the buffer into sink(bytes, count); never more than the member
	// declares, so a member declared larger than max_bytes is refused
	// before a byte is read. Returns 0, 20002 for a short member,
	// UNZ_CRCERROR, ERR_ZIP_TOO_LARGE, ENOTSUP, ECANCELED (stop is looked at
	// before each buffer), minizip's code, the system's reason, or the
	// sink's error.
	template <class Sink>
	int read(const unz_file_info64& info, const std::string& name, uint64_t max_bytes, const std::atomic<bool>* stop,
		int& site, Sink sink)
	{
		// minizip hands back the bytes of a method it cannot decode, or of an
		// encrypted member, as they are stored, unchecked: such a member is
		// refused before anything is written.
		if ((info.compression_method != 0 && info.compression_method != Z_DEFLATED) || (info.flag & 1)) {
			site = __LINE__;
			return ENOTSUP;
		}
		zip_extent x;
		if (int e = extent(info, name, x)) {
			site = __LINE__;
			return e;
		}
		if (x.size > max_bytes) {
			site = __LINE__;
			return ERR_ZIP_TOO_LARGE;
		}
		if (x.own) return read_own(info, x, stop, site, sink);
		int err = unzOpenCurrentFile(zip_);
		if (err != UNZ_OK) {
			site = __LINE__;
			return fault(err);
		}
		uint64_t got = 0;
		for (;;) {
			// Looked at before each buffer, so a stop never waits for the
			// rest of a large member.
			if (stop_asked(stop)) {
				unzCloseCurrentFile(zip_);
				site = __LINE__;
				return ECANCELED;
			}
			int n = unzReadCurrentFile(zip_, buffer_.get(), static_cast<unsigned>(kChunk));
			// Damaged data falls short; this machine's faults are named.
			if (n < 0 && fault(n) != n) {
				unzCloseCurrentFile(zip_);
				site = __LINE__;
				return fault(n);
			}
			if (n <= 0) break;
			got += static_cast<uint64_t>(n);
			if (got > x.size) break;
			if (int e = sink(buffer_.get(), static_cast<size_t>(n))) {
				unzCloseCurrentFile(zip_);
				site = __LINE__;
				return e;
			}
		}
		if (got != x.size) {
			unzCloseCurrentFile(zip_);
			site = __LINE__;
			return ERR_ZIP_SHORT_READ;
		}
		err = unzCloseCurrentFile(zip_);
		if (err != UNZ_OK) site = __LINE__;
		return err == UNZ_OK ? 0 : fault(err);
	}

private:
	// The current member's true sizes: minizip's, or for a member with a
	// zip64 field those of its central record, read here. 0,
	// UNZ_BADZIPFILE, or the system's reason.
	int extent(const unz_file_info64& info, const std::string& name, zip_extent& x)
	{
		x.size = info.uncompressed_size;
		x.packed = info.compressed_size;
		if (info.uncompressed_size != kZipFieldFull && info.compressed_size != kZipFieldFull &&
			!has_zip64_field(reinterpret_cast<const unsigned char*>(text_.get() + kText), extra_size_))
			return 0;
		// Once per call, and only for an archive that needs it.
		if (!before_known_) {
			if (int e = zip_bytes_before(in_, before_)) return fault(e);
			before_known_ = true;
		}
		unz64_file_pos pos;
		unsigned char h[46];
		if (unzGetFilePos64(zip_, &pos) != UNZ_OK) return UNZ_BADZIPFILE;
		const uint64_t at = pos.pos_in_zip_directory + before_;
		if (in_.read_at(at, h, sizeof(h)) != static_cast<long long>(sizeof(h))) return fault(UNZ_BADZIPFILE);
		const size_t name_size = le16(h + 28), extra_size = le16(h + 30);
		// The very record minizip gave.
		if (le32(h) != kZipCentralSig || name_size != name.size() || extra_size != info.size_file_extra ||
			le16(h + 10) != info.compression_method || le32(h + 16) != info.crc)
			return UNZ_BADZIPFILE;
		record_.resize(name_size + extra_size);
		if (in_.read_at(at + sizeof(h), record_.data(), record_.size()) != static_cast<long long>(record_.size()))
			return fault(UNZ_BADZIPFILE);
		if (name_size && memcmp(record_.data(), name.data(), name_size) != 0) return UNZ_BADZIPFILE;
		uint64_t size = le32(h + 24), packed = le32(h + 20), header = le32(h + 42);
		// The zip64 field holds, in this order, each value whose own field
		// is full, and nothing else that matters here.
		const unsigned char* extra = record_.data() + name_size;
		for (size_t i = 0; i < extra_size && extra_size - i >= 4;) {
			const size_t n = le16(extra + i + 2);
			if (le16(extra + i) == 1) {
				const unsigned char* p = extra + i + 4;
				size_t left = std::min(n, extra_size - i - 4);
				for (uint64_t* v : {&size, &packed, &header}) {
					if (*v != kZipFieldFull) continue;
					if (left < 8) return UNZ_BADZIPFILE;
					*v = le64(p);
					p += 8;
					left -= 8;
				}
				break;
			}
			i += 4 + n;
		}
		x.size = size;
		x.packed = packed;
		x.header = header + before_;  // wrapping as minizip's sum does
		x.own = true;
		return 0;
	}

	// A member read here: its local header, then its data stored or
	// deflated (zlib's raw inflate), checked against its CRC-32 and size as
	// minizip checks them.
	template <class Sink>
	int read_own(const unz_file_info64& info, const zip_extent& x, const std::atomic<bool>* stop, int& site,
		Sink sink)
	{
		unsigned char h[30];
		if (in_.read_at(x.header, h, sizeof(h)) != static_cast<long long>(sizeof(h)) || le32(h) != kZipLocalSig ||
			le16(h + 8) != info.compression_method || le16(h + 26) != info.size_filename) {
			site = __LINE__;
			return fault(UNZ_BADZIPFILE);
		}
		const uint64_t data = x.header + sizeof(h) + le16(h + 26) + le16(h + 28);
		uint64_t got = 0;
		uLong crc = crc32(0, nullptr, 0);
		// Hands over what the buffer holds; 0 or the sink's error.
		auto deliver = [&](size_t n) {
			crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer_.get()), static_cast<uInt>(n));
			got += n;
			return n ? sink(buffer_.get(), n) : 0;
		};
		if (info.compression_method == 0) {
			// Stored: the data is the member, as far as the archive holds it.
			const uint64_t want = std::min(x.size, x.packed);
			while (got < want) {
				if (stop_asked(stop)) {
					site = __LINE__;
					return ECANCELED;
				}
				const long long n = in_.read_at(data + got, buffer_.get(), static_cast<size_t>(std::min<uint64_t>(kChunk, want - got)));
				if (n < 0) {
					site = __LINE__;
					return in_.error();
				}
				if (n == 0) break;
				if (int e = deliver(static_cast<size_t>(n))) {
					site = __LINE__;
					return e;
				}
			}
		} else if (int e = inflate_own(x, data, stop, site, deliver)) {
			return e;
		}
		if (got != x.size) {
			site = __LINE__;
			return ERR_ZIP_SHORT_READ;
		}
		if (crc != info.crc) {
			site = __LINE__;
			return UNZ_CRCERROR;
		}
		return 0;
	}

	// Inflates the packed bytes at data into the buffer, handing each
	// buffer to deliver, until the member's size, the end of the deflated
	// stream, damage, or the end of its packed bytes. 0 (how much came is
	// the caller's to judge), ECANCELED, ENOMEM, the system's reason, or
	// deliver's error.
	template <class Deliver>
	int inflate_own(const zip_extent& x, uint64_t data, const std::atomic<bool>* stop, int& site, Deliver deliver)
	{
		const size_t kPacked = 256 << 10;
		std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[kPacked]);
		z_stream zs{};
		if (!packed) {
			site = __LINE__;
			return ENOMEM;
		}
		if (int r = inflateInit2(&zs, -MAX_WBITS)) {
			site = __LINE__;
			return fault(r);
		}
		struct ender {
			z_stream& zs;
			~ender() { inflateEnd(&zs); }
		} end_stream{zs};
		uint64_t in_at = data, in_left = x.packed, out_left = x.size;
		bool more = true;
		while (more && out_left > 0) {
			if (stop_asked(stop)) {
				site = __LINE__;
				return ECANCELED;
			}
			const uInt room = static_cast<uInt>(std::min<uint64_t>(kChunk, out_left));
			zs.next_out = reinterpret_cast<Bytef*>(buffer_.get());
			zs.avail_out = room;
			while (zs.avail_out > 0) {
				if (zs.avail_in == 0 && in_left > 0) {
					const long long n = in_.read_at(in_at, packed.get(), static_cast<size_t>(std::min<uint64_t>(kPacked, in_left)));
					if (n < 0) {
						site = __LINE__;
						return in_.error();
					}
					// An archive that ends early ends the member's bytes.
					in_left = n == 0 ? 0 : in_left - static_cast<uint64_t>(n);
					in_at += static_cast<uint64_t>(n);
					zs.next_in = packed.get();
					zs.avail_in = static_cast<uInt>(n);
				}
				const int r = inflate(&zs, Z_NO_FLUSH);
				if (r == Z_MEM_ERROR) {
					site = __LINE__;
					return ENOMEM;
				}
				// The end of the stream, damage, or no bytes left to inflate.
				if (r != Z_OK) {
					more = false;
					break;
				}
			}
			const size_t n = room - zs.avail_out;
			out_left -= n;
			if (int e = deliver(n)) {
				site = __LINE__;
				return e;
			}
		}
		return 0;
	}

	zip_input in_;
	unzFile zip_ = nullptr;
	std::unique_ptr<char[]> buffer_{new (std::nothrow) char[kChunk]};
	// A name and the extra fields of a central record, each at most 64 KiB.
	static constexpr uLong kText = 65536;
	std::unique_ptr<char[]> text_{new (std::nothrow) char[2 * kText]};
	size_t extra_size_ = 0;
	std::vector<unsigned char> record_;
	bool before_known_ = false;
	uint64_t before_ = 0;
};

struct zip_member {
	zip_reader* zip;
	const unz_file_info64* info;
	const std::string* name;  // as stored
	uint64_t max_bytes;       // the most a member may unpack to
	const std::atomic<bool>* stop;
};

template <class Sink>
int read_member(const zip_member& m, int& site, Sink sink)
{
	return m.zip->read(*m.info, *m.name, m.max_bytes, m.stop, site, sink);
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
	// The system's reason the first read or seek failed: libarchive files
	// it under its general failure.
	int error = 0;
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
			if (!s->error) s->error = errno;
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
	// A position the archive's headers made up is their fault, not the
	// system's.
	if (at < 0 && errno != EINVAL && errno != EOVERFLOW && !s->error) s->error = errno;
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

// The decoder's result for what libarchive reported; a read of the archive
// that the system failed is told by the system's reason.
int p7z_result(struct archive* a, const p7z_stream& stream)
{
	if (stream.error) return stream.error;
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
		if (!a_) return P7Z_OUT_OF_MEMORY;
		archive_read_support_format_7zip(a_);
		archive_read_set_read_callback(a_, SzFileReadImp);
		archive_read_set_seek_callback(a_, SzFileSeekImp);
		archive_read_set_skip_callback(a_, SzFileSkipImp);
		archive_read_set_callback_data(a_, &stream_);
		if (archive_read_open1(a_) != ARCHIVE_OK) return open_failure();
		// The archive's header (its whole table of entries) is read here.
		int r = archive_read_next_header(a_, &entry);
		if (r == ARCHIVE_EOF) {
			entry = nullptr;
			return 0;
		}
		if (r != ARCHIVE_OK) return open_failure();
		return 0;
	}
	// ARCHIVE_OK with the next entry, ARCHIVE_EOF, or a decoder's result.
	int next(archive_entry*& entry)
	{
		int r = archive_read_next_header(a_, &entry);
		if (r == ARCHIVE_OK || r == ARCHIVE_EOF) return r;
		// The table of entries was read at open: what fails now is the
		// skipping of an earlier entry's data.
		int code = p7z_result(a_, stream_);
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
				int code = p7z_result(a_, stream_);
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
	// An archive that cannot be opened: 20001, unless this machine failed
	// (a read's reason, or memory).
	int open_failure() const
	{
		if (stream_.error) return stream_.error;
		return archive_errno(a_) == ENOMEM ? static_cast<int>(P7Z_OUT_OF_MEMORY) : static_cast<int>(ERR_ZIP_OPEN);
	}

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

// pick := the index of the entry whose last component is want, else
// (or_first) of the first plain file, else -1. Only the headers are read.
// 0, or why the archive could not be opened this time.
int p7z_pick(const std::string& path, const std::string& want, bool or_first, const std::vector<char>* bytes,
	long& pick)
{
	pick = -1;
	p7z_reader reader;
	archive_entry* entry = nullptr;
	if (int err = reader.open(path, entry, nullptr, bytes)) return err;
	long first_file = -1;
	for (long index = 0; entry; ++index) {
		if (archive_entry_filetype(entry) == AE_IFREG) {
			if (first_file < 0) first_file = index;
			if (last_component(entry_name(entry)) == want) {
				pick = index;
				return 0;
			}
		}
		if (reader.next(entry) != ARCHIVE_OK) break;
	}
	if (or_first) pick = first_file;
	return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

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

	zip_reader zip(bytes);
	if (int open_err = zip.open(zip_path)) {
		site = __LINE__;
		xer << "OK I am about to report that I could not open a zip file for extraction!\n";
		xer << "That incoming file is " << zip_path << "\n";
		xer << "In c-form, it is " << zip_path.c_str() << "\n";
		xer << "The size is " << zip_path.size() << "\n";
		summary(open_err);
		return open_err;
	}
	if (!zip.ready()) {
		site = __LINE__;
		summary(ENOMEM);
		return ENOMEM;
	}
	// A destination that cannot be used fails each member that would be
	// written into it.
	unpack_dest out;
	const int dest_err = out.open(dest);

	// With use_name only one member is written: the one named as the
	// wanted file, else the first plain file.
	long pick = -1;
	int err = 0;
	if (use_name && name_out) {
		std::string want = last_component(member ? *member : *name_out);
		long first_file = -1;
		long index = 0;
		zip.first();
		for (; !err; err = zip.next(), ++index) {
			unz_file_info64 info;
			std::string name;
			if ((err = zip.current(info, name)) != 0) break;
			if (!is_plain_zip_file(info, name)) continue;
			if (first_file < 0) first_file = index;
			if (last_component(name) == want) {
				pick = index;
				break;
			}
		}
		if (pick < 0 && use_name != 2) pick = first_file;
		// A walk that ended early for this machine's sake says nothing of the
		// archive; the walk below meets what else it found.
		if (err > 0) {
			site = __LINE__;
			summary(err);
			return err;
		}
		err = 0;
	}

	bool first = true;
	long index = 0;
	zip.first();
	for (; !err; ++index) {
		if (stop_asked(stop)) {
			err = ECANCELED;
			break;
		}
		unz_file_info64 info;
		std::string name;
		err = zip.current(info, name);
		if (err != UNZ_OK) {
			site = __LINE__;
			xer << "unzGetCurrentFileInfo err != UNZ_OK! err=" << err << "\n";
			break;
		}
		if (first && name_out && !use_name) *name_out = name;
		first = false;

		int member_err = 0;
		zip_member m{&zip, &info, &name, max_bytes, stop};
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
			// A stop that was asked for is no failure to report.
			if (member_err != ECANCELED) {
				xer << "UNZIP zip_to_file failed with err=" << member_err << "\n";
				summary(member_err);
			}
			return member_err;
		}
		err = zip.next();
		if (err == UNZ_END_OF_LIST_OF_FILE) {
			err = 0;
			break;
		}
		if (err) site = __LINE__;
	}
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
	if (!err && use_name && name &&
		(err = p7z_pick(path, last_component(member ? *member : *name), use_name != 2, bytes, pick)) != 0)
		site = __LINE__;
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
