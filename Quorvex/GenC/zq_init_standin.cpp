/*
 * Records the latest progress text and counts the calls, ignoring the fraction.
 */
#include "Quorvex/GenC/zq_init_standin.h"

std::string MACIBM_show_init_last;
int MACIBM_show_init_count = 0;

void MACIBM_show_init(const std::string& text, float)
{
	MACIBM_show_init_last = text;
	++MACIBM_show_init_count;
}
