// The application shell: start-up, shut-down and one turn of the main loop.
#pragma once

#include <string>

// Product name and version as the user and the servers see them.
extern const char* const installer_version_text;  // "Aviarix Demo Installer 3.22r1"

void MACIBM_init(int argc, const char* const* argv);
void MACIBM_finishup(int save);
// Loads the translation of the current language (English clears it).
void MACIBM_setupforlang();
// kind 1: the executable's full path; kind 2: its folder, ending in '/'.
void MACIBM_set_app_path(std::string* out, int kind);
// The same from a given link (the tests point it at their own links).
void MACIBM_set_app_path_from(const char* link, std::string* out, int kind);
void MACIBM_pre_event_proc();
void MACIBM_event_proc_once();
// Until the shell runs the window loop: a program's own whole turn, which
// MACIBM_event_proc_once then runs instead.
extern void (*MACIBM_turn_standin)();
// Writes the log header to xer.
void MACIBM_write_log_header();
