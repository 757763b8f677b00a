#include "Quorvex/UTL/UTL_settings.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace {
std::string from_env(const char* name, const std::string& fallback)
{
	const char* v = getenv(name);
	return (v && *v) ? v : fallback;
}

// Each setting is read at its first use, on its own: the support address is
// wanted before main(), when the web host must not be fixed yet.
struct Setting {
	constexpr explicit Setting(const char* n) : name(n) {}
	const char* name;
	std::optional<std::string> value;
};
std::mutex settings_lock;
Setting web_host{"AVIARIX_WEB_HOST"}, dev_host{"AVIARIX_DEV_HOST"}, dev_user{"AVIARIX_DEV_USER"},
	dev_password{"AVIARIX_DEV_PASSWORD"}, download_url{"AVIARIX_DOWNLOAD_URL"},
	support_address{"AVIARIX_SUPPORT_WEB_ADDRESS"};

template <class Fallback>
std::string read(Setting& s, Fallback fallback)
{
	std::lock_guard<std::mutex> hold(settings_lock);
	if (!s.value) s.value = from_env(s.name, fallback());
	return *s.value;
}
}  // namespace

std::string UTL_web_host()
{
	return read(web_host, [] { return std::string("www.aviarix.com"); });
}
std::string UTL_dev_host()
{
	return read(dev_host, [] { return std::string(); });
}
std::string UTL_dev_user()
{
	return read(dev_user, [] { return std::string(); });
}
std::string UTL_dev_password()
{
	return read(dev_password, [] { return std::string(); });
}
std::string UTL_web_url(const std::string& path) { return "http://" + UTL_web_host() + path; }
std::string UTL_download_url()
{
	// The fallback reads the web host, which takes the lock itself.
	std::string fallback = UTL_web_url("/download/");
	return read(download_url, [&] { return fallback; });
}
std::string UTL_support_web_address()
{
	return read(support_address, [] { return std::string("www.aviarix.com/support"); });
}

void UTL_reread_settings()
{
	std::lock_guard<std::mutex> hold(settings_lock);
	for (Setting* s : {&web_host, &dev_host, &dev_user, &dev_password, &download_url, &support_address})
		s->value.reset();
}
