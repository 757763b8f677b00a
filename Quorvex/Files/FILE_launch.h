// Starting another program in place of this one: the installer forks, the
// child becomes the program, and the installer ends.
#pragma once

#include <string>

// Starts path (relative paths are under the application folder; one
// trailing '/' is dropped) with the arguments "-path" and arg when arg is not
// empty; the program's own path is always its first argument (with_argv0 is
// kept for the callers). Once the program runs, the installer ends: with
// quit_cleanly after its shut-down with status 0, otherwise at once with
// status 1. Returns only when the program could not be started, with the
// error number (of fork, or of execv in the child).
int launch_app(const std::string& path, const std::string& arg, int quit_cleanly, int with_argv0);

// The same with a vector the caller built (null-terminated; an empty one
// gets the path as its first element) and the path used as given.
int launch_app_lowlevel(const char* path, char* const argv[], int quit_cleanly);
