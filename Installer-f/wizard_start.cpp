// The entry point's work: the relaunch off a disc, the start-up order, the
// "-path" option, and the button-label sheet.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "Installer-f/main.h"
#include "Installer-f/wizard.h"
#include "Quorvex/Files/FILE_launch.h"
#include "Quorvex/Files/FILE_ops.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/UTL/UTL_dvd.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/pref.h"
#include "Quorvex/objects/tman.h"

namespace {
bool same_bytes(const std::string& a, const std::string& b)
{
	std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
	if (!fa || !fb) return false;
	return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
		std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}
}  // namespace

void installer_relaunch_from_disc(const std::string& exe, const std::string& disc_root, const std::string& temp)
{
	if (disc_root.empty() || temp.empty()) return;
	const size_t n = std::min(exe.size(), disc_root.size());
	if (exe.compare(0, n, disc_root, 0, n) != 0) return;
	std::string p = exe;
	size_t end = p.size() > 1 && p.back() == '/' ? p.size() - 2 : std::string::npos;
	size_t slash = p.rfind('/', end);
	std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
	if (!name.empty() && name.back() == '/') name.pop_back();
	const std::string copy = temp + name;
	copy_file_recursive(exe, copy);
	// Only a copy that is whole and may run is started in our place.
	if (!same_bytes(exe, copy) || (chmod(copy.c_str(), 0755) != 0) || access(copy.c_str(), X_OK) != 0) {
		xer << "The installer could not be copied off the disc to " << copy << "; it runs from the disc.\n";
		xer.flush();
		return;
	}
	char* argv[] = {const_cast<char*>(copy.c_str()), nullptr};
	int err = launch_app_lowlevel(copy.c_str(), argv, 0);
	xer << "The copy of the installer in " << copy << " could not be started (error " << err
		<< "); it runs from the disc.\n";
	xer.flush();
}

void installer_apply_path(int argc, const char* const* argv)
{
	if (argc > 2 && std::string(argv[1]) == "-path") cmd_line_path = argv[2];
	std::string& v = cmd_line_path;
	if (v.size() > 3 && v.compare(0, 3, "SCN") == 0) {
		go_scenery = 1;
		v.erase(0, 3);
	}
	if (v.empty()) return;
	stg.get_beta = 0;
	if (v.size() > 3 && v.compare(0, 3, "BTA") == 0) {
		stg.get_beta = 1;
		v.erase(0, 3);
	}
	// A folder that exists is the installation even when named without its
	// '/': split, its parent would be updated in its place.
	if (v.back() != '/' && dir_exists(v)) v += '/';
	if (v.back() != '/') {
		size_t slash = v.rfind('/');
		if (slash == std::string::npos) {
			launch_app_name = v;
			v.clear();
		} else {
			launch_app_name = v.substr(slash + 1);
			v.resize(slash + 1);
		}
	}
	tidy_folder_path(v);
}

void installer_load_button_sheet(int lang)
{
	static const char* const sheets[] = {"RESOURCE:elements_English.png", "RESOURCE:elements_French.png",
		"RESOURCE:elements_German.png", "RESOURCE:elements_Russian.png", "RESOURCE:elements_Italian.png",
		"RESOURCE:elements_Spanish.png"};
	const char* path = lang >= 0 && lang < 6 ? sheets[lang] : sheets[0];
	tman.load_texture(tex_fail_alert, 1022, 0x220242, 2, path);
	last_lang = lang;
}

// Start-up before the shell's: the disc relaunch and the working folder.
void installer_start_early()
{
	std::string temp, exe;
	get_OS_abs_path(os_dir_temp, temp);
	get_OS_abs_path(os_dir_this_exe, exe);
	key_file = "dvd_version.txt";
	sim_info.source_root = UTL_locate_dvd(dvd_has_file);
	installer_relaunch_from_disc(exe, sim_info.source_root, temp);
	std::string here;
	get_OS_abs_path(os_dir_this_app, here);
	if (!here.empty() && chdir(here.c_str()) != 0) perror("chdir");
}

// Start-up after the shell's, up to the window loop.
void installer_start_late(int argc, const char* const* argv)
{
	installer_load_button_sheet(mnw.lang);
	// The current step's name: the warm accent of a selected tab, which reads
	// well on the dark panels (the palette's own entry is a dark blue).
	colr.col_assign(77, 1.0f, 226 / 255.0f, 140 / 255.0f);
	std::string here, desk, apps, temp, prefs;
	get_OS_abs_path(os_dir_this_app, here);
	get_OS_abs_path(os_dir_desktop, desk);
	get_OS_abs_path(os_dir_default_apps, apps);
	get_OS_abs_path(os_dir_temp, temp);
	get_OS_abs_path(os_dir_prefs, prefs);
	xer << "os_dir_this_app\t\t=" << here << "\n"
		<< "os_dir_desktop\t\t=" << desk << "\n"
		<< "os_dir_default_apps\t=" << apps << "\n"
		<< "os_dir_temp\t\t\t=" << temp << "\n"
		<< "os_dir_prefs\t\t\t=" << prefs << "\n\n";
	xer.flush();
	temp_path = temp;
	sim_info.clear();
	installer_init_stg();
	launch_app_name = std::string("Aviarix") + "-i386";
	pref.IO_set(11, 0);
	installer_apply_path(argc, argv);
	locate_all_aviarixes();
}
