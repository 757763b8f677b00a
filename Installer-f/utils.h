// The install engine: which files of the manifest are wanted, the scenery
// tile selection, the download scheduler's state and the notices shown
// when the servers carry formats newer than this installer reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Quorvex/UTL/UTL_installer.h"

// ---------------------------------------------------------------------------
// Install filter: which kinds of files are wanted. Written only by
// set_install_filter, which a screen calls every frame while the scan's
// worker threads read the flags: hence atomics.
extern std::atomic<int> g_want_sim;       // files that are not scenery
extern std::atomic<int> g_want_scenery;   // scenery files
extern std::atomic<int> g_want_regional;  // class bit 0x10
extern std::atomic<int> g_want_global;    // class bit 0x20

// 1 when version `version` of history `history` of sim_info passes the
// filter and is for every platform or for stg.target_os.
int want_this_f(int history, int version);
// What the engine does with a history here: HISTORY_WANTED, its current
// version passes the filter; HISTORY_DROPPED_HERE, it would but for its
// platform, and an earlier version was for this one, so an installed copy
// goes as if the release had dropped it; HISTORY_OUTSIDE, never touched.
enum { HISTORY_OUTSIDE = 0, HISTORY_WANTED = 1, HISTORY_DROPPED_HERE = 2 };
int history_role(int history);
// What the release does with the file of a history here, the one rule of
// the scan, the plan, the totals and the clean-up: FATE_INSTALLED, it
// installs it; FATE_GONE, an installed copy goes (dropped, for other
// platforms only now, or scenery outside the selection); FATE_UNTOUCHED,
// neither (outside the filter, never here, or its path leads out of the
// installation folder).
enum { FATE_UNTOUCHED = 0, FATE_INSTALLED = 1, FATE_GONE = 2 };
int history_fate(int history);
// The folders every installation has, whether or not a file lies in them:
// relative to it, in the order they are made (a '/' at the end or not).
const std::vector<std::string>& installation_standard_folders();
void set_install_filter(int want_sim, int want_scenery, int want_classes);
// What a killed earlier run left: its temporary folder, and the files it
// was writing beside their targets (or the folders it made to try a place)
// in the folders this run writes into. Once a plan (reset_all_streams
// sweeps too); it lists those folders, so a long plan sweeps off the
// window's thread first.
void remove_debris();

// The bytes the temporary folder may hold at once for the files the plan
// fetches (as the sizes of stg count them): the at_once largest downloads,
// leaving out those of at most in_memory bytes, which are held in memory.
int64_t temp_room_needed(int at_once, int64_t in_memory);

// Clears the size totals of stg and marks in stg.available_tiles every tile
// that a current scenery file of sim_info covers.
void init_directory();
void scenery_take_all();
void scenery_take_none();
// stg.selected_tiles from the default regions (use_defaults non-zero) or
// from the non-empty tile folders under dest_dir_path + "Global Scenery/".
void scenery_from_install(int use_defaults);
// True when a selected tile lies inside the version's tile rectangle.
bool scenery_selected_f(const file_version_struct& v);

// ---------------------------------------------------------------------------
// Download scheduler state: one stream per server of server_list.
class next_class {
public:
	struct stream_info {
		int file_index = 0;  // at or beyond the file count once finished
		int idle = 1;
		float kb_in_flight = 0;
		float kb_done = 0;  // of the downloads it completed
		double retry_time;  // the stream does nothing before this time of the engine's clock
		std::string message;
		stream_info();
	};

	int cursor = 0;  // the next file no stream has taken
	std::vector<stream_info> streams;
	float start_time;
	float kb_in_flight = 0;
	// Downloads that arrived whole: put in place, being put in place, or
	// kept (a copy that arrived damaged is taken back out).
	float kb_done = 0;
	float installed_kb_done = 0;  // of the files put in place
	// The arrived files the workers are putting in place (not those that
	// wait for the user's answer), each as far as it has come: its
	// installed size, what of it is written (unpacked or copied) and read
	// back for its check so far, in kilobytes, and the pace its step keeps
	// now in kilobytes per second (0 while unknown).
	struct placing_file {
		float installed_kb = 0, written_kb = 0, checked_kb = 0;
		float write_pace = 0, check_pace = 0;
		int step = 0;  // PLACE_STEP_WAITING ... PLACE_STEP_DONE
	};
	std::vector<placing_file> placing;
	float installed_kb_placing = 0;  // their installed size
	// The workers' pace over their last large copies and checks, in
	// kilobytes per second (0 before any).
	float place_write_pace = 0, place_check_pace = 0;
	// The engine's forecast of the seconds left in the run (negative while
	// nothing tells), and the transfers of the run that failed so far.
	float time_left = -1;
	int transfers_failed = 0;
	std::deque<int> retry_list;  // failed file indices, first in first out

	next_class();
	~next_class();
	int reset_all_streams();
};

// ---------------------------------------------------------------------------
// Format notices: tell the user, open a download page, quit after the frame.

// The server list or the manifest is newer than this installer reads.
// detail is shown as the fourth line.
void new_format(const std::string& detail);
// A newer installer waits at page.
void new_installer(std::string page);
