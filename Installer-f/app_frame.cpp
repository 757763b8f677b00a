// Until the wizard's driver lands here, a frame of the program is its
// backdrop; the driver's APP_update takes over (panels, steps, screens).
#include "Installer-f/app_frame.h"

#include <string>

#include "Quorvex/GenC/zq_init.h"
#include "Quorvex/OGL/OGL_draw.h"
#include "Quorvex/OGL/OGL_palette.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/objects/tman.h"
#include "Quorvex/objects/wins.h"

int last_lang = 0;

void APP_load_label_sheet()
{
	static const char* const sheets[] = {"English", "French", "German", "Russian", "Italian", "Spanish"};
	const char* name = (mnw.lang >= 0 && mnw.lang <= 5) ? sheets[mnw.lang] : sheets[0];
	tman.load_texture(tex_fail_alert, 1022, 0x220242, 2, std::string("RESOURCE:elements_") + name + ".png");
	last_lang = mnw.lang;
}

void APP_update()
{
	// Modal loops also turn without a window (scripted and headless runs):
	// nothing to draw on before the start-up has made OpenGL ready.
	if (!ogl_inited) return;
	colr.col_assign(113, 1, 1, 1);
	// The background image texel for texel from the bottom-left corner.
	float w = static_cast<float>(wins.gl_w), h = static_cast<float>(wins.gl_h);
	const float k = 1.0f / 1024;
	OGL_2dquad(1043, 113, 1, 0, 0, 0, 0, 0, h, 0, h * k, w, h, w * k, h * k, w, 0, w * k, 0, 1, 0, 0);
}

void APP_per_event_proc()
{
	if (ogl_inited && mnw.lang != last_lang) APP_load_label_sheet();
}
