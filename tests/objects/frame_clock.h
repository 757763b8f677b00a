// The frame clock of tests that drive the HTTP client against real servers
// frame by frame.
#pragma once

#include <algorithm>
#include <chrono>

#include "Quorvex/objects/http.h"
#include "Quorvex/objects/xtim.h"

// Moves the frame clock on by dt; while a request has waited for its server
// for over a minute of frame time, only as far as the real clock moved
// since the last step. However fast the frames turn, a reply that is slow
// on a busy machine must not time out in frame time.
inline void frame_clock_step(float dt)
{
	static auto last = std::chrono::steady_clock::now();
	const auto now = std::chrono::steady_clock::now();
	const float real = std::chrono::duration<float>(now - last).count();
	last = now;
	for (const auto& [id, s] : http.streams) {
		(void)id;
		const down_class* c = s->conn;
		const bool waiting = c && c->socket && !(c->headers_done && c->content_length == c->received);
		if (waiting && xtim.real_time - c->last_activity > 60) {
			xtim.real_time += std::min(dt, real);
			return;
		}
	}
	xtim.real_time += dt;
}
