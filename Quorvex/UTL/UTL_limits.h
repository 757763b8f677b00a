// What the system's limits leave this process: memory (address space and
// data) and the user's count of processes, read when the system refused
// something, to tell the user which limit was in the way. Nothing is kept;
// any thread may ask.
#pragma once

#include <cstdint>
#include <string>

// One limit of the process and what counts towards it now. limited is
// false where the limit is infinite or could not be read.
struct UTL_limit_use {
	bool limited = false;
	uint64_t most = 0;
	uint64_t used = 0;
};

// RLIMIT_AS against the process's size, in bytes.
UTL_limit_use UTL_address_space_use();
// RLIMIT_DATA against its data (the writable private mappings), in bytes.
UTL_limit_use UTL_data_use();
// RLIMIT_NPROC against the processes and threads of this process's user.
UTL_limit_use UTL_user_tasks_use();

// Bytes as whole MiB for the user ("256 MiB").
std::string UTL_mib_text(uint64_t bytes);
// The limits on memory in words, one sentence each ("This process may use at
// most 256 MiB of memory (its address-space limit) and uses 183 MiB.");
// empty without a limit on memory.
std::string UTL_memory_limit_words();
