#include "Quorvex/UTL/UTL_settings.h"

#include <cstdlib>

namespace {
std::string from_env(const char* name, const char* fallback)
{
	const char* v = getenv(name);
	return (v && *v) ? v : fallback;
}

struct site_settings {
	std::string web_host, dev_host, dev_user, dev_password, download_url;
};

site_settings read_settings()
{
	site_settings s;
	s.web_host = from_env("AVIARIX_WEB_HOST", "www.aviarix.com");
	s.dev_host = from_env("AVIARIX_DEV_HOST", "");
	s.dev_user = from_env("AVIARIX_DEV_USER", "");
	s.dev_password = from_env("AVIARIX_DEV_PASSWORD", "");
	s.download_url = from_env("AVIARIX_DOWNLOAD_URL", ("http://" + s.web_host + "/download/").c_str());
	return s;
}

// Read at the first use, so that a run sees one set of hosts throughout.
site_settings& settings()
{
	static site_settings s = read_settings();
	return s;
}
}  // namespace

void UTL_settings_reread() { settings() = read_settings(); }

const std::string& UTL_web_host() { return settings().web_host; }
const std::string& UTL_dev_host() { return settings().dev_host; }
const std::string& UTL_dev_user() { return settings().dev_user; }
const std::string& UTL_dev_password() { return settings().dev_password; }
std::string UTL_web_url(const std::string& path) { return "http://" + UTL_web_host() + path; }
const std::string& UTL_download_url() { return settings().download_url; }

const std::string& UTL_support_web_address()
{
	// Read on its own: it is wanted before main(), when the web host must
	// not be fixed yet (tests point that at loopback later).
	static const std::string a = from_env("AVIARIX_SUPPORT_WEB_ADDRESS", "www.aviarix.com/support");
	return a;
}
