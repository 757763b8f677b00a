/*
 * Turns two text files, the download server list and the release manifest, into records, and
 * converts between map tiles and file names. Both readers work alike: they open the file through
 * xmap_class, check its header, then move one cursor from keyword to keyword, skipping lines they
 * do not know. The helpers read from that same cursor, so the order of their calls must match the
 * order of the fields in a line. Command-line options change the server list only once it has been
 * read. Manifest lines of format 1000 carry no scenery fields, so these are derived from the path.
 */
#include "Quorvex/UTL/UTL_installer.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Installer-f/main.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_settings.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/http.h"
#include "Quorvex/objects/xmap.h"

// Version 0 marks the record as not read. UTL_read_directory resets only the files and the
// version, so a product_kind left from an earlier manifest goes away here or when the new one
// names its own.
void sim_info_struct::clear()
{
	disc_lines.clear();
	files.clear();
	source_root.clear();
	version_folder.clear();
	format_version = 0;
	product_kind = 0;
}

namespace {

// A word: the bytes up to the next blank or line end; never moves past the
// line end.
inline void scan_word(xmap_class& v, std::string& out)
{
	// With nothing left on the line out becomes empty, so a missing field does not take text from
	// the next line.
	v.TXT_skip_blanks();
	char* start = v.cursor;
	while (v.cursor < v.end && !xmap_class::TXT_is_blank(*v.cursor) && !xmap_class::TXT_is_eoln(*v.cursor))
		++v.cursor;
	out.assign(start, v.cursor);
}

// As TXT_str_scan_eoln, but appends the rest of the line to out, so that a
// path is built on its folder prefix without a second string.
inline void scan_eoln_append(xmap_class& v, std::string& out)
{
	v.TXT_skip_blanks();
	char* start = v.cursor;
	while (v.cursor < v.end && !xmap_class::TXT_is_eoln(*v.cursor)) ++v.cursor;
	out.append(start, v.cursor);
	// This also passes empty lines and the indent of the next line, so the caller's next keyword
	// match starts on text. Blanks at the end of the path itself stay in out.
	while (v.cursor < v.end && (xmap_class::TXT_is_eoln(*v.cursor) || xmap_class::TXT_is_blank(*v.cursor)))
		++v.cursor;
}

// ---------------------------------------------------------------------------
// Server list

void trim_trailing_blanks(std::string& s)
{
	size_t n = s.size();
	while (n > 0 && xmap_class::TXT_is_blank(s[n - 1])) --n;
	s.resize(n);
}

// A host is one bare name (a ":port" is fine), a path runs from '/' to '/';
// anything else would make wrong requests, so such an entry is dropped.
bool server_usable(UTL_server_info& s)
{
	// Trimmed in place, so the entry that add_server stores is the trimmed one.
	trim_trailing_blanks(s.host);
	trim_trailing_blanks(s.path);
	if (s.host.empty() || s.host.find_first_of(" \t/") != std::string::npos) return false;
	// A lone "/" passes, since its one character is both first and last.
	return s.path.size() >= 1 && s.path.front() == '/' && s.path.back() == '/';
}

void add_server(UTL_server_info_list& list, UTL_server_info s, const char* from)
{
	if (server_usable(s)) {
		list.servers.push_back(std::move(s));
		return;
	}
	xer << "Server list: skipped a malformed server from " << from << ": host \"" << s.host << "\", path \""
		<< s.path << "\", name \"" << s.name << "\".\n";
}

// "host/path/" from the command line; a value without '/' is a host whose
// files lie at its root.
UTL_server_info server_from_option(const std::string& value)
{
	// "host1/pub/" splits into host "host1" and path "/pub/", the slash staying with the path.
	// "host1/pub" would give the path "/pub", which server_usable refuses.
	UTL_server_info s;
	size_t slash = value.find('/');
	if (slash == std::string::npos) {
		s.host = value;
		s.path = "/";
	} else {
		s.host = value.substr(0, slash);
		s.path = value.substr(slash);
	}
	s.name = value;
	return s;
}

// The order counts: --server empties the list before --add_server and --server_clone run, so a
// server given there is the one that gets cloned.
void apply_server_options(UTL_server_info_list& list)
{
	if (cmdline.has_option("--install_name")) {
		list.final_folder = cmdline.get_option("--install_name");
		list.beta_folder = list.final_folder;
	}
	if (cmdline.has_option("--server")) {
		list.servers.clear();
		add_server(list, server_from_option(cmdline.get_option("--server")), "--server");
	}
	if (cmdline.has_option("--add_server"))
		add_server(list, server_from_option(cmdline.get_option("--add_server")), "--add_server");
	if (cmdline.has_option("--server_clone")) {
		std::string value = cmdline.get_option("--server_clone");
		// Text without a leading number gives 0, which makes no copies.
		long copies = strtol(value.c_str(), nullptr, 10);
		if (copies > 0 && !list.servers.empty()) {
			// Each server is a stream with its own connection: a bound keeps
			// a mistyped number from exhausting memory and descriptors.
			long room = static_cast<long>(UTL_MAX_SERVERS) - static_cast<long>(list.servers.size());
			// With 60 servers and a value of 10, room is 4 and 4 copies are made. A list already
			// past the bound makes room negative, and the loop below then does not run.
			if (copies > room) {
				xer << "--server_clone " << value << ": at most " << UTL_MAX_SERVERS << " servers in all, "
					<< (room > 0 ? room : 0) << " copies made.\n";
				copies = room;
			}
			// A copy, because push_back may move the vector's elements while the loop runs.
			UTL_server_info first = list.servers.front();
			for (long i = 0; i < copies; ++i) list.servers.push_back(first);
		}
	}
}

// ---------------------------------------------------------------------------
// Manifest

int find_sector_in(int* lon, int* lat, const char* path, size_t n)
{
	// The last component; a trailing '/' belongs to it.
	size_t search_end = (n >= 3 && path[n - 1] == '/') ? n - 1 : n;
	// For "Earth/+40-130/" the search begins before the last slash and stops at the first, so
	// start is 6 and the component is "+40-130/".
	size_t start = 0;
	for (size_t i = search_end; i > 0; --i)
		if (path[i - 1] == '/') {
			start = i;
			break;
		}
	if (n - start < 7) return 0;
	const char* c = path + start;
	auto is_sign = [](char x) { return x == '+' || x == '-'; };
	auto is_digit = [](char x) { return x >= '0' && x <= '9'; };
	// "+47-122.dsf" gives latitude (47 + 90) / 10 = 13 and longitude (-122 + 180) / 10 = 5. *lat
	// is written before the longitude is checked, so the outputs count only when the result is 1.
	if (!is_sign(c[0]) || !is_digit(c[1]) || !is_digit(c[2])) return 0;
	*lat = (str_to_int(std::string(c, 3)) + 90) / 10;
	if (!is_sign(c[3]) || !is_digit(c[4]) || !is_digit(c[5]) || !is_digit(c[6])) return 0;
	*lon = (str_to_int(std::string(c + 3, 4)) + 180) / 10;
	// The upper bounds refuse +90 and +180, which come out as 18 and 36.
	return (*lat >= 0 && *lat <= 17 && *lon >= 0 && *lon <= 35) ? 1 : 0;
}

bool is_scenery_path_1000(const std::string& path)
{
	static const char* const marks[] = {
		"Global Scenery/", "/-global overlays-/", "/-global terrain-/", "/default scenery/DSF 820"};
	for (const char* m : marks)
		if (path.find(m) != std::string::npos) return true;
	return false;
}

void read_file_line(xmap_class& v, int format, const std::string& prefix, file_version_struct& f)
{
	if (format == 1004) {
		// Flags of 122 (0x7A) mean platform 2, scenery, both class bits (0x30) and zip (0x40).
		int flags = v.TXT_int_scan();
		f.platform = flags & 0x03;
		f.is_scenery = (flags & 0x08) ? 1 : 0;
		f.class_bits = flags & 0x30;
		f.compression = flags & 0xC0;
		f.version = v.TXT_int_scan();
		f.lon_lo = v.TXT_int_scan();
		f.lat_lo = v.TXT_int_scan();
		f.lon_hi = v.TXT_int_scan();
		f.lat_hi = v.TXT_int_scan();
		f.download_kb = static_cast<float>(v.TXT_int_scan());
		f.installed_kb = static_cast<float>(v.TXT_int_scan());
		scan_word(v, f.checksum);
		// The path comes last on the line and runs to its end, so it may contain blanks.
		f.path = prefix;
		scan_eoln_append(v, f.path);
		return;
	}
	// Read only to move the cursor to the platform behind it.
	v.TXT_int_scan();
	int platform = v.TXT_int_scan();
	f.platform = platform < 0 ? 0 : platform > 3 ? 3 : platform;
	f.version = v.TXT_int_scan();
	f.download_kb = static_cast<float>(v.TXT_int_scan());
	f.installed_kb = static_cast<float>(v.TXT_int_scan());
	scan_word(v, f.checksum);
	f.path = prefix;
	scan_eoln_append(v, f.path);
	// Format 1000 states neither class nor compression: a file counts as zip, unless its path
	// marks it as scenery, which is plain and gets both class bits.
	f.class_bits = 0;
	f.compression = 0x40;
	if (is_scenery_path_1000(f.path)) {
		f.is_scenery = 1;
		f.class_bits = 0x30;
		f.compression = 0;
		int lon = 0, lat = 0;
		if (find_sector_in(&lon, &lat, f.path.data(), f.path.size())) {
			f.lon_lo = f.lon_hi = lon;
			f.lat_lo = f.lat_hi = lat;
		} else {
			// Without a tile in the name there is no area to record; the class bits and the plain
			// compression set above stay.
			f.is_scenery = 0;
		}
	}
}

}  // namespace

