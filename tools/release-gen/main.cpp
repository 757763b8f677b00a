// release-gen: writes a sample release of the demo (server list, download
// servers' document roots, expected installation) for the network, engine
// and end-to-end tests. Everything follows from the options and the seed.

#include "content.h"
#include "md5.h"
#include "plan.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace relgen;

namespace {

// This is a printf format whose one %d takes minimum_files(), so a percent sign added to the text
// must be doubled.
const char usage[] =
	"Usage: release-gen --out DIR [options]\n"
	"\n"
	"Writes a complete release of the Aviarix demo as the installer downloads it:\n"
	"the server list for the maker's web server, one document root per download\n"
	"server, and what a correct Linux installation of the release holds. The same\n"
	"options and seed always give the same bytes.\n"
	"\n"
	"  --out DIR             output folder; must not exist or be empty\n"
	"  --seed N              seed of everything random (default 1)\n"
	"  --files N             files in the release, all platforms and scenery\n"
	"                        included (default 200, at least %d)\n"
	"  --folders N           random folders the random files go into, beside the\n"
	"                        fixed top folders (default: one per 15 files, at\n"
	"                        least 4)\n"
	"  --size SIZE           their total size in bytes; suffix K, M or G for\n"
	"                        binary multiples (default 20M)\n"
	"  --server HOST/PATH/   one download server: its host name or address, then\n"
	"                        the folder on it, beginning and ending in '/'.\n"
	"                        Repeat for more servers (default: 127.0.0.2/).\n"
	"                        HOST may carry \":PORT\" (e.g. 127.0.0.2:8080/)\n"
	"  --format 1000|1004    manifest format (default 1004; 1000 stores every file\n"
	"                        zipped, and scenery as plain files)\n"
	"  --folder NAME         version folder of the release (default demo_1001)\n"
	"  --update              also write a second release derived from the first:\n"
	"                        changed, added and dropped files\n"
	"  --update-folder NAME  its version folder (default demo_1002)\n"
	"  --reshape             with --update: the update also renames files (by\n"
	"                        letter case too, accented letters included), turns\n"
	"                        a folder into a file and a file into a folder,\n"
	"                        moves files between platforms, and gives two files\n"
	"                        of the same bytes new bytes of their own, all\n"
	"                        under Reshape/\n"
	"  --beta NAME           the server list's BETA folder (default: the update's\n"
	"                        folder with --update, else the release's)\n"
	"  --tree                also write the trees a Linux installation of each\n"
	"                        release must hold, byte for byte\n"
	"  --copies              give every server its own copy of each file (default:\n"
	"                        hard links to the first server's)\n"
	"  --discs               also write the release as two installation discs and\n"
	"                        a scenery-only disc (DIR/dvd/1/, 2/, scenery/)\n"
	"  --threads N           worker threads (default: one per processor)\n"
	"  --help                print this text\n"
	"\n"
	"Output:\n"
	"  DIR/web/_lookup_10_/server_list_10.txt      the server list (FINAL: the release)\n"
	"  DIR/web-update/_lookup_10_/server_list_10.txt  with --update (FINAL: the update)\n"
	"  DIR/srv/I/PATH/FOLDER/directory.txt.zip     the manifest, on server I\n"
	"  DIR/srv/I/PATH/FOLDER/FILE[.zip|.7z]        every file of the release\n"
	"  DIR/expected/FOLDER/directory.txt           the manifest, unzipped\n"
	"  DIR/expected/FOLDER/linux.txt               md5, size, mode, storage, path\n"
	"                                              of each file a new Linux\n"
	"                                              installation holds\n"
	"  DIR/expected/FOLDER/linux-update.txt        the same for an installation\n"
	"                                              updated to the release (adds the\n"
	"                                              scenery classes' non-tile files;\n"
	"                                              a path that differs from one the\n"
	"                                              release held only in letter case\n"
	"                                              keeps the release's spelling)\n"
	"  DIR/expected/FOLDER/linux/, linux-update/   those files (with --tree)\n"
	"  DIR/dvd/N/dvd_version.txt                   with --discs: disc N's version file\n"
	"  DIR/dvd/N/FOLDER/directory.txt.zip          the manifest with DISK lines\n"
	"  DIR/dvd/N/FOLDER/FILE[.zip|.7z]             the files on disc N (1 or 2; DISK N-1)\n"
	"  DIR/dvd/scenery/...                         the scenery-only disc\n";

struct Server {
	std::string host, path;
};

// Extends the plan's options, so the one object parse() fills serves both make_plan() and the
// writing. A thread count of 0 means "not given"; parse() replaces it before returning.
struct Options : PlanOptions {
	std::string out;
	std::vector<Server> servers;
	std::string beta;
	bool tree = false;
	bool copies = false;
	bool discs = false;
	int threads = 0;
};

// Ends the process without unwinding, so it is for the main thread, before or after the workers
// run. Code that may run on a worker throws instead, and parallel() carries the message back.
[[noreturn]] void fail(const std::string& msg)
{
	fprintf(stderr, "release-gen: %s\n", msg.c_str());
	exit(1);
}

// The cast matters where char is signed: bytes of accented UTF-8 letters would be negative there
// and count as below 0x20. A line break has to be refused because the server list is made of
// lines.
bool has_control(const std::string& s)
{
	return std::any_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
}

// A server's host: a name or address, optionally ":port".
bool good_host(const std::string& h)
{
	if (h.empty() || has_control(h) || h.find(' ') != std::string::npos) return false;
	size_t colon = h.find(':');
	if (colon == std::string::npos) return true;
	std::string port = h.substr(colon + 1);
	// The length and digit tests come before std::stoi, so it gets at most five digits and can
	// neither throw nor overflow. An address that starts with a colon fails on colon > 0.
	return colon > 0 && !port.empty() && port.size() <= 5 &&
		std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) && std::stoi(port) <= 65535;
}

