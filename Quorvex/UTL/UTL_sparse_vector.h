// An append-only sequence that stores each run of equal values once: pairs
// (logical index, storage position) open segments; a segment with one stored
// value and a longer logical length is a run, any other stores every element.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// Raises the internal-error alert for a broken rule; does not return.
[[noreturn]] void UTL_container_fail(const char* rule, const char* function, const char* file, int line);

template <class Index, class Value>
class sparse_vector {
public:
	sparse_vector() = default;
	~sparse_vector() = default;

	Index size() const { return count_; }
	bool empty() const { return count_ == 0; }

	void push_back(const Value& v)
	{
		if (count_ == 0) {
			data_.push_back(v);
			index_.emplace_back(0, 0);
			count_ = 1;
			return;
		}
		const auto& last = index_.back();
		Index len = count_ - last.first;
		Index stored = static_cast<Index>(data_.size()) - last.second;
		if (len == 1) {
			if (!(v == data_.back())) data_.push_back(v);
		} else if (stored < len) {
			// A run: a different value opens a new segment.
			if (!(v == data_.back())) {
				index_.emplace_back(count_, static_cast<Index>(data_.size()));
				data_.push_back(v);
			}
		} else if (v == data_.back()) {
			// Literal: its last element starts a run of two instead.
			index_.emplace_back(count_ - 1, static_cast<Index>(data_.size()) - 1);
		} else {
			data_.push_back(v);
		}
		++count_;
	}

	void pop_front_n(Index n)
	{
		if (n == 0) return;
		if (n >= count_) {
			std::vector<Value>().swap(data_);
			std::vector<std::pair<Index, Index>>().swap(index_);
			count_ = 0;
			return;
		}
		size_t k = segment_of(n);
		Index c = index_[k].first, d = index_[k].second;
		Index g = is_run(k) ? d : d + (n - c);
		index_.erase(index_.begin(), index_.begin() + static_cast<std::ptrdiff_t>(k));
		data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(g));
		index_[0] = {0, 0};
		for (size_t i = 1; i < index_.size(); ++i) {
			index_[i].first -= n;
			index_[i].second -= g;
		}
		count_ -= n;
	}

	// For sorted contents: the first index whose element is not less than
	// key, or size() when there is none.
	Index lower_bound(const Value& key) const
	{
		if (count_ == 0) return 0;
		size_t lo = 0, hi = index_.size();
		while (lo < hi) {
			size_t mid = (lo + hi) / 2;
			if (data_[index_[mid].second] < key)
				lo = mid + 1;
			else
				hi = mid;
		}
		size_t k;
		if (lo == index_.size())
			k = index_.size() - 1;
		else if (!(data_[index_[lo].second] == key)) {
			if (lo == 0) return 0;
			k = lo - 1;
		} else
			k = lo;
		Index a = index_[k].first;
		Index c = seg_len(k);
		if (is_run(k)) return data_[index_[k].second] == key ? a : a + c;
		auto first = data_.begin() + static_cast<std::ptrdiff_t>(index_[k].second);
		auto it = std::lower_bound(first, first + static_cast<std::ptrdiff_t>(c), key);
		return a + static_cast<Index>(it - first);
	}

	const Value& operator[](Index i) const
	{
		size_t k = segment_of(i);
		Index pos = index_[k].second;
		if (!is_run(k)) pos += i - index_[k].first;
		return data_[pos];
	}

	const Value& at(Index i) const
	{
		if (i >= count_) UTL_container_fail("i < count_", "at", "Quorvex/UTL/UTL_sparse_vector", 0);
		return (*this)[i];
	}

	void validate(bool sorted) const
	{
		static const char* const file = "Quorvex/UTL/UTL_sparse_vector";
		for (size_t n = 0; n < index_.size(); ++n) {
			if (!(index_[n].first >= index_[n].second))
				UTL_container_fail("index_[n].first >= index_[n].second", "validate", file, 457);
			if (n > 0) {
				if (!(index_[n - 1].first < index_[n].first))
					UTL_container_fail("index_[n-1].first < index_[n].first", "validate", file, 460);
				if (!(index_[n - 1].second < index_[n].second))
					UTL_container_fail("index_[n-1].second < index_[n].second", "validate", file, 461);
			}
		}
		if (count_ == 0) {
			if (!index_.empty()) UTL_container_fail("index_.empty()", "validate", file, 464);
		} else {
			if (index_.empty()) UTL_container_fail("!index_.empty()", "validate", file, 470);
			if (!(index_.front().first == 0)) UTL_container_fail("index_.front().first==0", "validate", file, 468);
			if (!(index_.front().second == 0))
				UTL_container_fail("index_.front().second==0", "validate", file, 469);
			if (!(count_ > index_.back().first))
				UTL_container_fail("count_ > index_.back().first", "validate", file, 471);
		}
		if (sorted)
			for (size_t n = 1; n < data_.size(); ++n)
				if (!(data_[n - 1] <= data_[n])) UTL_container_fail("data_[n-1] <= data_[n]", "validate", file, 476);
	}

	size_t mem_used() const { return data_.size() * sizeof(Value) + index_.size() * sizeof(index_[0]) + sizeof(*this); }
	size_t mem_allocated() const
	{
		return data_.capacity() * sizeof(Value) + index_.capacity() * sizeof(index_[0]) + sizeof(*this);
	}

	// The raw storage, for tests and the packed vector's accounting.
	const std::vector<Value>& stored() const { return data_; }
	const std::vector<std::pair<Index, Index>>& pairs() const { return index_; }

protected:
	std::vector<Value> data_;
	std::vector<std::pair<Index, Index>> index_;
	Index count_ = 0;

private:
	Index seg_len(size_t k) const { return (k + 1 < index_.size() ? index_[k + 1].first : count_) - index_[k].first; }
	Index seg_stored(size_t k) const
	{
		return (k + 1 < index_.size() ? index_[k + 1].second : static_cast<Index>(data_.size())) - index_[k].second;
	}
	bool is_run(size_t k) const { return seg_stored(k) == 1 && seg_len(k) > 1; }
	// The last segment whose first index is at most i.
	size_t segment_of(Index i) const
	{
		auto it = std::upper_bound(index_.begin(), index_.end(), i,
			[](Index v, const std::pair<Index, Index>& p) { return v < p.first; });
		return static_cast<size_t>(it - index_.begin()) - 1;
	}
};

// Self-tests against a plain vector; every mismatch raises the internal
// alert. Both print their memory figures.
void UTL_test_sparse_vector();
void UTL_test_packed_pod_vector();
