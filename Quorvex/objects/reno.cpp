#include "Quorvex/objects/reno.h"

reno_class reno;