// A server's folder: "/" or "/a/b/", plain components only.
bool good_path(const std::string& p)
{
	// The path is appended to the output folder as well as written into the server list, so a ".."
	// component would lead out of the tree.
	if (p.empty() || p.front() != '/' || p.back() != '/' || has_control(p) ||
	    p.find_first_of("?#%\\") != std::string::npos)
		return false;
	for (size_t start = 1; start < p.size();) {
		// The closing '/' checked above means find() succeeds for each component. "/a/b/" yields
		// "a" and "b", "/a//b/" is refused at its empty component, and "/" skips the loop and
		// passes.
		size_t q = p.find('/', start);
		std::string comp = p.substr(start, q - start);
		if (comp.empty() || comp == "." || comp == "..") return false;
		start = q + 1;
	}
	return true;
}

// Reads a whole decimal number, or ends the program with a message naming the option. With suffix
// set, one letter K, M or G in either case scales it: "20M" gives 20 * 1048576 = 20971520.
uint64_t parse_number(const std::string& opt, const std::string& v, bool suffix)
{
	char* end = nullptr;
	errno = 0;
	unsigned long long n = strtoull(v.c_str(), &end, 10);
	// strtoull would accept "-1" and wrap it to a huge value, so the sign is refused here; errno
	// catches numbers beyond 64 bits.
	if (v.empty() || v[0] == '-' || errno || end == v.c_str()) fail("bad value for " + opt + ": " + v);
	std::string rest = end;
	uint64_t mul = 1;
	if (suffix && rest.size() == 1) {
		char c = char(toupper(rest[0]));
		// An unknown letter gives 0 and leaves rest in place, so the test after this block fails
		// before anything is divided by mul.
		mul = c == 'K' ? 1ull << 10 : c == 'M' ? 1ull << 20 : c == 'G' ? 1ull << 30 : 0;
		if (mul) rest.clear();
	}
	if (!rest.empty()) fail("bad value for " + opt + ": " + v);
	// Dividing the limit instead of multiplying n keeps the test itself from overflowing. For M
	// the largest n is 2^44 / 2^20 = 2^24.
	if (n > (1ull << 44) / mul) fail("value too large for " + opt + ": " + v);
	return n * mul;
}

// A version folder name is one path component of printable bytes.
void check_folder(const std::string& opt, const std::string& v)
{
	if (v.empty() || v == "." || v == ".." || v.find('/') != std::string::npos || has_control(v) ||
	    v.find_first_of("?#%\\") != std::string::npos || v.front() == ' ' || v.back() == ' ')
		fail("bad folder name for " + opt + ": " + v);
}

