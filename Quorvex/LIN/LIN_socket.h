// One IPv4 TCP socket, always non-blocking. Its state is a status number
// that the owner polls once per frame; no call ever waits on the network.
#pragma once

#include <cstdint>

class KVRNSocket {
public:
	enum {
		status_idle = 1,        // created; or listening with nothing to accept
		status_connecting = 2,  // on a listening socket: a connection waits
		status_connected = 3,
		status_closed = 4,      // refused, reset, unreachable, timed out, or ended
		status_error = 5        // GetOSError holds errno
	};

	struct ConnectionData {
		uint32_t local_address;  // host byte order
		uint16_t local_port;
		uint32_t peer_address;   // network byte order
		uint16_t peer_port;
	};

	// A new socket bound to every local address at port (0: any free port),
	// listening when asked. Status 1 afterwards, or 5 on failure.
	KVRNSocket(unsigned short port, bool listen);
	// Wraps a connected descriptor, as Accept hands it over.
	explicit KVRNSocket(int descriptor);
	// Shuts down both directions and closes: the only way to close a socket.
	virtual ~KVRNSocket();
	KVRNSocket(const KVRNSocket&) = delete;
	KVRNSocket& operator=(const KVRNSocket&) = delete;

	// address in network byte order, port in host byte order.
	void Connect(unsigned long address, unsigned short port);
	int GetStatus();
	// The count received; 0 for nothing now; -1 after a failure.
	int ReadData(void* buffer, long size);
	// The count sent; 0 when the socket takes nothing now; -1 after a failure.
	int http_WriteData(const void* data, long size);
	void Release();
	void Disconnect();
	// One waiting connection of a listening socket; null when none.
	KVRNSocket* Accept();
	void GetAddresses(ConnectionData* data);
	int GetOSError() const { return os_error; }
	// The descriptor, for a wait on it (-1 when none).
	int Descriptor() const { return descriptor; }
	bool ReceivedRelease() const { return peer_released; }

	// A dotted IPv4 address or a host name; 0 when it does not resolve.
	// Network byte order. Blocks for as long as the resolver takes.
	static unsigned long LookupAddress(const char* name);
	static bool StartupNetworking();
	static void ShutdownNetworking();

private:
	int transfer_failed(const char* what);

	int descriptor;
	int status;
	int os_error;
	bool peer_released;
	bool released;
	bool listening;
};

// printf's shape, printing nothing.
int printf_null(const char* format, ...);
