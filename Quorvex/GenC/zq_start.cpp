// The real start-up: everything of the headless steps plus the window,
// OpenGL, the interface images and colours, and the language chooser. Only
// the program and the shell's own tests link it; library tests start
// through the test support's headless double instead.
#include <GL/gl.h>

#include <cstdio>

#include "Quorvex/GenC/zq_delegate.h"
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/LIN/LIN_window.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/OGL/OGL_view.h"
#include "Quorvex/TEX/TEX_back_io.h"
#include "Quorvex/TEX/TEX_png.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "Quorvex/UTL/UTL_crash_report.h"
#include "Quorvex/UTL/UTL_cmdline.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_limits.h"
#include "Quorvex/UTL/UTL_thread.h"
#include "Quorvex/objects/alrt.h"
#include "Quorvex/objects/cons.h"
#include "Quorvex/objects/mbar.h"
#include "Quorvex/objects/reno.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"
#include "Quorvex/objects/xmap.h"

namespace {
const char* const here = "Quorvex/GenC/zq_init";
const std::string bmp_path = std::string("Resources/") + "bitmaps/";

// Thirteen interface colours come from fixed pixels of the sheet (x, y
// from its top-left corner); the sheet is stored bottom row first.
void read_interface_colours()
{
	static const struct {
		int id, x, y;
	} picks[] = {
		{43, 319, 356}, {44, 319, 364}, {45, 319, 372}, {46, 319, 380}, {47, 319, 388}, {49, 319, 396}, {50, 319, 404},
		{51, 319, 412}, {52, 319, 420}, {54, 319, 428}, {55, 319, 436}, {56, 319, 444}, {53, 395, 396},
	};
	float rgb[57][3] = {};
	for (const auto& p : picks) {
		const unsigned char* px = scratch_array + 4 * ((511 - p.y) * 512 + p.x);
		for (int c = 0; c < 3; ++c) rgb[p.id][c] = px[c] / 255.0f;
		colr.col_assign(p.id, rgb[p.id][0], rgb[p.id][1], rgb[p.id][2]);
	}
	colr.col_assign(48, (rgb[44][0] + rgb[47][0]) / 2, (rgb[44][1] + rgb[47][1]) / 2, (rgb[44][2] + rgb[47][2]) / 2);
}

// The graphics could not be set up, or can no longer draw: why, with the
// limits on memory where there are any (drivers that run short of memory
// say nothing of it), on standard output and in the log, then the alert.
[[noreturn]] void graphics_failure(const std::string& why)
{
	std::string text = why;
	const std::string memory = UTL_memory_limit_words();
	if (!memory.empty()) text += "\n" + memory;
	printf("%s\n", text.c_str());
	fflush(stdout);
	xer << text << "\n";
	xer.flush();
	__MACIBM_alert(0,
		"I could not set up the graphics for Aviarix! I hope your monitor is at 1024x768 or higher! It must be!",
		"You do not meet the system requirements or you do not have OpenGL drivers or you entered a bad resolution "
		"in Aviarix!",
		"You need at least 256 meg of RAM, 16 meg of VRAM, and OpenGl drivers for your 3-D accelerator card!",
		"If you reset the resolution, you can try launching Aviarix again, since I am resetting Aviarix to default "
		"resolution now.",
		2, here, 900);
	exit(1);  // not reached: a fatal alert ends the program
}

// Frames no longer reach the window: nothing drawn will be seen, so nothing
// may wait for the user there. An alert on the screen now is told in text.
void window_lost(const char* reason)
{
	UTL_alert_window_lost();
	graphics_failure(std::string("The window can no longer be drawn: ") + reason + ".");
}

[[noreturn]] void interface_failure()
{
	__MACIBM_alert(0, "I cannot open the graphics interface file!",
		"It seems that you have moved this program out of the Vireld folder!",
		"NO! NO! Create a shortcut if you want, but do not move the Aviarix application itself out of the Vireld "
		"folder that it came in!",
		bmp_path, 2, here, 970);
	exit(1);  // not reached: a fatal alert ends the program
}
}  // namespace

void MACIBM_init(int argc, const char* const* argv)
{
	MACIBM_init_before_window(argc, argv);
	// The drawn alert takes over once OpenGL is ready; until then alerts print.
	alrt_register();
	// Before the console step, which may build the back picture.
	TEX_register_back_io();

	WIN_initialize(reno.fsaa);
	static aviarix_app_delegate app_delegate;
	WIN_set_app_deleate(&app_delegate);
	if (wins.full_screen) MACIBM_go_full_screen(2);
	// The software renderer starts a thread for each processor with the
	// window and waits for ever on one the system would not start: where
	// the system will not start that many, the thread alert comes first.
	if (int err = UTL_threads_can_start(UTL_count_processors() + 1)) UTL_thread_create_failed(err);
	if (!cons.cons_make(0)) {
		const std::string why = WIN_last_failure();
		graphics_failure("The OpenGL window could not be opened" + (why.empty() ? "" : ": " + why) + ".");
	}
	WIN_set_frame_lost_handler(window_lost);
	cons.num_cons(0 + 1);
	OGL_pix_specs(0);
	glExt.init_extensions();
	reno.reno_init();
	scratch_array = scratch_block();
	tman.TEX_init();
	if (IsSimACrashReporter()) glExt.kill_threaded_avail_for_zorvel();
	THREAD_make_workers();
	MACIBM_init_tables();

	tman.load_texture(tex_fail_alert, 1042, 0x220242, 2, "RESOURCE:map.png");
	tman.load_texture(tex_fail_alert, 1043, 0x220241, 2, "RESOURCE:background.png");

	// The interface sheet goes through the scratch image, whose size is the
	// limit; only a 512 x 512 sheet has the colour pixels where we read them.
	{
		xmap_class view("RESOURCE:interface.png", 0, 0);
		TEX_image_desc desc;
		unsigned char* pixels = scratch_array;
		if (!view.begin ||
			!TEX_load_png("RESOURCE:interface.png", &view, pixels, GL_RGBA, 0, 0, png_alpha_keep, 1, desc, nullptr,
				SCRATCH_BYTES) ||
			desc.width != 512 || desc.height != 512)
			interface_failure();
		scratch_dx = desc.width;
		scratch_dy = desc.height;
		tman.load_texture(tex_fail_silent, 1021, 0x200242, 2, "scratch_array-interface");
	}
	read_interface_colours();

	mbar.mbar_nuke_menus(1);
	wins.start_win(-1);
	OGL_pix_specs(0);
	ogl_inited = 1;

	if (IsSimACrashReporter())
		UTL_crash_report_show_modal_crash_win(cmdline.get_option("--report_crash"), cmdline.get_option("--dump_file"));
	MACIBM_init_language();
	MACIBM_init_after_window();
}