// Accepts "--name value" and "--name=value". A repeated option replaces the earlier value, except
// --server, which adds a server. Options that depend on one another are checked after the loop, so
// they may come in any order.
Options parse(int argc, char** argv)
{
	Options o;
	bool update_folder_set = false;
	for (int i = 1; i < argc; i++) {
		std::string a = argv[i], v;
		bool has_value = false;
		size_t eq = a.find('=');
		if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
			v = a.substr(eq + 1);
			a = a.substr(0, eq);
			has_value = true;
		}
		// Takes the text after '=' or else consumes the next argument by advancing i, so a branch
		// must call it just once.
		auto value = [&]() -> std::string {
			if (has_value) return v;
			if (i + 1 >= argc) fail(a + " needs a value");
			return argv[++i];
		};
		if (a == "--help" || a == "-h") {
			printf(usage, minimum_files());
			exit(0);
		} else if (a == "--out") {
			o.out = value();
		} else if (a == "--seed") {
			o.seed = parse_number(a, value(), false);
		} else if (a == "--files") {
			uint64_t n = parse_number(a, value(), false);
			// The upper bound also keeps the conversion to int below from losing anything.
			if (n < uint64_t(minimum_files()) || n > 10'000'000)
				fail("--files must be at least " + std::to_string(minimum_files()));
			o.files = int(n);
		} else if (a == "--folders") {
			uint64_t n = parse_number(a, value(), false);
			if (n < 1 || n > 1'000'000) fail("--folders must be from 1 to 1000000");
			o.folders = int(n);
		} else if (a == "--size") {
			o.size = parse_number(a, value(), true);
		} else if (a == "--server") {
			std::string s = value();
			size_t slash = s.find('/');
			Server sv{s.substr(0, slash), slash == std::string::npos ? "" : s.substr(slash)};
			if (!good_host(sv.host) || !good_path(sv.path))
				fail("bad server (HOST/PATH/ with PATH ending in '/'): " + s);
			o.servers.push_back(sv);
		} else if (a == "--format") {
			uint64_t f = parse_number(a, value(), false);
			if (f != 1000 && f != 1004) fail("--format must be 1000 or 1004");
			o.format = int(f);
		} else if (a == "--folder") {
			o.folder = value();
			check_folder(a, o.folder);
		} else if (a == "--update") {
			o.update = true;
		} else if (a == "--reshape") {
			o.reshape = true;
		} else if (a == "--update-folder") {
			o.update_folder = value();
			check_folder(a, o.update_folder);
			update_folder_set = true;
		} else if (a == "--beta") {
			o.beta = value();
			check_folder(a, o.beta);
		} else if (a == "--tree") {
			o.tree = true;
		} else if (a == "--copies") {
			o.copies = true;
		} else if (a == "--discs") {
			o.discs = true;
		} else if (a == "--threads") {
			uint64_t n = parse_number(a, value(), false);
			if (n < 1 || n > 1024) fail("--threads must be from 1 to 1024");
			o.threads = int(n);
		} else {
			fail("unknown option " + a + " (see --help)");
		}
	}
	if (o.out.empty()) fail("--out DIR is required (see --help)");
	if (o.servers.empty()) o.servers.push_back({"127.0.0.2", "/"});
	if (update_folder_set && !o.update) fail("--update-folder needs --update");
	if (o.reshape && !o.update) fail("--reshape needs --update");
	if (o.update && o.update_folder == o.folder) fail("the update needs a folder of its own");
	// Has to follow the loop: the default depends on --update and on both folder names, which may
	// come after one another in any order.
	if (o.beta.empty()) o.beta = o.update ? o.update_folder : o.folder;
	// hardware_concurrency() may return 0 when the number is unknown; one thread is used then.
	if (o.threads == 0) o.threads = int(std::max(1u, std::thread::hardware_concurrency()));
	return o;
}

void make_dirs(const std::string& path)
{
	std::error_code ec;
	fs::create_directories(path, ec);
	if (ec) throw std::runtime_error("cannot make folder " + path + ": " + ec.message());
}

// Creates or truncates the file and writes all size bytes, or throws. Truncation works in place,
// so writing to a name that is hard-linked elsewhere would change the other names too; run()
// writes a file before it links it.
void write_bytes(const std::string& path, const char* data, uint64_t size, unsigned mode)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + strerror(errno));
	uint64_t done = 0;
	while (done < size) {
		// write() may take fewer bytes than asked, and on Linux takes just under 2 GiB at most, so
		// the loop goes on from done. A call interrupted by a signal is repeated.
		ssize_t n = write(fd, data + done, std::min<uint64_t>(size - done, 1u << 30));
		if (n < 0 && errno == EINTR) continue;
		if (n <= 0) {
			int e = errno;
			close(fd);
			throw std::runtime_error("cannot write " + path + ": " + strerror(e));
		}
		done += uint64_t(n);
	}
	// The exact mode, whatever the umask says.
	if (fchmod(fd, mode) != 0 || close(fd) != 0)
		throw std::runtime_error("cannot finish " + path + ": " + strerror(errno));
}

uint64_t file_size(const std::string& path)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
	return uint64_t(st.st_size);
}

