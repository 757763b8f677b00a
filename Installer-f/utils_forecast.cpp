#include "Installer-f/utils_forecast.h"

#include <algorithm>
#include <cmath>

#include "Installer-f/utils_place.h"

bool forecast_pace_trusted(double seconds, double done, double total)
{
	return (seconds >= 2 && done >= total / 20) || seconds >= 10;
}

// Pieces smaller than this tell a cost per piece, not a pace.
constexpr double FIT_PACE_BYTES = forecast_fit::SMALL_BYTES;

void forecast_fit::add(double bytes, double seconds, double input)
{
	if (!(input >= 0) || !std::isfinite(input)) input = 0;
	if (!(bytes >= 0) || !(seconds >= 0) || !std::isfinite(bytes) || !std::isfinite(seconds)) return;
	// A large piece in no time says nothing of a pace.
	if (bytes >= FIT_PACE_BYTES && !(seconds > 0)) return;
	bytes_[next_] = bytes;
	seconds_[next_] = seconds;
	input_[next_] = input;
	next_ = (next_ + 1) % SIZE;
	count_ = std::min(count_ + 1, SIZE);
}

forecast_pace forecast_fit::pace() const
{
	forecast_pace p;
	double sx = 0, sy = 0, sxx = 0, sxy = 0, quickest = HUGE_VAL, large_seconds = 0;
	int large = 0;
	for (int k = 0; k < count_; ++k) {
		const double x = bytes_[k], y = seconds_[k];
		sx += x;
		sy += y;
		sxx += x * x;
		sxy += x * y;
		quickest = std::min(quickest, y);
		if (x >= FIT_PACE_BYTES) large += 1, large_seconds += y;
	}
	// The pace counts once two large pieces, or two seconds of them, tell
	// it (the first alone may have met all else starting at once);
	// before, a piece costs what the small ones took.
	p.seen = count_ > 0;
	if (large < 2 && large_seconds < 2) {
		p.seen = count_ > large;
		if (p.seen) p.per_item = (sy - large_seconds) / (count_ - large);
		if (large == 0 && count_ >= 2 && sy > 0 && sx > 0) p.rough = sx / sy, p.rough_bytes = sx, p.rough_seconds = sy;
		return p;
	}
	// The cost of a piece: where a least-squares line through (bytes,
	// seconds) meets zero bytes, but never more than the quickest piece
	// took; none where the sizes do not differ.
	const double n = count_;
	const double spread = sxx - sx * sx / n;
	if (count_ >= 3 && spread > 0) {
		const double slope = (sxy - sx * sy / n) / spread;
		const double cost = (sy - slope * sx) / n;
		if (slope > 0 && cost > 0) p.per_item = std::min(cost, 0.99 * quickest);
	}
	// The pace: the large pieces' bytes over their seconds, that cost apart.
	double bytes = 0, seconds = 0;
	for (int k = 0; k < count_; ++k)
		if (bytes_[k] >= FIT_PACE_BYTES) {
			bytes += bytes_[k];
			seconds += std::max(seconds_[k] - p.per_item, 0.01 * seconds_[k]);
		}
	if (seconds > 0) p.per_second = bytes / seconds;
	else p.per_item = sy / n;
	return p;
}

forecast_pace forecast_fit::unpacking(const forecast_pace& writing) const
{
	forecast_pace p = pace();
	if (!p.known() || !writing.known()) return p;
	double read = 0, left = 0;
	for (int k = 0; k < count_; ++k)
		if (bytes_[k] >= FIT_PACE_BYTES) {
			read += input_[k];
			left += std::max(0.0, seconds_[k] - p.per_item - bytes_[k] / writing.per_second);
		}
	if (!(read > 0)) return p;
	p.per_second = writing.per_second;
	p.per_input = left / read;
	return p;
}

double forecast_holder_left(double got, double total, double held)
{
	return got > 0 ? std::max(0.0, total - got) * held / got : HUGE_VAL;
}

bool forecast_join_pays(double holder_left, double total, double rate)
{
	const double mine = rate > 0 ? total / rate : 0.0;
	return holder_left > mine;
}

