// The preferences window: platform to download for, logging, proxy.
#include "Installer-f/wizard.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/OGL/OGL_back.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/butn.h"
#include "Quorvex/objects/butn_gfx.h"
#include "Quorvex/objects/http.h"
#include "Quorvex/objects/wins.h"

namespace {
std::string tr(const char* s) { return UTL_translate_string(s, 0); }
}  // namespace

bool prefs_port_from_text(const std::string& text, int* port)
{
	if (text.empty()) {
		*port = 0;
		return true;
	}
	int n = str_to_int(text);
	if (n < 1 || n > 65535) return false;
	*port = n;
	return true;
}

void handle_prefs()
{
	wins.start_win(998);
	if (wins.cur_win != 998) return;
	while (wins.cur_win == 998) {
		if (BTN_can_draw()) OGL_plot_back_col();
		BTN_fillwin(1, 24);
		float top = 0;
		// Tall enough for the two proxy fields one above the other, clear of
		// each other and of the panel's title; the fields stand far enough
		// right for their labels in every language.
		BTN_subwin(0, 16, -1, -1, -1, 84, tr("Proxy (if you are behind a firewall with a Proxy)"), nullptr, &top);
		BTN_subwin(0, 16, -1, top, -1, -1, tr("General Preferences"), nullptr, nullptr);
		// "All platforms" (0, from "--os=ALL") is kept until the user picks
		// one: the list shows the first entry meanwhile.
		int item = stg.target_os > 0 ? stg.target_os - 1 : 0;
		if (BTN_textlist(250, 300, &item, tr("Macintosh-Windows-Linux"),
				tr("Operating System to download Aviarix for:|(Install and copy the entire Aviarix folder to another "
				   "computer if you like)"),
				'-'))
			stg.target_os = item + 1;
		BTN_bool(140, 250, &stg.log_actions,
			tr("|Log installer actions. Turn this on to output the installer file downloads and stuff to the file "
			   "log.txt."),
			0);
		BTN_enterstring(125, 52, &http.proxy_host, 65, tr("-proxy host"), 455, 1);
		BTN_enterstring(125, 20, &http.proxy_port, 65, tr("-proxy port"), 455, 1);
		if (!prefs_port_from_text(http.proxy_port, &http.proxy_port_int))
			BTN_draw_text(54, 125, 3,
				UTL_string_sub(tr("The proxy port must be a number from 1 to 65535; I keep using %1:port%."),
					int_str(http.proxy_port_int)),
				600, 0);
		MACIBM_event_proc_once();
	}
}
