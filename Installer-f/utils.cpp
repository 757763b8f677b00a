#include "Installer-f/utils.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string_view>

#include "Installer-f/main.h"
#include "Installer-f/utils_download.h"
#include "Installer-f/utils_place.h"
#include "Installer-f/utils_plan.h"
#include "Quorvex/GenH/zq_string.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_settings.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/xtim.h"

std::atomic<int> g_want_sim{1};
std::atomic<int> g_want_scenery{1};
std::atomic<int> g_want_regional{0};
std::atomic<int> g_want_global{0};

namespace {

enum { kLonTiles = 36, kLatTiles = 18 };

// Relaxed loads and stores are enough: each flag stands alone and guards
// no other data. A filter is set before the work that reads it is queued
// (the queue orders the two), and while a scan runs its screen stores the
// same values every frame, so no worker sees a mix of two filters.
bool kind_wanted(const file_version_struct& v)
{
	if ((v.class_bits & 0x10) && !g_want_regional.load(std::memory_order_relaxed)) return false;
	if ((v.class_bits & 0x20) && !g_want_global.load(std::memory_order_relaxed)) return false;
	return (v.is_scenery ? g_want_scenery : g_want_sim).load(std::memory_order_relaxed) != 0;
}

bool for_this_platform(const file_version_struct& v) { return v.platform == 0 || v.platform == stg.target_os; }

bool passes_filter(const file_version_struct& v) { return kind_wanted(v) && for_this_platform(v); }

// The version's tile rectangle cut to the grid; false when nothing of it
// lies on the grid (or it is empty to begin with). The manifest's numbers
// are never trusted to index a grid.
bool tile_rect_on_grid(const file_version_struct& v, int& lon_lo, int& lat_lo, int& lon_hi, int& lat_hi)
{
	lon_lo = v.lon_lo < 0 ? 0 : v.lon_lo;
	lat_lo = v.lat_lo < 0 ? 0 : v.lat_lo;
	lon_hi = v.lon_hi > kLonTiles - 1 ? kLonTiles - 1 : v.lon_hi;
	lat_hi = v.lat_hi > kLatTiles - 1 ? kLatTiles - 1 : v.lat_hi;
	return lon_lo <= lon_hi && lat_lo <= lat_hi;
}

}  // namespace

void remove_debris()
{
	// Once a plan: the end of its run leaves nothing of its own behind.
	static int swept_plan = -1;
	if (swept_plan == plan_count()) return;
	swept_plan = plan_count();
	int folders = remove_stale_OS_temp_folders();
	int files = 0;
	if (!dest_dir_path.empty()) {
		// Every folder a file of the plan lies in or under: files are
		// written beside their places, and folders are tried beside files
		// that are deleted to make room for one.
		std::set<std::string> written = {dest_dir_path};
		std::string_view last;  // the folder of the file before, mostly this one's
		for (const file_history_struct& h : sim_info.files) {
			if (h.versions.empty()) continue;
			const file_version_struct& v = h.versions.back();
			if (!(v.install || v.remove) || !manifest_path_safe(v.path)) continue;
			const std::string_view folder = std::string_view(v.path).substr(0, v.path.rfind('/') + 1);
			if (folder == last && !folder.empty()) continue;
			last = folder;
			collect_folders(dest_dir_path + v.path, written);
		}
		for (const std::string& folder : written) files += FILE_remove_stale_beside(folder);
	}
	if (folders || files)
		xer << "Removed what an interrupted run left: " << folders << " temporary folders, " << files
			<< " partial files.\n";
}

int want_this_f(int history, int version)
{
	return passes_filter(sim_info.files[history].versions[version]) ? 1 : 0;
}

int history_role(int history)
{
	const std::vector<file_version_struct>& versions = sim_info.files[history].versions;
	if (versions.empty() || !kind_wanted(versions.back())) return HISTORY_OUTSIDE;
	if (for_this_platform(versions.back())) return HISTORY_WANTED;
	// A file that moved to other platforms only: an earlier version put it here.
	for (const file_version_struct& v : versions)
		if (for_this_platform(v)) return HISTORY_DROPPED_HERE;
	return HISTORY_OUTSIDE;
}

int history_fate(int history)
{
	const int role = history_role(history);
	if (role == HISTORY_OUTSIDE) return FATE_UNTOUCHED;
	const file_version_struct& v = sim_info.files[history].versions.back();
	if (!manifest_path_safe(v.path)) return FATE_UNTOUCHED;
	if (role == HISTORY_DROPPED_HERE || v.checksum == "GONE" || (v.is_scenery && !scenery_selected_f(v)))
		return FATE_GONE;
	return FATE_INSTALLED;
}

const std::vector<std::string>& installation_standard_folders()
{
	static const std::vector<std::string> folders = {out_path, out_path + "FMS plans", out_path + "logbooks",
		out_path + "replays", out_path + "situations", rsrc_path, out_path + "preferences"};
	return folders;
}

void set_install_filter(int want_sim, int want_scenery, int want_classes)
{
	g_want_sim.store(want_sim, std::memory_order_relaxed);
	g_want_scenery.store(want_scenery, std::memory_order_relaxed);
	g_want_regional.store(want_classes ? 1 : 0, std::memory_order_relaxed);
	g_want_global.store(want_classes ? 1 : 0, std::memory_order_relaxed);
}

