// The headless start-up that library tests link in place of the real one:
// the same window-free steps, in the same order, without a window, an
// OpenGL probe or images. Its own object file, so that a test linking the
// real start-up (qv_shell) never pulls it in.
#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/OGL/OGL_extensions.h"
#include "Quorvex/Thread/zq_thread.h"
#include "Quorvex/UTL/UTL_globals.h"

void MACIBM_init(int argc, const char* const* argv)
{
	MACIBM_init_before_window(argc, argv);
	scratch_array = scratch_block();
	// The probe that comes with a window turns threaded OpenGL off; without
	// one, do that here so the pool gets no threads, as in the program.
	glExt.threaded_avail = 0;
	THREAD_make_workers();
	MACIBM_init_tables();
	MACIBM_init_language();
	MACIBM_init_after_window();
}
