#include "Quorvex/objects/cons.h"

cons_class cons;

// No window is open yet, so there is nothing to share or attach.
WIN_ogl_context* cons_class::cons_make_loader() { return nullptr; }

int MACIBM_set_context_loader(WIN_ogl_context* context)
{
	(void)context;
	return 0;
}
