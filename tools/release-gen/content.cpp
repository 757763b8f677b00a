/*
 * Turns a kind, a seed and a size into bytes in the caller's buffer. A script is its fixed text
 * repeated or cut to the size; text and binary content draw on one generator seeded per call. The
 * order and number of draws are therefore part of the result: one draw more or less changes what
 * follows it. Binary content is laid down segment by segment, and its readable segments come from
 * the same word writer as whole text files.
 */
#include "content.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace relgen {

namespace {

const char* const words[] = {
	"aircraft", "altitude", "heading", "runway", "taxiway", "approach", "flaps", "gear",
	"throttle", "mixture", "propeller", "rudder", "aileron", "elevator", "trim", "pitch",
	"roll", "yaw", "engine", "fuel", "oil", "pressure", "temperature", "airspeed",
	"vertical", "speed", "knots", "feet", "meters", "degrees", "north", "south",
	"east", "west", "wind", "gust", "visibility", "cloud", "ceiling", "layer",
	"texture", "object", "model", "light", "beacon", "strobe", "panel", "gauge",
	"needle", "switch", "button", "knob", "radio", "frequency", "com1", "nav2",
	"transponder", "squawk", "autopilot", "vnav", "lnav", "glide", "slope", "localizer",
	"marker", "outer", "middle", "inner", "tower", "ground", "center", "departure",
	"arrival", "holding", "pattern", "final", "base", "downwind", "crosswind", "upwind",
	"the", "a", "of", "and", "to", "in", "is", "for", "with", "on", "at", "by", "from",
	"set", "get", "value", "default", "enabled", "disabled", "true", "false", "none",
	"scenery", "terrain", "mesh", "overlay", "airport", "navaid", "fix", "airway"};
constexpr size_t n_words = sizeof(words) / sizeof(words[0]);

const char* const separators[] = {" ", " ", " ", " ", ", ", " = ", "\n", "\n", "\t", ": ", "\n\n", " ("};
constexpr size_t n_separators = sizeof(separators) / sizeof(separators[0]);

// Writes exactly [at, end) of out, which must already be that large; the last word or separator is
// cut where the room ends. One draw serves a whole step: its low four bits choose number or word,
// higher bits choose which, and those from bit 32 up the separator.
void text_range(Rng& rng, std::vector<char>& out, size_t at, size_t end)
{
	char num[32];
	while (at < end) {
		uint64_t r = rng.next();
		size_t room = end - at;
		const char* w;
		size_t len;
		if ((r & 15) == 0) {
			// a number, as configuration files hold many
			int n = (r >> 8) % 100000;
			// For n = 12345 this gives "1763" or "1763.345"; the plain format just leaves the
			// second argument unused.
			len = size_t(snprintf(num, sizeof num, (r >> 40) & 1 ? "%d" : "%d.%03d", n / 7, n % 1000));
			w = num;
		} else {
			w = words[(r >> 8) % n_words];
			len = strlen(w);
		}
		size_t take = std::min(len, room);
		memcpy(out.data() + at, w, take);
		at += take;
		if (at >= end) break;
		const char* sep = separators[(r >> 32) % n_separators];
		take = std::min(strlen(sep), end - at);
		memcpy(out.data() + at, sep, take);
		at += take;
	}
}

}  // namespace

const std::string& script_text()
{
	static const std::string text =
		"#!/bin/sh\n"
		"# Stand-in for the simulator in generated test releases.\n"
		"[ -n \"$QV_SIM_MARKER\" ] && echo \"$0\" > \"$QV_SIM_MARKER\"\n"
		"exit 0\n";
	return text;
}

void make_content(Kind kind, uint64_t seed, uint64_t size, std::vector<char>& out)
{
	out.resize(size);
	Rng rng(seed);
	if (kind == Kind::script) {
		const std::string& text = script_text();
		for (size_t i = 0; i < size; i++) out[i] = text[i % text.size()];
		return;
	}
	if (kind == Kind::text) {
		text_range(rng, out, 0, size);
		return;
	}
	// Binary: segments of a few hundred bytes to 16 KiB.
	size_t at = 0;
	while (at < size) {
		uint64_t r = rng.next();
		// The low 14 bits give 256 to 16639 bytes, cut to what is left.
		size_t len = std::min<size_t>(size - at, 256 + (r & 16383));
		unsigned what = (r >> 16) % 100;
		char* p = out.data() + at;
		if (what < 45) {
			// incompressible (packed or encrypted data)
			size_t i = 0;
			for (; i + 8 <= len; i += 8) {
				uint64_t v = rng.next();
				memcpy(p + i, &v, 8);
			}
			// This draw is made even when len is a multiple of 8 and no tail is left to copy.
			uint64_t v = rng.next();
			memcpy(p + i, &v, len - i);
		} else if (what < 72) {
			// slowly varying little-endian 32-bit values (coordinates, samples)
			uint32_t v = uint32_t(rng.next());
			unsigned spread = 1u << (6 + (r >> 32) % 14);
			size_t i = 0;
			for (; i + 4 <= len; i += 4) {
				// Unsigned wrap-around makes the negative steps: a spread of 64 moves v by -32 to
				// 31.
				v += uint32_t(rng.below(spread)) - spread / 2;
				memcpy(p + i, &v, 4);
			}
			memset(p + i, 0, len - i);
		} else if (what < 87 && at >= 64) {
			// repeat of earlier bytes, lightly changed
			size_t from = rng.below(at), period = at - from;
			// The source ends where the segment starts, so no copy overlaps. With at = 1000, from
			// = 900 and len = 256, the pieces are 100, 100 and 56 bytes.
			for (size_t i = 0; i < len; i += period) memcpy(p + i, out.data() + from, std::min(period, len - i));
			for (size_t k = len / 64 + 1; k; k--) p[rng.below(len)] = char(rng.next());
		} else if (what < 91) {
			// Also takes the repeat's share while fewer than 64 bytes come before the segment.
			memset(p, int(r >> 56) & 1 ? 0 : int(r >> 48), len);
		} else {
			text_range(rng, out, at, at + len);
		}
		at += len;
	}
}

}  // namespace relgen
