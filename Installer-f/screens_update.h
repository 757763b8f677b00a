// The update road: welcome, choice of installation, search and scan, disk
// check, transfer and finish. The screens follow the wizard's screen
// contract (wizard.h); net_pick_dest is declared there.
#pragma once

#include <string>

#include "Installer-f/wizard.h"

int net_start(int first, wizard_screen& s);
int net_get_updates(int first, wizard_screen& s);
int net_check_disk(int first, wizard_screen& s);
int net_run_patch(int first, wizard_screen& s);
bool net_run_quit_func();
int net_done(int first, wizard_screen& s);

// The transfer's text under the title: empty until more than 1% is
// installed, then the time left (once anything has moved) and one
// paragraph per server.
std::string net_status_text(float smoothed);
// The smoothed progress of the transfer; kept across visits of the screen.
extern float totl_inst_rat;
