// The time left in a run: the engine's own forecast of what its streams
// and its workers will still do, made by the rules that decide what they
// do, at paces that can be trusted.
#pragma once

#include <algorithm>
#include <vector>

// How long a stream must have held its file before a stream with nothing
// left to take fetches it too, in seconds of the engine's clock.
constexpr float DOWNLOAD_JOIN_AFTER_SECONDS = 2.0f;

// Whether a pace measured over seconds, while done of its work's total
// went by, can be trusted: over two seconds and a twentieth of the work, or
// over ten seconds. The first moments of a transfer or a step, slowed or
// sped by what else went on as it began, tell little.
bool forecast_pace_trusted(double seconds, double done, double total);

// What work of a kind costs: a cost per item and its bytes over a pace,
// and for an unpacking, seconds per byte of the archive read too.
struct forecast_pace {
	double per_item = 0;    // seconds
	double per_second = 0;  // bytes a second; 0 while not known
	double per_input = 0;   // seconds a byte read
	bool seen = false;      // some work was seen: per_item tells what a small piece costs
	// Before any large piece: the small pieces' bytes over their seconds,
	// costs and all, the best that is known of a large one (0: none), and
	// how many bytes and seconds tell it.
	double rough = 0, rough_bytes = 0, rough_seconds = 0;
	bool known() const { return per_second > 0; }
	double seconds(double bytes, double items = 1, double input = 0) const
	{
		return std::max(0.0, items * per_item + bytes / per_second + input * per_input);
	}
};

// The pace of whole pieces of work, from the bytes and seconds of each: a
// cost per piece and a pace for its bytes, so that small pieces' fixed
// costs do not drag down what a large one will take; before a large piece,
// only what a small one costs. The last pieces count. The caller locks.
class forecast_fit {
public:
	// Pieces smaller than this tell a cost per piece, not a pace.
	static constexpr double SMALL_BYTES = 1 << 20;
	// A piece of bytes written in seconds, and for an unpacking the bytes
	// of the archive it read.
	void add(double bytes, double seconds, double input = 0);
	forecast_pace pace() const;
	// For unpackings, with the pace of writing plain copies: the bytes
	// written cost what a copy's do, the archive's bytes read what is
	// left. The output of an archive that packs its bytes tighter than the
	// ones seen comes no slower than a copy's. Without that pace, pace().
	forecast_pace unpacking(const forecast_pace& writing) const;
	void clear() { count_ = next_ = 0; }

private:
	static constexpr int SIZE = 48;
	double bytes_[SIZE] = {}, seconds_[SIZE] = {}, input_[SIZE] = {};
	int count_ = 0, next_ = 0;
};

// The join rule. The seconds a transfer that has got of total bytes in
// held seconds still needs at the pace it has kept (infinity before its
// first byte); and whether a stream with nothing left to take, whose
// finished transfers kept rate bytes a second (0: none yet), fetches the
// file beside it: when it would have all of it sooner than the holder the
// rest.
double forecast_holder_left(double got, double total, double held);
bool forecast_join_pays(double holder_left, double total, double rate);

// Where a run stands, as the forecast reads it.
struct forecast_input {
	double now = 0;  // the engine's clock
	struct stream {
		// Counts as one that delivers: it neither rests nor stopped
		// answering.
		bool able = false;
		double rate = 0;     // its finished transfers' bytes a second, as the join rule reads it
		forecast_pace pace;  // and their pace, their cost per file apart
		// Its transfer of a file still needed (job, or -1): the bytes it
		// has, when it began, and its own pace once trusted (else 0).
		int job = -1;
		double got = 0, began = 0, pace_now = 0;
	};
	// A file still to arrive, or a run of small files no stream took yet,
	// in the order the streams take them.
	struct job {
		int files = 1, archives = 0;  // files, and of them those unpacked from archives
		double download = 0;          // bytes to fetch (for one under way: its length)
		double download_archive = 0;  // of them archives
		double installed = 0, installed_archive = 0;  // bytes put in place, and of archives
		bool taken = false;                            // a stream holds it already
		// Per stream: when it may take the file (infinity: never); empty:
		// any stream, at once. And whether it may fetch the file beside
		// the stream that holds it; empty: any may (a run of files: none).
		std::vector<double> take_at;
		std::vector<char> may_join;
	};
	// An arrived file at the workers, in the order they take them.
	struct placing_file {
		int step = 0;  // PLACE_STEP_WAITING ... PLACE_STEP_DONE
		bool archive = false;
		double download = 0;                             // the archive's bytes
		double installed = 0, written = 0, checked = 0;  // bytes
		double pace_now = 0;      // its step's own pace once trusted (else 0)
		double pace_seen = 0;     // before that, its step's bytes over its seconds so far (0: none)
		double pace_written = 0;  // while checked: its writing's pace, once that was trusted
	};
	std::vector<stream> streams;
	std::vector<job> jobs;
	std::vector<placing_file> placing;
	int workers = 1;
	forecast_pace write_plain, write_archive, check;  // the workers' paces over their last files
};

// The seconds until every job has arrived and the workers have put it in
// place; negative while no pace tells how long some of it takes.
double forecast_seconds(const forecast_input& in);

// The reading shown, from the forecasts in turn: it counts down, and grows
// by no more than the time passed unless lifted, when a pace newly trusted
// or a failed transfer tells more.
class forecast_reading {
public:
	// The reading at now (negative: none).
	float next(double forecast, double now, bool lifted);
	void reset() { shown_ = -1; }

private:
	float shown_ = -1;
	double at_ = 0;
};
