#include "Quorvex/OGL/OGL_extensions.h"

#include "Quorvex/UTL/UTL_translate.h"
#include "Quorvex/objects/alrt.h"

OGL_extensions glExt;

void OGL_extensions::threaded_ogl_failed()
{
	if (!threaded_avail) return;
	threaded_avail = 0;
	__MACIBM_alert(0, UTL_translate_string("There was a problem setting up OpenGL.", 0),
		UTL_translate_string("You can still fly, but you may experience pauses during flight while scenery loads.", 0),
		UTL_translate_string("", 0),
		UTL_translate_string("(Please send your log.txt file to Corvanth for debugging purposes.)", 0),
		1, "Quorvex/OGL/OGL_extensions", 1);
}

void OGL_plot_back_col()
{
	// Nothing to draw until the window layer exists.
}
