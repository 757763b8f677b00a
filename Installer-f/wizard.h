// The installer wizard: the screen record and the driver that runs one
// screen per frame, the installer's globals, the registry of
// installations, the screen texts and the screens of the web-demo road.
#pragma once

#include <string>
#include <vector>

struct wizard_screen;
typedef int (*wizard_screen_func)(int first, wizard_screen& screen);

// What a screen fills in every frame; the driver draws it afterwards.
struct wizard_screen {
	std::string title;
	std::string text;
	wizard_screen_func back = nullptr;  // null greys GO BACK
	wizard_screen_func next = nullptr;  // null greys CONTINUE; wizard_quit makes it QUIT
	float progress = -1.0f;             // negative: no bar
	std::string progress_text;
	int prefs = 0;                      // OPTIONS enabled
	std::vector<std::string> choice_labels;
	std::vector<wizard_screen_func> choice_targets;
	bool (*quit_callback)() = nullptr;  // asked before QUIT quits
};

// ---------------------------------------------------------------------------
// Globals of the wizard (the engine's own live in main.h).
extern wizard_screen_func g_wizard;
extern std::vector<std::string> step_names;
extern std::vector<wizard_screen_func> step_funcs;
extern std::string cmd_line_path;
extern int go_scenery;
extern std::string launch_app_name;
extern std::vector<std::string> all_virelds;
extern int last_lang;
extern int accept_eula;
extern int demo_install_is_running;
extern int dvd_install_is_running, scenery_install_is_running, dvd_update_is_running;
extern int current_disk, want_file_disk, num_install_errors;
extern int s_update_result;

// ---------------------------------------------------------------------------
// Start-up pieces of the entry point.

// "-path" from the raw arguments: prefixes "SCN" and "BTA", then the split
// into folder and executable name.
void installer_apply_path(int argc, const char* const* argv);
// The relaunch from a disc: when exe lies under disc_root, copies it into
// temp and starts the copy (this process then ends with status 1). Returns
// when there is nothing to do or the copy could not be made and checked.
void installer_relaunch_from_disc(const std::string& exe, const std::string& disc_root, const std::string& temp);
// The entry point's start-up around the shell's MACIBM_init: before it the
// disc relaunch and the working folder, after it the label sheet, the
// folder log lines, the run state, "--os", the preferences, "-path" and
// the registry.
void installer_start_early();
void installer_start_late(int argc, const char* const* argv);
// The button-label sheet of language lang into slot 1022.
void installer_load_button_sheet(int lang);

// ---------------------------------------------------------------------------
// Driver. The shell calls APP_update and APP_per_event_proc every frame;
// they run the wizard once the program has installed it with
// wizard_install_driver (so that library code linking the shell's frame
// does not pull the whole installer in).
void APP_update();
void APP_per_event_proc();
void APP_handlemenu(int item);  // Installer-f/app_menu.cpp
void wizard_install_driver();
void wizard_set_hooks(void (*frame)(), void (*per_event)());
// The driver's frame and its end-of-turn step.
void wizard_frame();
void wizard_per_event();
void function_key(int key);
int interface_rect(float x, float y, int cut, int align, int* width_out, int enabled, int style);
int wizard_quit(int first, wizard_screen& screen);
// The name the driver logs for a screen ("screen" for one it does not know).
const char* wizard_screen_name(wizard_screen_func f);
// Forgets the screen called in the previous frame (tests start afresh).
void wizard_reset_driver();
extern const float btn_cuts[8][8];
// Choice i's push button is centred on (500, 350 - i x this): apart by more
// than a button's height, so no two bars touch.
constexpr float wizard_choice_pitch = 28;
// Set when the window's close box was pressed; the next wizard frame asks
// what QUIT would ask, then clears it.
extern int wizard_close_box_hit;
// How BUY ONLINE opens the order page; the program sets it to the
// desktop's browser (left unset, library code never pulls the browser in).
extern bool (*wizard_open_page)(const std::string& url);

