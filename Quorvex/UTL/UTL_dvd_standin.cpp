/*
 * Answers each disc search with an empty folder, never calling probe.
 */
#include "Quorvex/UTL/UTL_dvd_standin.h"

std::string UTL_locate_dvd(int (*)(const std::string&)) { return ""; }
