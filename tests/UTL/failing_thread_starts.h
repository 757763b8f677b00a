// Makes the system refuse to start threads, as it does when a process or
// address-space limit is reached (which root's tests cannot rely on).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cerrno>

#include "Quorvex/UTL/UTL_thread.h"

namespace qvt {

// While one lives, the first `allowed` threads start and every later one
// fails with EAGAIN.
class FailingThreadStarts {
public:
	explicit FailingThreadStarts(int allowed)
	{
		left = allowed;
		UTL_pthread_create = limited;
	}
	~FailingThreadStarts() { UTL_pthread_create = pthread_create; }
	FailingThreadStarts(const FailingThreadStarts&) = delete;
	FailingThreadStarts& operator=(const FailingThreadStarts&) = delete;

private:
	static int limited(pthread_t* t, const pthread_attr_t* attr, void* (*fn)(void*), void* arg)
	{
		if (left.fetch_sub(1) <= 0) return EAGAIN;
		return pthread_create(t, attr, fn, arg);
	}
	static inline std::atomic<int> left{0};
};

}  // namespace qvt
