// Threads, counting semaphores and critical sections over POSIX threads.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <cstdint>

void UTL_sleep(int ms);
unsigned long UTL_get_current_thread();
// Starts fn(arg) and fills *thread, *copy1 and *copy2 with its id. When the
// system cannot start it, the ids are 0 and the internal-error alert is
// raised, which ends the program (or, on a worker thread, that thread);
// where an alert returns (a test's own), the result is false.
bool UTL_thread_create(void* (*fn)(void*), void* arg, unsigned long* thread, unsigned long* copy1,
	unsigned long* copy2);
// The same without the alert: 0, or the system's error code.
int UTL_thread_try_create(void* (*fn)(void*), void* arg, unsigned long* thread, unsigned long* copy1,
	unsigned long* copy2);
// The alert of a thread the system could not start, err its error code;
// for threads started some other way too.
void UTL_thread_create_failed(int err);
// Whether count threads more can live at once now: they are started, then
// ended. 0, or the system's error code for the first that would not start.
int UTL_threads_can_start(int count);
// What starts the threads; tests put a failing one in its place.
extern int (*UTL_pthread_create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
[[noreturn]] void UTL_thread_exit(void* result);
// A thread that never started (id 0) has nothing to wait for: null.
void* UTL_thread_join(unsigned long* thread, unsigned long* second);
int UTL_thread_murder(unsigned long* thread);
int UTL_count_processors();
// The same count read from another cpuinfo-style file.
int UTL_count_processors_in(const char* path);

// Counting semaphore. count > 0: units free; count < 0: minus the waiters.
class UTL_semaphore {
public:
	volatile int32_t count;
	sem_t os_sem;
};

void UTL_semaphore_create(UTL_semaphore** out, int initial);
void UTL_semaphore_destroy(UTL_semaphore* s);
void UTL_semaphore_inc(UTL_semaphore* s);
// timeout_ms: 0 tries, -1 waits as long as needed, > 0 waits at most that long.
// Returns 1 when a unit was taken.
int UTL_semaphore_dec(UTL_semaphore* s, int timeout_ms);

// Absolute deadline ms milliseconds after (sec, usec).
timespec UTL_semaphore_deadline(long sec, long usec, int ms);

void UTL_critical_section_create(pthread_mutex_t* m);
void UTL_critical_section_destroy(pthread_mutex_t* m);
void UTL_critical_section_lock(pthread_mutex_t* m);
void UTL_critical_section_unlock(pthread_mutex_t* m);

// Address of the maker's Linux support mailbox, named in a start-up message.
extern const char* UTL_linux_support_email;
