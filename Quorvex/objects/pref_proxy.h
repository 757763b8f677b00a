// Where the installer preferences keep the HTTP client's proxy settings.
// The preferences read and write the fields through these references only.
#pragma once

#include <string>

struct pref_proxy_fields {
	std::string& proxy_host;
	std::string& proxy_port;  // the port as text
	int& proxy_port_int;      // the port as a number; 0 means no proxy
};

pref_proxy_fields pref_proxy();
