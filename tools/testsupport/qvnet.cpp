/*
 * Runs a real nginx and a scripted TCP server on loopback addresses. For nginx it writes a
 * configuration, forks the program, waits until its addresses accept, and learns what was
 * requested by parsing the access log afresh at each query. The scripted server has one accepting
 * thread and one thread per connection, whose script reads and sends through a connection object.
 * Those threads share the request heads and the list of open sockets under the server's lock, and
 * waits are cut into short polls so that a stop is noticed.
 */
#include "testsupport/qvnet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "testsupport/qvtest.h"

namespace qvt {

namespace {
using clock_type = std::chrono::steady_clock;

int ms_since(clock_type::time_point t)
{
	return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - t).count());
}

// Port 0 makes bind choose a free port, which the callers read back with getsockname.
sockaddr_in loopback(const std::string& address, int port)
{
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_port = htons(static_cast<uint16_t>(port));
	inet_pton(AF_INET, address.c_str(), &a.sin_addr);
	return a;
}

bool can_connect(const std::string& address, int port)
{
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0) return false;
	sockaddr_in a = loopback(address, port);
	bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
	close(fd);
	return ok;
}

std::string nginx_program()
{
	for (const char* p : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
		if (access(p, X_OK) == 0) return p;
	return "";
}

// The request path of sync_log's own requests.
const char kLogMarker[] = "/qv-log-marker-";

// The next double-quoted field from pos on.
std::string quoted(const std::string& line, size_t& pos)
{
	size_t a = line.find('"', pos);
	if (a == std::string::npos) return "";
	size_t b = line.find('"', a + 1);
	// An unclosed quote takes the rest of the line; pos then lies past the end, so further calls
	// find nothing and return "".
	if (b == std::string::npos) b = line.size();
	pos = b + 1;
	return line.substr(a + 1, b - a - 1);
}
}  // namespace

int free_port()
{
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in a = loopback("127.0.0.1", 0);
	int port = 0;
	if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
		socklen_t len = sizeof(a);
		getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
		port = ntohs(a.sin_port);
	}
	// Closing gives the port up again, so another program can take it before the caller binds it.
	// The result is 0 when bind failed.
	close(fd);
	return port;
}

int never_accepting_listener(int& port)
{
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_in a = loopback("127.0.0.1", 0);
	port = 0;
	// On failure the descriptor is still returned for the caller to close, and port stays 0.
	if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 0) != 0) return fd;
	socklen_t len = sizeof(a);
	getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
	port = ntohs(a.sin_port);
	return fd;
}

std::string http_reply(int status, const std::string& reason, const std::string& body,
	const std::string& extra_headers)
{
	// The empty line follows extra_headers directly, so each extra header must bring its own
	// "\r\n". A body of "hi" gives "Content-Length: 2".
	return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
		std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" + body;
}

// ---------------------------------------------------------------------------

Nginx::Nginx(const std::string& folder) : dir(folder)
{
	if (dir.empty() || dir.back() != '/') dir += '/';
	make_dirs(dir);
}

Nginx::~Nginx() { stop(); }

bool Nginx::available() { return !nginx_program().empty(); }

std::string Nginx::address(int site) const { return "127.0.0." + std::to_string(site + 2); }

std::string Nginx::host(int site) const { return address(site) + ":" + std::to_string(listen_port); }

std::string Nginx::root(int site) const { return dir + "site" + std::to_string(site) + "/"; }

void Nginx::put(int site, const std::string& path, const std::string& bytes) const
{
	// root() already ends in '/', so a leading one is dropped: "/a/b.txt" for site 0 becomes
	// "site0/a/b.txt" under dir, and "site0/a/" is made first.
	std::string full = root(site) + (path.size() && path[0] == '/' ? path.substr(1) : path);
	make_dirs(full.substr(0, full.rfind('/') + 1));
	write_file(full, bytes);
}

bool Nginx::start(const Options& options)
{
	stop();
	if (!available()) {
		why = "nginx is not installed";
		return false;
	}
	// Another test may take the port between our look and nginx's bind.
	for (int attempt = 0; attempt < 20; ++attempt)
		if (start_once(options, free_port())) return true;
	return false;
}

