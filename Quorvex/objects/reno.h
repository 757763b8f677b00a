// Rendering options: the few the preferences keep until the window exists.
#pragma once

class reno_class {
public:
	int tex_res = 0;  // texture resolution index
	int vsync = 0;    // vertical sync request
	int fsaa = 0;     // antialiasing request
};

extern reno_class reno;
