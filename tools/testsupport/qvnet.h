// Network peers for the tests, on loopback only (127.0.0.0/8):
//  - qvt::Nginx: Debian's nginx started with a generated configuration, as
//    one or more web servers on 127.0.0.2, 127.0.0.3, ... (one port for all,
//    each with its own document root) and optionally a forward proxy for
//    plain HTTP on 127.0.0.1 at the same port. Everything it writes stays in
//    the folder it is given; it runs as the current user.
//  - qvt::ScriptedServer: a small TCP server whose connections follow a
//    script, for what real servers do only when things go wrong.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/qvtest.h"

namespace qvt {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int free_port();

// A listener on 127.0.0.1 that never accepts, with the smallest queue:
// once the queue is full, further connection attempts stay in progress.
// Returns its descriptor (the caller closes it) and stores its port.
int never_accepting_listener(int& port);

class Nginx {
public:
	struct Options {
		int sites = 1;               // web servers on 127.0.0.2, 127.0.0.3, ...
		int keepalive_timeout_ms = -1;  // < 0: nginx's default (75 s); 0 turns keep-alive off
		bool proxy = false;           // a forward proxy on 127.0.0.1
	};
	// One line of the access log.
	struct Hit {
		std::string server;      // address:port that took the request
		long connection = 0;     // nginx's connection serial number
		int connection_requests = 0;
		int status = 0;
		long long bytes = 0;     // body bytes sent
		std::string request;     // the request line as received
		std::string user_agent;
		std::string host;        // the Host header
	};

	// Files go under dir (made when missing).
	explicit Nginx(const std::string& dir);
	~Nginx();
	Nginx(const Nginx&) = delete;
	Nginx& operator=(const Nginx&) = delete;

	static bool available();  // the nginx program is installed
	// Starts on a free port (retrying on a clash) and returns once it is
	// accepting. False with the reason in error() when it cannot.
	bool start(const Options& options);
	bool start() { return start(Options()); }
	void stop();
	const std::string& error() const { return why; }

	int port() const { return listen_port; }
	std::string address(int site) const;  // "127.0.0.2" for site 0
	std::string host(int site) const;     // "127.0.0.2:<port>"
	std::string root(int site) const;     // the site's document root, ending in '/'
	std::string proxy_address() const { return "127.0.0.1"; }
	// Writes a file under a site's root, making folders.
	void put(int site, const std::string& path, const std::string& bytes) const;

	// The access log so far (web sites and proxy alike).
	std::vector<Hit> hits() const;
	std::vector<Hit> hits_of(int site) const;
	std::vector<Hit> proxy_hits() const;
	// Waits until the log holds at least n lines for the site (-1: the
	// proxy); nginx logs a request only after its reply has gone out.
	bool wait_hits(int site, size_t n, int timeout_ms = 300000) const;
	// Distinct connections that carried requests to a site.
	int connections(int site) const;
	// Returns once the log holds every request nginx finished before the
	// call: it sends a request of its own to each site and waits until each
	// is logged (one nginx process logs its requests as it finishes them).
	// These requests are left out of hits(). False on time-out.
	bool sync_log() const;

private:
	bool start_once(const Options& options, int port);

	std::string dir;
	std::string why;
	int listen_port = 0;
	int site_count = 0;
	bool with_proxy = false;
	int pid = -1;
};

// One accepted connection, as its script sees it.
class ScriptedServer;
class ScriptedConn {
public:
	ScriptedConn(int fd, ScriptedServer& server) : fd(fd), server(server) {}
	~ScriptedConn() { close(); }
	ScriptedConn(const ScriptedConn&) = delete;
	ScriptedConn& operator=(const ScriptedConn&) = delete;
	// Reads up to the end of a request head (an empty line) and returns it;
	// "" when the client closed or nothing came within timeout_ms (the
	// tests' patience unless told).
	std::string read_request(int timeout_ms = static_cast<int>(std::chrono::milliseconds(patience).count()));
	bool send(const std::string& bytes);
	// One piece of pause_ms apart, piece bytes each.
	bool send_slowly(const std::string& bytes, size_t piece, int pause_ms);
	void close();  // orderly: the client reads the end of the data
	void reset();  // abortive: the client gets a reset
	// Keeps the connection open and silent until the client closes it or
	// the server stops.
	void hold();
	// Waits until the client closes; false on time-out (the tests'
	// patience unless told).
	bool wait_closed(int timeout_ms = static_cast<int>(std::chrono::milliseconds(patience).count()));
	int descriptor() const { return fd; }
	// The server is stopping: scripts that wait on the test give up.
	bool stopped() const;
	std::string pending;  // bytes read past the last request head

private:
	// Waits until fd is readable; false when the server stops or time runs out.
	bool wait_readable(int timeout_ms);

	int fd;
	ScriptedServer& server;
};

class ScriptedServer {
public:
	using Script = std::function<void(ScriptedConn&)>;
	ScriptedServer() = default;
	~ScriptedServer();
	ScriptedServer(const ScriptedServer&) = delete;
	ScriptedServer& operator=(const ScriptedServer&) = delete;

	// Listens on address at a free port. Connection n runs scripts[n], the
	// last script runs for every further one; each connection has its own
	// thread and is closed when its script returns.
	bool start(std::vector<Script> scripts, const std::string& address = "127.0.0.1");
	void stop();
	int port() const { return listen_port; }
	std::string host() const;  // "address:port"
	int accepted() const { return accept_count.load(); }
	// Every request head read by any script, in the order read.
	std::vector<std::string> requests() const;

private:
	friend class ScriptedConn;
	void serve();

	std::vector<Script> scripts;
	std::string addr;
	int listen_fd = -1;
	int listen_port = 0;
	std::atomic<int> accept_count{0};
	std::atomic<bool> stopping{false};
	std::thread acceptor;
	mutable std::mutex lock;
	std::vector<std::thread> workers;
	std::vector<int> open_fds;  // connections whose script still runs
	std::vector<std::string> heads;
};

// A complete reply with a Content-Length.
std::string http_reply(int status, const std::string& reason, const std::string& body,
	const std::string& extra_headers = "");

}  // namespace qvt