int UTL_read_server_list(const std::string& path, UTL_server_info_list& list, int* os_error)
{
	list.valid = 0;
	list.servers.clear();
	// Cleared so that an older error is not reported as the reason, and read below before close
	// can change it.
	errno = 0;
	xmap_class v(path, 0, 0);
	if (!v.begin) {
		if (os_error) *os_error = errno;
		v.close();
		return 3;
	}
	static const int versions[] = {1000, 0};
	list.valid = v.check_file(file_type_text, versions, "SERVERS", nullptr);
	if (list.valid == 0) {
		v.close();
		return 5;
	}
	while (v.cursor < v.end) {
		if (v.TXT_str_scan_match("BETA", 0, 0)) {
			v.TXT_str_scan_eoln(&list.beta_folder);
		} else if (v.TXT_str_scan_match("FINAL", 0, 0)) {
			v.TXT_str_scan_eoln(&list.final_folder);
		} else if (v.TXT_str_scan_match("BETA_INSTALLER_LIN", 1, 0)) {
			scan_word(v, list.beta_installer_word);
			v.TXT_str_scan_eoln(&list.beta_installer_rest);
		} else if (v.TXT_str_scan_match("FINAL_INSTALLER_LIN", 1, 0)) {
			scan_word(v, list.final_installer_word);
			v.TXT_str_scan_eoln(&list.final_installer_rest);
		} else if (v.TXT_str_scan_match("BETA_VERSION", 1, 0)) {
			list.beta_version = v.TXT_int_scan();
			v.TXT_str_scan_eoln(nullptr);
		} else if (v.TXT_str_scan_match("FINAL_VERSION", 1, 0)) {
			list.final_version = v.TXT_int_scan();
			v.TXT_str_scan_eoln(nullptr);
		} else if (v.TXT_str_scan_match("ENDOFLIST", 1, 0)) {
			break;
		} else if (v.TXT_str_scan_match("SERVER", 1, 0)) {
			// Host, path and name follow in this order, each running to a line end.
			UTL_server_info s;
			v.TXT_str_scan_eoln(&s.host);
			v.TXT_str_scan_eoln(&s.path);
			v.TXT_str_scan_eoln(&s.name);
			add_server(list, std::move(s), path.c_str());
		} else {
			v.TXT_str_scan_eoln(nullptr);
		}
	}
	// Reached only after a good header: a list that fails to open or has a wrong header ends up
	// without servers, even when --server is given.
	apply_server_options(list);
	v.close();
	return 0;
}

