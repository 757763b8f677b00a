// What a generated release holds: every file of the manifest with all the
// versions it lists, decided from the seed before anything is written.
#pragma once

#include "content.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace relgen {

// How a file is stored on the download servers (the manifest's bits).
enum class Storage { plain = 0, zip = 0x40, p7z = 0x80 };

const char* storage_suffix(Storage s);  // "", ".zip", ".7z"
const char* storage_word(Storage s);    // "plain", "zip", "7z"

enum Platform { all = 0, mac = 1, windows = 2, linux_os = 3 };

struct Version {
	int number = 1;
	bool gone = false;          // the manifest's "GONE": the file was dropped
	uint64_t content_seed = 0;  // the bytes follow from this and size alone
	uint64_t size = 0;
	Storage storage = Storage::zip;
	// The platform of this version's line, -1 for the entry's: a file may
	// move to other platforms from one version to the next.
	int platform = -1;
	// Filled in when the bytes are made.
	std::string md5;
	uint64_t download_size = 0;  // the archive's size (the file's for plain)
	// The release whose folder holds this version's archive; -1 for a version
	// that is only listed as an older one (its digest is computed, nothing is
	// written).
	int home = -1;
};

struct Entry {
	uint64_t uid = 0;    // stable across the two releases
	std::string folder;  // "" or ending in '/'
	std::string name;
	int platform = all;
	bool scenery = false;
	int class_bits = 0;  // 0x10 regional, 0x20 global
	int lon_lo = 0, lat_lo = 0, lon_hi = 0, lat_hi = 0;
	Kind kind = Kind::binary;
	unsigned mode = 0644;
	// Oldest first; the last is the current one. Shared between the two
	// releases where a version is the same.
	std::vector<std::shared_ptr<Version>> versions;

	std::string path() const { return folder + name; }
	const Version& current() const { return *versions.back(); }
	int platform_of(const Version& v) const { return v.platform >= 0 ? v.platform : platform; }
};

struct Release {
	std::string folder;  // the version folder's name
	int format = 1004;   // 1000 or 1004
	std::vector<Entry> entries;  // manifest order
};

struct PlanOptions {
	uint64_t seed = 1;
	int files = 200;
	// Random folders that take the random files, beside the fixed top
	// ones; 0 for one per 15 files (at least 4).
	int folders = 0;
	uint64_t size = 20u << 20;
	int format = 1004;
	std::string folder = "demo_1001";
	bool update = false;
	std::string update_folder = "demo_1002";
	// With update: the update also renames, moves and re-platforms the
	// files under reshape_folder, and gives twin files bytes of their own.
	bool reshape = false;
};

// The folder of the files that reshape adds, apart from the random ones.
extern const char* const reshape_folder;

// The minimum of --files: the fixed files every release holds.
int minimum_files();

// Release 0, and with update set release 1 derived from it.
std::vector<Release> make_plan(const PlanOptions& o);

// How the installer's manifest reader sees a version of an entry (by
// default the current one) in the given format: format 1000 carries no flags
// and infers scenery from the path.
struct Seen {
	int platform;
	bool scenery;
	int class_bits;
	int lon_lo, lat_lo, lon_hi, lat_hi;
};
Seen seen_as(const Entry& e, int format, const Version& v);
Seen seen_as(const Entry& e, int format);

// The two ways the web demo reaches a Linux installation: a new installation
// wants simulator files only, without the scenery classes; an update wants
// the scenery classes too, and scenery of the tiles already installed (none
// in a demo installation).
enum class Road { install, update };

// Whether a Linux installation made or updated by that road holds this file:
// every platform or Linux, no tile scenery, not dropped; for a new
// installation no scenery class either.
bool installed_on_linux(const Entry& e, int format, Road road = Road::install);

// Where a Linux installation of `before` (a new one) holds each file of r
// after it was updated to r, parallel to r.entries: the installer matches
// paths without regard to the case of any letter and writes new bytes
// over the file it has, so a path that differs from one the installation
// held only in case keeps the old spelling.
std::vector<std::string> update_paths(const Release& before, const Release& r);

// The manifest text ("directory.txt") of a release; the digests and download
// sizes must be filled in. For a disc set, discs gives each entry's disc
// (DISK lines), and a product key other than 0 is written as PRODUCT_KEY.
std::string manifest_text(const Release& r, const std::vector<int>* discs = nullptr, int product_key = 0);

// The 19-character path of the 1-degree tile file holding a point, inside
// its 10-degree tile folder: "+40-130/+47-122.dsf".
std::string tile_file_path(int lat, int lon);

}  // namespace relgen
