/*
 * Runs one TCP connection as a small state machine, which GetStatus advances with zero-timeout
 * select calls. An outgoing socket goes from idle through connecting to connected, while a
 * listening one returns to idle each time Accept is called. Reads and writes share
 * transfer_failed, which sorts errno into retry later, closed or error. The end of sending is
 * tracked separately for each side, so a read can tell when both have finished.
 */
#include "Quorvex/LIN/LIN_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
// Failures that mean the connection is gone rather than broken.
bool is_closed_errno(int e)
{
	switch (e) {
	case ECONNREFUSED:
	case ECONNABORTED:
	case ECONNRESET:
	case EHOSTUNREACH:
	case ENETDOWN:
	case ENETRESET:
	case ENETUNREACH:
	case ETIMEDOUT:
		return true;
	default:
		return false;
	}
}

void set_nonblocking(int fd)
{
	int on = 1;
	ioctl(fd, FIONBIO, &on);
}
}  // namespace

KVRNSocket::KVRNSocket(unsigned short port, bool listen)
	: descriptor(-1), status(status_idle), os_error(0), peer_released(false), released(false), listening(false)
{
	const char* failure = nullptr;
	descriptor = socket(AF_INET, SOCK_STREAM, 0);
	if (descriptor < 0) {
		failure = "LINUX: NET: I could not even create the socket! Uh-oh!\n";
	} else {
		int on = 1;
		// Turns off Nagle's algorithm so small writes are not held back. A failure is only
		// printed, and the socket is still used.
		if (setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0)
			printf("-----------------------Could not set TCP_NODELAY on port %d-------------\n", port);
		sockaddr_in local{};
		local.sin_family = AF_INET;
		local.sin_addr.s_addr = htonl(INADDR_ANY);
		local.sin_port = htons(port);
		if (bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
			failure = "LINUX: NET: I could not even bind the socket! Uh-oh!\n";
		} else {
			set_nonblocking(descriptor);
			if (listen) {
				listening = true;
				if (::listen(descriptor, 128) != 0) failure = "LINUX: NET: I could not start listening! Uh-oh!\n";
			}
		}
	}
	if (failure) {
		// No other call runs between the failing one and this line, so errno still belongs to it.
		// It is saved before fputs, which may change it.
		os_error = errno;
		fputs(failure, stderr);
		status = status_error;
	}
}

KVRNSocket::KVRNSocket(int fd)
	: descriptor(fd), status(status_connected), os_error(0), peer_released(false), released(false), listening(false)
{
	// On Linux an accepted descriptor does not inherit the listener's non-blocking mode, so it is
	// set again here.
	set_nonblocking(descriptor);
}

KVRNSocket::~KVRNSocket()
{
	if (descriptor >= 0) {
		shutdown(descriptor, SHUT_RDWR);
		close(descriptor);
	}
}

void KVRNSocket::Connect(unsigned long address, unsigned short port)
{
	// A socket that could not be made keeps the reason it could not.
	if (descriptor < 0) {
		status = status_error;
		return;
	}
	status = status_connecting;
	sockaddr_in peer{};
	peer.sin_family = AF_INET;
	// The address is already in network order and is copied as it is; only the port needs
	// swapping.
	peer.sin_addr.s_addr = static_cast<in_addr_t>(address);
	peer.sin_port = htons(port);
	if (connect(descriptor, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) == 0) {
		status = status_connected;
		return;
	}
	int e = errno;
	// The handshake is still under way: status stays at connecting, and later GetStatus calls find
	// the outcome.
	if (e == EINPROGRESS || e == EAGAIN) return;
	// Loopback refuses at once; report it as the refusal it is.
	if (is_closed_errno(e)) {
		status = status_closed;
		return;
	}
	fprintf(stderr, "LINUX: NET: Some sort of connect error! %d\n", e);
	status = status_error;
	os_error = e;
}

