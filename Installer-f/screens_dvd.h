// The installation-disc screens: the welcome screen and its disc routines,
// the world map of global scenery, installing from discs, adding and
// removing scenery, and updating an installation from a disc.
#pragma once

#include <string>

#include "Installer-f/wizard.h"

// ---------------------------------------------------------------------------
// Disc routines.

// Reads the inserted disc into sim_info and marks the tiles it offers.
void UTIL_scan_dvd();
// 1 when a mounted disc holds file want_file_disk (that disc becomes
// current), else 0 with nothing changed.
int UTIL_verify_disk();
// Ejects the current disc when eject is set; the disc number of file
// want_file_disk.
int UTIL_switch_disk(int eject);
// The engine's last error in the two-button question: 1 first button, 0
// second, 3 closed.
int UTIL_cancel_install(const std::string& title, const std::string& advice, const std::string& label1,
	const std::string& text1, const std::string& label2, const std::string& text2);

// ---------------------------------------------------------------------------
// World map.

// The drag's state between frames: the press point and the value the drag
// paints.
struct world_map_drag {
	float o_x = 0, o_y = 0;
	int o_use = 0;
};
// One frame's mouse input on the tile grid whose lower-left corner is
// (x0, y0): went_down on the press frame, held while the button is down.
// Changes sel and d; 1 when the drag touched a tile.
int world_map_hits(world_map_drag& d, int (*sel)[18], float x0, float y0, float mx, float my, int went_down,
	int held);
// The drag state UTIL_world_map keeps (tests reset it).
extern world_map_drag world_map_state;
// Draws the map and its two buttons and handles this frame's mouse input.
void UTIL_world_map();

// ---------------------------------------------------------------------------
// Screens.
int dvd_start(int first, wizard_screen& s);

int dvd_pick_install(int first, wizard_screen& s);
int dvd_scenery_install(int first, wizard_screen& s);
int dvd_run_install(int first, wizard_screen& s);
int dvd_verify_disk_install(int first, wizard_screen& s);
int dvd_switch_disk_install(int first, wizard_screen& s);
int dvd_done_install(int first, wizard_screen& s);
// Sets the destination screen's folder and name; empty ones are filled
// with the defaults when a disc is found (tests start afresh so).
void dvd_pick_install_reset(const std::string& parent = "", const std::string& name = "");

int dvd_pick_scenery(int first, wizard_screen& s);
int dvd_scan_scenery(int first, wizard_screen& s);
int dvd_edit_scenery(int first, wizard_screen& s);
int dvd_install_scenery(int first, wizard_screen& s);
int dvd_verify_disk_scenery(int first, wizard_screen& s);
int dvd_switch_disk_scenery(int first, wizard_screen& s);
int dvd_done_scenery(int first, wizard_screen& s);

int dvd_update_start(int first, wizard_screen& s);
int dvd_update_pick_dest(int first, wizard_screen& s);
int dvd_update_check_disk(int first, wizard_screen& s);
int dvd_update_run_patch(int first, wizard_screen& s);
int dvd_update_done(int first, wizard_screen& s);
bool dvd_update_run_quit_func();
// Where the update mode looks for its disc; empty (the default) means the
// folder of the running program. Tests point it elsewhere.
extern std::string dvd_update_source;

// The name a screen of this file is logged under, or null.
const char* dvd_screen_name(wizard_screen_func f);