bool Nginx::start_once(const Options& o, int port)
{
	listen_port = port;
	site_count = o.sites;
	with_proxy = o.proxy;
	for (const char* sub : {"tmp/", "logs/"}) make_dirs(dir + sub);
	for (int i = 0; i < o.sites; ++i) make_dirs(root(i));
	// A pid file left by an earlier run would pass for the new process's sign of readiness in the
	// wait below.
	unlink((dir + "nginx.pid").c_str());
	// Starting without the old log keeps earlier runs out of hits().
	unlink((dir + "access.log").c_str());

	std::ostringstream c;
	// With neither daemon nor master, the forked process is itself the server, so pid is the one
	// process to watch and to signal.
	c << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
	  << "pid " << dir << "nginx.pid;\n"
	  << "error_log " << dir << "error.log info;\n"
	  << "events { worker_connections 512; }\n"
	  << "http {\n"
	  << "  default_type application/octet-stream;\n"
	  << "  log_format qv '$server_addr:$server_port $connection $connection_requests $status "
		 "$body_bytes_sent \"$request\" \"$http_user_agent\" \"$http_host\"';\n"
	  << "  access_log " << dir << "access.log qv;\n";
	for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
		c << "  " << t << "_temp_path " << dir << "tmp/" << t << ";\n";
	if (o.keepalive_timeout_ms >= 0) c << "  keepalive_timeout " << o.keepalive_timeout_ms << "ms;\n";
	for (int i = 0; i < o.sites; ++i)
		c << "  server {\n    listen " << address(i) << ":" << port << ";\n    root " << root(i)
		  << ";\n    location / { }\n  }\n";
	// The proxy takes its target from each request's Host header. No resolver is configured, so
	// that header has to hold a numeric address, such as host() returns.
	if (o.proxy)
		c << "  server {\n    listen " << proxy_address() << ":" << port << ";\n"
		  << "    location / {\n"
		  << "      proxy_pass http://$http_host$request_uri;\n"
		  << "      proxy_http_version 1.1;\n"
		  << "      proxy_set_header Connection \"\";\n"
		  << "    }\n  }\n";
	c << "}\n";
	std::string conf = dir + "nginx.conf";
	write_file(conf, c.str());

	std::string program = nginx_program();
	std::string error_log = dir + "error.log";
	std::string out = dir + "nginx.out";
	pid_t parent = getpid();
	pid = fork();
	if (pid == 0) {
		// nginx ends with the test, even when the test crashes or is killed
		// (one process: the configuration turns the master off).
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		// The parent may have died before prctl took effect, and then no signal would come; a
		// changed parent id shows this. The id was taken before the fork for this comparison.
		if (getppid() != parent) _exit(127);
		int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (fd >= 0) {
			dup2(fd, 1);
			dup2(fd, 2);
			close(fd);
		}
		int null_in = open("/dev/null", O_RDONLY);
		if (null_in >= 0) dup2(null_in, 0);
		execl(program.c_str(), "nginx", "-p", dir.c_str(), "-c", conf.c_str(), "-e", error_log.c_str(),
			static_cast<char*>(nullptr));
		// Reached only when execl fails; the parent then sees the child end and reports it as a
		// failed start.
		_exit(127);
	}
	if (pid < 0) {
		why = "fork failed";
		return false;
	}
	auto started = clock_type::now();
	while (ms_since(started) < 120000) {
		int status = 0;
		// A port clash shows up here as an early exit, and start() tries another port. The child
		// is reaped by this call, so pid is cleared to keep stop() from signalling an id that may
		// since belong to another process.
		if (waitpid(pid, &status, WNOHANG) == pid) {
			pid = -1;
			why = "nginx ended at start: " + read_file(out) + read_file(error_log);
			return false;
		}
		// The pid file is written once every listening socket is bound.
		if (exists(dir + "nginx.pid") && !read_file(dir + "nginx.pid").empty()) {
			// A pid file alone is not enough: each site, and the proxy if there is one, must also
			// take a connection.
			bool all = true;
			for (int i = 0; i < o.sites && all; ++i) all = can_connect(address(i), port);
			if (o.proxy && all) all = can_connect(proxy_address(), port);
			if (all) return true;
		}
		usleep(10000);
	}
	why = "nginx did not start in time: " + read_file(error_log);
	stop();
	return false;
}

void Nginx::stop()
{
	// Besides skipping needless work, this keeps 0 and -1 away from kill(), which would signal the
	// process group or every process it may reach.
	if (pid <= 0) return;
	kill(pid, SIGTERM);
	auto asked = clock_type::now();
	int status = 0;
	while (waitpid(pid, &status, WNOHANG) == 0) {
		// After five seconds without an exit SIGKILL follows, and the blocking waitpid reaps the
		// process so that no zombie stays. The log files remain, so hits() still works after a
		// stop.
		if (ms_since(asked) > 5000) {
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			break;
		}
		usleep(5000);
	}
	pid = -1;
}