int KVRNSocket::GetStatus()
{
	if (status == status_idle && listening) {
		fd_set readable;
		FD_ZERO(&readable);
		FD_SET(descriptor, &readable);
		timeval zero{0, 0};
		// select wants the highest descriptor plus one, so descriptor 7 passes 8. A result of 0,
		// or an interrupted call, leaves the status alone for the next poll.
		int n = select(descriptor + 1, &readable, nullptr, nullptr, &zero);
		if (n > 0) {
			status = FD_ISSET(descriptor, &readable) ? status_connecting : status_closed;
		} else if (n < 0 && errno != EINTR) {
			os_error = errno;
			fprintf(stderr, "LINUX: NET: Some sort of socket error! %d\n", n);
			status = status_error;
		}
	} else if (status == status_connecting) {
		fd_set writable, failed;
		FD_ZERO(&writable);
		FD_ZERO(&failed);
		FD_SET(descriptor, &writable);
		FD_SET(descriptor, &failed);
		timeval zero{0, 0};
		int n = select(descriptor + 1, nullptr, &writable, &failed, &zero);
		if (n > 0) {
			bool ok = FD_ISSET(descriptor, &writable) && !FD_ISSET(descriptor, &failed);
			status = ok ? status_connected : status_closed;
		} else if (n < 0 && errno != EINTR) {
			os_error = errno;
			fprintf(stderr, "LINUX: NET: Some sort of socket error while connecting! %d (errno=%d sock=%d)\n", n,
				os_error, descriptor);
			status = status_error;
		}
	}
	return status;
}

int KVRNSocket::transfer_failed(const char* what)
{
	// Saved first, since fprintf may overwrite errno before it reaches os_error.
	int e = errno;
	if (e == EAGAIN || e == EWOULDBLOCK) return 0;
	if (is_closed_errno(e)) {
		status = status_closed;
		return -1;
	}
	fprintf(stderr, "LINUX: NET: Some sort of error while %s! %d\n", what, e);
	status = status_error;
	os_error = e;
	return -1;
}

int KVRNSocket::ReadData(void* buffer, long size)
{
	ssize_t n = recv(descriptor, buffer, static_cast<size_t>(size), 0);
	if (n > 0) return static_cast<int>(n);
	if (n < 0) return transfer_failed("recving");
	// For a non-zero size, 0 from recv means the peer has finished sending. Before our own Release
	// this returns 0, just like no data yet, and only ReceivedRelease tells them apart.
	peer_released = true;
	if (released) {
		status = status_closed;
		return -1;
	}
	return 0;
}

int KVRNSocket::http_WriteData(const void* data, long size)
{
	ssize_t n = send(descriptor, data, static_cast<size_t>(size), 0);
	// The count may be short: if 600 of 1000 bytes are taken, the caller must send the remaining
	// 400 again.
	if (n >= 0) return static_cast<int>(n);
	return transfer_failed("sending");
}

void KVRNSocket::Release()
{
	// Closes only the sending side, so data from the peer can still be read afterwards.
	if (shutdown(descriptor, SHUT_WR) != 0) {
		os_error = errno;
		status = status_error;
	}
	released = true;
}

void KVRNSocket::Disconnect()
{
	// The descriptor stays open and owned by this object until the destructor closes it.
	shutdown(descriptor, SHUT_RDWR);
	status = status_closed;
}

KVRNSocket* KVRNSocket::Accept()
{
	int fd = accept(descriptor, nullptr, nullptr);
	// Back to idle even when accept fails, so that GetStatus watches for the next connection. The
	// caller owns the returned socket.
	status = status_idle;
	if (fd < 0) return nullptr;
	return new KVRNSocket(fd);
}

void KVRNSocket::GetAddresses(ConnectionData* data)
{
	sockaddr_in a{};
	socklen_t len = sizeof(a);
	*data = ConnectionData{};
	if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
		data->peer_address = a.sin_addr.s_addr;
		data->peer_port = ntohs(a.sin_port);
	}
	// getpeername may have changed len, which is both input and output, so it is reset.
	len = sizeof(a);
	if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
		data->local_address = ntohl(a.sin_addr.s_addr);
		data->local_port = ntohs(a.sin_port);
	}
}

unsigned long KVRNSocket::LookupAddress(const char* name)
{
	in_addr dotted{};
	if (inet_pton(AF_INET, name, &dotted) == 1) return dotted.s_addr;
	// getaddrinfo rather than gethostbyname: the look-up may run on a pool
	// thread while another runs elsewhere.
	addrinfo hints{};
	hints.ai_family = AF_INET;
	hints.ai_socktype = SOCK_STREAM;
	addrinfo* found = nullptr;
	if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return 0;
	unsigned long address = 0;
	for (addrinfo* a = found; a; a = a->ai_next)
		if (a->ai_family == AF_INET && a->ai_addr) {
			address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
			break;
		}
	// The address was copied out by value, so the list can go.
	freeaddrinfo(found);
	return address;
}

// The signal setting is process-wide: one call before the first send covers every socket.
bool KVRNSocket::StartupNetworking()
{
	// A send to a closed peer then fails with an errno instead of ending us.
	signal(SIGPIPE, SIG_IGN);
	return true;
}

void KVRNSocket::ShutdownNetworking() {}

int printf_null(const char*, ...) { return 0; }
