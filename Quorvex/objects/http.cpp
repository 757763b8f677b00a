/*
 * Fetches files over HTTP by polling: each net_check call moves one numbered stream a step. A new
 * request first gets its host's address from the cache or a pool thread, then goes out on the
 * stream's connection, a kept one if it still fits. Later calls pump that connection until the
 * body is whole, the reply fails or the server stays silent too long. A failed transfer drops the
 * connection and leaves its cause in the stream record; success keeps it for the next request.
 */
#include "Quorvex/objects/http.h"

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/LIN/LIN_socket.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_settings.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/xtim.h"

http_class http;

namespace {
// A line break in the host would end the request line or a header early, so net_check refuses such
// bytes before a request is built.
bool has_control_byte(const std::string& s)
{
	for (unsigned char c : s)
		if (c < 0x20) return true;
	return false;
}

std::string user_agent()
{
	return std::string(installer_version_text) + (stg.get_beta ? "-beta-" : "-final-") + mnw.platform_text;
}
}  // namespace

bool http_split_host(const std::string& host, std::string& name, unsigned short& port)
{
	name = host;
	port = 80;
	size_t colon = host.rfind(':');
	if (colon == std::string::npos) return true;
	std::string digits = host.substr(colon + 1);
	// At most five digits keep the sum at 99999 or less, so it cannot wrap before the range test:
	// "host:8080" gives 8080, while "host:" and "host:0" fail.
	if (digits.empty() || digits.size() > 5) return false;
	unsigned value = 0;
	for (char c : digits) {
		if (c < '0' || c > '9') return false;
		value = value * 10 + static_cast<unsigned>(c - '0');
	}
	if (value == 0 || value > 65535) return false;
	name = host.substr(0, colon);
	port = static_cast<unsigned short>(value);
	return !name.empty();
}

http_class::~http_class()
{
	for (auto& [id, s] : streams) {
		(void)id;
		// A look-up still running on a pool thread writes into its record.
		if (s->dns_job) continue;
		delete s->conn;
		delete s;
	}
	streams.clear();
}

void http_class::make_stream_if_needed(int id)
{
	if (!streams.count(id)) streams[id] = new http_stream_t;
}

void* http_class::async_dns_lookup(void* arg)
{
	// Runs on a pool thread; net_check leaves dns_host alone while dns_job is set and reads
	// dns_address only once the job is done.
	http_stream_t* s = static_cast<http_stream_t*>(arg);
	s->dns_address = KVRNSocket::LookupAddress(s->dns_host.c_str());
	return nullptr;
}

const char* http_class::ProxyHost(const char* host) { return proxy_host.empty() ? host : proxy_host.c_str(); }

unsigned short http_class::ProxyPort(unsigned short port)
{
	return proxy_port_int != 0 ? static_cast<unsigned short>(proxy_port_int) : port;
}

