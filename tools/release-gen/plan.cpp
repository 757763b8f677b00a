/*
 * Plans the releases to be generated: which files each one holds, with their versions, sizes,
 * storage and platforms, all drawn from a seed. make_plan runs one Builder: first_release lays out
 * the entries, then derive copies them and changes, drops, revives and adds some, relying on the
 * names, folders, uids and random state that first_release left behind. The two releases share
 * Version objects through shared pointers, so a field set through one shows in the other. The
 * functions at the end read a finished plan; manifest_text needs the digests filled in before it
 * is called.
 */
#include "plan.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <map>
#include <set>
#include <stdexcept>

namespace relgen {

// Ends in a slash because it serves both as the prefix joined to file names and as the prefix test
// in derive.
const char* const reshape_folder = "Reshape/";

const char* storage_suffix(Storage s)
{
	return s == Storage::zip ? ".zip" : s == Storage::p7z ? ".7z" : "";
}

const char* storage_word(Storage s)
{
	return s == Storage::zip ? "zip" : s == Storage::p7z ? "7z" : "plain";
}

// Gives the 10-degree folder and the tile name: (47, -122) becomes "+40-130/+47-122.dsf". The
// folder part with its slash is 8 characters long for valid coordinates, and first_release cuts
// the result there.
std::string tile_file_path(int lat, int lon)
{
	// Adding 90 (and 180 below) before dividing keeps the operand from going negative, so the
	// division rounds down instead of toward zero: -34 gives 56 / 10 * 10 - 90 = -40, not -30.
	int clat = (lat + 90) / 10 * 10 - 90;
	int clon = (lon + 180) / 10 * 10 - 180;
	char buf[40];
	// The width counts the sign, so latitude 0 prints as "+00" and longitude 0 as "+000".
	snprintf(buf, sizeof buf, "%+03d%+04d/%+03d%+04d.dsf", clat, clon, lat, lon);
	return buf;
}

namespace {

// A name as the installer compares names without regard to case: each
// character's upper case turned lower, so "Ä" and "ä" are alike, as are
// "E" and "e". Names the generator makes are UTF-8.
std::string fold(const std::string& s)
{
	// Created once, on the first call, and kept for the life of the process.
	static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
	if (!utf8) throw std::runtime_error("the C.UTF-8 locale is missing");
	// The two conversion functions below take their encoding from the thread's current locale, so
	// it is switched here and has to be put back on each way out, the throw included.
	const locale_t was = uselocale(utf8);
	// A UTF-8 character takes at least one byte, so the byte count is enough room for the wide
	// characters.
	std::wstring wide(s.size(), L'\0');
	std::mbstate_t in{};
	const char* from = s.c_str();
	size_t n = std::mbsrtowcs(wide.data(), &from, wide.size(), &in);
	if (n == size_t(-1)) {
		uselocale(was);
		throw std::logic_error("a name that is not UTF-8: " + s);
	}
	wide.resize(n);
	// Going through upper case first also joins lower-case letters that share one capital, such as
	// the two forms of the Greek sigma.
	for (wchar_t& c : wide) c = wchar_t(towlower_l(towupper_l(wint_t(c), utf8), utf8));
	std::string out(wide.size() * MB_LEN_MAX, '\0');
	std::mbstate_t back{};
	const wchar_t* wfrom = wide.c_str();
	n = std::wcsrtombs(out.data(), &wfrom, out.size(), &back);
	uselocale(was);
	out.resize(n);
	return out;
}

// The tile that a scenery file's name gives ("+47-122.dsf"), as the
// installer's reader of the older manifest format derives it.
bool find_sector(const std::string& path, int& lon, int& lat)
{
	size_t slash = path.rfind('/');
	std::string c = slash == std::string::npos ? path : path.substr(slash + 1);
	// Sign, two digits, sign, three digits: seven characters are needed, and whatever follows them
	// is not looked at.
	if (c.size() < 7) return false;
	auto digit = [&](size_t i) { return c[i] >= '0' && c[i] <= '9'; };
	if ((c[0] != '+' && c[0] != '-') || !digit(1) || !digit(2)) return false;
	if ((c[3] != '+' && c[3] != '-') || !digit(4) || !digit(5) || !digit(6)) return false;
	int la = (c[1] - '0') * 10 + (c[2] - '0');
	int lo = (c[4] - '0') * 100 + (c[5] - '0') * 10 + (c[6] - '0');
	if (c[0] == '-') la = -la;
	if (c[3] == '-') lo = -lo;
	lat = (la + 90) / 10;
	lon = (lo + 180) / 10;
	// The upper limits turn away +90 and +180, which would give bands 18 and 36.
	return lat >= 0 && lat <= 17 && lon >= 0 && lon <= 35;
}

// Matches the fragments anywhere in the path, not just at its start. The first one alone covers
// all the folders in packs.
bool scenery_path(const std::string& p)
{
	for (const char* s : {"Global Scenery/", "/-global overlays-/", "/-global terrain-/", "/default scenery/DSF 820"})
		if (p.find(s) != std::string::npos) return true;
	return false;
}

// Rounds up, so a file of one byte counts as 1 and 1025 bytes as 2, while an empty file stays 0.
uint64_t kilobytes(uint64_t bytes) { return (bytes + 1023) / 1024; }

// The word lists feed the random picks, so adding, removing or reordering words changes the plan
// that a given seed yields.
const std::vector<std::string> folder_words = {
	"objects", "textures", "sounds", "liveries", "plugins", "cockpit", "panels", "data",
	"bitmaps", "fonts", "engines", "weather", "navdata", "shaders", "maps", "terrain",
	"lights", "instruments", "misc", "effects", "checklists", "charts", "airports", "models",
	"Night Lighting", "Blue Sky", "King Air C90", "Baron 58", "Glider ASK 21", "Twin Otter",
	"Default Set", "HD Pack", "Extra Parts", "Aerobatic"};
const std::vector<std::string> utf8_folder_names = {
	"Français", "Überführung", "Москва", "Ñandú", "東京", "Øresund", "Ελλάδα"};
const std::vector<std::string> file_words = {
	"panel", "engine", "prop", "wing", "fuselage", "gear", "cockpit", "pilot", "wheel",
	"flap", "aileron", "rudder", "beacon", "strobe", "taxi", "landing", "cloud", "rain",
	"wind", "tower", "hangar", "fuel", "radio", "compass", "altimeter", "horizon", "vsi",
	"map", "chart", "route", "airway", "apt", "nav", "fix", "earth", "sky", "water"};
const std::vector<std::string> text_exts = {".txt", ".cfg", ".xml", ".acf", ".ini", ".csv", ".obj", ".fnt"};
const std::vector<std::string> binary_exts = {".dds", ".png", ".wav", ".dat", ".bin", ".ter", ".pol", ".xpl"};

struct Pack {
	std::string folder;
	int class_bits;
};
// The first three tiles go to these packs by index, one each. A further pack would need a fixed
// tile of its own, or its covering rectangle could stay at the start values in first_release.
const std::vector<Pack> packs = {
	{"Global Scenery/-global terrain-/", 0x20},
	{"Global Scenery/-global overlays-/", 0x20},
	{"Global Scenery/Regional Extras/", 0x10},
};

class Builder {
public:
	// Keeps a reference to the options, which must outlive the Builder. The constant mixed into
	// the seed differs from the one in derive, so the two generators draw different sequences.
	Builder(const PlanOptions& o) : o(o), rng(hash_combine(o.seed, 0x7265'6c31)) {}

	Release first_release();
	Release derive(const Release& base);

private:
	// Names already used in a folder, folded (the installer matches names
	// without regard to case); true for a folder.
	std::map<std::string, std::map<std::string, bool>> names;
	// Holds the fixed roots as well as the random folders, and may name a folder that ends up
	// without files.
	std::vector<std::string> pool;  // folders that take random files
	std::vector<std::string> made;  // the random folders among them
	const PlanOptions& o;
	Rng rng;
	uint64_t next_uid = 1;
	// The reshape files number apart, so that the other files keep their
	// uids (and bytes) with or without them.
	uint64_t next_reshape_uid = uint64_t(1) << 40;

	// Returns false, and leaves the earlier claim alone, if a file or folder of that name is
	// already in the folder.
	bool claim_file(const std::string& folder, const std::string& name)
	{
		claim_folder(folder);
		auto& m = names[folder];
		return m.emplace(fold(name), false).second;
	}
	// Claims a folder and, through recursion, all its parents. The path must end in a slash or be
	// empty. Claiming a folder again is harmless; a file of the same name is an error.
	void claim_folder(const std::string& folder)
	{
		if (folder.empty()) return;
		// Starting at size - 2 skips the closing slash: "Resources/sounds/" splits into the parent
		// "Resources/" and the name "sounds".
		size_t cut = folder.rfind('/', folder.size() - 2);
		std::string parent = cut == std::string::npos ? "" : folder.substr(0, cut + 1);
		std::string name = folder.substr(parent.size(), folder.size() - parent.size() - 1);
		claim_folder(parent);
		auto [it, fresh] = names[parent].emplace(fold(name), true);
		if (!it->second) throw std::logic_error("folder and file share a name: " + folder);
		(void)fresh;
	}
	// True for files as well as folders. It looks up with find so that a mere question adds no
	// record for the parent.
	bool folder_taken(const std::string& parent, const std::string& name)
	{
		auto it = names.find(parent);
		return it != names.end() && it->second.count(fold(name));
	}

	// Depends on nothing but the seed, the uid and the version number, so a version's content seed
	// does not shift when sizes or storage are drawn differently.
	uint64_t content_seed(uint64_t uid, int number)
	{
		return hash_combine(hash_combine(o.seed, uid), uint64_t(number));
	}
	std::shared_ptr<Version> version(uint64_t uid, int number, uint64_t size, Storage s)
	{
		auto v = std::make_shared<Version>();
		v->number = number;
		v->content_seed = content_seed(uid, number);
		v->size = size;
		v->storage = s;
		return v;
	}
	// Marks a drop. It has no size or content seed, and the manifest shows it with zero sizes and
	// GONE in place of a digest.
	std::shared_ptr<Version> gone_version(int number, Storage s)
	{
		auto v = std::make_shared<Version>();
		v->number = number;
		v->gone = true;
		v->storage = s;
		return v;
	}
	// The uid is the count of calls so far and goes into the content seed, so an extra call in the
	// middle changes the seeds of all entries made after it.
	Entry entry(const std::string& folder, const std::string& name, int platform, Kind kind)
	{
		if (!claim_file(folder, name)) throw std::logic_error("name used twice: " + folder + name);
		Entry e;
		e.uid = next_uid++;
		e.folder = folder;
		e.name = name;
		e.platform = platform;
		e.kind = kind;
		return e;
	}
	// The older manifest format stores every file zipped, scenery plain.
	Storage fit(const Entry& e, Storage s) const
	{
		// The lines of this format have no field for storage, so it has to follow from the path
		// alone.
		if (o.format == 1000) return scenery_path(e.path()) ? Storage::plain : Storage::zip;
		if (e.mode != 0644) return Storage::zip;  // only zip members carry permission bits
		return s;
	}
	// Above 1 MiB the odds are 70 zip to 30 plain, with no 7z; otherwise 50 zip, 25 7z and 25
	// plain. Either way it takes one draw.
	Storage random_storage(uint64_t size)
	{
		unsigned r = unsigned(rng.below(100));
		if (size > (1u << 20)) return r < 70 ? Storage::zip : Storage::plain;
		return r < 50 ? Storage::zip : r < 75 ? Storage::p7z : Storage::plain;
	}
	int random_platform()
	{
		unsigned r = unsigned(rng.below(100));
		return r < 82 ? all : r < 88 ? mac : r < 94 ? windows : linux_os;
	}
	// Picks a name that is free in the parent but does not claim it; the caller must do so before
	// asking again. After six failed tries each name without a second word gets a number from a
	// much wider range, so that a crowded folder doesn't hold up the loop.
	std::string random_folder_name(const std::string& parent)
	{
		for (int tries = 0;; tries++) {
			std::string n = rng.chance(4) ? rng.pick(utf8_folder_names) : rng.pick(folder_words);
			unsigned r = unsigned(rng.below(100));
			if (r < 25)
				n += " " + rng.pick(folder_words);
			else if (r < 45 || tries > 5)
				n += "_" + std::to_string(rng.range(1, tries > 5 ? 99999 : 99));
			if (!folder_taken(parent, n)) return n;
		}
	}
	// Like random_folder_name, this leaves the claim to the caller, here through entry. From the
	// fifth try on every name carries a number up to 999999.
	std::string random_file_name(const std::string& folder, Kind kind)
	{
		for (int tries = 0;; tries++) {
			std::string n = rng.pick(file_words);
			unsigned r = unsigned(rng.below(100));
			if (r < 45 || tries > 3)
				n += "_" + std::to_string(rng.range(1, tries > 3 ? 999999 : 999));
			else if (r < 60)
				n += " " + rng.pick(file_words);
			n += rng.pick(kind == Kind::text ? text_exts : binary_exts);
			if (!folder_taken(folder, n)) return n;
		}
	}
	void make_folders(int count);
	void add_history(Entry& e, uint64_t size, Storage s, int older);

	// Outside the name claims: the update puts files where the release had
	// folders and the other way round, and respells names.
	Entry reshape_entry(const std::string& path, int platform, Kind kind)
	{
		Entry e;
		e.uid = next_reshape_uid++;
		size_t cut = path.rfind('/');
		e.folder = path.substr(0, cut + 1);
		e.name = path.substr(cut + 1);
		e.platform = platform;
		e.kind = kind;
		return e;
	}
	void reshape_first(Release& r);
	void reshape_update(Release& r);
};

// A history: older versions (1..older) before the current one.
void Builder::add_history(Entry& e, uint64_t size, Storage s, int older)
{
	int base = older ? 1 : int(rng.range(1, 3));
	for (int i = 0; i < older; i++) {
		// Older sizes lie between half and one and a half times the current size, so an empty file
		// has empty older versions.
		uint64_t old_size = uint64_t(double(size) * (0.5 + rng.unit()));
		e.versions.push_back(version(e.uid, base + i, old_size, fit(e, s)));
	}
	e.versions.push_back(version(e.uid, base + older, size, fit(e, s)));
}

void Builder::make_folders(int count)
{
	static const std::vector<std::string> roots = {
		"Aircraft/", "Resources/", "Custom Scenery/", "Airfoils/", "Instructions/", "Resources/plugins/",
		"Weapons/", "Resources/sounds/"};
	for (auto& r : roots) {
		claim_folder(r);
		pool.push_back(r);
	}
	for (int i = 0; i < count; i++) {
		std::string parent = rng.pick(pool);
		// Limits the depth: a parent that already has five levels is swapped for one of the roots,
		// so new folders go no deeper than five.
		if (std::count(parent.begin(), parent.end(), '/') >= 5) parent = rng.pick(roots);
		std::string f = parent + random_folder_name(parent) + "/";
		claim_folder(f);
		// The new folder can become a parent in later rounds, which is how nested folders come
		// about.
		pool.push_back(f);
		made.push_back(f);
	}
}

// Sizes of n files that add up to about total: log-normal, capped.
std::vector<uint64_t> spread_sizes(Rng& rng, size_t n, uint64_t total)
{
	std::vector<double> w(n);
	for (auto& x : w) {
		// The tiny addend keeps the logarithm away from zero.
		double u1 = rng.unit() + 1e-12, u2 = rng.unit();
		x = std::exp(1.7 * std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2));
	}
	// An eighth of the total, but at least 64 KiB and at most 256 MiB. If there are too few files
	// to hold the total under this cap, the sizes add up to less.
	double cap = std::clamp(double(total) / 8, 65536.0, 256.0 * (1 << 20));
	std::vector<bool> capped(n, false);
	std::vector<uint64_t> sizes(n);
	// What is left for the files not yet capped, and their total weight.
	double free_total = 0, free_w = 0;
	auto share_out = [&] {
		free_total = double(total);
		free_w = 0;
		for (size_t i = 0; i < n; i++)
			if (capped[i])
				free_total -= cap;
			else
				free_w += w[i];
	};
	// Each capped file leaves more for the rest, which can push another one over the cap, hence
	// the repeated rounds. Four is the limit, so a share slightly above the cap can remain.
	for (int round = 0; round < 4; round++) {
		share_out();
		if (free_w <= 0) break;
		bool more = false;
		for (size_t i = 0; i < n; i++) {
			if (capped[i]) continue;
			double s = std::max(0.0, free_total) * w[i] / free_w;
			if (s > cap) {
				capped[i] = true;
				more = true;
			}
		}
		if (!more) break;
	}
	// The last round may have capped more files after its own sharing, so the remainder has to be
	// worked out again before it is used.
	share_out();
	for (size_t i = 0; i < n; i++) {
		double s = capped[i] ? cap : free_w > 0 ? std::max(0.0, free_total) * w[i] / free_w : 0;
		// The floor of 16 bytes applies even to a total of 0, so the sum can exceed the total.
		sizes[i] = std::max<uint64_t>(16, uint64_t(s));
	}
	return sizes;
}

struct Fixed {
	const char* path;
	int platform;
	Kind kind;
	Storage storage;
	int older;      // older versions listed before the current one
	// -2 stands for the length of script_text(); 0 or more is taken as the size itself.
	int size;       // -1: a few kilobytes
	unsigned mode;
};

// Files every release holds, for the cases tests look for: the executable
// and its counterparts, names with blanks and UTF-8, each storage form,
// an empty file and a file with older versions.
const Fixed fixed_files[] = {
	{"Aviarix-i386", linux_os, Kind::script, Storage::zip, 0, -2, 0755},
	{"Aviarix.exe", windows, Kind::binary, Storage::p7z, 0, -1, 0644},
	{"Aviarix.app/Contents/MacOS/Aviarix", mac, Kind::binary, Storage::zip, 0, -1, 0755},
	{"Resources/plugins/Demo Plugin/lin.xpl", linux_os, Kind::binary, Storage::plain, 0, -1, 0644},
	{"Resources/plugins/Demo Plugin/win.xpl", windows, Kind::binary, Storage::zip, 0, -1, 0644},
	{"Resources/plugins/Demo Plugin/mac.xpl", mac, Kind::binary, Storage::p7z, 0, -1, 0644},
	{"Instructions/Guide du pilote – Résumé.txt", all, Kind::text, Storage::zip, 0, -1, 0644},
	{"Instructions/Руководство пилота.txt", all, Kind::text, Storage::p7z, 0, -1, 0644},
	{"Instructions/日本語 マニュアル.txt", all, Kind::text, Storage::plain, 0, -1, 0644},
	{"Instructions/Français/Leçon élémentaire.txt", all, Kind::text, Storage::zip, 0, -1, 0644},
	{"Aircraft/Cessna 172SP/Cessna 172SP.acf", all, Kind::text, Storage::p7z, 1, -1, 0644},
	{"Aircraft/Cessna 172SP/liveries/Blue Sky/texture map.png", all, Kind::binary, Storage::plain, 0, -1, 0644},
	{"Resources/default data/empty marker.dat", all, Kind::binary, Storage::zip, 0, 0, 0644},
	{"Resources/default data/earth_nav.dat", all, Kind::text, Storage::zip, 2, -1, 0644},
	{"Global Scenery/readme.txt", all, Kind::text, Storage::zip, 0, -1, 0644},
};
constexpr int n_fixed = sizeof(fixed_files) / sizeof(fixed_files[0]);
// Random files that must be left once the fixed files, tiles and per-pack files are taken off;
// first_release refuses a smaller number.
constexpr int n_random_minimum = 5;

// Each step draws from the same generator and uid counter, so the order of the steps is part of
// the result. o.files covers the fixed, scenery and random files; the entries for dropped and
// returned files and the reshape files come on top.
Release Builder::first_release()
{
	Release r;
	r.folder = o.folder;
	r.format = o.format;
	auto& es = r.entries;

	for (const Fixed& f : fixed_files) {
		std::string p = f.path;
		size_t cut = p.rfind('/');
		std::string folder = cut == std::string::npos ? "" : p.substr(0, cut + 1);
		Entry e = entry(folder, p.substr(folder.size()), f.platform, f.kind);
		// Has to come before add_history, because fit forces zip for any mode other than 0644.
		e.mode = f.mode;
		// The same class bits that seen_as derives from this path for the older format. The file
		// is not scenery, so an update installs it on Linux but a first installation does not.
		if (e.path() == "Global Scenery/readme.txt") e.class_bits = 0x30;
		uint64_t size = f.size == -2 ? script_text().size() : f.size == -1 ? rng.range(512, 40000) : f.size;
		add_history(e, size, f.storage, f.older);
		es.push_back(std::move(e));
	}
	uint64_t fixed_bytes = 0;
	for (auto& e : es) fixed_bytes += e.current().size;

	// Scenery: tile files in the three packs (the first in each pack fixed),
	// and per pack one file that covers all its tiles.
	int n_tiles = std::max(3, o.files / 10);
	int n_random = o.files - n_fixed - n_tiles - int(packs.size());
	if (n_random < n_random_minimum) throw std::invalid_argument("too few files");
	// Comes after the fixed files have claimed their names, so the random folders steer clear of
	// them.
	make_folders(o.folders > 0 ? o.folders : std::max(4, o.files / 15));

	std::vector<Entry> sized;  // entries whose size comes from the spread
	std::vector<std::pair<int, int>> first_tiles = {{47, -122}, {51, 0}, {-34, 151}};
	// In the order lowest lon, lowest lat, highest lon, highest lat. The start values lie outside
	// the bands 0 to 35 and 0 to 17, so the first tile replaces all four.
	std::vector<std::array<int, 4>> rects(packs.size(), {99, 99, -1, -1});
	for (int i = 0; i < n_tiles; i++) {
		size_t pk = i < 3 ? size_t(i) : rng.below(packs.size());
		std::string folder, name;
		int lat, lon;
		// Draws again until the tile is new to its pack. The three fixed tiles do not repeat the
		// draw, but each is the first in its pack and so passes at once.
		for (int tries = 0;; tries++) {
			if (i < 3) {
				lat = first_tiles[size_t(i)].first;
				lon = first_tiles[size_t(i)].second;
			} else {
				lat = int(rng.range(-55, 74));
				lon = int(rng.range(-180, 179));
			}
			std::string t = tile_file_path(lat, lon);
			folder = packs[pk].folder + "Earth nav data/" + t.substr(0, 8);
			name = t.substr(8);
			if (!folder_taken(folder, name)) break;
		}
		Entry e = entry(folder, name, all, Kind::binary);
		e.scenery = true;
		e.class_bits = packs[pk].class_bits;
		// Bands, as find_sector counts them: the tile at (-34, 151) gets lat 5 and lon 33. Both
		// manifest formats thus give a tile the same place.
		e.lat_lo = e.lat_hi = (lat + 90) / 10;
		e.lon_lo = e.lon_hi = (lon + 180) / 10;
		auto& rc = rects[pk];
		rc = {std::min(rc[0], e.lon_lo), std::min(rc[1], e.lat_lo), std::max(rc[2], e.lon_hi), std::max(rc[3], e.lat_hi)};
		sized.push_back(std::move(e));
	}
	// Runs after the loop above because the rectangle needs all tiles of the pack. The name
	// "apt.dat" holds no coordinates, so the older format sees class bits here but no scenery.
	for (size_t pk = 0; pk < packs.size(); pk++) {
		Entry e = entry(packs[pk].folder + "Earth nav data/", "apt.dat", all, Kind::text);
		e.scenery = true;
		e.class_bits = packs[pk].class_bits;
		e.lon_lo = rects[pk][0];
		e.lat_lo = rects[pk][1];
		e.lon_hi = rects[pk][2];
		e.lat_hi = rects[pk][3];
		sized.push_back(std::move(e));
	}
	for (int i = 0; i < n_random; i++) {
		std::string folder = rng.pick(pool);
		Kind kind = rng.chance(45) ? Kind::text : Kind::binary;
		sized.push_back(entry(folder, random_file_name(folder, kind), random_platform(), kind));
	}
	// Without the test the unsigned subtraction would wrap to a huge budget when the fixed files
	// alone exceed o.size. Older versions are not counted.
	uint64_t budget = o.size > fixed_bytes ? o.size - fixed_bytes : 0;
	auto sizes = spread_sizes(rng, sized.size(), budget);
	for (size_t i = 0; i < sized.size(); i++) {
		Entry& e = sized[i];
		// Older versions on a few files (the fixed ones have some too).
		int older = 0;
		// Scenery entries skip the draw altogether and keep a single version.
		if (!e.scenery && rng.chance(6)) older = int(rng.range(1, 3));
		add_history(e, sizes[i], random_storage(sizes[i]), older);
		es.push_back(std::move(e));
	}

	// Dropped files: some with the version they had before, some bare; one
	// that was dropped once and came back.
	{
		// This entry and the next are the first two dropped ones in the list, and derive depends
		// on that order: it brings back the first and leaves out the second.
		Entry e = entry("Resources/default data/", "obsolete settings.txt", all, Kind::text);
		add_history(e, 3000, Storage::zip, 0);
		e.versions.push_back(gone_version(e.versions.back()->number + 1, fit(e, Storage::zip)));
		es.push_back(std::move(e));
		Entry b = entry("Resources/", "old_apt.dat", all, Kind::binary);
		b.versions.push_back(gone_version(4, fit(b, Storage::zip)));
		es.push_back(std::move(b));
		Entry c = entry("Resources/default data/", "returned.txt", all, Kind::text);
		c.versions.push_back(version(c.uid, 1, 2000, fit(c, Storage::zip)));
		c.versions.push_back(gone_version(2, fit(c, Storage::zip)));
		c.versions.push_back(version(c.uid, 3, 2500, fit(c, Storage::p7z)));
		es.push_back(std::move(c));
	}
	for (int i = 0, n = std::max(1, o.files / 50); i < n; i++) {
		std::string folder = rng.pick(pool);
		Kind kind = rng.chance(50) ? Kind::text : Kind::binary;
		Entry e = entry(folder, random_file_name(folder, kind), random_platform(), kind);
		if (rng.chance(50)) add_history(e, rng.range(100, 20000), Storage::zip, 0);
		// A bare drop gets a random number from 1 to 4; otherwise the drop follows the version
		// before it.
		int number = e.versions.empty() ? int(rng.range(1, 4)) : e.versions.back()->number + 1;
		e.versions.push_back(gone_version(number, fit(e, random_storage(1))));
		es.push_back(std::move(e));
	}
	// Last, and without random draws, so that the entries above come out the same with or without
	// it.
	if (o.reshape) reshape_first(r);
	return r;
}

// The reshape files of the release: each row is a case that the update
// then reshapes (reshape_update).
struct ReshapeFile {
	const char* name;  // under reshape_folder
	int platform;
	Kind kind;
	Storage storage;
	uint64_t size;
};
const ReshapeFile reshape_files[] = {
	{"Sounds/Engine.wav", all, Kind::binary, Storage::zip, 6000},  // respelled, same bytes
	{"Sounds/Horn.wav", all, Kind::binary, Storage::p7z, 3000},    // respelled, new bytes
	{"Sounds/Bell.wav", all, Kind::binary, Storage::plain, 2000},  // keeps Sounds/ on disk
	{"maps/a.txt", all, Kind::text, Storage::zip, 1500},           // the folder becomes a file
	{"maps/b.txt", all, Kind::text, Storage::plain, 900},
	{"chart", all, Kind::text, Storage::zip, 1200},  // the file becomes a folder
	{"Aircraft/Jet/jet_v1.acf", all, Kind::text, Storage::p7z, 5000},  // renamed, alone in its folder
	{"Plugins/all_to_mac.txt", all, Kind::text, Storage::zip, 700},
	{"Plugins/linux_to_win.txt", linux_os, Kind::text, Storage::p7z, 800},
	{"Plugins/gone_elsewhere.txt", all, Kind::text, Storage::plain, 600},
	{"Plugins/win_to_all.txt", windows, Kind::text, Storage::zip, 900},
	{"Sounds/Ä.wav", all, Kind::binary, Storage::zip, 2500},   // respelled by an accented letter, same bytes
	{"Sounds/Ö.wav", all, Kind::binary, Storage::p7z, 2600},   // respelled by an accented letter, new bytes
	{"Twins/left.dat", all, Kind::binary, Storage::zip, 4000},  // one file's bytes twice (twin_files)
	{"Twins/right.dat", all, Kind::binary, Storage::plain, 4000},
};
// Files with the same bytes, as a tool that replaces copies by links
// leaves them; the update gives each new bytes of its own.
const char* const twin_files[] = {"Twins/left.dat", "Twins/right.dat"};

// Claims just the top folder. The files below it are kept out of names, and r.entries must already
// hold all other entries.
void Builder::reshape_first(Release& r)
{
	claim_folder(reshape_folder);
	for (const ReshapeFile& f : reshape_files) {
		Entry e = reshape_entry(reshape_folder + std::string(f.name), f.platform, f.kind);
		e.versions.push_back(version(e.uid, 1, f.size, fit(e, f.storage)));
		r.entries.push_back(std::move(e));
	}
	// The later twin takes the first one's bytes.
	const Version* first = nullptr;
	// The pointer to the first twin's version stays valid because the entries no longer grow here.
	// Equal seeds are not enough for equal bytes: the two rows also need the same size.
	for (const char* name : twin_files)
		for (Entry& e : r.entries)
			if (e.path() == reshape_folder + std::string(name)) {
				if (first)
					e.versions.back()->content_seed = first->content_seed;
				else
					first = e.versions.back().get();
			}
}

// No random draws here: the rest of the update stays as it is without
// reshape.
void Builder::reshape_update(Release& r)
{
	const std::string root = reshape_folder;
	auto& es = r.entries;
	// Searches es alone, so files added in this function are not found. That also means a returned
	// reference stays good while add runs, since new entries wait in fresh.
	auto find = [&](const char* name) -> Entry& {
		for (auto& e : es)
			if (e.path() == root + name) return e;
		throw std::logic_error(std::string("no reshape file ") + name);
	};
	// Returns the number of the drop, which a renamed file takes as its own: Engine.wav at 1 is
	// gone at 2, and engine.wav starts at 2. The platform is set on the new version, not on the
	// entry or the versions before it.
	auto drop = [&](const char* name, int platform = -1) {
		Entry& e = find(name);
		e.versions.push_back(gone_version(e.current().number + 1, e.current().storage));
		e.versions.back()->platform = platform;
		return e.current().number;
	};
	auto change = [&](const char* name, int platform, uint64_t size, Storage s) {
		Entry& e = find(name);
		e.versions.push_back(version(e.uid, e.current().number + 1, size, fit(e, s)));
		e.versions.back()->platform = platform;
	};
	std::vector<Entry> fresh;
	// The result refers to the shared Version object, not to a slot in fresh, so it survives later
	// additions.
	auto add = [&](const char* name, Kind kind, int number, uint64_t size, Storage s) -> Version& {
		Entry e = reshape_entry(root + name, all, kind);
		e.versions.push_back(version(e.uid, number, size, fit(e, s)));
		fresh.push_back(std::move(e));
		return *fresh.back().versions.back();
	};

	// Renamed by case alone: one keeps its bytes, one gets new ones.
	const Version old_engine = find("Sounds/Engine.wav").current();
	// old_engine is a copy made before the drop; afterwards the current version is the gone one,
	// which has no size or seed to take over. The equal size is needed for equal bytes.
	Version& engine = add("sounds/engine.wav", Kind::binary, drop("Sounds/Engine.wav"), old_engine.size, Storage::zip);
	engine.content_seed = old_engine.content_seed;
	add("sounds/horn.wav", Kind::binary, drop("Sounds/Horn.wav"), 3500, Storage::zip);
	// A folder becomes a file, a file becomes a folder.
	drop("maps/a.txt");
	drop("maps/b.txt");
	add("maps", Kind::text, 1, 2500, Storage::plain);
	add("chart/route.txt", Kind::text, drop("chart"), 1800, Storage::zip);
	// The only file of a folder renamed.
	add("Aircraft/Jet/jet_v2.acf", Kind::text, drop("Aircraft/Jet/jet_v1.acf"), 5200, Storage::p7z);
	// Files that move between platforms.
	change("Plugins/all_to_mac.txt", mac, 750, Storage::zip);
	change("Plugins/linux_to_win.txt", windows, 850, Storage::p7z);
	// The drop is recorded for windows although the file itself was for all platforms.
	drop("Plugins/gone_elsewhere.txt", windows);
	change("Plugins/win_to_all.txt", all, 950, Storage::zip);
	// Renamed by the case of an accented letter alone, as above.
	const Version old_a = find("Sounds/Ä.wav").current();
	Version& a = add("Sounds/ä.wav", Kind::binary, drop("Sounds/Ä.wav"), old_a.size, Storage::zip);
	a.content_seed = old_a.content_seed;
	add("Sounds/ö.wav", Kind::binary, drop("Sounds/Ö.wav"), 2700, Storage::zip);
	// The twins part: new bytes for each, different ones.
	change("Twins/left.dat", all, 4100, Storage::zip);
	change("Twins/right.dat", all, 4200, Storage::plain);
	// Appended at the end because growing es earlier would invalidate the references that find
	// hands out.
	for (auto& e : fresh) es.push_back(std::move(e));
}

// Must follow first_release on the same Builder. Its choices come from drng, but the helpers for
// names and storage go on drawing from rng. Until the erase near the end es keeps its size and
// order, so that indices into it, touched and base.entries agree.
Release Builder::derive(const Release& base)
{
	Rng drng(hash_combine(o.seed, 0x7265'6c32));
	Release r;
	r.folder = o.update_folder;
	r.format = base.format;
	// Copies the lists of versions but not the versions: pushing a new one leaves the base alone,
	// while unchanged files go on sharing theirs.
	r.entries = base.entries;
	auto& es = r.entries;

	auto present = [](const Entry& e) { return !e.current().gone; };
	auto eligible = [&](const Entry& e) { return present(e) && e.kind != Kind::script; };
	// True once an entry has had its change, so that no later step gives it a second one.
	std::vector<bool> touched(es.size(), false);
	// The reshape files have changes of their own (reshape_update).
	if (o.reshape)
		for (size_t i = 0; i < es.size(); i++)
			if (es[i].folder.rfind(reshape_folder, 0) == 0) touched[i] = true;

	// One folder whose files all go, so that an update empties it: a random
	// folder without subfolders, all present, one file that Linux installs.
	std::string emptied;
	{
		struct State {
			bool leaf = true, linux_file = false, all_present = true;
		};
		std::map<std::string, State> st;
		// Makes a record for each random folder; the lookups below then ignore all other folders.
		for (auto& f : made) st[f];
		for (auto& e : es) {
			// Visits the true parents of the entry's folder: for "Aircraft/Jet/liveries/" these
			// are "Aircraft/" and "Aircraft/Jet/". A subfolder without entries therefore doesn't
			// stop its parent from counting as a leaf.
			for (size_t cut = e.folder.find('/'); cut != std::string::npos && cut + 1 < e.folder.size();
			     cut = e.folder.find('/', cut + 1)) {
				auto it = st.find(e.folder.substr(0, cut + 1));
				if (it != st.end()) it->second.leaf = false;
			}
			auto it = st.find(e.folder);
			if (it == st.end()) continue;
			if (!present(e)) it->second.all_present = false;
			if (installed_on_linux(e, r.format)) it->second.linux_file = true;
		}
		std::vector<std::string> leaves;
		for (auto& f : made)
			if (st[f].leaf && st[f].linux_file && st[f].all_present) leaves.push_back(f);
		// With no suitable folder emptied stays blank, and no folder is cleared.
		if (!leaves.empty()) emptied = drng.pick(leaves);
	}
	auto drop = [&](size_t i) {
		Entry& e = es[i];
		e.versions.push_back(gone_version(e.current().number + 1, e.current().storage));
		touched[i] = true;
	};
	if (!emptied.empty())
		for (size_t i = 0; i < es.size(); i++)
			if (es[i].folder == emptied) drop(i);

	// Picks count entries that are eligible and not touched yet, the first
	// `linux` of them among the files a Linux installation holds.
	auto choose = [&](int count, int linux, auto&& act) {
		std::vector<size_t> lin, any;
		for (size_t i = 0; i < es.size(); i++) {
			if (touched[i] || !eligible(es[i])) continue;
			any.push_back(i);
			if (installed_on_linux(es[i], r.format)) lin.push_back(i);
		}
		for (int k = 0; k < count; k++) {
			auto& c = k < linux ? lin : any;
			while (!c.empty()) {
				size_t j = drng.below(c.size()), i = c[j];
				// Takes the pick out of the list by moving the last element into its place, so
				// each round shortens the list and the loop ends.
				c[j] = c.back();
				c.pop_back();
				// Entries in lin are also in any, so one picked through lin turns up here again
				// and is passed over.
				if (touched[i]) continue;
				touched[i] = true;
				act(i);
				break;
			}
		}
	};
	// Changed files: new bytes and a higher version; some change storage.
	choose(std::max(3, o.files / 10), 2, [&](size_t i) {
		Entry& e = es[i];
		const Version& old = e.current();
		uint64_t size = uint64_t(double(old.size) * (0.5 + drng.unit()));
		// Scaling leaves an empty file empty, so it gets a fixed size in order to have new bytes.
		if (old.size == 0) size = 1000;
		Storage s = old.storage;
		// These are wishes: fit still overrules them for the older format and for files with
		// special modes.
		if (drng.chance(25)) s = size > (1u << 20) ? Storage::plain : Storage::p7z;
		if (s == old.storage && drng.chance(10)) s = Storage::zip;
		e.versions.push_back(version(e.uid, old.number + 1, size, fit(e, s)));
	});
	// Dropped files.
	choose(std::max(2, o.files / 20), 1, drop);

	// A dropped file that comes back, and one dropped file that the new
	// manifest no longer lists at all.
	std::vector<size_t> gone_ones;
	// Looks for entries that the base had already dropped, not those dropped just now, which are
	// touched. derive runs before make_plan sorts, so the first two are "obsolete settings.txt"
	// and "old_apt.dat".
	for (size_t i = 0; i < base.entries.size(); i++)
		if (!present(es[i]) && !touched[i]) gone_ones.push_back(i);
	// The size of es, one past the last index, means that there is nothing to leave out.
	size_t forget = es.size();
	if (!gone_ones.empty()) {
		size_t i = gone_ones[0];
		Entry& e = es[i];
		e.versions.push_back(version(e.uid, e.current().number + 1, 1500 + drng.below(4000), fit(e, Storage::zip)));
		touched[i] = true;
	}
	if (gone_ones.size() > 1) forget = gone_ones[1];

	// Added files: in existing folders, and one in two new folders.
	int added = std::max(2, o.files / 20);
	// Added files get between 0.1 and 1.9 times this average size.
	double mean = double(o.size) / o.files;
	auto added_size = [&] { return uint64_t(mean * (0.1 + 1.8 * drng.unit())); };
	std::vector<Entry> fresh;
	{
		std::string folder = "Resources/Zusätzliche Daten/neue Flüge/";
		Entry e = entry(folder, "Flugplan Übung 1.txt", all, Kind::text);
		add_history(e, added_size(), Storage::p7z, 0);
		fresh.push_back(std::move(e));
	}
	for (int i = 1; i < added; i++) {
		std::string folder = drng.pick(pool);
		Kind kind = drng.chance(45) ? Kind::text : Kind::binary;
		// Platform is either all or Linux, so a Linux update has each added file to install.
		Entry e = entry(folder, random_file_name(folder, kind), drng.chance(85) ? int(all) : int(linux_os), kind);
		uint64_t size = added_size();
		add_history(e, size, random_storage(size), 0);
		fresh.push_back(std::move(e));
	}
	// Removal shifts the indices behind it, so it waits until all work by index is done.
	if (forget < es.size()) es.erase(es.begin() + long(forget));
	for (auto& e : fresh) es.push_back(std::move(e));
	if (o.reshape) reshape_update(r);
	return r;
}

// Sorting by folder first keeps a folder's files together, so manifest_text writes one DIR line
// for each folder, and files with an empty folder come before any of them.
bool manifest_order(const Entry& a, const Entry& b)
{
	if (a.folder != b.folder) return a.folder < b.folder;
	return a.name < b.name;
}

}  // namespace

// 15 fixed files, 3 tiles, 3 per-pack files and 5 random ones make 26.
int minimum_files() { return n_fixed + 3 + int(packs.size()) + n_random_minimum; }

std::vector<Release> make_plan(const PlanOptions& o)
{
	if (o.files < minimum_files()) throw std::invalid_argument("too few files");
	if (o.reshape && !o.update) throw std::invalid_argument("reshape needs an update");
	Builder b(o);
	std::vector<Release> out;
	out.push_back(b.first_release());
	if (o.update) out.push_back(b.derive(out[0]));
	for (size_t ri = 0; ri < out.size(); ri++) {
		auto& es = out[ri].entries;
		std::sort(es.begin(), es.end(), manifest_order);
		for (auto& e : es) {
			Version& v = *e.versions.back();
			// home is the index of the release in which a version is first the current one. Going
			// through the releases in order and skipping versions already set gives an unchanged
			// file 0 in both and a changed one 1 for its new version. Older versions listed before
			// the last keep their negative home.
			if (!v.gone && v.home < 0) v.home = int(ri);
		}
	}
	return out;
}

Seen seen_as(const Entry& e, int format) { return seen_as(e, format, e.current()); }

// Gives the entry as a reader of the manifest would understand it. Format 1004 writes the fields
// out; for any other format they are worked out from the path, so a terrain tile with class bits
// 0x20 is seen with 0x30.
Seen seen_as(const Entry& e, int format, const Version& v)
{
	int platform = e.platform_of(v);
	Seen s{platform, e.scenery, e.class_bits, e.lon_lo, e.lat_lo, e.lon_hi, e.lat_hi};
	if (format == 1004) return s;
	s = Seen{std::clamp(platform, 0, 3), false, 0, 0, 0, 0, 0};
	std::string p = e.path();
	if (scenery_path(p)) {
		s.class_bits = 0x30;
		int lon, lat;
		if (find_sector(p, lon, lat)) {
			s.scenery = true;
			s.lon_lo = s.lon_hi = lon;
			s.lat_lo = s.lat_hi = lat;
		}
	}
	return s;
}

// Class bits keep a file out of a first installation but not out of an update; scenery stays out
// of both.
bool installed_on_linux(const Entry& e, int format, Road road)
{
	Seen s = seen_as(e, format);
	return !e.current().gone && (s.platform == all || s.platform == linux_os) && !s.scenery &&
	       (road == Road::update || s.class_bits == 0);
}

// Returns one path for each entry of r, in the same order. A file already installed keeps its
// spelling on disk: "Reshape/sounds/engine.wav" comes back as "Reshape/Sounds/Engine.wav". Entries
// that Linux doesn't install keep the manifest's spelling.
std::vector<std::string> update_paths(const Release& before, const Release& r)
{
	std::map<std::string, std::string> held;  // folded -> as installed
	for (const Entry& e : before.entries)
		if (installed_on_linux(e, before.format, Road::install)) held.emplace(fold(e.path()), e.path());
	std::vector<std::string> out;
	std::set<std::string> taken;
	for (const Entry& e : r.entries) {
		std::string p = e.path();
		if (installed_on_linux(e, r.format, Road::update)) {
			auto it = held.find(fold(p));
			if (it != held.end()) p = it->second;
			// Compares folded paths, so two installed files that differ in case alone are an
			// error. Gone entries are not checked, which lets a respelled file stand beside its
			// dropped old name.
			if (!taken.insert(fold(p)).second) throw std::logic_error("two files at one path after an update: " + p);
		}
		out.push_back(std::move(p));
	}
	return out;
}

// discs, if given, holds one disc number per entry in the order of r.entries; without it no DISK
// lines are written. A product_key of 0 leaves that line out. Every version that is not gone must
// have its digest by now, older ones included.
std::string manifest_text(const Release& r, const std::vector<int>* discs, int product_key)
{
	std::string out = "I\n" + std::to_string(r.format) + " version\nINSTALLER\n";
	if (product_key) out += "PRODUCT_KEY " + std::to_string(product_key) + "\n";
	std::string dir;
	int disc = -1;
	char buf[160];
	for (size_t i = 0; i < r.entries.size(); i++) {
		const Entry& e = r.entries[i];
		if (discs && (*discs)[i] != disc) {
			disc = (*discs)[i];
			out += "DISK " + std::to_string(disc) + "\n";
		}
		if (e.folder != dir) {
			out += "DIR " + e.folder + "\n";
			dir = e.folder;
		}
		for (auto& vp : e.versions) {
			const Version& v = *vp;
			Seen s = seen_as(e, r.format, v);
			// Versions without a home have no download size to go by, so their plain size stands
			// in for it.
			unsigned long long dl = v.gone ? 0 : kilobytes(v.home < 0 ? v.size : v.download_size);
			unsigned long long in = v.gone ? 0 : kilobytes(v.size);
			const std::string& sum = v.gone ? std::string("GONE") : v.md5;
			if (sum.empty()) throw std::logic_error("no digest for " + e.path());
			if (r.format == 1004) {
				// One number carries platform, scenery, class and storage, so their bits must not
				// overlap: a terrain tile adds 0x08 and 0x20 to its platform and storage bits.
				int flags = s.platform | (s.scenery ? 0x08 : 0) | s.class_bits | int(v.storage);
				snprintf(buf, sizeof buf, "FILE %d %d %d %d %d %d %llu %llu ", flags, v.number, s.lon_lo, s.lat_lo,
				         s.lon_hi, s.lat_hi, dl, in);
			} else {
				snprintf(buf, sizeof buf, "FILE 0 %d %d %llu %llu ", s.platform, v.number, dl, in);
			}
			// The name is joined outside buf, whose fixed size has room for the numbers but sets
			// no limit for names. It comes last and may contain blanks.
			out += buf + sum + " " + e.name + "\n";
		}
	}
	return out;
}

}  // namespace relgen
