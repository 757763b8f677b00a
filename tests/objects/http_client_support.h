// Shared set-up of the HTTP client tests: a fresh client per test (the
// process-wide one, emptied), the log in a scratch folder, the frame clock
// at 0, and a polling loop.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Quorvex/LIN/LIN_socket.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_settings.h"
#include "Quorvex/objects/http.h"
#include "Quorvex/objects/xtim.h"
#include "objects/http_forget.h"
#include "testsupport/qvlog.h"
#include "testsupport/qvtest.h"

class ClientTest : public testing::Test {
protected:
	void SetUp() override
	{
		KVRNSocket::StartupNetworking();
		forget_http_client();
		UTL_reread_settings();  // as the environment is now
		xtim.real_time = 0;
		snprintf(mnw.platform_text, sizeof(mnw.platform_text), "LIN_64bit");
		logfile.open(dir / "log.txt");
	}

	void TearDown() override { forget_http_client(); }

	std::string log() { return logfile.text(); }

	// Calls net_check once per "frame" until it gives a result. With
	// settled, stops 50 calls after *settled turns true (the peer has sent
	// all it will). Returns the last result.
	int fetch(int id, const std::string& host, const std::string& path, const std::string& local,
		const std::atomic<bool>* settled = nullptr)
	{
		auto start = std::chrono::steady_clock::now();
		int after = 0;
		for (;;) {
			int r = http.net_check(id, host, path, local);
			if (r != 0) return r;
			if (settled && settled->load() && ++after > 50) return 0;
			if (std::chrono::steady_clock::now() - start > qvt::patience) {
				ADD_FAILURE() << "no result from " << host << path;
				return 0;
			}
			usleep(200);
		}
	}

	qvt::TempDir dir;
	qvt::LogFile logfile;
};

// What the client shows of its work on its streams: a call that leaves it
// as it was waited for the network.
inline std::string http_progress()
{
	std::string s;
	for (const auto& [id, st] : http.streams) {
		s += std::to_string(id) + (st->dns_job ? " looking up" : "");
		if (const down_class* c = st->conn)
			s += " " + std::to_string(c->received) + " " + std::to_string(c->in_bytes.size()) + " " +
				std::to_string(c->out_bytes.size()) + " " + std::to_string(c->headers_done) + " " +
				std::to_string(reinterpret_cast<uintptr_t>(c->socket));
		s += "|";
	}
	return s;
}