// A zip archive of one member. The date is fixed, the mode travels in the
// upper half of the external attributes (made by Unix), names are UTF-8.
void write_zip(const std::string& path, const std::string& member, const char* data, uint64_t size, unsigned mode,
               int level)
{
	zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
	if (!zf) throw std::runtime_error("cannot create " + path);
	zip_fileinfo zi{};
	// The month counts from 0, so this is noon on 1 January 2020. A real clock reading would make
	// the archive differ from run to run.
	zi.tmz_date.tm_year = 2020;
	zi.tmz_date.tm_mon = 0;
	zi.tmz_date.tm_mday = 1;
	zi.tmz_date.tm_hour = 12;
	// The octal 0100000 marks a regular file in Unix mode bits; with mode 0755 the upper half
	// holds 0100755.
	zi.external_fa = uLong(0100000u | mode) << 16;
	// Level 0 selects the stored method, not deflate without compression. Bit 11 of the flags
	// marks the member name as UTF-8.
	int err = zipOpenNewFileInZip4_64(zf, member.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, level ? Z_DEFLATED : 0,
	                                  level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
	                                  (3 << 8) | 20, 1 << 11, 0);
	for (uint64_t done = 0; err == ZIP_OK && done < size;) {
		// The length argument is an unsigned int, so larger content goes in by pieces of at most 1
		// GiB.
		unsigned n = unsigned(std::min<uint64_t>(size - done, 1u << 30));
		err = zipWriteInFileInZip(zf, data + done, n);
		done += n;
	}
	if (err == ZIP_OK) err = zipCloseFileInZip(zf);
	// Called after a failure too, since it also releases the handle; both results are tested
	// afterwards.
	int err2 = zipClose(zf, nullptr);
	if (err != ZIP_OK || err2 != ZIP_OK) throw std::runtime_error("cannot write zip " + path);
}

// A 7z archive of one member, LZMA, no times but a fixed modification date.
void write_7z(const std::string& path, const std::string& member, const char* data, uint64_t size)
{
	archive* a = archive_write_new();
	archive_entry* e = archive_entry_new();
	// Throws on any result but ARCHIVE_OK, warnings included. The message is built first because
	// archive_error_string() needs the archive that is freed right after; callers of check have
	// nothing left to release.
	auto check = [&](int r, const char* what) {
		if (r == ARCHIVE_OK) return;
		std::string msg = std::string("cannot ") + what + " " + path + ": " +
		                  (archive_error_string(a) ? archive_error_string(a) : "?");
		archive_entry_free(e);
		archive_write_free(a);
		throw std::runtime_error(msg);
	};
	check(archive_write_set_format_7zip(a), "set up");
	check(archive_write_set_format_option(a, "7zip", "compression", "lzma1"), "set up");
	check(archive_write_set_format_option(a, "7zip", "compression-level", "1"), "set up");
	check(archive_write_open_filename(a, path.c_str()), "create");
	archive_entry_set_pathname_utf8(e, member.c_str());
	archive_entry_set_filetype(e, AE_IFREG);
	// Unlike write_zip(), this takes no mode: the archive records 0644 for any member.
	archive_entry_set_perm(e, 0644);
	archive_entry_set_size(e, la_int64_t(size));
	// The same noon of 1 January 2020 that write_zip() records, here as UTC seconds since 1970.
	archive_entry_set_mtime(e, 1577880000, 0);
	check(archive_write_header(a, e), "write");
	for (uint64_t done = 0; done < size;) {
		la_ssize_t n = archive_write_data(a, data + done, size_t(std::min<uint64_t>(size - done, 1u << 26)));
		// A return of 0 would repeat the loop forever, so it counts as a failure; check() throws,
		// and a negative n never reaches the addition.
		if (n <= 0) check(ARCHIVE_FATAL, "write");
		done += uint64_t(n);
	}
	check(archive_write_close(a), "write");
	archive_entry_free(e);
	archive_write_free(a);
}

// Makes a second name for the file, or a copy when copies is set or the link fails, as it does
// across file systems or when the target exists. The two paths must not name the same file, since
// copy_file reports an error for that.
void link_or_copy(const std::string& from, const std::string& to, bool copies)
{
	if (!copies && link(from.c_str(), to.c_str()) == 0) return;
	std::error_code ec;
	fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
	if (ec) throw std::runtime_error("cannot copy " + from + " to " + to + ": " + ec.message());
}