int64_t temp_room_needed(int at_once, int64_t in_memory)
{
	std::vector<int64_t> sizes;
	const int n = static_cast<int>(sim_info.files.size());
	for (int h = 0; h < n; ++h) {
		const file_history_struct& f = sim_info.files[h];
		// A file that several histories lead to is fetched once.
		if (f.versions.empty() || (f.same_file >= 0 && f.same_file != h)) continue;
		const file_version_struct& v = f.versions.back();
		if (v.is_current || history_fate(h) != FATE_INSTALLED) continue;
		// The manifest's figure, whatever it says, stays a count of bytes.
		const double kb = v.download_kb > 0 ? std::min(static_cast<double>(v.download_kb), 8.0e15) : 0.0;
		const int64_t bytes = static_cast<int64_t>(kb * 1024);
		if (bytes > in_memory) sizes.push_back(bytes);
	}
	const size_t k = std::min(sizes.size(), static_cast<size_t>(std::max(0, at_once)));
	std::partial_sort(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(k), sizes.end(), std::greater<>());
	int64_t sum = 0;
	for (size_t i = 0; i < k; ++i) sum = sizes[i] > INT64_MAX - sum ? INT64_MAX : sum + sizes[i];
	return sum;
}

void init_directory()
{
	stg.kb_to_download = 0;
	stg.kb_to_install = 0;
	stg.files_to_fetch = 0;
	stg.files_to_delete = 0;
	for (auto& column : stg.available_tiles)
		for (int& cell : column) cell = 0;
	for (const file_history_struct& h : sim_info.files) {
		if (h.versions.empty()) continue;
		const file_version_struct& v = h.versions.back();
		int lon_lo, lat_lo, lon_hi, lat_hi;
		if (!v.is_scenery || !tile_rect_on_grid(v, lon_lo, lat_lo, lon_hi, lat_hi)) continue;
		for (int i = lon_lo; i <= lon_hi; ++i)
			for (int j = lat_lo; j <= lat_hi; ++j) stg.available_tiles[i][j] = 1;
	}
}

void scenery_take_all()
{
	for (int i = 0; i < kLonTiles; ++i)
		for (int j = 0; j < kLatTiles; ++j) stg.selected_tiles[i][j] = stg.available_tiles[i][j];
}

void scenery_take_none()
{
	for (auto& column : stg.selected_tiles)
		for (int& cell : column) cell = 0;
}

void scenery_from_install(int use_defaults)
{
	scenery_take_none();
	if (use_defaults) {
		static const struct {
			int lon_lo, lon_hi, lat_lo, lat_hi;
		} regions[] = {{5, 12, 12, 16}, {17, 19, 13, 15}, {29, 33, 5, 8}};
		for (const auto& r : regions)
			for (int i = r.lon_lo; i <= r.lon_hi; ++i)
				for (int j = r.lat_lo; j <= r.lat_hi; ++j) stg.selected_tiles[i][j] = 1;
		return;
	}
	const std::string scenery = dest_dir_path + "Global Scenery/";
	std::vector<std::string> packages, names;
	std::vector<int> package_kinds, kinds;
	opensave_getitems(scenery, 0, packages, package_kinds);
	for (size_t p = 0; p < packages.size(); ++p) {
		if (package_kinds[p] != 1) continue;
		const std::string base = scenery + packages[p] + "/Earth nav data/";
		for (int i = 0; i < kLonTiles; ++i)
			for (int j = 0; j < kLatTiles; ++j) {
				std::string tile = base + stl_printf("%+03d%+04d/", -90 + 10 * j, -180 + 10 * i);
				if (opensave_getitems(tile, 0, names, kinds) > 0) stg.selected_tiles[i][j] = 1;
			}
	}
}

bool scenery_selected_f(const file_version_struct& v)
{
	int lon_lo, lat_lo, lon_hi, lat_hi;
	if (!tile_rect_on_grid(v, lon_lo, lat_lo, lon_hi, lat_hi)) return false;
	for (int i = lon_lo; i <= lon_hi; ++i)
		for (int j = lat_lo; j <= lat_hi; ++j)
			if (stg.selected_tiles[i][j]) return true;
	return false;
}

// ---------------------------------------------------------------------------

next_class::stream_info::stream_info() : retry_time(download_time()) {}

next_class::next_class() : start_time(xtim.real_time) {}

next_class::~next_class() = default;

int next_class::reset_all_streams()
{
	// The streams' partial downloads live in the temporary folder and go
	// there; nothing in the installation is touched (a file named like an
	// archive beside an installed file is the user's).
	grab_files_reset();
	remove_debris();
	cursor = 0;
	retry_list.clear();
	streams.clear();
	start_time = xtim.real_time;
	kb_in_flight = 0;
	kb_done = 0;
	installed_kb_done = 0;
	placing.clear();
	installed_kb_placing = place_write_pace = place_check_pace = 0;
	time_left = -1;
	transfers_failed = 0;
	return 0;
}

// ---------------------------------------------------------------------------

void new_format(const std::string& detail)
{
	__MACIBM_alert(0,
		UTL_translate_string("OK I am checking the Corvanth servers and I am finding file formats that are newer "
							 "than I can understand!",
			0),
		UTL_translate_string("In other words, you need to get a new installer!", 0),
		UTL_translate_string("No problem... grab it at the download section of ", 0) + UTL_web_host() + ".", detail, 1,
		"Installer-f/utils", 92);
	go_to_URL(UTL_download_url());
	WIN_quit_app();
}

void new_installer(std::string page)
{
	__MACIBM_alert(0, UTL_translate_string("There is a newer version of the Aviarix web demo installer available.", 0),
		UTL_translate_string("I will take you to the web page where you can downoad it.", 0), "", "", 1,
		"Installer-f/utils", 83);
	go_to_URL(page);
	WIN_quit_app();
}
