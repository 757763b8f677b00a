#include "Quorvex/UTL/UTL_settings.h"

#include <cstdlib>

namespace {
std::string from_env(const char* name, const char* fallback)
{
	const char* v = getenv(name);
	return (v && *v) ? v : fallback;
}
}  // namespace

// Each call reads the environment again: a value taken while the program
// loads (a static initialiser asking early) must not freeze the setting.
// Per thread, so that a caller's reference stays put while another thread
// asks.

const std::string& UTL_web_host()
{
	thread_local std::string h;
	h = from_env("AVIARIX_WEB_HOST", "www.aviarix.com");
	return h;
}
const std::string& UTL_dev_host()
{
	thread_local std::string h;
	h = from_env("AVIARIX_DEV_HOST", "");
	return h;
}
const std::string& UTL_dev_user()
{
	thread_local std::string u;
	u = from_env("AVIARIX_DEV_USER", "");
	return u;
}
const std::string& UTL_dev_password()
{
	thread_local std::string p;
	p = from_env("AVIARIX_DEV_PASSWORD", "");
	return p;
}
std::string UTL_web_url(const std::string& path) { return "http://" + UTL_web_host() + path; }
const std::string& UTL_download_url()
{
	thread_local std::string u;
	u = from_env("AVIARIX_DOWNLOAD_URL", UTL_web_url("/download/").c_str());
	return u;
}

const std::string& UTL_support_web_address()
{
	thread_local std::string a;
	a = from_env("AVIARIX_SUPPORT_WEB_ADDRESS", (UTL_web_host() + "/support").c_str());
	return a;
}
