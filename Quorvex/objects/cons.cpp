#include "Quorvex/objects/cons.h"

cons_class cons;

// No window is open yet, so there is nothing to share or attach.
WIN_ogl_context* cons_class::cons_make_loader() { return nullptr; }

int cons_class::num_cons(int n)
{
	static int num_contexts = 1;
	if (n < 0) return num_contexts;
	num_contexts = n;
	return 0;
}

int MACIBM_set_context_loader(WIN_ogl_context* context)
{
	(void)context;
	return 0;
}
