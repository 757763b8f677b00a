#include "Quorvex/UTL/UTL_settings.h"

#include <cstdlib>

namespace {
std::string from_env(const char* name, const char* fallback)
{
	const char* v = getenv(name);
	return (v && *v) ? v : fallback;
}
}  // namespace

const std::string& UTL_web_host()
{
	static const std::string h = from_env("AVIARIX_WEB_HOST", "www.aviarix.com");
	return h;
}
const std::string& UTL_dev_host()
{
	static const std::string h = from_env("AVIARIX_DEV_HOST", "");
	return h;
}
const std::string& UTL_dev_user()
{
	static const std::string u = from_env("AVIARIX_DEV_USER", "");
	return u;
}
const std::string& UTL_dev_password()
{
	static const std::string p = from_env("AVIARIX_DEV_PASSWORD", "");
	return p;
}
std::string UTL_web_url(const std::string& path) { return "http://" + UTL_web_host() + path; }
const std::string& UTL_download_url()
{
	static const std::string u = from_env("AVIARIX_DOWNLOAD_URL", UTL_web_url("/download/").c_str());
	return u;
}

const std::string& UTL_support_web_address()
{
	// Read on its own: it is wanted before main(), when the web host must
	// not be fixed yet (tests point that at loopback later).
	static const std::string a = from_env("AVIARIX_SUPPORT_WEB_ADDRESS", "www.aviarix.com/support");
	return a;
}