int UTL_download_server_list(UTL_server_info_list& list, int* os_error)
{
	const std::string local = temp_path + "server_list_10.txt";
	// The caller repeats this while the result is 2. Neither 2 nor 4 is a result of
	// UTL_read_server_list, so one number tells the outcomes apart.
	int r = http.net_check(0, UTL_web_host(), "/_lookup_10_/server_list_10.txt", local, UTL_SERVER_LIST_MAX_BYTES);
	if (r == 0) return 2;
	if (r == 1) return UTL_read_server_list(local, list, os_error);
	return 4;
}

int UTL_read_directory(const std::string& path, sim_info_struct& info, int* os_error)
{
	info.format_version = 0;
	info.files.clear();
	errno = 0;
	xmap_class v(path, 0, 0);
	if (!v.begin) {
		if (os_error) *os_error = errno;
		v.close();
		return 3;
	}
	static const int versions[] = {1000, 1004, 0};
	info.format_version = v.check_file(file_type_text, versions, "INSTALLER", nullptr);
	if (info.format_version == 0) {
		v.close();
		return 5;
	}
	const int format = info.format_version;
	// DIR and DISK hold for the FILE lines after them until the next such line. The prefix is
	// joined to the path as it stands, so it must bring its own slash.
	std::string prefix;
	int disc = -1;
	while (v.cursor < v.end) {
		if (v.TXT_str_scan_match("DIR", 0, 0)) {
			v.TXT_str_scan_eoln(&prefix);
		} else if (v.TXT_str_scan_match("DISK", 0, 0)) {
			disc = v.TXT_int_scan();
			v.TXT_str_scan_eoln(nullptr);
		} else if (v.TXT_str_scan_match("FILE", 0, 0)) {
			file_version_struct f;
			read_file_line(v, format, prefix, f);
			f.disc = disc;
			// An empty path names the installation folder itself, which no
			// step can download or delete, just as a path ending in '/'.
			if (f.path.empty() || f.path.back() == '/')
				__MACIBM_alert(0, "I am reading the directory text file and found a path that has no file!",
					"This is impossible to download or delete!", "It is:", f.path, 2, "Quorvex/UTL/UTL_installer",
					316);
			// Only neighbouring lines with the same path form one history: a, a, b gives two
			// histories, the first with two versions. Each history gets a version at once, so
			// versions.back() on the last one always has an element.
			if (info.files.empty() || info.files.back().versions.back().path != f.path) info.files.emplace_back();
			info.files.back().versions.push_back(std::move(f));
		} else if (v.TXT_str_scan_match("PRODUCT_KEY", 0, 0)) {
			info.product_kind = v.TXT_int_scan();
		} else {
			v.TXT_str_scan_eoln(nullptr);
		}
	}
	v.close();
	return 0;
}

