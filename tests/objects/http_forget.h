// Empties the process's HTTP client between tests: streams, connections,
// remembered look-ups and the proxy go, so the next test starts as the
// first did.
#pragma once

#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/objects/http.h"

inline void forget_http_client()
{
	for (auto& [id, s] : http.streams) {
		(void)id;
		if (s->dns_job) {
			THREAD_is_done(s->dns_job, -1);
			THREAD_cleanup(s->dns_job);
		}
		delete s->conn;
		delete s;
	}
	http.streams.clear();
	http.dns_cache.clear();
	http.proxy_host.clear();
	http.proxy_port.clear();
	http.proxy_port_int = 0;
}