namespace {

constexpr double NEVER = HUGE_VAL;
// The seconds of small pieces that tell a rough pace: as long as any pace
// is measured before it is trusted.
constexpr double ROUGH_SECONDS = 2;

// One transfer of the forecast: the job, the stream, when it began (for
// the join rule), from when the bytes it had then were counted, its pace
// on from there and when it ends.
struct fetch {
	int job, stream;
	double began, from, got, pace, ends;
};

// Divisible work (many small files) on the workers, from arrives on: it
// fills the workers free soonest first, up to one level.
void spread_work(std::vector<double>& free_at, double arrives, double work)
{
	std::vector<double> start(free_at);
	for (double& s : start) s = std::max(s, arrives);
	std::sort(start.begin(), start.end());
	double level = start.back() + work / static_cast<double>(start.size());
	double used = 0;
	for (size_t k = 0; k < start.size(); ++k) {
		// With k + 1 workers, the level that takes the work.
		used += start[k];
		const double at = (work + used) / static_cast<double>(k + 1);
		if (k + 1 == start.size() || at <= start[k + 1]) {
			level = at;
			break;
		}
	}
	for (double& f : free_at) f = std::max(std::max(f, arrives), level);
}

}  // namespace

double forecast_seconds(const forecast_input& in)
{
	const int streams = static_cast<int>(in.streams.size());
	const int jobs = static_cast<int>(in.jobs.size());
	bool unknown = false;
	// What stream i takes for bytes at the pace it is known to keep: its
	// finished transfers', a cost per file apart, else its transfer's under
	// way once trusted, else (a small file) what a small one cost it. Small
	// files' pace tells nothing of a large one's (a server may send what
	// fits its buffers at once and hold the rest to a rate), nor does the
	// run's rate, mostly another server's: then nothing tells yet.
	auto fetch_seconds = [&](int i, double bytes, bool begun, double files = 1) {
		const forecast_input::stream& st = in.streams[i];
		const double cost = begun || !st.pace.seen ? 0.0 : files * st.pace.per_item;
		if (st.pace.known()) return cost + bytes / st.pace.per_second;
		if (st.pace_now > 0) return cost + bytes / st.pace_now;
		if (st.pace.seen && bytes <= files * forecast_fit::SMALL_BYTES) return cost;
		// Only small files so far: at what they kept, costs and all, once
		// that is measured over as long as any pace is.
		if (st.pace.rough > 0 && st.pace.rough_seconds >= ROUGH_SECONDS) return bytes / st.pace.rough;
		unknown = true;
		return 0.0;
	};

	std::vector<fetch> fetches;
	std::vector<double> free_at(static_cast<size_t>(streams), NEVER), arrives(static_cast<size_t>(jobs), NEVER);
	std::vector<int> holders(static_cast<size_t>(jobs), 0), current(static_cast<size_t>(streams), -1);
	std::vector<char> taken(static_cast<size_t>(jobs), 0);
	auto begin_fetch = [&](int i, int j, double began, double t, double got, double seconds) {
		const double total = in.jobs[j].download;
		const double pace = seconds > 0 ? std::max(0.0, total - got) / seconds : HUGE_VAL;
		fetches.push_back({j, i, began, t, got, pace, t + seconds});
		free_at[i] = t + seconds;
		current[i] = static_cast<int>(fetches.size()) - 1;
		taken[j] = 1;
		holders[j] += 1;
		if (t + seconds < arrives[j]) {
			arrives[j] = t + seconds;
			// The holder's copy is no longer waited for.
			if (holders[j] > 1)
				for (const fetch& f : fetches)
				if (f.job == j && f.stream != i && current[f.stream] >= 0 && fetches[current[f.stream]].job == j)
						free_at[f.stream] = std::min(free_at[f.stream], arrives[j]);
		}
	};
	for (int j = 0; j < jobs; ++j) taken[j] = in.jobs[j].taken;
	// The transfers under way, each at its own pace once trusted.
	for (int i = 0; i < streams; ++i) {
		const forecast_input::stream& st = in.streams[i];
		if (!st.able) continue;
		free_at[i] = in.now;
		if (st.job < 0 || st.job >= jobs) continue;
		const double total = in.jobs[st.job].download, rest = std::max(0.0, total - st.got);
		const double seconds = st.pace_now > 0 ? rest / st.pace_now : fetch_seconds(i, rest, st.got > 0);
		begin_fetch(i, st.job, st.began, in.now, st.got, seconds);
	}
	// The streams go on in turn, each as it is free: a file no stream took
	// yet, else one whose rest is over for it, else a transfer it joins.
	int next_new = 0;
	const int rounds = 4 * (jobs + streams) + 64;
	for (int round = 0; round < rounds; ++round) {
		int i = -1;
		for (int k = 0; k < streams; ++k)
			if (in.streams[k].able && free_at[k] < NEVER && (i < 0 || free_at[k] < free_at[i])) i = k;
		if (i < 0) break;
		const double t = free_at[i];
		const forecast_input::stream& st = in.streams[i];
		current[i] = -1;
		int pick = -1;
		double wake = NEVER;
		while (next_new < jobs && taken[next_new]) ++next_new;
		if (next_new < jobs && in.jobs[next_new].take_at.empty()) pick = next_new++;
		for (int j = next_new; pick < 0 && j < jobs; ++j) {
			const forecast_input::job& job = in.jobs[j];
			if (taken[j]) continue;
			const double at = job.take_at.empty() ? 0 : job.take_at[i];
			if (at <= t) pick = j;
			else wake = std::min(wake, at);
		}
		if (pick >= 0) {
			begin_fetch(i, pick, t, t, 0, fetch_seconds(i, in.jobs[pick].download, false, in.jobs[pick].files));
			continue;
		}
		// Nothing left to take: the transfer furthest from done that the
		// join rule lets it fetch too.
		int best = -1;
		double best_left = 0;
		for (const fetch& f : fetches) {
			const forecast_input::job& job = in.jobs[f.job];
			if (f.stream == i || f.ends <= t || arrives[f.job] <= t || holders[f.job] > 1 || job.files != 1) continue;
			if (!job.may_join.empty() && !job.may_join[i]) continue;
			const double joinable = f.began + DOWNLOAD_JOIN_AFTER_SECONDS;
			if (joinable > t) {
				wake = std::min(wake, joinable);
				continue;
			}
			const double got = std::min(job.download, f.got + f.pace * (t - f.from));
			const double left = forecast_holder_left(got, job.download, t - f.began);
			if (forecast_join_pays(left, job.download, st.rate) && (best < 0 || left > best_left)) {
				best = f.job;
				best_left = left;
			}
		}
		if (best >= 0) {
			begin_fetch(i, best, t, t, 0, fetch_seconds(i, in.jobs[best].download, false));
			continue;
		}
		free_at[i] = wake;
	}
	if (unknown) return -1;

	// The workers: what they hold goes on at its own pace once trusted,
	// else at the pace of the last files of its kind; then what waits and
	// what arrives, each file to the first worker free, a run of small
	// files spread over them all.
	// Of a kind whose writing was not seen yet, as the other kind's went,
	// else as the checks went: reading is what writing costs at least.
	// Before any large check, the small ones' bytes over their processor
	// time once they add up to a large file: a check is mostly its bytes'
	// digest. Else the small files' writing, costs and all, once measured
	// over as long as any pace is.
	forecast_pace checks = in.check;
	if (!checks.known()) {
		double rough = 0;
		if (in.check.rough_bytes >= forecast_fit::SMALL_BYTES) rough = in.check.rough;
		for (const forecast_pace* w : {&in.write_plain, &in.write_archive})
			if (!(rough > 0) && w->rough_seconds >= ROUGH_SECONDS) rough = w->rough;
		if (rough > 0) checks.per_second = rough, checks.per_item = 0;
	}
	auto write_pace = [&](bool archive) {
		const forecast_pace& own = archive ? in.write_archive : in.write_plain;
		const forecast_pace& other = archive ? in.write_plain : in.write_archive;
		if (own.known()) return own;
		if (other.known()) return other;
		if (!checks.known()) return own;
		forecast_pace p = checks;
		p.per_item = own.seen ? own.per_item : 0.0;
		p.seen = own.seen;
		return p;
	};
	// A check under way whose pace is trusted tells how the next ones go,
	// better than the small files' checks did.
	double checking = 0;
	for (const forecast_input::placing_file& p : in.placing)
		if (p.step == PLACE_STEP_CHECKING) checking = std::max(checking, p.pace_now);
	auto check_pace = [&](bool archive) {
		forecast_pace c = checks;
		if (checking > 0) c.per_second = checking;
		const forecast_pace write = write_pace(archive);
		return c.known() || !write.known() ? c : write;
	};
	// Work at a pace; small work where only a cost per file is known yet
	// costs that.
	auto part = [&](const forecast_pace& pace, double bytes, double files, double input = 0) {
		if (!(files > 0) && !(bytes > 0)) return 0.0;
		if (pace.known()) return pace.seconds(bytes, files, input);
		if (pace.seen && bytes <= files * forecast_fit::SMALL_BYTES) return files * pace.per_item;
		unknown = true;
		return 0.0;
	};
	auto placing_seconds = [&](double files, double archives, double installed, double installed_archive,
							   double download_archive) {
		return part(write_pace(false), installed - installed_archive, files - archives) +
			part(write_pace(true), installed_archive, archives, download_archive) +
			part(check_pace(false), installed, files);
	};
	const int workers = std::max(1, in.workers);
	std::vector<double> worker_free(static_cast<size_t>(workers), in.now);
	std::vector<double> waiting;
	size_t at_work = 0;
	for (const forecast_input::placing_file& p : in.placing) {
		if (p.step == PLACE_STEP_DONE) continue;
		const double size = std::max(0.0, p.installed);
		if (p.step == PLACE_STEP_WAITING) {
			waiting.push_back(placing_seconds(1, p.archive, size, p.archive ? size : 0, p.archive ? p.download : 0));
			continue;
		}
		// At its own pace once trusted, else at the pace of the last files
		// of its kind (a check not seen yet, as its own writing went); a
		// small file, what the small ones cost.
		forecast_pace write = write_pace(p.archive), check = check_pace(p.archive);
		auto rest = [&](double pace, double done, const forecast_pace& known, double input = 0) {
			if (pace > 0) return std::max(0.0, size - done) / pace + input * known.per_input;
			if (known.seen && size <= forecast_fit::SMALL_BYTES) return known.per_item;
			unknown = true;
			return 0.0;
		};
		double left = 0;
		if (p.step == PLACE_STEP_WRITING) {
			const double pace = p.pace_now > 0 ? p.pace_now : write.per_second;
			// A check not seen on this machine yet goes as its writing went.
			if (!check.known() && pace > 0) check.per_second = pace;
			// The archive still to read, as far as its output tells.
			const double input = p.pace_now > 0 || !(size > 0) ? 0.0 : p.download * std::max(0.0, 1 - p.written / size);
			left = rest(pace, p.written, write, input);
			// A step slower than its kind so far (a disk that holds the
			// writes back) takes at least as long as it goes; the reading
			// grows by no more than the time passed until its pace is
			// trusted.
			if (!(p.pace_now > 0) && p.pace_seen > 0) left = std::max(left, std::max(0.0, size - p.written) / p.pace_seen);
			left += part(check, size, 1);
		} else {
			const double pace = p.pace_now > 0 ? p.pace_now : check.known() ? check.per_second : p.pace_written;
			left = rest(pace, p.checked, check);
			if (!(p.pace_now > 0) && p.pace_seen > 0) left = std::max(left, std::max(0.0, size - p.checked) / p.pace_seen);
		}
		// Each at a worker of its own, as far as there are workers.
		double& worker = at_work < worker_free.size() ? worker_free[at_work]
													  : *std::min_element(worker_free.begin(), worker_free.end());
		worker += left;
		++at_work;
	}
	for (double w : waiting) *std::min_element(worker_free.begin(), worker_free.end()) += w;
	std::vector<int> order;
	for (int j = 0; j < jobs; ++j)
		if (arrives[j] < NEVER) order.push_back(j);
	std::sort(order.begin(), order.end(), [&](int a, int b) { return arrives[a] < arrives[b]; });
	double end = in.now;
	for (int j : order) {
		const forecast_input::job& job = in.jobs[j];
		end = std::max(end, arrives[j]);
		const double work =
			placing_seconds(job.files, job.archives, job.installed, job.installed_archive, job.download_archive);
		if (job.files == 1) {
			double& worker = *std::min_element(worker_free.begin(), worker_free.end());
			worker = std::max(worker, arrives[j]) + work;
		} else {
			spread_work(worker_free, arrives[j], work);
		}
	}
	if (unknown) return -1;
	end = std::max(end, *std::max_element(worker_free.begin(), worker_free.end()));
	return end - in.now;
}

float forecast_reading::next(double forecast, double now, bool lifted)
{
	if (!(forecast >= 0)) return -1;
	double reading = forecast;
	if (shown_ >= 0 && !lifted) reading = std::min(reading, shown_ + std::max(0.0, now - at_));
	shown_ = static_cast<float>(std::min(reading, 1e9));
	at_ = now;
	return shown_;
}
