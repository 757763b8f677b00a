// Shared header of every unit: the program-wide constant strings and the
// printf-style helpers.
#pragma once

#include <cstdarg>
#include <ostream>
#include <string>

// One shared set of the header statics, built before main() runs.
inline const std::string app_name = "Aviarix";
// Strings in this header are built in the order they are defined, so one made from another must
// stay below it.
inline const std::string version_string = app_name + " " + "10.20b11";
inline const std::string version_string_short = app_name + " " + "10.20 Beta 11";
inline const std::string rsrc_path = "Resources/";
inline const std::string out_path = "Output/";
inline const std::string bmp_path = rsrc_path + "bitmaps/";
inline const std::string sound_path = rsrc_path + "sounds/";
inline const std::string prefs_path = out_path + "preferences/";
inline const std::string data_path = rsrc_path + "default data/";
inline const std::string reg_path = out_path + "regions/";
inline const std::string spa_path = out_path + "spaceships/";
inline const std::string stor_path = out_path + "Add-On Store/";
// This path and the next start with neither Resources/ nor Output/, unlike the folders above.
inline const std::string wpn_path = "Weapons/";
inline const std::string acf_path = "Aircraft/";
inline const std::string apt_path_def = "KSEA";
inline const std::string acf_default = acf_path + "General Aviation/Cirrus SR22/SR22.acf";

#if defined(__GNUC__)
// Has the compiler check arguments against the format: f is the position of the format and a that
// of the first variadic argument, both counted from 1.
#define QV_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define QV_PRINTF(f, a)
#endif

std::string stl_printf(const char* format, ...) QV_PRINTF(1, 2);
// The caller starts and ends args, and must not read from it again after the call.
std::string stl_vprintf(const char* format, va_list args);
void ouf_printf(std::ostream& stream, const char* format, ...) QV_PRINTF(2, 3);
// The value reaches the format as a double, so it needs a floating conversion such as %1.0f.
std::string slow_str(const std::string& format, float value);
std::string slow_str(const std::string& format, float first, float second);