int http_class::net_check(
	int id, std::string host, std::string path, const std::string& local_path, int64_t max_body, int64_t memory_body)
{
	make_stream_if_needed(id);
	http_stream_t* s = streams[id];

	// Equal counts mean the last reply is whole, so a call after a result of 1 starts a new
	// request. While a reply is unfinished, content_length is -1 or above received and this block
	// is skipped.
	if (!s->conn || s->conn->content_length == s->conn->received) {
		s->file_error = 0;
		s->failure = 0;
		s->failure_status = 0;
		std::string name;
		unsigned short port = 80;
		if (has_control_byte(host) || has_control_byte(path) || !http_split_host(host, name, port)) {
			s->failure = failed_address;
			return 2;
		}

		if (!s->dns_job && !dns_cache.count(host)) {
			s->dns_host = ProxyHost(name.c_str());
			s->dns_address = 0;
			s->dns_job = THREAD_run_async(async_dns_lookup, s);
		}
		if (s->dns_job && THREAD_is_done(s->dns_job, 0)) {
			THREAD_cleanup(s->dns_job);
			s->dns_job = nullptr;
			// A failed look-up is not kept: the next request asks again.
			if (s->dns_address == 0) {
				s->failure = failed_lookup;
				s->told_here = 0;
				return 2;
			}
			dns_cache[host] = s->dns_address;
		}
		auto cached = dns_cache.find(host);
		// Still looking up: nothing runs on the stream meanwhile.
		if (cached == dns_cache.end()) return 0;

		if (!host.empty() && host.back() == '/')
			__MACIBM_alert(0, "net_check error! You have a dirchar at the end of the server name!", "You should not!",
				"Our convention is that a server name is simply a server name... with no slash!", host, 3,
				"Quorvex/objects/http", 373);
		if (path.empty() || path[0] != '/')
			__MACIBM_alert(0, "net_check error! You do not have a dirchar at the beginning of the directory name!",
				"You should!",
				"Our convention is that a directory name does start with a slash because it must include the hard "
				"drive,which is a dir char on unix!",
				path, 3, "Quorvex/objects/http", 374);

		std::map<std::string, std::string> headers;
		// The credentials are added only when the host matches the configured one exactly, any
		// port included, and the path holds "/art/beta".
		if (!UTL_dev_host().empty() && !UTL_dev_user().empty() && host == UTL_dev_host() &&
			path.find("/art/beta") != std::string::npos)
			headers["Authorization"] = "Basic " + base64(UTL_dev_user() + ":" + UTL_dev_password());
		headers["Host"] = host;
		headers["User-agent"] = user_agent();

		unsigned long address = cached->second;
		unsigned short target_port = ProxyPort(port);
		if (s->conn && !s->conn->ConnectedTo(address, target_port)) {
			delete s->conn;
			s->conn = nullptr;
		}
		if (!s->conn) s->conn = new down_class(address, target_port, clock);
		s->conn->MakeRequest(path.c_str(), false, headers, nullptr, 0, local_path.c_str());
		// Set after MakeRequest, which resets both limits to -1, and before DoProcessing, which
		// can reach the end of the headers and read them.
		s->conn->max_body = max_body;
		s->conn->memory_body = memory_body;
	}

	down_class* c = s->conn;
	if (!c) return 0;
	const int64_t body = c->received;
	const size_t head = c->in_bytes.size();
	// The two counts can miss progress: a reply with Content-Length 0 read in one go leaves both
	// at 0, and only headers_done changes.
	const bool had_head = c->headers_done;
	c->DoProcessing();
	// One read a turn: while bytes come, the next turn must not wait.
	if (drives_frames && (c->received != body || c->in_bytes.size() != head || c->headers_done != had_head))
		WIN_frame_busy();

	if (c->IsDone() || c->IsComplete() || c->IsErr()) {
		if (drives_frames) WIN_frame_busy();
		// IsDone also holds when the server merely closed, so success needs a whole body, a 2xx
		// status and no error; a redirect counts as a failure. The connection stays, since it
		// holds any body kept in memory.
		if (!c->IsErr() && c->status_code >= 200 && c->status_code <= 299 && c->IsComplete()) {
			s->told_here = 0;
			return 1;
		}
		s->file_error = c->file_error;
		// No descriptor or memory left for the socket: this process's
		// limit, not the server's silence.
		if (!s->file_error && !c->headers_done) {
			const int os = c->GetOSErr();
			if (os == EMFILE || os == ENFILE || os == ENOMEM || os == ENOBUFS) s->file_error = os;
		}
		// Must be worked out before told_here is overwritten; a failure with no local cause stores
		// 0 there, so the next local one is logged again.
		const bool told = s->once_per_reason && s->file_error && s->file_error == s->told_here;
		s->told_here = s->file_error;
		if (!told) {
			std::ostringstream o;
			o << "HTTP Error for " << local_path << "\n"
			  << "   server     =" << host << "\n"
			  << "   file       =" << path << "\n"
			  << "   IsDone     =" << (c->IsDone() ? 1 : 0) << "\n"
			  << "   IsComplete =" << (c->IsComplete() ? 1 : 0) << "\n"
			  << "   IsErr      =" << (c->IsErr() ? 1 : 0) << "\n"
			  << "   GetStat    =" << c->GetStat() << "\n"
			  << "   GetOSErr   =" << c->GetOSErr() << "\n"
			  << "   response   =" << c->reason << " (#" << c->status_code << ")\n\n";
			xer << o.str();
		}
		// The status is tested first, so a 404 that also broke a limit is reported as a status
		// failure. A 200 reply whose file could not be made can end as failed_short, and
		// file_error tells it apart.
		if (c->headers_done && (c->status_code < 200 || c->status_code > 299)) {
			s->failure = failed_status;
			s->failure_status = c->status_code;
		} else if (c->over_max_body) {
			s->failure = failed_oversize;
		} else if (c->malformed) {
			s->failure = failed_malformed;
		} else {
			s->failure = c->headers_done || c->received > 0 ? failed_short : failed_connect;
		}
		delete c;
		s->conn = nullptr;
		return 2;
	}

	// Bytes of an unfinished header block do not move last_activity, so a reply that trickles in
	// there still times out. The connection stamps it with the clock it was created with, so clock
	// must not change during a transfer.
	if ((clock ? clock() : xtim.real_time) > c->last_activity + 240.0) {
		char percent[32];
		// A length of 0 cannot reach the division, since an empty body already counted as complete
		// above.
		if (c->content_length == -1)
			snprintf(percent, sizeof(percent), "-1");
		else
			snprintf(percent, sizeof(percent), "%g",
				static_cast<double>(c->received) * 100.0 / static_cast<double>(c->content_length));
		std::ostringstream o;
		o << "Timeout for " << local_path << "\n"
		  << "   server     =" << host << "\n"
		  << "   file       =" << path << "\n"
		  << "   status     =" << c->GetStat() << "\n"
		  << "   complete   =" << percent << "\n\n";
		xer << o.str();
		s->failure = failed_silent;
		s->told_here = 0;
		delete c;
		s->conn = nullptr;
		return 2;
	}
	return 0;
}