// Runs fn(0..n-1, scratch) on the threads, each with a scratch buffer of its
// own; the first failure stops the rest.
void parallel(size_t n, int threads, const std::function<void(size_t, std::vector<char>&)>& fn)
{
	// Threads claim indexes from this counter, so each index goes to one thread, but the order in
	// which items finish is open. Work passed in must not depend on it.
	std::atomic<size_t> next{0};
	std::atomic<bool> failed{false};
	std::mutex m;
	std::string error;
	auto work = [&] {
		// Declared outside the loop so the buffer's memory carries over from item to item. Its old
		// contents do too, so fn has to set the size and fill it itself.
		std::vector<char> scratch;
		for (size_t i; !failed && (i = next++) < n;) {
			try {
				fn(i, scratch);
			} catch (const std::exception& ex) {
				std::lock_guard<std::mutex> g(m);
				// exchange() lets just the first failure store its message. Items already begun on
				// other threads still run to their end, and later failures are dropped.
				if (!failed.exchange(true)) error = ex.what();
			}
		}
	};
	std::vector<std::thread> pool;
	// The calling thread works as well, so one thread fewer is started, and never more workers
	// than items: 8 threads for 3 items start 2. With n = 0 none starts and work() returns at
	// once.
	for (int t = 1; t < threads && size_t(t) < n; t++) pool.emplace_back(work);
	work();
	for (auto& t : pool) t.join();
	// Read after the joins, when no worker can still be writing error.
	if (failed) throw std::runtime_error(error);
}

// The order counts: first_tree() takes the first match, so a file found in both trees is written
// under Road::install and linked into the other.
constexpr Road roads[] = {Road::install, Road::update};

// The first road whose installation holds the entry, or null.
const Road* first_tree(const Entry& e, int format)
{
	// The loop variable must stay a reference. The returned pointer then points into the constant
	// array and remains valid; with a copy it would dangle.
	for (const Road& road : roads)
		if (installed_on_linux(e, format, road)) return &road;
	return nullptr;
}

// Builds the output paths, so that writers and linkers agree on them. The folder paths end in '/',
// ready for a relative path. It keeps a reference to the options, which must outlive it. For
// output folder "out", server 0 with path "/a/" and folder "demo_1001", release() gives
// "out/srv/0/a/demo_1001/".
struct Paths {
	const Options& o;
	std::string server_root(size_t i) const { return o.out + "/srv/" + std::to_string(i) + o.servers[i].path; }
	std::string release(size_t server, const Release& r) const { return server_root(server) + r.folder + "/"; }
	std::string expected(const Release& r) const { return o.out + "/expected/" + r.folder + "/"; }
	static const char* road_name(Road road) { return road == Road::install ? "linux" : "linux-update"; }
	std::string tree(const Release& r, Road road) const { return expected(r) + road_name(road) + "/"; }
};

// Builds one web server's list. Only the FINAL folder and its version differ between the two lists
// run() writes; the BETA lines and the servers come from the options alone.
std::string server_list(const Options& o, const std::string& final_folder, int final_version)
{
	std::string s = "I\n1000 version\nSERVERS\n";
	s += "FINAL " + final_folder + "\n";
	s += "BETA " + o.beta + "\n";
	s += "FINAL_VERSION " + std::to_string(final_version) + "\n";
	// A BETA folder equal to the release's gets version 1, any other name 2, matching the numbers
	// run() passes for FINAL.
	s += "BETA_VERSION " + std::to_string(o.beta == o.folder ? 1 : 2) + "\n";
	s += "FINAL_INSTALLER_LIN 3.22r1 Aviarix Demo Installer\n";
	s += "BETA_INSTALLER_LIN 3.22r1 Aviarix Demo Installer\n";
	for (size_t i = 0; i < o.servers.size(); i++) {
		s += "SERVER " + o.servers[i].host + "\n" + o.servers[i].path + "\n";
		s += "Test server " + std::to_string(i) + " (" + o.servers[i].host + ")\n";
	}
	s += "ENDOFLIST\n";
	return s;
}

// The version file of a disc: the shared header, the version folder, the
// languages it offers and its name.
std::string dvd_version_text(const std::string& folder, const std::string& name)
{
	return "I\n1000 version\nDVD\nVERSION " + folder + "\nLANG en\nLANG de\nNAME " + name + "\n";
}

