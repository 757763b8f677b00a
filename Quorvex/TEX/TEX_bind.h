// Every texture bind goes through here: per texture unit it remembers the
// GL name and the combiner mode it last set, so a bind that changes nothing
// costs no GL call. Main thread only.
#pragma once

class UTL_stat;

enum { TEX_BIND_UNITS = 16 };
// "perf/kill_tex": while non-zero every bind but GL name 1021 binds the
// grey default texture, GL name 3.
extern UTL_stat gKillTex;

// Binds name on unit with target and sets the unit's combiner mode (0 is
// plain modulate; 33 binds only).
void TEX_bind_ref(int name, int unit, int mode, unsigned target);
// Forgets every recorded bind; whoever changes texture state behind
// TEX_bind_ref's back calls it.
void TEX_reset_bind();
void TEX_set_tint(int unit, float r, float g, float b, float a);
void TEX_set_blend_level(int unit, float level);
