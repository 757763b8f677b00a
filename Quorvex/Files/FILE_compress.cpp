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
#include <unordered_map>
#include <vector>

#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_memory.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "Quorvex/objects/xmap.h"

namespace {

const char kSource[] = "Quorvex/Files/FILE_compress";
const size_t kChunk = 1 << 20;

std::atomic<unsigned> temp_counter{0};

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

std::string lower_ascii(const std::string& s)
{
	std::string l = s;
	for (char& c : l)
		if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
	return l;
}

// Where an extraction may write: everything it creates or replaces lies in
// the real destination folder, whatever links the archive put there before.
// The last component of a target is never followed (files and links are
// renamed over it, folders are made with mkdir), so checking the real path
// of the folder that holds it is enough.
class unpack_dest {
public:
	// 0, or the error number when the destination cannot be resolved.
	int open(const std::string& dest)
	{
		dest_ = dest;
		if (dest_.empty() || dest_.back() != '/') dest_ += '/';
		set_path_to_full(dest_);
		char* r = realpath(dest_.c_str(), nullptr);
		if (!r) return errno;
		real_ = r;
		free(r);
		if (real_ == "/") real_.clear();
		return 0;
	}
	const std::string& dest() const { return dest_; }

	// The real folder and the name on disk for a member name (a folder name
	// may end in '/'). 0, 22 when it would leave the destination, or the
	// error number (2 when its folder does not exist).
	int place(const std::string& name, std::string& folder, std::string& leaf)
	{
		if (name_escapes(name)) return EINVAL;
		std::string n = name;
		if (!n.empty() && n.back() == '/') n.pop_back();
		size_t slash = n.rfind('/');
		std::string parent = slash == std::string::npos ? std::string() : n.substr(0, slash + 1);
		leaf = slash == std::string::npos ? n : n.substr(slash + 1);
		std::string key = dest_ + parent;
		if (key != key_) {
			key_.clear();
			index_built_ = false;
			std::string fixed = key;
			set_path_to_full(fixed);
			char* r = realpath(fixed.c_str(), nullptr);
			if (!r) return errno;
			std::string real = r;
			free(r);
			if (!inside(real)) return EINVAL;
			struct stat st;
			if (stat(real.c_str(), &st) != 0) return errno;
			if (!S_ISDIR(st.st_mode)) return ENOTDIR;
			key_ = key;
			key_real_ = real;
		}
		folder = key_real_;
		if (g_case_sensitive) leaf = match_case(leaf);
		return 0;
	}

	// Only the folder of the last member is kept: what a member creates lies
	// inside that folder, so it never changes where the folder itself leads.
	void created(const std::string& leaf)
	{
		if (index_built_) index_.emplace(lower_ascii(leaf), leaf);
	}

	// A link's target must stay inside: not absolute, not climbing above the
	// destination from the link's folder, and not leading out through the
	// links that exist now.
	bool link_allowed(const std::string& folder, const std::string& target) const
	{
		if (target.empty() || target[0] == '/') return false;
		std::vector<std::string> stack = below(folder);
		int depth = static_cast<int>(stack.size());
		for (const std::string& c : split_components(target)) {
			if (c.empty() || c == ".") continue;
			if (c == "..") {
				if (--depth < 0) return false;
			} else {
				++depth;
			}
		}
		return resolves_inside(stack, target);
	}

private:
	bool inside(const std::string& real) const
	{
		if (real_.empty()) return true;
		return real == real_ || (real.size() > real_.size() && real.compare(0, real_.size(), real_) == 0 &&
									real[real_.size()] == '/');
	}

	// The components of a real folder below the destination.
	std::vector<std::string> below(const std::string& folder) const
	{
		std::vector<std::string> out;
		if (folder.size() <= real_.size()) return out;
		for (const std::string& c : split_components(folder.substr(real_.size() + 1)))
			if (!c.empty()) out.push_back(c);
		return out;
	}

