// A sequence of plain records kept column by column: each 32-bit word of the
// record is a column, stored either plainly (fields that rarely repeat, such
// as floats) or as a sparse vector (fields with long runs of equal values).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "Quorvex/UTL/UTL_sparse_vector.h"

template <class T>
class packed_pod_vector {
	static_assert(std::is_trivially_copyable_v<T>, "records are copied as bytes");
	static_assert(sizeof(T) % 4 == 0, "records are whole 32-bit words");

public:
	static constexpr int words = static_cast<int>(sizeof(T) / 4);

	// Bit k of plain_words set: word k is stored plainly.
	explicit packed_pod_vector(uint32_t plain_words) : plain_mask(plain_words), cols(words) {}

	uint32_t size() const { return count; }

	void push_back(const T& rec)
	{
		int32_t w[words];
		std::memcpy(w, &rec, sizeof(T));
		for (int k = 0; k < words; ++k)
			if (is_plain(k))
				cols[k].plain.push_back(w[k]);
			else
				cols[k].sparse.push_back(w[k]);
		++count;
	}

	T operator[](uint32_t i) const
	{
		int32_t w[words];
		for (int k = 0; k < words; ++k) w[k] = is_plain(k) ? cols[k].plain[i] : cols[k].sparse[i];
		T rec;
		std::memcpy(&rec, w, sizeof(T));
		return rec;
	}

	T at(uint32_t i) const
	{
		if (i >= count) UTL_container_fail("i < count", "at", "Quorvex/UTL/UTL_packed_pod_vector", 0);
		return (*this)[i];
	}

	void pop_front_n(uint32_t n)
	{
		if (n > count) n = count;
		for (int k = 0; k < words; ++k)
			if (is_plain(k))
				cols[k].plain.erase(cols[k].plain.begin(), cols[k].plain.begin() + n);
			else
				cols[k].sparse.pop_front_n(n);
		count -= n;
	}

	// For records sorted by the int in word k: the first index whose word is
	// not less than key.
	uint32_t lower_bound_word(int k, int32_t key) const
	{
		if (!is_plain(k)) return cols[k].sparse.lower_bound(key);
		const auto& p = cols[k].plain;
		return static_cast<uint32_t>(std::lower_bound(p.begin(), p.end(), key) - p.begin());
	}

	// Checks the sparse columns; sorted_word (or -1) is checked for order.
	void validate(int sorted_word) const
	{
		for (int k = 0; k < words; ++k)
			if (!is_plain(k)) cols[k].sparse.validate(k == sorted_word);
	}

	size_t mem_used() const
	{
		size_t n = sizeof(*this);
		for (const auto& c : cols) n += c.plain.size() * 4 + c.sparse.mem_used();
		return n;
	}
	size_t mem_allocated() const
	{
		size_t n = sizeof(*this);
		for (const auto& c : cols) n += c.plain.capacity() * 4 + c.sparse.mem_allocated();
		return n;
	}

private:
	bool is_plain(int k) const { return (plain_mask >> k) & 1u; }

	struct column {
		std::vector<int32_t> plain;
		sparse_vector<unsigned int, int> sparse;
	};
	uint32_t plain_mask;
	uint32_t count = 0;
	std::vector<column> cols;
};