std::vector<Nginx::Hit> Nginx::hits() const
{
	std::vector<Hit> out;
	std::istringstream log(read_file(dir + "access.log"));
	std::string line;
	while (std::getline(log, line)) {
		Hit h;
		char server[64] = {};
		long long bytes = 0;
		// The order matches the configured log_format: five plain fields here, then three quoted
		// ones. A line that does not yield all five, such as one only partly written, is skipped.
		if (sscanf(line.c_str(), "%63s %ld %d %d %lld", server, &h.connection, &h.connection_requests, &h.status,
				&bytes) != 5)
			continue;
		h.server = server;
		h.bytes = bytes;
		size_t pos = 0;
		h.request = quoted(line, pos);
		h.user_agent = quoted(line, pos);
		h.host = quoted(line, pos);
		if (h.request.find(kLogMarker) != std::string::npos) continue;
		out.push_back(h);
	}
	return out;
}

std::vector<Nginx::Hit> Nginx::hits_of(int site) const
{
	std::vector<Hit> out;
	// A negative site selects the proxy's address; log lines are matched on address and port
	// together.
	std::string server = site < 0 ? proxy_address() + ":" + std::to_string(listen_port) : host(site);
	for (const Hit& h : hits())
		if (h.server == server) out.push_back(h);
	return out;
}

std::vector<Nginx::Hit> Nginx::proxy_hits() const { return hits_of(-1); }

bool Nginx::wait_hits(int site, size_t n, int timeout_ms) const
{
	auto start = clock_type::now();
	while (hits_of(site).size() < n) {
		if (ms_since(start) > timeout_ms) return false;
		usleep(2000);
	}
	return true;
}

int Nginx::connections(int site) const
{
	// One kept-alive connection logs the same serial number for each of its requests, so the set
	// counts it once.
	std::set<long> ids;
	for (const Hit& h : hits_of(site)) ids.insert(h.connection);
	return static_cast<int>(ids.size());
}

bool Nginx::sync_log() const
{
	static std::atomic<int> serial{0};
	const auto start = clock_type::now();
	// The time limit covers all sites together, not each one.
	const int timeout_ms = static_cast<int>(std::chrono::milliseconds(patience).count());
	for (int i = 0; i < site_count; ++i) {
		// Process id and serial make each marker different, so an earlier call's log line cannot
		// satisfy this one.
		const std::string marker = kLogMarker + std::to_string(getpid()) + "-" + std::to_string(serial++);
		int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		if (fd < 0) return false;
		sockaddr_in a = loopback(address(i), listen_port);
		// HTTP/1.0 without a keep-alive header makes nginx close after the reply, which ends the
		// read loop below.
		const std::string request = "GET " + marker + " HTTP/1.0\r\n\r\n";
		bool sent = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
			send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
		// The reply ends with the connection.
		char buf[4096];
		for (pollfd p = {fd, POLLIN, 0}; sent && ms_since(start) < timeout_ms;) {
			if (poll(&p, 1, 100) <= 0) continue;
			if (recv(fd, buf, sizeof(buf), 0) <= 0) break;
		}
		close(fd);
		if (!sent) return false;
		// The space that follows the path in the request line closes the match: without it, a
		// marker ending in "-1" would also be found in one ending in "-10".
		while (read_file(dir + "access.log").find(marker + " ") == std::string::npos) {
			if (ms_since(start) > timeout_ms) return false;
			usleep(1000);
		}
	}
	return true;
}

// ---------------------------------------------------------------------------

bool ScriptedConn::wait_readable(int timeout_ms)
{
	auto start = clock_type::now();
	while (fd >= 0 && !server.stopping.load()) {
		// Polls last 20 ms so that a stop is seen soon; a negative timeout_ms sets no limit. A
		// closed peer also counts as readable, and the caller's recv then tells the two apart.
		pollfd p{fd, POLLIN, 0};
		int n = poll(&p, 1, 20);
		if (n > 0) return true;
		if (timeout_ms >= 0 && ms_since(start) > timeout_ms) return false;
	}
	return false;
}

std::string ScriptedConn::read_request(int timeout_ms)
{
	auto start = clock_type::now();
	for (;;) {
		// pending is searched before the socket is read, because one recv may bring several
		// requests. If it holds two full heads, this call returns the first and the next call
		// returns the second without waiting.
		size_t end = pending.find("\r\n\r\n");
		if (end != std::string::npos) {
			std::string head = pending.substr(0, end + 4);
			pending.erase(0, end + 4);
			std::lock_guard<std::mutex> g(server.lock);
			server.heads.push_back(head);
			return head;
		}
		int left = timeout_ms - ms_since(start);
		// On a time-out, the part of a head already read stays in pending for a later call.
		if (left <= 0 || !wait_readable(left)) return "";
		char buf[4096];
		ssize_t n = recv(fd, buf, sizeof(buf), 0);
		if (n <= 0) return "";
		pending.append(buf, static_cast<size_t>(n));
	}
}

