/*
 * Holds the proxy settings for the whole run and hands out references.
 */
#include "Quorvex/objects/pref_proxy.h"

namespace {
std::string host;
std::string port;
int port_int = 0;
}  // namespace

pref_proxy_fields pref_proxy() { return {host, port, port_int}; }