// The release as a set of two installation discs in dvd/1/ and dvd/2/ (the
// first half of the entries on the first, the rest on the second, each disc
// with the whole manifest) and as a scenery-only disc (PRODUCT_KEY 2, every
// scenery entry on its one disc). The manifest counts discs from 0, as the
// installer does: DISK 0 is dvd/1/, DISK 1 is dvd/2/.
void write_discs(const Options& o, const Release& r, const Paths& P)
{
	// The files are taken from the first server's folder, so the archives must be complete before
	// this runs.
	const std::string from = P.release(0, r);
	// Writes one disc. The vector discs runs parallel to rr.entries and gives each entry's disc;
	// the manifest receives all of it, while just the files whose number equals disc are placed
	// here.
	auto put = [&](const std::string& root, const Release& rr, const std::vector<int>& discs, int key, int disc,
				   const std::string& name) {
		make_dirs(root + rr.folder + "/");
		std::string v = dvd_version_text(rr.folder, name);
		write_bytes(root + "dvd_version.txt", v.data(), v.size(), 0644);
		std::string text = manifest_text(rr, &discs, key);
		write_zip(root + rr.folder + "/directory.txt.zip", "directory.txt", text.data(), text.size(), 0644, 9);
		for (size_t i = 0; i < rr.entries.size(); i++) {
			const Entry& e = rr.entries[i];
			if (discs[i] != disc || e.current().gone) continue;
			std::string file = e.path() + storage_suffix(e.current().storage);
			make_dirs(root + rr.folder + "/" + e.folder);
			link_or_copy(from + file, root + rr.folder + "/" + file, o.copies);
		}
	};
	std::vector<int> discs(r.entries.size());
	// The halves are by number of entries, not by bytes: of 5 entries, 0 and 1 go to disc 0 and 2
	// to 4 to disc 1.
	for (size_t i = 0; i < discs.size(); i++) discs[i] = i < discs.size() / 2 ? 0 : 1;
	for (int d : {0, 1})
		put(o.out + "/dvd/" + std::to_string(d + 1) + "/", r, discs, 0, d,
			"Aviarix Demo Disc " + std::to_string(d + 1));

	// The copy keeps the folder name, format and other fields of the release; only the entries are
	// filtered.
	Release scenery = r;
	scenery.entries.clear();
	for (const Entry& e : r.entries) {
		Seen s = seen_as(e, r.format);
		if (s.scenery || s.class_bits) scenery.entries.push_back(e);
	}
	put(o.out + "/dvd/scenery/", scenery, std::vector<int>(scenery.entries.size(), 0), 2, 0,
		"Aviarix Global Scenery");
}

