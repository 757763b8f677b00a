// Site settings: which hosts the program talks to and with what login.
// Each can be changed for a run through the environment, which is how the
// tests and local sample releases point the program at loopback.
#pragma once

#include <string>

// The maker's web server (server list, help pages, download page).
// AVIARIX_WEB_HOST, default "www.aviarix.com". May carry ":port".
std::string UTL_web_host();
// The development download host whose beta art path takes HTTP Basic
// credentials: AVIARIX_DEV_HOST, AVIARIX_DEV_USER, AVIARIX_DEV_PASSWORD.
// All empty by default (no Authorization header is ever sent then).
std::string UTL_dev_host();
std::string UTL_dev_user();
std::string UTL_dev_password();
// "http://" + the web host + path.
std::string UTL_web_url(const std::string& path);
// The page where a newer installer is downloaded: AVIARIX_DOWNLOAD_URL,
// default the web host's "/download/".
std::string UTL_download_url();
// The support page named in alerts and on the start-up panel:
// AVIARIX_SUPPORT_WEB_ADDRESS, default "www.aviarix.com/support".
std::string UTL_support_web_address();
// Forgets what was read: each setting is read from the environment again
// at its next use (tests point the program at a new server per case).
void UTL_reread_settings();