int find_sector(int* lon, int* lat, std::string path) { return find_sector_in(lon, lat, path.data(), path.size()); }

void return_latlon_str_dsf(int lat, int lon, std::string* out)
{
	// Wide arithmetic: any int is taken without overflow; out-of-range
	// digits print as '0'.
	auto digit = [](int64_t value) { return (value >= 0 && value <= 9) ? static_cast<char>('0' + value) : '0'; };
	// The shift by 90 or 180 makes the division round down for negative degrees: latitude -34
	// gives 56 / 10 * 10 - 90 = -40, not -30.
	int64_t clat = (int64_t{lat} + 90) / 10 * 10 - 90;
	int64_t clon = (int64_t{lon} + 180) / 10 * 10 - 180;
	std::string& s = *out;
	s.resize(19);
	auto put2 = [&](size_t at, int64_t value) {
		// The sign is written apart from the digits, which come from the absolute value; 0 gets a
		// '+'.
		int64_t a = value < 0 ? -value : value;
		s[at] = value >= 0 ? '+' : '-';
		s[at + 1] = digit(a / 10);
		s[at + 2] = digit(a % 10);
	};
	auto put3 = [&](size_t at, int64_t value) {
		int64_t a = value < 0 ? -value : value;
		s[at] = value >= 0 ? '+' : '-';
		s[at + 1] = digit(a / 100);
		s[at + 2] = digit(a / 10 % 10);
		s[at + 3] = digit(a % 10);
	};
	// Positions 0 to 6 hold the folder, 7 the slash, 8 to 14 the tile and 15 to 18 the extension,
	// which fills the 19 characters.
	put2(0, clat);
	put3(3, clon);
	s[7] = '/';
	put2(8, lat);
	put3(11, lon);
	memcpy(&s[15], ".dsf", 4);
}
