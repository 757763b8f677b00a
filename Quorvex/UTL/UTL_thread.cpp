#include "Quorvex/UTL/UTL_thread.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "Quorvex/GenH/zq_string.h"
#include "Quorvex/UTL/UTL_atomic.h"
#include "Quorvex/UTL/UTL_globals.h"
#include "Quorvex/UTL/UTL_alert.h"
#include "Quorvex/UTL/UTL_limits.h"

const char* UTL_linux_support_email = "linux-support@aviarix.example";

namespace {
const char* const unit = "Quorvex/UTL/UTL_thread";

void os_alert(const char* call, int err, int line)
{
	__MACIBM_alert(0, call, slow_str("err=%f", static_cast<float>(err)), "", "", 3, unit, line);
}

int platform_semaphore_dec(UTL_semaphore* s, int ms)
{
	if (ms == -1) {
		while (sem_wait(&s->os_sem) != 0) {
			if (errno == EINTR) continue;
			printf("sem_wait: %d\n", errno);
			break;
		}
		return 1;
	}
	timeval now;
	gettimeofday(&now, nullptr);
	timespec deadline = UTL_semaphore_deadline(now.tv_sec, now.tv_usec, ms);
	while (sem_timedwait(&s->os_sem, &deadline) != 0) {
		if (errno == EINTR) continue;
		if (errno != ETIMEDOUT) printf("sem_timedwait: %d\n", errno);
		return 0;
	}
	return 1;
}
}  // namespace

void UTL_sleep(int ms)
{
	if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
}

unsigned long UTL_get_current_thread() { return static_cast<unsigned long>(pthread_self()); }

int (*UTL_pthread_create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) = pthread_create;

namespace {
// Why this thread's last start failed, in words, taken while the threads
// and memory that were in the way still are: the alert may come later,
// when they are gone. Plain bytes: a thread's first use must not allocate.
thread_local int t_refused_err = 0;
thread_local char t_refused_cause[512];

// What a new thread takes of the process's memory: its stack and guard.
uint64_t thread_stack_bytes()
{
	pthread_attr_t attr;
	size_t stack = 8u << 20, guard = 0;
	if (pthread_getattr_default_np(&attr) == 0) {
		pthread_attr_getstacksize(&attr, &stack);
		pthread_attr_getguardsize(&attr, &guard);
		pthread_attr_destroy(&attr);
	}
	return stack + guard;
}

// The limit of the process that keeps a thread from starting, in words; ""
// when none explains it. The system says EAGAIN both for no memory for the
// stack and for too many processes.
std::string refused_cause(int err)
{
	if (err != EAGAIN && err != ENOMEM) return "";
	std::string cause;
	// A stack counts against the address space (not against the data limit,
	// whatever its mapping's flags).
	const uint64_t stack = thread_stack_bytes();
	const UTL_limit_use space = UTL_address_space_use();
	if (space.limited && space.used + stack > space.most)
		cause = "Out of memory for the new thread's stack of " + UTL_mib_text(stack) + ": this process may use at most " +
			UTL_mib_text(space.most) + " of memory (its address-space limit) and uses " + UTL_mib_text(space.used) +
			".";
	const UTL_limit_use tasks = UTL_user_tasks_use();
	if (tasks.limited && tasks.used >= tasks.most)
		cause += std::string(cause.empty() ? "" : " ") + "Too many processes: this user runs " +
			std::to_string(tasks.used) + " processes and threads, and its limit allows " + std::to_string(tasks.most) +
			".";
	return cause;
}
}  // namespace

int UTL_thread_try_create(void* (*fn)(void*), void* arg, unsigned long* thread, unsigned long* copy1,
	unsigned long* copy2)
{
	pthread_t t;
	int err = UTL_pthread_create(&t, nullptr, fn, arg);
	*thread = err == 0 ? static_cast<unsigned long>(t) : 0;
	if (copy1) *copy1 = *thread;
	if (copy2) *copy2 = *thread;
	t_refused_err = err;
	t_refused_cause[0] = '\0';
	if (err) try {
			snprintf(t_refused_cause, sizeof(t_refused_cause), "%s", refused_cause(err).c_str());
		} catch (const std::bad_alloc&) {
		}
	return err;
}

