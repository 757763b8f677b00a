// The window's pace for the bench drivers: the engine's per-frame calls
// made once a turn, 60 turns a second at most, the processors left free in
// between, as the installer's window turns while nothing is drawn.
#pragma once

#include <functional>

namespace qvb {

constexpr double turn_period_s = 1.0 / 60;

struct pace_stats {
	long turns = 0;
	// The longest turn: the time the turn's calls took, in ms, and which.
	double longest_ms = 0;
	long longest_turn = 0;
	double seconds = 0;  // from the first turn to the end of the last
};

// Calls turn once a turn until it returns true. A turn begins a period after
// the one before began, at once when that one took longer; the wait sleeps.
pace_stats run_at_window_pace(const std::function<bool()>& turn);

// The process's peak resident memory so far, in MB.
double peak_memory_mb();

}  // namespace qvb