// Plans the releases, then writes in an order the later steps rely on: folders, one job per
// version, links for shared files, manifests and listings, discs, and last the other servers,
// which mirror the finished first one. The jobs store each version's digest and archive size, so
// nothing that prints them may move ahead of the jobs.
int run(const Options& o)
{
	auto t0 = std::chrono::steady_clock::now();
	{
		std::error_code ec;
		if (fs::exists(o.out, ec) && !(fs::is_directory(o.out, ec) && fs::is_empty(o.out, ec)))
			fail("output folder exists and is not empty: " + o.out);
	}
	std::vector<Release> rel;
	try {
		rel = make_plan(o);
	} catch (const std::exception& ex) {
		fail(std::string("cannot plan the release: ") + ex.what());
	}
	Paths P{o};

	// A file's path in a release's tree: an update of the first release's
	// installation leaves a file respelled only in letter case where it was.
	std::vector<std::map<std::string, std::string>> respelled(rel.size());
	// Starts at 1 because the first release has nothing before it. The paths run parallel to the
	// entries, and only differing ones are stored: if the release holds "A/Readme.txt" and the
	// update calls it "A/README.txt", the map leads from the second to the first.
	for (size_t ri = 1; ri < rel.size(); ri++) {
		std::vector<std::string> paths = update_paths(rel[0], rel[ri]);
		for (size_t i = 0; i < paths.size(); i++)
			if (paths[i] != rel[ri].entries[i].path()) respelled[ri][rel[ri].entries[i].path()] = paths[i];
	}
	// Gives the path inside an expected tree. Only the update road looks at the respelled names; a
	// new installation uses the entry's own spelling.
	auto tree_path = [&](size_t ri, Road road, const Entry& e) {
		std::string p = e.path();
		if (road == Road::update)
			if (auto it = respelled[ri].find(p); it != respelled[ri].end()) p = it->second;
		return p;
	};

	// Folders of the first server and of the expected trees.
	std::set<std::string> dirs;
	// Folders are gathered in a set and made before any worker starts, because the functions that
	// write files do not create folders.
	for (size_t ri = 0; ri < rel.size(); ri++) {
		const Release& r = rel[ri];
		dirs.insert(P.release(0, r));
		dirs.insert(P.expected(r));
		for (auto& e : r.entries) {
			if (e.current().gone) continue;
			dirs.insert(P.release(0, r) + e.folder);
			for (Road road : roads)
				if (o.tree && installed_on_linux(e, r.format, road)) {
					std::string p = tree_path(ri, road, e);
					// Cuts the file name off: "a/b/c.txt" leaves "a/b/". Without a slash, npos + 1
					// wraps to 0 and the folder is the tree itself. The path comes from
					// tree_path() because a respelled folder may differ from e.folder.
					dirs.insert(P.tree(r, road) + p.substr(0, p.rfind('/') + 1));
				}
		}
		for (Road road : roads)
			if (o.tree) dirs.insert(P.tree(r, road));
	}
	dirs.insert(o.out + "/web/_lookup_10_/");
	if (o.update) dirs.insert(o.out + "/web-update/_lookup_10_/");
	for (auto& d : dirs) make_dirs(d);

	// One job per distinct version: its digest, its archive in the folder of
	// the release it first belongs to, and its installed copy in the first
	// expected tree of that release that holds it (the others link to it).
	struct Job {
		// Both pointers lead into rel, which must not grow or shrink while jobs are in use.
		const Entry* entry;
		Version* v;
		std::string tree;  // empty for none
	};
	std::vector<Job> jobs;
	std::set<const Version*> seen;
	for (size_t ri = 0; ri < rel.size(); ri++)
		for (auto& e : rel[ri].entries)
			for (auto& vp : e.versions) {
				// Entries of two releases can share a Version object. Taking each pointer once
				// avoids double work and means that no two jobs write to the same Version.
				if (vp->gone || !seen.insert(vp.get()).second) continue;
				std::string tree;
				if (o.tree && vp->home == int(ri))
					if (const Road* road = first_tree(e, rel[ri].format))
						tree = P.tree(rel[ri], *road) + tree_path(ri, *road, e);
				jobs.push_back({&e, vp.get(), tree});
			}
	// Largest first, so that a big file is not begun last and left to one thread while the others
	// stand idle. The stable sort keeps equal sizes in plan order.
	std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.v->size > b.v->size; });
	std::atomic<uint64_t> archive_bytes{0};
	// No lock is needed: each job changes its own Version and writes its own files, and the shared
	// total is atomic. Contents depend on the seeds alone, so the thread count does not affect
	// them.
	parallel(jobs.size(), o.threads, [&](size_t i, std::vector<char>& buf) {
		const Job& j = jobs[i];
		Version& v = *j.v;
		make_content(j.entry->kind, v.content_seed, v.size, buf);
		v.md5 = md5_hex(buf.data(), buf.size());
		// A version with a negative home belongs to no release folder: it gets a digest but no
		// archive.
		if (v.home >= 0) {
			const Release& r = rel[size_t(v.home)];
			// Zip effort falls with size: level 6 up to 1 MiB, level 1 up to 16 MiB, stored beyond
			// that. The entry's mode goes into the zip and onto the installed copy, while a plain
			// download is always 0644.
			std::string path = P.release(0, r) + j.entry->path() + storage_suffix(v.storage);
			if (v.storage == Storage::zip)
				write_zip(path, j.entry->name, buf.data(), v.size, j.entry->mode,
				          v.size <= (1u << 20) ? 6 : v.size <= (16u << 20) ? 1 : 0);
			else if (v.storage == Storage::p7z)
				write_7z(path, j.entry->name, buf.data(), v.size);
			else
				write_bytes(path, buf.data(), v.size, 0644);
			// Measured on disk, since the compressed size is known only once the archive is
			// closed.
			v.download_size = file_size(path);
			archive_bytes += v.download_size;
		}
		if (!j.tree.empty()) write_bytes(j.tree, buf.data(), v.size, j.entry->mode);
		// Shrinking a vector keeps its memory, so swapping with an empty one is what frees it.
		// Otherwise each thread could hold on to the largest file it has met.
		if (buf.capacity() > (64u << 20)) std::vector<char>().swap(buf);
	});

	// Files the update shares with the release: links into its folder; and
	// the installed copies the jobs did not write.
	for (size_t ri = 0; ri < rel.size(); ri++)
		for (auto& e : rel[ri].entries) {
			const Version& v = e.current();
			if (v.gone) continue;
			// A current version that is not gone must have a home of 0 or more; it is used as an
			// index here without a test.
			const Release& home = rel[size_t(v.home)];
			if (v.home != int(ri)) {
				// The job wrote the file under this same relative name in its home release, so one
				// name serves for source and target.
				std::string name = e.path() + storage_suffix(v.storage);
				link_or_copy(P.release(0, home) + name, P.release(0, rel[ri]) + name, o.copies);
			}
			// The tree choice and the path below must follow the same rule as the jobs' tree
			// field. If one changes alone, written names a file that no job made.
			const Road* first = o.tree ? first_tree(e, home.format) : nullptr;
			if (!first) continue;
			std::string written = P.tree(home, *first) + tree_path(size_t(v.home), *first, e);
			for (Road road : roads) {
				std::string target = P.tree(rel[ri], road) + tree_path(ri, road, e);
				// Leaves out the copy the job wrote, as linking a file to itself would fail. For a
				// file the first release installs on both roads, written lies in linux/ and this
				// adds the one in linux-update/.
				if (target != written && installed_on_linux(e, rel[ri].format, road))
					link_or_copy(written, target, o.copies);
			}
		}

	// Manifests and the expected listings.
	for (size_t ri = 0; ri < rel.size(); ri++) {
		// Comes after the jobs because the listings print the digests they stored.
		const Release& r = rel[ri];
		std::string text = manifest_text(r);
		write_bytes(P.expected(r) + "directory.txt", text.data(), text.size(), 0644);
		write_zip(P.release(0, r) + "directory.txt.zip", "directory.txt", text.data(), text.size(), 0644, 9);
		for (Road road : roads) {
			std::string list;
			for (auto& e : r.entries) {
				if (!installed_on_linux(e, r.format, road)) continue;
				const Version& v = e.current();
				char mode[8];
				// At least four octal digits with leading zeros, such as 0644.
				snprintf(mode, sizeof mode, "%04o", e.mode);
				list += v.md5 + "\t" + std::to_string(v.size) + "\t" + mode + "\t" + storage_word(v.storage) + "\t" +
				        tree_path(ri, road, e) + "\n";
			}
			std::string name = P.expected(r) + P.road_name(road) + ".txt";
			write_bytes(name, list.data(), list.size(), 0644);
		}
	}
	{
		std::string s = server_list(o, o.folder, 1);
		write_bytes(o.out + "/web/_lookup_10_/server_list_10.txt", s.data(), s.size(), 0644);
		if (o.update) {
			// The update's list differs in its FINAL folder and version; BETA and the servers stay
			// the same.
			s = server_list(o, o.update_folder, 2);
			write_bytes(o.out + "/web-update/_lookup_10_/server_list_10.txt", s.data(), s.size(), 0644);
		}
	}

	// Only the first release goes onto discs, even with --update.
	if (o.discs) write_discs(o, rel[0], P);

	// The other servers hold the same files.
	for (size_t si = 1; si < o.servers.size(); si++) {
		// Names are relative to a server's root, because the roots differ in number and may differ
		// in path. The manifests are included, so this must come after they are written.
		std::vector<std::string> names;
		std::set<std::string> sub;
		for (size_t ri = 0; ri < rel.size(); ri++) {
			std::string rel_dir = rel[ri].folder + "/";
			names.push_back(rel_dir + "directory.txt.zip");
			sub.insert(rel_dir);
			for (auto& e : rel[ri].entries) {
				if (e.current().gone) continue;
				sub.insert(rel_dir + e.folder);
				names.push_back(rel_dir + e.path() + storage_suffix(e.current().storage));
			}
		}
		// All folders exist before the parallel linking starts.
		for (auto& d : sub) make_dirs(P.server_root(si) + d);
		parallel(names.size(), o.threads,
		         [&](size_t i, std::vector<char>&) { link_or_copy(P.server_root(0) + names[i], P.server_root(si) + names[i], o.copies); });
	}

	double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	for (auto& r : rel) {
		size_t present = 0, installs = 0, updates = 0;
		uint64_t bytes = 0;
		// Counts entries whose file is present; the byte total is of unpacked contents. The
		// archive total printed last covers each archive once, without manifests, discs or the
		// other servers' copies.
		for (auto& e : r.entries) {
			if (e.current().gone) continue;
			present++;
			bytes += e.current().size;
			installs += installed_on_linux(e, r.format, Road::install);
			updates += installed_on_linux(e, r.format, Road::update);
		}
		printf("%s: %zu entries, %zu files (%llu bytes), on Linux %zu installed, %zu after an update\n",
		       r.folder.c_str(), r.entries.size(), present, (unsigned long long)bytes, installs, updates);
	}
	printf("%zu server(s), %llu bytes of archives, %.2f s\n", o.servers.size(),
	       (unsigned long long)archive_bytes.load(), secs);
	return 0;
}

}  // namespace

int main(int argc, char** argv)
{
	Options o = parse(argc, argv);
	// Each archive's encoder allocates and clears megabytes of tables. Left
	// to the allocator's defaults they are handed back to the system when
	// freed and faulted in afresh for the next archive, which cost more than
	// the compression; kept, the next archive reuses them.
	mallopt(M_MMAP_THRESHOLD, 32 << 20);
	// Blocks of 32 MiB and more are still mapped on their own; glibc accepts no higher mapping
	// threshold on 64-bit systems. Both settings are made before any worker thread starts.
	mallopt(M_TRIM_THRESHOLD, 1 << 30);
	// The 7z writer converts member names through the locale.
	if (!setlocale(LC_CTYPE, "C.UTF-8")) fail("the C.UTF-8 locale is missing");
	try {
		// Errors thrown on workers arrive here as well, rethrown by parallel(), and end the
		// program with status 1 like a bad option.
		return run(o);
	} catch (const std::exception& ex) {
		fail(ex.what());
	}
}