void UTL_thread_create_failed(int err)
{
	// The system's words, then the limit in the way when one is.
	char buf[256];
	const char* words = strerror_r(err, buf, sizeof(buf));
	std::string cause;
	if (t_refused_err == err && t_refused_cause[0])
		cause = t_refused_cause;
	else if (t_refused_err != err)
		cause = refused_cause(err);
	t_refused_err = 0;
	t_refused_cause[0] = '\0';
	__MACIBM_alert(0, "\"pthread_create\" OS error", slow_str("err=%f", static_cast<float>(err)), words, cause, 3, unit,
		115);
}

int UTL_threads_can_start(int count)
{
	// Each started thread waits for the release, so that they all live at
	// once, as the threads asked about will.
	struct room {
		pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
		pthread_cond_t released = PTHREAD_COND_INITIALIZER;
		bool go = false;
	} r;
	auto wait = [](void* arg) -> void* {
		room* rm = static_cast<room*>(arg);
		pthread_mutex_lock(&rm->lock);
		while (!rm->go) pthread_cond_wait(&rm->released, &rm->lock);
		pthread_mutex_unlock(&rm->lock);
		return nullptr;
	};
	std::vector<unsigned long> started;
	int err = 0;
	for (int i = 0; i < count && !err; ++i) {
		unsigned long id = 0;
		err = UTL_thread_try_create(wait, &r, &id, nullptr, nullptr);
		if (!err) started.push_back(id);
	}
	pthread_mutex_lock(&r.lock);
	r.go = true;
	pthread_cond_broadcast(&r.released);
	pthread_mutex_unlock(&r.lock);
	for (unsigned long& id : started) UTL_thread_join(&id, nullptr);
	return err;
}

bool UTL_thread_create(void* (*fn)(void*), void* arg, unsigned long* thread, unsigned long* copy1,
	unsigned long* copy2)
{
	int err = UTL_thread_try_create(fn, arg, thread, copy1, copy2);
	if (err != 0) UTL_thread_create_failed(err);
	return err == 0;
}

void UTL_thread_exit(void* result) { pthread_exit(result); }

void* UTL_thread_join(unsigned long* thread, unsigned long*)
{
	if (*thread == 0) return nullptr;
	void* result = nullptr;
	int err = pthread_join(static_cast<pthread_t>(*thread), &result);
	if (err != 0) {
		xer << "Warning: wait on thread cleanup failed with error " << err << "\n";
		return nullptr;
	}
	return result;
}

int UTL_thread_murder(unsigned long* thread) { return pthread_cancel(static_cast<pthread_t>(*thread)); }

int UTL_count_processors_in(const char* path)
{
	FILE* f = fopen(path, "r");
	if (!f) {
		fprintf(stderr,
			"LINUX: I could not open /proc/cpuinfo to determine how many CPUs you have!\n"
			"Please make sure that I have read access to that file if you want SMP\n"
			"support. I'll assume for right now that you have one CPU. The error that\n"
			"I got was:\n\t%s\n",
			strerror(errno));
		xer << "Linux CPU detect failed -- /proc/cpuinfo couldn't be opened\n";
		return 1;
	}
	char buf[512];
	int count = 0;
	while (fgets(buf, sizeof(buf), f))
		if (strncmp(buf, "model name", 10) == 0) ++count;
	fclose(f);
	if (count > 0) return count;
	fprintf(stderr,
		"LINUX: I searched /proc/cpuinfo for processors, and did not find any. I\n"
		"have no idea how your computer is working right now. Please e-mail this\n"
		"message to %s. In the mean time, I'll assume for right now\n"
		"that you have one CPU.\n",
		UTL_linux_support_email);
	xer << "Linux CPU detect failed -- no processors in /proc/cpuinfo\n";
	return 1;
}

