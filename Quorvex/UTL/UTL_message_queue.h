// First-in-first-out queue of pointer-sized items between threads: a lock,
// a semaphore that counts the items, and a list. Writers never wait; readers
// wait on the semaphore. By convention a null item tells the reader to stop.
#pragma once

#include <pthread.h>

#include <iterator>
#include <list>
#include <vector>

#include "Quorvex/UTL/UTL_thread.h"

template <class T>
class UTL_message_queue {
public:
	UTL_message_queue()
	{
		UTL_critical_section_create(&lock);
		UTL_semaphore_create(&sem, 0);
	}
	// Frees the nodes of items still queued, never the items themselves.
	// Nobody may be waiting on the queue.
	~UTL_message_queue()
	{
		UTL_critical_section_destroy(&lock);
		UTL_semaphore_destroy(sem);
	}
	UTL_message_queue(const UTL_message_queue&) = delete;
	UTL_message_queue& operator=(const UTL_message_queue&) = delete;

	pthread_mutex_t lock;      // guards items only
	UTL_semaphore* sem = nullptr;  // one unit per item written
	std::list<T> items;        // front is read first
};

// Queues item at the back, or in front of everything with at_front non-zero.
template <class T>
void UTL_message_queue_write(UTL_message_queue<T>* q, T item, int at_front)
{
	UTL_critical_section_lock(&q->lock);
	if (at_front)
		q->items.push_front(item);
	else
		q->items.push_back(item);
	UTL_critical_section_unlock(&q->lock);
	UTL_semaphore_inc(q->sem);
}

// Takes the front item. timeout_ms -1 waits until there is one (always
// true); 0 tries; a positive value waits at most that long. False when no
// item came in time, or when the unit taken found the list already emptied.
template <class T>
bool UTL_message_queue_read(UTL_message_queue<T>* q, T& item, int timeout_ms)
{
	if (timeout_ms == -1) {
		for (;;) {
			UTL_semaphore_dec(q->sem, -1);
			UTL_critical_section_lock(&q->lock);
			if (!q->items.empty()) {
				item = q->items.front();
				q->items.pop_front();
				UTL_critical_section_unlock(&q->lock);
				return true;
			}
			// An edit or another reader took our item: wait again.
			UTL_critical_section_unlock(&q->lock);
		}
	}
	if (!UTL_semaphore_dec(q->sem, timeout_ms)) return false;
	UTL_critical_section_lock(&q->lock);
	if (q->items.empty()) {
		UTL_critical_section_unlock(&q->lock);
		return false;
	}
	item = q->items.front();
	q->items.pop_front();
	UTL_critical_section_unlock(&q->lock);
	return true;
}

// Writes count items, in their order, as one block at the back or in front
// of everything queued. The semaphore is raised after the lock is released.
template <class T>
void UTL_message_queue_multi_write(UTL_message_queue<T>* q, const T* items, int count, int at_front)
{
	if (count <= 0) return;
	std::list<T> block(items, items + count);
	UTL_critical_section_lock(&q->lock);
	q->items.splice(at_front ? q->items.begin() : q->items.end(), block);
	UTL_critical_section_unlock(&q->lock);
	for (int i = 0; i < count; ++i) UTL_semaphore_inc(q->sem);
}

// Lets edit_fn remove queued items while nobody else can touch the queue.
// edit_fn keeps the order of what it leaves and returns how many it removed.
template <class T>
int UTL_message_queue_edit(UTL_message_queue<T>* q, int (*edit_fn)(std::vector<T>&, void*), void* ref)
{
	UTL_critical_section_lock(&q->lock);
	std::vector<T> queued(std::make_move_iterator(q->items.begin()), std::make_move_iterator(q->items.end()));
	q->items.clear();
	int removed = edit_fn(queued, ref);
	q->items.assign(queued.begin(), queued.end());
	// Units we cannot take belong to readers already on their way to the
	// lock; they will find fewer items and wait again.
	for (int i = 0; i < removed; ++i)
		if (!UTL_semaphore_dec(q->sem, 0)) break;
	UTL_critical_section_unlock(&q->lock);
	return removed;
}
