/*
 * Turns the process arguments, or one command-line text, into a map from option to value that
 * other code queries through one global object. Both parsers clear the map, fill it and then run
 * the same informational step, which may print and end the process, so their callers continue only
 * when no such option was given. Until a parser has run, lookups find nothing. Names are stored
 * without a check against a list of known options.
 */
#include "Quorvex/UTL/UTL_cmdline.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/cmnd.h"
#include "Quorvex/objects/data_ref.h"

UTL_cmdline cmdline;

// Printed as it stands, tabs and line breaks included. The parsers never consult it, so an option
// needs its own has_option or get_option call to have an effect.
const char* const UTL_cmdline_usage = R"usage(Usage: Aviarix [options...]

Options take the form --flag or --flag=value. The OpenGL options below apply to all of the Aviarix programs (the simulator, the installer and the editing tools); the frame-rate test options apply only to the simulator itself. The list of current flags follows.

--help, -h
	Prints this message, listing all of the options, and then quits.

--no_sound
	Runs without initialising the sound system at all. Use this to find out whether a problem is caused by your sound hardware or its driver.

--missing_strings
	Writes to the log every text that has no translation in the current language. This does nothing when you run in English.

--lang=<lang code>
	Runs in the given language when it is available. This only works when no language preference has been saved yet; it bypasses the detection of the system's language.

--allow_rosetta
	Allows the program to run under the Rosetta PowerPC emulation. This is normally refused and strongly discouraged; it exists only for testing PowerPC plug-ins.

AUTO-CONFIGURING AVIARIX:

--pref:<key>=<value>
	Overrides one preference with the given value. This option may be given as many times as you need, once for each preference.

--dref:<ref>=<value>
	Sets a simulator variable to the given value at start. This only works for variables that the simulator itself creates.

DISABLING HARDWARE ACCELERATION:

These options turn off OpenGL features that Aviarix would otherwise use. They work around problems in video drivers, at the cost of frame rate.

--no_vbos
	Do not use vertex buffer objects (GL_ARB_vertex_buffer_object).
--no_fbos
	Do not use framebuffer objects.
--no_pbos
	Do not use pixel buffer objects.
--no_sprites
	Do not use point sprites (GL_ARB_point_sprite). Point sprites are used for runway lights.
--no_pixel_counters
	Do not use occlusion queries (GL_ARB_occlusion_query). Occlusion queries are used for sun glare.
--no_aniso_filtering
	Do not use anisotropic texture filtering (GL_EXT_texture_filter_anisotropic).
--no_hw_mipmap
	Build mipmaps on the processor instead of having the card build them with GL_SGIS_generate_mipmap.
--no_fshaders
	Do not use fragment shaders.
--no_vshaders
	Do not use vertex shaders.
--no_glsl
	Do not use GLSL at all.
--limited_glsl
	Make the shaders act as they would on the most limited GLSL hardware.
--unlimited_glsl
	Run the advanced shaders even on first-generation GLSL hardware. You will be warned that this may crash.
--no_threaded_ogl
	Do not use OpenGL from more than one thread.

ENABLING INCOMPATIBLE HARDWARE ACCELERATION:

Aviarix turns some features off on video cards whose drivers are known to have problems with them. These options force such features back on, at the risk of a crash.

--use_vbos
	Force the use of vertex buffer objects.
--use_sprites
	Force the use of point sprites.
--use_fshaders
	Force the use of fragment shaders.
--use_vshaders
	Force the use of vertex shaders.
--use_glsl
	Force the use of GLSL.
--use_fbos
	Force the use of framebuffer objects.
--force_run
	Run even on hardware below the minimum requirements, such as a card with fewer than two texture units. You will be warned that such a machine tends to crash later anyway.

FRAME-RATE TEST:

--fps_test=n
	Runs frame-rate test n for 90 seconds, writes three frame rates to the log and quits. The test number has three digits: the camera angle, the complexity of the scenery and the weather. Your preferences are ignored during the test.
--require_fps=n
	Used after --fps_test: runs one paused test of 30 seconds and exits with status 0 when the frame rate is above n, and with status 1 otherwise.
--qa_script=<file>
	Runs the time-based commands of the given text file, to monitor performance.
)usage";

namespace {
const char dref_prefix[] = "--dref:";

// The flush puts the printed text out before exit runs the exit handlers and the destructors of
// static objects.
[[noreturn]] void end_informational()
{
	fflush(stdout);
	exit(0);
}
}  // namespace