int UTL_count_processors() { return UTL_count_processors_in("/proc/cpuinfo"); }

timespec UTL_semaphore_deadline(long sec, long usec, int ms)
{
	timespec t;
	t.tv_sec = sec + ms / 1000;
	t.tv_nsec = usec * 1000 + static_cast<long>(ms % 1000) * 1000000;
	if (t.tv_nsec > 999999999) {
		t.tv_nsec -= 1000000000;
		t.tv_sec += 1;
	}
	return t;
}

void UTL_semaphore_create(UTL_semaphore** out, int initial)
{
	UTL_semaphore* s = new UTL_semaphore;
	s->count = initial;
	if (sem_init(&s->os_sem, 0, 0) != 0) printf("init failed: %d\n", errno);
	*out = s;
}

void UTL_semaphore_destroy(UTL_semaphore* s)
{
	if (!s) return;
	if (sem_destroy(&s->os_sem) != 0) printf("destroy failed: %d\n", errno);
	delete s;
}

void UTL_semaphore_inc(UTL_semaphore* s)
{
	if (UTL_atomic_add_new(&s->count, 1) <= 0)
		if (sem_post(&s->os_sem) != 0) printf("post failed: %d\n", errno);
}

int UTL_semaphore_dec(UTL_semaphore* s, int timeout_ms)
{
	if (timeout_ms == 0) {
		for (;;) {
			int32_t c = UTL_atomic_load(&s->count);
			if (c <= 0) return 0;
			if (UTL_atomic_cas(&s->count, c, c - 1)) return 1;
		}
	}
	if (UTL_atomic_add_new(&s->count, -1) >= 0) return 1;
	if (timeout_ms < 0) return platform_semaphore_dec(s, -1);
	if (platform_semaphore_dec(s, timeout_ms)) return 1;
	// Timed out: withdraw the claim while the count still shows a waiter.
	// Once a poster has counted it, its unit is in the OS semaphore or about
	// to be; if another waiter takes that unit first, the count shows a
	// waiter again and the claim can be withdrawn. Waiting for the unit for
	// good would leave this wait hanging until some later post.
	for (;;) {
		int32_t c = UTL_atomic_load(&s->count);
		if (c < 0) {
			if (UTL_atomic_cas(&s->count, c, c + 1)) return 0;
			continue;
		}
		if (platform_semaphore_dec(s, 1)) return 1;
	}
}

void UTL_critical_section_create(pthread_mutex_t* m)
{
	pthread_mutexattr_t attr;
	int err;
	if ((err = pthread_mutexattr_init(&attr)) != 0) os_alert("\"::pthread_mutexattr_init\" OS error", err, 186);
	if ((err = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_DEFAULT)) != 0)
		os_alert("\"::pthread_mutexattr_settype\" OS error", err, 188);
	if ((err = pthread_mutex_init(m, &attr)) != 0) os_alert("\"::pthread_mutex_init\" OS error", err, 190);
	if ((err = pthread_mutexattr_destroy(&attr)) != 0)
		os_alert("\"::pthread_mutexattr_destroy\" OS error", err, 192);
}

void UTL_critical_section_destroy(pthread_mutex_t* m)
{
	int err = pthread_mutex_destroy(m);
	if (err != 0) os_alert("\"::pthread_mutex_destroy\" OS error", err, 206);
}

void UTL_critical_section_lock(pthread_mutex_t* m)
{
	int err = pthread_mutex_lock(m);
	if (err != 0) os_alert("\"pthread_mutex_lock\" OS error", err, 220);
}

void UTL_critical_section_unlock(pthread_mutex_t* m)
{
	int err = pthread_mutex_unlock(m);
	if (err != 0) os_alert("\"pthread_mutex_unlock\" OS error", err, 234);
}
