// 32-bit atomic operations with full barriers.
#pragma once

#include <cstdint>

// Adds and returns the new value.
inline int32_t UTL_atomic_add_new(volatile int32_t* p, int32_t v) { return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST); }
// Adds and returns the old value.
inline int32_t UTL_atomic_add_old(volatile int32_t* p, int32_t v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
// Sets *p to desired when it holds expected; true on success.
inline bool UTL_atomic_cas(volatile int32_t* p, int32_t expected, int32_t desired)
{
	return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
inline int32_t UTL_atomic_load(const volatile int32_t* p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }

// The same for pointers (the memory reserve is taken by compare-and-swap).
template <class T>
inline bool UTL_atomic_cas_ptr(T* volatile* p, T* expected, T* desired)
{
	return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