bool ScriptedConn::send(const std::string& bytes)
{
	size_t done = 0;
	while (done < bytes.size()) {
		if (fd < 0) return false;
		// The kernel may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL
		// turns a vanished peer into an error return where SIGPIPE would end the test program.
		ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
		if (n < 0 && errno == EINTR) continue;
		if (n <= 0) return false;
		done += static_cast<size_t>(n);
	}
	return true;
}

bool ScriptedConn::send_slowly(const std::string& bytes, size_t piece, int pause_ms)
{
	// piece must be above 0, or i would not advance. Ten bytes with a piece of 4 go out as 4, 4
	// and 2, with two pauses and none after the last.
	for (size_t i = 0; i < bytes.size(); i += piece) {
		if (server.stopping.load() || !send(bytes.substr(i, piece))) return false;
		if (i + piece < bytes.size()) usleep(static_cast<useconds_t>(pause_ms) * 1000);
	}
	return true;
}

void ScriptedConn::close()
{
	if (fd < 0) return;
	{
		// The descriptor leaves the list before it is closed; otherwise stop() could shut down an
		// unrelated socket that had been given the same number.
		std::lock_guard<std::mutex> g(server.lock);
		auto& v = server.open_fds;
		v.erase(std::remove(v.begin(), v.end(), fd), v.end());
	}
	::close(fd);
	fd = -1;
}

void ScriptedConn::reset()
{
	if (fd < 0) return;
	// Lingering for zero seconds makes the close drop unsent data and send a reset.
	linger l{1, 0};
	setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
	close();
}

bool ScriptedConn::stopped() const { return server.stopping.load(); }

void ScriptedConn::hold() { wait_closed(-1); }

// Bytes that arrive meanwhile are read and thrown away, bypassing pending. A failed recv, such as
// after a reset, counts as closed; a stopping server gives false.
bool ScriptedConn::wait_closed(int timeout_ms)
{
	auto start = clock_type::now();
	while (fd >= 0) {
		int left = timeout_ms < 0 ? -1 : timeout_ms - ms_since(start);
		if (timeout_ms >= 0 && left <= 0) return false;
		if (!wait_readable(left)) return false;
		char buf[4096];
		ssize_t n = recv(fd, buf, sizeof(buf), 0);
		if (n <= 0) return true;
	}
	return true;
}

ScriptedServer::~ScriptedServer() { stop(); }

std::string ScriptedServer::host() const { return addr + ":" + std::to_string(listen_port); }

bool ScriptedServer::start(std::vector<Script> s, const std::string& address)
{
	stop();
	scripts = std::move(s);
	addr = address;
	stopping = false;
	accept_count = 0;
	listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	int on = 1;
	setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
	sockaddr_in a = loopback(address, 0);
	if (bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listen_fd, 64) != 0) {
		::close(listen_fd);
		listen_fd = -1;
		return false;
	}
	socklen_t len = sizeof(a);
	getsockname(listen_fd, reinterpret_cast<sockaddr*>(&a), &len);
	listen_port = ntohs(a.sin_port);
	// The thread starts last because serve() reads the scripts and the listening descriptor
	// without the lock.
	acceptor = std::thread([this] { serve(); });
	return true;
}

void ScriptedServer::serve()
{
	while (!stopping.load()) {
		pollfd p{listen_fd, POLLIN, 0};
		if (poll(&p, 1, 20) <= 0) continue;
		int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
		if (fd < 0) continue;
		int index = accept_count++;
		// With two scripts, connections 0, 1, 2 and 3 run scripts 0, 1, 1 and 1. With none, the
		// connection is closed at once.
		Script script = scripts.empty() ? Script() : scripts[std::min<size_t>(index, scripts.size() - 1)];
		// Held until the worker is stored: its close() needs the same lock, so it cannot look for
		// its descriptor before that is listed.
		std::lock_guard<std::mutex> g(lock);
		open_fds.push_back(fd);
		workers.emplace_back([this, fd, script] {
			ScriptedConn conn(fd, *this);
			if (script) script(conn);
		});
	}
}

void ScriptedServer::stop()
{
	if (listen_fd < 0) return;
	stopping = true;
	// Once the acceptor has ended, no connection or worker can be added, so the steps below see
	// them all.
	if (acceptor.joinable()) acceptor.join();
	{
		// Wakes scripts that wait on their peer.
		std::lock_guard<std::mutex> g(lock);
		// Only a shutdown, since each ScriptedConn closes its own descriptor.
		for (int fd : open_fds) shutdown(fd, SHUT_RDWR);
	}
	// Joined without the lock, which the workers need in close(); holding it here would deadlock.
	for (std::thread& t : workers) t.join();
	workers.clear();
	::close(listen_fd);
	listen_fd = -1;
}

std::vector<std::string> ScriptedServer::requests() const
{
	std::lock_guard<std::mutex> g(lock);
	return heads;
}

}  // namespace qvt