// ---------------------------------------------------------------------------
// Registry of installations.
// A folder path as the registry and "-path" give it, made tidy: a '/' at
// its end, "//" and "/./" collapsed (an empty path stays empty). False when
// a component is "..", which is kept.
bool tidy_folder_path(std::string& path);
void locate_all_aviarixes();
// Appends dest_dir_path unless a line names it already: 1 when appended.
int register_new_aviarix();
// Removes the last line that names folder exactly; the others stay as
// they are.
void unregister_aviarix(const std::string& folder);
int path_is_to_a_sim();

// ---------------------------------------------------------------------------
// Screen texts.
std::string size_string(float kb);
std::string rate_str(float kb_per_s);
std::string get_time_str_one_unit(float seconds);
std::string int_str(int n);
std::string flt_str(const char* format, float x);
// The disk-space summary of dest_dir_path, and when the temporary folder
// is on another disk, of that disk for the downloads (disc_copies: for the
// copies off a disc) that wait there; 1 when both have room.
int UTIL_disk_space(const std::string& enough_text, const std::string& short_text, bool disc_copies = false);
// The install screen's texts: the file line and, once more than 1% is
// installed, the time-left sentence and one line per server.
std::string demo_file_line();
// The transfer's time-left sentence (empty before anything moved); elapsed
// gets the seconds the transfer has run, at least 1.
std::string transfer_time_left(float& elapsed);
std::string demo_status_text(float smoothed);
// The resting stream's line: its message, the seconds until its next
// attempt and, once known, its last error.
std::string stream_wait_line(int stream);
// Every stream with files left rests after a failure: nothing arrives.
bool downloads_resting();
// Under the server check's text while the server list does not come: the
// last failure and when the next attempt starts (empty before a failure).
std::string server_list_wait_text();
// For a finish screen after a run that left planned files out: how many,
// the last reason, and what completes them (update: this update road;
// otherwise the welcome screen's update). Empty when nothing is missing.
std::string missing_files_text(bool update);
// Why a typed installation name that is not one folder name is refused.
std::string install_name_refusal(const std::string& name);
// The next smoothed progress from p: never nan, 1 when nothing is to be
// installed.
float demo_smooth_progress(float p, float dt, float installed_kb, float total_kb);
// The check-servers percentage: 0 without a connection, -1 without a
// length, else received * 100 / length (100 for an empty body).
int demo_fetch_percent(int* received_out, int* length_out);

// ---------------------------------------------------------------------------
// Preferences window.
void handle_prefs();
// The proxy port text into the number: true when it was used. An empty text
// is 0 (no proxy); anything but 1 ... 65535 is refused, the number kept.
bool prefs_port_from_text(const std::string& text, int* port);

// ---------------------------------------------------------------------------
// Screens.
int demo_start(int first, wizard_screen& s);
int see_eula(int first, wizard_screen& s);
int demo_get_updates(int first, wizard_screen& s);
int demo_pick_dest(int first, wizard_screen& s);
int demo_run_patch(int first, wizard_screen& s);
int demo_done(int first, wizard_screen& s);
bool demo_run_quit_func();
// The install screen while the start of a run is under way: "Installing",
// an empty bar, no CONTINUE; back and quit as given. The turns keep coming.
int installing_wait(wizard_screen& s, wizard_screen_func back, bool (*quit)());
int net_pick_dest(int first, wizard_screen& s);  // the update road: screens_update.h
void UTIL_pick_install();
int dvd_pick_run_sim(int first, wizard_screen& s);
int dvd_do_run_sim(int first, wizard_screen& s);

// What this web install created, so that a cancel deletes only that: the
// files it wrote and the folders it made (those only once empty), never
// through a link and never a folder that was there before, nor a file or
// folder that has since been replaced.
// Starts a record for dest_dir_path: below the deepest folder above it
// that exists now.
void demo_begin_created();
// A folder (ending in '/') or a file this install has just made, by its
// full path; anything outside the record's folder is ignored.
void demo_note_created(const std::string& path);
// Forgets the record (the install ended).
void demo_forget_created();
// Removes what the record holds, then forgets it.
void demo_delete_created();
