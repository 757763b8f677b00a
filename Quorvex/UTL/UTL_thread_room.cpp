#include "Quorvex/UTL/UTL_thread_room.h"

#include <pthread.h>

namespace {
// This thread's objects to end, the last made first.
thread_local UTL_thread_ending* thread_endings = nullptr;

void end_thread_objects(void* list)
{
	// What is made while these end goes on a new list, which the system
	// ends in a round of its own.
	thread_endings = nullptr;
	for (UTL_thread_ending* e = static_cast<UTL_thread_ending*>(list); e;) {
		UTL_thread_ending* next = e->next;
		e->end(e);
		e = next;
	}
}

struct endings_key_t {
	pthread_key_t key;
	bool made;
};

endings_key_t make_endings_key()
{
	endings_key_t k{};
	k.made = pthread_key_create(&k.key, end_thread_objects) == 0;
	return k;
}

const endings_key_t& endings_key()
{
	static const endings_key_t k = make_endings_key();
	return k;
}
// Before any thread starts, among the first keys of the process: those
// keep their values in the thread itself, so setting one never allocates.
[[maybe_unused]] const endings_key_t& endings_key_ahead = endings_key();

// A thread ended early (pthread_exit, as a fatal record ends one) is unwound
// by a library that the C library loads at the first such end, which needs
// memory and aborts the process where none is left: loaded here, before any
// other thread starts, by one that ends so.
void* end_early(void*) { pthread_exit(nullptr); }
bool ready_early_ends()
{
	pthread_t thread;
	if (pthread_create(&thread, nullptr, end_early, nullptr) != 0) return false;
	pthread_join(thread, nullptr);
	return true;
}
[[maybe_unused]] const bool early_ends_ready = ready_early_ends();
}  // namespace

bool UTL_end_with_thread(UTL_thread_ending* link)
{
	const endings_key_t& k = endings_key();
	if (!k.made) return false;
	link->next = thread_endings;
	if (pthread_setspecific(k.key, link) != 0) return false;
	thread_endings = link;
	return true;
}
