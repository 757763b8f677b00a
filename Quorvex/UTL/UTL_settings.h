// Site settings: which hosts the program talks to and with what login.
// Each can be changed for a run through the environment, which is how the
// tests and local sample releases point the program at loopback.
#pragma once

#include <string>

// Reads the environment again (the settings are otherwise read once, at the
// first use): for tests that point a run at servers of their own.
void UTL_settings_reread();

// The maker's web server (server list, help pages, download page).
// AVIARIX_WEB_HOST, default "www.aviarix.com". May carry ":port".
const std::string& UTL_web_host();
// The development download host whose beta art path takes HTTP Basic
// credentials: AVIARIX_DEV_HOST, AVIARIX_DEV_USER, AVIARIX_DEV_PASSWORD.
// All empty by default (no Authorization header is ever sent then).
const std::string& UTL_dev_host();
const std::string& UTL_dev_user();
const std::string& UTL_dev_password();
// "http://" + the web host + path.
std::string UTL_web_url(const std::string& path);
// The page where a newer installer is downloaded: AVIARIX_DOWNLOAD_URL,
// default the web host's "/download/".
const std::string& UTL_download_url();
// The support page named in alerts and on the start-up panel:
// AVIARIX_SUPPORT_WEB_ADDRESS, default "www.aviarix.com/support".
const std::string& UTL_support_web_address();