void UTL_cmdline::init_unix(int argc, const char** argv)
{
	options.clear();
	for (int i = 1; i < argc; ++i) {
		std::string arg = argv[i] ? argv[i] : "";
		size_t eq = arg.find('=');
		// Only the first '=' splits: "--pref:a=b=c" gives key "--pref:a" and value "b=c". Without
		// one, eq is npos and the whole argument becomes the key.
		std::string key = arg.substr(0, eq);
		if (key.empty()) continue;
		// A repeated option keeps its last value. "--x" and "--x=" both store an empty value, so
		// only has_option tells them from an absent option.
		options[key] = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
	}
	init_common();
}

// Skips no leading program name: the first word of the text is stored as an option too. Each pass
// takes at least one character, a key's or the '=', so the loop ends on any input.
void UTL_cmdline::init_win(const char* text)
{
	options.clear();
	std::string s = text ? text : "";
	// The cast is needed because isspace is undefined for negative char values, which bytes above
	// 127 can be.
	auto space = [&](size_t i) { return isspace(static_cast<unsigned char>(s[i])) != 0; };
	size_t i = 0, n = s.size();
	for (;;) {
		while (i < n && space(i)) ++i;
		if (i >= n) break;
		size_t start = i;
		while (i < n && !space(i) && s[i] != '=') ++i;
		std::string key = s.substr(start, i - start);
		std::string value;
		if (i < n && s[i] == '=') {
			++i;
			// Quotes count only directly after '='. In --a="b c" --d the value is "b c" without
			// its quotes, and scanning resumes just past the closing one.
			if (i < n && s[i] == '"') {
				size_t close = s.find('"', i + 1);
				// An unclosed quote takes the rest of the text as the value, later options
				// included.
				if (close == std::string::npos) {
					value = s.substr(i + 1);
					i = n;
				} else {
					value = s.substr(i + 1, close - i - 1);
					i = close + 1;
				}
			} else {
				size_t vstart = i;
				while (i < n && !space(i)) ++i;
				value = s.substr(vstart, i - vstart);
			}
		}
		// A word starting with '=' has an empty key; its value has been consumed and is dropped
		// here.
		if (!key.empty()) options[key] = value;
	}
	init_common();
}

int UTL_cmdline::init_common()
{
	// The order of the tests decides when several are given: the command list wins over the
	// version, and the version over the help. The list comes from cmnd, so only commands already
	// registered there are shown.
	if (has_option("--cmnds")) {
		std::string path = get_option("--cmnds");
		if (path == "all") {
			for (size_t i = 0; i < cmnd.paths.size(); ++i) {
				// paths and descriptions run in parallel, one index for both. An empty description
				// skips the translation.
				const std::string& d = cmnd.descriptions[i];
				std::string shown = d.empty() ? std::string() : UTL_translate_string(d, 0);
				printf("%-50s %s\n", cmnd.paths[i].c_str(), shown.c_str());
			}
		} else {
			std::vector<std::string> names;
			// Any value but "all" is taken as a path, including the empty one of a bare "--cmnds".
			cmnd.get_cmds_in_path(path, names);
			std::sort(names.begin(), names.end());
			for (const std::string& name : names) printf("%s\n", name.c_str());
		}
		end_informational();
	}
	if (has_option("--version")) {
		printf("%s\n", installer_version_text);
		end_informational();
	}
	if (has_option("-h") || has_option("--help")) {
		fputs(UTL_cmdline_usage, stdout);
		end_informational();
	}
	return 0;
}

bool UTL_cmdline::has_option(const char* key) const { return options.count(key) != 0; }

std::string UTL_cmdline::get_option(const char* key) const
{
	// Uses find because operator[] would insert the missing key, and has_option would then report
	// it as given.
	auto it = options.find(key);
	return it == options.end() ? std::string() : it->second;
}

void UTL_cmdline::get_options(std::map<std::string, std::string>& out) const { out = options; }

// Static, so it reads the global object and not the instance a caller may hold.
bool UTL_cmdline::no_alerts()
{
	return cmdline.has_option("--fps_test") || cmdline.has_option("--qa_script");
}

void UTL_cmdline::set_datarefs()
{
	// sizeof counts the terminating zero, hence the minus one: plen is 7.
	const size_t plen = sizeof(dref_prefix) - 1;
	for (const auto& opt : options) {
		const std::string& key = opt.first;
		// The strict size test passes over a bare "--dref:". For "--dref:a/b=1" the key is
		// "--dref:a/b", and data_ref gets "a/b".
		if (key.size() > plen && key.compare(0, plen, dref_prefix) == 0) (void)data_ref(key.c_str() + plen);
	}
}
