// Objects of each thread's own that a thread may first use with no memory
// left. For a thread_local with a destructor, the C library registers the
// destructor on the thread's first use, which allocates and, where nothing
// is left, aborts the process. A UTL_thread_room is plain bytes to the C
// library: its object is made in room that comes with the thread, and is
// ended with the thread by a key's destructor, the last made first. The
// process's first thread ends with the process: its objects are not ended.
// What a thread needs to end early (pthread_exit) is made ready before
// main() as well.
#pragma once

#include <new>
#include <type_traits>

// One object on this thread's list of those to end with it.
struct UTL_thread_ending {
	UTL_thread_ending* next;
	void (*end)(UTL_thread_ending*);
	bool made;
	bool ends;  // on the list: ended with the thread
};

// Puts link at the front of this thread's list. False where the system had
// no room to keep the list for the thread: the object is then not ended.
bool UTL_end_with_thread(UTL_thread_ending* link);

// Declared thread_local at namespace scope:
//   thread_local UTL_thread_room<T> name;
template <class T>
class UTL_thread_room : private UTL_thread_ending {
public:
	// This thread's object, made by T's default constructor at the first call.
	T& get()
	{
		static_assert(std::is_trivially_default_constructible_v<UTL_thread_room> &&
			std::is_trivially_destructible_v<UTL_thread_room>);
		if (!made) {
			::new (static_cast<void*>(room)) T;
			made = true;
			end = [](UTL_thread_ending* link) { static_cast<UTL_thread_room*>(link)->end_now(); };
			ends = UTL_end_with_thread(this);
		}
		return *object();
	}
	// This thread's object, or null before the first get() (or once ended).
	T* find() { return made ? object() : nullptr; }
	// Whether the object is ended with the thread (made, and on the list).
	bool ends_with_thread() const { return made && ends; }

private:
	T* object() { return std::launder(reinterpret_cast<T*>(room)); }
	void end_now()
	{
		// Made until its destructor is done, so that it never makes itself
		// again over itself.
		object()->~T();
		made = false;
	}
	alignas(T) unsigned char room[sizeof(T)];
};