	// Follows the links that exist on disk; what does not exist yet is taken
	// as written.
	bool resolves_inside(std::vector<std::string> stack, const std::string& target) const
	{
		std::vector<std::string> pending;
		{
			std::vector<std::string> parts = split_components(target);
			pending.assign(parts.rbegin(), parts.rend());
		}
		int hops = 0;
		while (!pending.empty()) {
			std::string c = pending.back();
			pending.pop_back();
			if (c.empty() || c == ".") continue;
			if (c == "..") {
				if (stack.empty()) return false;
				stack.pop_back();
				continue;
			}
			std::string here = real_;
			for (const std::string& s : stack) here += "/" + s;
			here += "/" + c;
			struct stat st;
			if (lstat(here.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
				if (++hops > 40) return false;
				std::vector<char> buf(static_cast<size_t>(st.st_size) + 2);
				ssize_t n = readlink(here.c_str(), buf.data(), buf.size());
				if (n < 0 || static_cast<size_t>(n) >= buf.size()) return false;
				std::string text(buf.data(), static_cast<size_t>(n));
				if (!text.empty() && text[0] == '/') {
					if (!inside(text)) return false;
					stack = below(text);
					text.clear();
				}
				std::vector<std::string> parts = split_components(text);
				for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(*it);
				continue;
			}
			stack.push_back(c);
		}
		return true;
	}

	// The entry of the folder whose name matches leaf ignoring case, read
	// once per folder, so that many new files cost no folder scans.
	std::string match_case(const std::string& leaf)
	{
		struct stat st;
		if (leaf.empty() || lstat((key_real_ + "/" + leaf).c_str(), &st) == 0) return leaf;
		if (!index_built_) {
			index_.clear();
			if (DIR* d = opendir(key_real_.c_str())) {
				while (dirent* e = readdir(d)) index_.emplace(lower_ascii(e->d_name), e->d_name);
				closedir(d);
			}
			index_built_ = true;
		}
		auto it = index_.find(lower_ascii(leaf));
		return it == index_.end() ? leaf : it->second;
	}

	std::string dest_;  // full, ends in '/'
	std::string real_;  // its real path without the trailing '/' ("" for the root)
	std::string key_, key_real_;
	bool index_built_ = false;
	std::unordered_map<std::string, std::string> index_;
};

std::string temp_name(const std::string& folder)
{
	return folder + "/.qv-unpack-" + std::to_string(getpid()) + "-" + std::to_string(temp_counter++);
}

// A file written beside its target and renamed over it once complete, so a
// failed member never costs the file that was there.
class beside_file {
public:
	~beside_file() { abandon(); }
	// 0 or the error number.
	int create(const std::string& folder)
	{
		for (;;) {
			temp_ = temp_name(folder);
			fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
		return ::close(fd) == 0 ? 0 : errno;
	}
	// Renames the finished file over folder/leaf; 0 or the error number.
	int replace(const std::string& folder, const std::string& leaf)
	{
		if (rename(temp_.c_str(), (folder + "/" + leaf).c_str()) != 0) return errno;
		temp_.clear();
		return 0;
	}
	void abandon()
	{
		if (fd_ >= 0) ::close(fd_);
		fd_ = -1;
		if (!temp_.empty()) unlink(temp_.c_str());
		temp_.clear();
	}

private:
	std::string temp_;
	int fd_ = -1;
};

// Makes a link beside folder/leaf and renames it over; 0 or the error number.
int place_link(const std::string& folder, const std::string& leaf, const std::string& target)
{
	std::string temp;
	for (;;) {
		temp = temp_name(folder);
		if (symlink(target.c_str(), temp.c_str()) == 0) break;
		if (errno != EEXIST) return errno;
	}
	if (rename(temp.c_str(), (folder + "/" + leaf).c_str()) != 0) {
		int err = errno;
		unlink(temp.c_str());
		return err;
	}
	return 0;
}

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
};

// Reads the current member through the caller's buffer into sink(bytes,
// count). Returns 0, minizip's code, 20002 for a short member, or the
// sink's error.
template <class Sink>
int read_member(const zip_member& m, int& site, Sink sink)
{
	int err = unzOpenCurrentFile(m.zip);
	if (err != UNZ_OK) {
		site = __LINE__;
		return err;
	}
	uint64_t want = m.info->uncompressed_size;
	uint64_t got = 0;
	for (;;) {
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
	std::string folder, leaf;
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
	if (!err && (err = file.replace(folder, leaf)) != 0) site = __LINE__;
	if (err) {
		file.abandon();
		log_member_failure("Zip to file", err, site, shown);
		return err;
	}
	out.created(leaf);
	return 0;
}

int unzip_symlink(const zip_member& m, unpack_dest& out, const std::string& name, int& site)
{
	std::string folder, leaf, target;
	std::string shown = out.dest() + name;
	int err = read_member(m, site, [&](const char* bytes, size_t count) {
		if (target.size() + count > PATH_MAX) return ENAMETOOLONG;
		target.append(bytes, count);
		return 0;
	});
	if (!err && (err = out.place(name, folder, leaf)) != 0) site = __LINE__;
	if (!err && !out.link_allowed(folder, target)) {
		err = EINVAL;
		site = __LINE__;
	}
	if (!err && (err = place_link(folder, leaf, target)) != 0) site = __LINE__;
	if (err) {
		log_member_failure("Zip to symlink", err, site, shown);
		return err;
	}
	out.created(leaf);
	return 0;
}

int unzip_folder(unpack_dest& out, const std::string& name, int& site)
{
	std::string folder, leaf;
	int err = out.place(name, folder, leaf);
	if (!err && mkdir((folder + "/" + leaf).c_str(), 0755) != 0) err = errno;
	if (err == 0 || !show_make_dir_err(err)) {
		out.created(leaf);
		return 0;
	}
	site = __LINE__;
	return err;
}

bool is_macosx(const std::string& name) { return name.compare(0, 8, "__MACOSX") == 0; }

// ---------------------------------------------------------------------------
// 7z through libarchive

struct p7z_stream {
	int fd = -1;
	std::unique_ptr<char[]> buffer;
};

la_ssize_t SzFileReadImp(struct archive* a, void* object, const void** buffer)
{
	p7z_stream* s = static_cast<p7z_stream*>(object);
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

la_int64_t SzFileSeekImp(struct archive*, void* object, la_int64_t position, int whence)
{
	off_t at = lseek(static_cast<p7z_stream*>(object)->fd, static_cast<off_t>(position), whence);
	return at < 0 ? ARCHIVE_FATAL : static_cast<la_int64_t>(at);
}

la_int64_t SzFileSkipImp(struct archive*, void* object, la_int64_t request)
{
	if (lseek(static_cast<p7z_stream*>(object)->fd, static_cast<off_t>(request), SEEK_CUR) < 0) return 0;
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
	// for an archive with none.
	int open(const std::string& path, archive_entry*& entry)
	{
		entry = nullptr;
		stream_.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
		if (stream_.fd < 0) return errno;
		stream_.buffer.reset(new (std::nothrow) char[kChunk]);
		if (!stream_.buffer) return ENOMEM;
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
		return p7z_result(a_);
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
			if (r != ARCHIVE_OK) return p7z_result(a_);
			if (int e = sink(static_cast<const char*>(block), size, offset)) return e;
		}
	}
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

}  // namespace

// ---------------------------------------------------------------------------

int zip_to_file(const std::string& archive, const std::string& dest, std::string* name_out, int use_name)
{
	std::string zip_path = archive;
	set_path_to_full(zip_path);
	int site = 0;
	auto summary = [&](int code) {
		xer << "Zip to file failed with error err = " << code << ". file = " << kSource << " line = " << site
			<< ". zip_file=" << zip_path << ", out_dir=" << dest << ".\n";
	};

	unzFile zip = unzOpen64(zip_path.c_str());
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
	bool first = true;
	bool wrote_named = false;
	int err = 0;
	unzGoToFirstFile(zip);
	while (!err) {
		unz_file_info64 info;
		err = unzGetCurrentFileInfo64(zip, &info, name_buf.data(), static_cast<uLong>(name_buf.size() - 1), nullptr,
			0, nullptr, 0);
		if (err != UNZ_OK) {
			site = __LINE__;
			xer << "unzGetCurrentFileInfo err != UNZ_OK! err=" << err << "\n";
			if (err == UNZ_END_OF_LIST_OF_FILE) err = 0;
			break;
		}
		std::string name(name_buf.data(), std::min<size_t>(info.size_filename, name_buf.size() - 1));
		if (first && name_out && !use_name) *name_out = name;
		first = false;

		int member_err = 0;
		zip_member m{zip, &info, buffer.get()};
		bool folder = !name.empty() && name.back() == '/';
		bool wanted = !is_macosx(name) && (folder ? !use_name : !(use_name && wrote_named));
		if (!wanted) {
			// skipped
		} else if (dest_err) {
			member_err = dest_err;
			site = __LINE__;
		} else if (folder) {
			member_err = unzip_folder(out, name, site);
		} else {
			std::string target = name;
			if (use_name) {
				target = name_out ? *name_out : name;
				wrote_named = true;
			}
			if (((info.external_fa >> 16) & 0xA000) == 0xA000)
				member_err = unzip_symlink(m, out, target, site);
			else
				member_err = unzip_file(m, out, target, site);
		}
		if (member_err) {
			xer << "UNZIP zip_to_file failed with err=" << member_err << "\n";
			unzClose(zip);
			summary(member_err);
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
	if (err) summary(err);
	return err;
}

int p7z_to_file(const std::string& archive, const std::string& dest, std::string* name, int use_name)
{
	std::string path = archive;
	set_path_to_full(path);
	int site = 0;
	p7z_reader reader;
	archive_entry* entry = nullptr;
	unpack_dest out;
	int err = reader.open(path, entry);
	if (err) {
		site = __LINE__;
	} else if ((err = out.open(dest)) != 0) {
		site = __LINE__;
	}
	bool wrote_named = false;
	while (!err && entry && !(use_name && wrote_named)) {
		unsigned type = archive_entry_filetype(entry);
		if (type != AE_IFDIR) {
			std::string member = use_name && name ? *name : entry_name(entry);
			wrote_named = true;
			if (name) *name = out.dest() + member;
			std::string folder, leaf;
			if ((err = out.place(member, folder, leaf)) != 0) {
				site = __LINE__;
				break;
			}
			if (type == AE_IFLNK) {
				const char* t = archive_entry_symlink_utf8(entry);
				if (!t) t = archive_entry_symlink(entry);
				std::string target = t ? t : "";
				if (!out.link_allowed(folder, target)) {
					err = EINVAL;
					site = __LINE__;
				} else if ((err = place_link(folder, leaf, target)) != 0) {
					site = __LINE__;
				}
			} else {
				beside_file file;
				if ((err = file.create(folder)) != 0) {
					site = __LINE__;
				} else {
					int64_t written = 0;
					int write_err = 0;
					err = reader.read_data([&](const char* bytes, size_t count, int64_t offset) {
						// Gaps in the data are holes of zeros.
						if (offset != written && lseek(file.fd(), static_cast<off_t>(offset), SEEK_SET) < 0)
							write_err = errno;
						else
							write_err = file.write(bytes, count);
						written = offset + static_cast<int64_t>(count);
						return write_err ? ERR_ZIP_WRITE : 0;
					});
					if (err) site = __LINE__;
					if (!err && ftruncate(file.fd(), static_cast<off_t>(archive_entry_size(entry))) != 0) {
						err = ERR_ZIP_WRITE;
						site = __LINE__;
					}
					if (!err) fchmod(file.fd(), safe_mode(archive_entry_perm(entry)));
					if (!err && file.finish() != 0) {
						err = ERR_ZIP_WRITE;
						site = __LINE__;
					}
					if (!err && (err = file.replace(folder, leaf)) != 0) site = __LINE__;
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
	if (err) {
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
