/*
 * Edits, lays out and draws text that the host owns, fetching its two pointers again in each
 * operation. OGLE_Repaginate wraps the text into line_starts, and hit-testing, vertical moves,
 * scrolling and drawing all read that table, so a text change needs a new layout before any of
 * them. Keys, clicks and drags change the selection, bring it back into order and range, then
 * scroll its moving end into view. The class at the end routes each callback to a virtual function
 * of the object stored in ref.
 */
#include "Quorvex/OGL/OGL_edit.h"

#include <algorithm>
#include <cmath>

namespace {

struct text_range {
	const char* begin;
	const char* end;
	int length() const { return static_cast<int>(end - begin); }
};

// The pointers are good only until the next replacement, so callers that edit fetch them again
// afterwards.
text_range get_text(OGLE_Rec* rec)
{
	text_range t{nullptr, nullptr};
	rec->callbacks.GetText(rec, &t.begin, &t.end);
	return t;
}

// The whitespace of the plain C locale; bytes from 0x80 never count.
bool is_space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_break(char c) { return c == '\n' || c == '\r'; }

int line_count(OGLE_Rec* rec) { return static_cast<int>(rec->line_starts.size()); }

// The last line whose start is at most p; -1 with no lines.
int line_of(OGLE_Rec* rec, int p)
{
	const std::vector<int>& s = rec->line_starts;
	auto it = std::upper_bound(s.begin(), s.end(), p);
	return static_cast<int>(it - s.begin()) - 1;
}

// Line -1, which line_of gives before the first layout, counts as starting at 0.
int line_start(OGLE_Rec* rec, int line) { return line < 0 ? 0 : rec->line_starts[line]; }
int line_start(OGLE_Rec* rec, int line, int length) { return std::min(line_start(rec, line), length); }

// The end is the next line's start, so a line includes its trailing spaces and its break
// character.
int line_end(OGLE_Rec* rec, int line, int length)
{
	// A layout older than the text never reaches past its end.
	return line + 1 < line_count(rec) ? std::min(rec->line_starts[line + 1], length) : length;
}

float measure(OGLE_Rec* rec, const text_range& t, int from, int to)
{
	return rec->callbacks.MeasureString(rec, t.begin + from, t.begin + to);
}

// Puts the ends in order and inside the text. Swapping them also flips caret_at_end, so the same
// position goes on moving: start 5, end 2 with the start moving becomes 2 to 5 with the end
// moving. The clamp also turns the -1 that MBCS_PrevPos gives at 0 back into 0.
void normalise(OGLE_Rec* rec)
{
	if (rec->sel_end < rec->sel_start) {
		std::swap(rec->sel_start, rec->sel_end);
		rec->caret_at_end = 1 - rec->caret_at_end;
	}
	int length = get_text(rec).length();
	rec->sel_start = std::clamp(rec->sel_start, 0, length);
	rec->sel_end = std::clamp(rec->sel_end, 0, length);
}

// Returns a reference, so a caller can write through it; the ends may then be crossed until
// normalise runs.
int& moving_end(OGLE_Rec* rec) { return rec->caret_at_end ? rec->sel_end : rec->sel_start; }
int& fixed_end(OGLE_Rec* rec) { return rec->caret_at_end ? rec->sel_start : rec->sel_end; }

// Bytes of the line that starts at p, width w.
int line_length(OGLE_Rec* rec, const char* p, const char* end, float w)
{
	// Takes a run of spaces and then a word on each pass; c is the bytes accepted so far and cw
	// their width. The result is at least 1 while text remains, which is what makes the layout
	// loop end.
	if (p >= end) return 0;
	int c = 0;
	float cw = 0;
	const char* ws = p;
	const char* q = p;
	for (;;) {
		while (q < end && is_space(*q) && !is_break(*q)) {
			const char* n = rec->callbacks.MBCS_Next(rec, q);
			q = n > q ? n : q + 1;
		}
		if (q >= end) return c + static_cast<int>(end - ws);
		float sw = rec->callbacks.MeasureString(rec, ws, q);
		// The spaces are counted before the next word is tested, so they stay on the old line when
		// that word wraps. At 10 units a byte and a width of 50, "abc defg" reaches 80 at the
		// second word and returns 4, so the next line starts at the d.
		c += static_cast<int>(q - ws);
		if (is_break(*q)) return c + 1;
		const char* we = rec->callbacks.WordBreak(rec, q, end);
		if (we <= q) we = q + 1;  // a word always moves on
		if (we > end) we = end;
		cw += sw + rec->callbacks.MeasureString(rec, q, we);
		if (cw > w) {
			if (c > 0) return c;
			// A word wider than the line is cut after its first character,
			// so that no line starts inside one.
			const char* n = rec->callbacks.MBCS_Next(rec, q);
			return n <= q ? 1 : static_cast<int>(std::min(n, end) - q);
		}
		c += static_cast<int>(we - q);
		if (we >= end) return c;
		ws = q = we;
	}
}

void rect_of(OGLE_Rec* rec, bool logical, float r[4])
{
	if (logical)
		rec->callbacks.GetLogicalBounds(rec, r);
	else
		rec->callbacks.GetVisibleBounds(rec, r);
}

// The character position at a point.
int position_at(OGLE_Rec* rec, float x, float y)
{
	float l[4];
	rect_of(rec, true, l);
	float lh = rec->callbacks.GetLineHeight(rec);
	text_range t = get_text(rec);
	// The inner max keeps the upper bound from falling below the lower one, which std::clamp
	// requires.
	x = std::clamp(x, l[0], std::max(l[0], l[2]));
	// A point above the first line or below the last is taken on that line,
	// at its x: a click in a field's margin lands where it points. With no
	// lines the line is -1, whose start counts as 0.
	const int last = line_count(rec) - 1;
	const float line_f = std::floor((l[3] - y) / lh);
	const int line = std::min(line_f > 0 ? static_cast<int>(std::min(line_f, static_cast<float>(last))) : 0, last);
	int s = line_start(rec, line);
	int e = line_end(rec, line, t.length());
	return s + rec->callbacks.FitStringFwd(rec, t.begin + s, t.begin + e, x - l[0]);
}

int vertical_move(OGLE_Rec* rec, int p, int d)
{
	text_range t = get_text(rec);
	int line = line_of(rec, p);
	// The x is measured only on the first of a run of vertical moves, so passing through a short
	// line does not lose the column.
	if (rec->desired_x == -1) rec->desired_x = measure(rec, t, line_start(rec, line), p);
	int target = line + d;
	// Moving up from the first line goes to the start of the text, and down from the last line to
	// its end.
	if (target < 0) return 0;
	if (target >= line_count(rec)) return t.length();
	int s = line_start(rec, target);
	int e = line_end(rec, target, t.length());
	return s + rec->callbacks.FitStringFwd(rec, t.begin + s, t.begin + e, rec->desired_x);
}

void replace(OGLE_Rec* rec, int start, int end, const char* b, const char* e)
{
	rec->callbacks.ReplaceTextFunc(rec, start, end, b, e);
}

void type_bytes(OGLE_Rec* rec, const char* b, int n)
{
	// The start is saved first; the caret then lands just after the n new bytes. The layout comes
	// before the scroll, which looks the caret up in line_starts.
	int start = rec->sel_start;
	replace(rec, rec->sel_start, rec->sel_end, b, b + n);
	rec->caret_at_end = 1;
	rec->sel_start = rec->sel_end = start + n;
	OGLE_Repaginate(rec);
	OGLE_RevealSelection(rec);
}

}  // namespace

// Copies the callback table, so the caller's need not outlive the call, and calls none of it. No
// lines exist until OGLE_Repaginate runs.
OGLE_Rec* OGLE_Create(const OGLE_Callbacks* callbacks, void* ref)
{
	OGLE_Rec* rec = new OGLE_Rec;
	rec->callbacks = *callbacks;
	rec->ref = ref;
	rec->sel_start = rec->sel_end = 0;
	rec->caret_at_end = 1;
	rec->desired_x = -1;
	return rec;
}

void OGLE_Destroy(OGLE_Rec* rec) { delete rec; }

void* OGLE_GetRef(OGLE_Rec* rec) { return rec->ref; }

void OGLE_GetSelection(OGLE_Rec* rec, int* start, int* end)
{
	if (start) *start = rec->sel_start;
	if (end) *end = rec->sel_end;
}

void OGLE_SetSelection(OGLE_Rec* rec, int start, int end)
{
	rec->sel_start = start;
	rec->sel_end = end;
	normalise(rec);
}

void OGLE_Repaginate(OGLE_Rec* rec)
{
	float l[4];
	rect_of(rec, true, l);
	float w = l[2] - l[0];
	text_range t = get_text(rec);
	// The vector is overwritten in place and cut to the new number of lines at the end, so entries
	// of a longer old layout do not survive. An empty text still gets one line, starting at 0.
	std::vector<int>& s = rec->line_starts;
	if (s.empty())
		s.push_back(0);
	else
		s[0] = 0;
	int p = 0;
	for (size_t i = 0;;) {
		p += line_length(rec, t.begin + p, t.end, w);
		++i;
		if (p >= t.length()) {
			s.resize(i);
			break;
		}
		if (i < s.size())
			s[i] = p;
		else
			s.push_back(p);
	}
	rec->callbacks.SetLogicalHeight(rec, static_cast<float>(s.size()) * rec->callbacks.GetLineHeight(rec));
}

void OGLE_ReplaceText(OGLE_Rec* rec, int a, int b, const char* new_begin, const char* new_end)
{
	// An edit that ends at or before the selection shifts both ends: 10 to 14 becomes 8 to 12 when
	// bytes 2 to 5 become one byte. If one swallows the selection, as when 8 to 14 is deleted
	// around 10 to 12, the end falls to 6, below the start, and both collapse to max(10 - 6, 8) =
	// 8.
	int delta = static_cast<int>(new_end - new_begin) - (b - a);
	if (a <= rec->sel_start) {
		if (b <= rec->sel_start) {
			rec->sel_start += delta;
			rec->sel_end += delta;
		} else {
			rec->sel_end += delta;
			if (rec->sel_end < rec->sel_start) rec->sel_start = rec->sel_end = std::max(rec->sel_start + delta, a);
		}
	}
	replace(rec, a, b, new_begin, new_end);
	OGLE_Repaginate(rec);
}

void OGLE_Click(OGLE_Rec* rec, float x, float y, int extend)
{
	rec->desired_x = -1;
	int p = position_at(rec, x, y);
	if (!extend) {
		rec->sel_start = rec->sel_end = p;
		rec->caret_at_end = 1;
	} else if (p < rec->sel_start) {
		rec->sel_start = p;
		rec->caret_at_end = 0;
	} else {
		rec->sel_end = p;
		rec->caret_at_end = 1;
	}
	normalise(rec);
	OGLE_RevealSelection(rec);
}

void OGLE_Drag(OGLE_Rec* rec, float x, float y)
{
	rec->desired_x = -1;
	// When the drag crosses the other end, normalise swaps the two and flips caret_at_end, so the
	// next drag still moves this one.
	moving_end(rec) = position_at(rec, x, y);
	normalise(rec);
	OGLE_RevealSelection(rec);
}

void OGLE_Key(OGLE_Rec* rec, char key, int shift)
{
	unsigned char k = static_cast<unsigned char>(key);
	// Only Up and Down keep the remembered x; any other key starts a new column.
	if (k != 30 && k != 31) rec->desired_x = -1;
	switch (k) {
	case 8:
		if (rec->sel_start < rec->sel_end) {
			replace(rec, rec->sel_start, rec->sel_end, nullptr, nullptr);
			rec->sel_end = rec->sel_start;
			OGLE_Repaginate(rec);
			OGLE_RevealSelection(rec);
		} else if (rec->sel_start > 0) {
			// The host finds the previous character, so a multi-byte one is deleted whole; the
			// clamp keeps its answer between 0 and the caret.
			int q = rec->callbacks.MBCS_PrevPos(rec, rec->sel_start);
			q = std::clamp(q, 0, rec->sel_start);
			replace(rec, q, rec->sel_start, nullptr, nullptr);
			rec->sel_start = rec->sel_end = q;
			OGLE_Repaginate(rec);
			OGLE_RevealSelection(rec);
		}
		rec->caret_at_end = 1;
		return;
	// Left and Right without Shift collapse a range to its near end without stepping further.
	// Steps past either end of the text are pulled back by normalise.
	case 28:
		if (shift)
			moving_end(rec) = rec->callbacks.MBCS_PrevPos(rec, moving_end(rec));
		else if (rec->sel_start == rec->sel_end)
			rec->sel_start = rec->sel_end = rec->callbacks.MBCS_PrevPos(rec, rec->sel_start);
		else
			rec->sel_end = rec->sel_start;
		break;
	case 29:
		if (shift)
			moving_end(rec) = rec->callbacks.MBCS_NextPos(rec, moving_end(rec));
		else if (rec->sel_start == rec->sel_end)
			rec->sel_start = rec->sel_end = rec->callbacks.MBCS_NextPos(rec, rec->sel_end);
		else
			rec->sel_start = rec->sel_end;
		break;
	case 30:
	case 31: {
		int d = k == 30 ? -1 : 1;
		if (shift) {
			int& e = fixed_end(rec);
			e = vertical_move(rec, e, d);
		} else if (rec->sel_start == rec->sel_end) {
			rec->sel_start = rec->sel_end = vertical_move(rec, d < 0 ? rec->sel_start : rec->sel_end, d);
		} else if (d < 0) {
			rec->sel_end = rec->sel_start;
		} else {
			rec->sel_start = rec->sel_end;
		}
		break;
	}
	default:
		type_bytes(rec, &key, 1);
		return;
	}
	normalise(rec);
	OGLE_RevealSelection(rec);
}

void OGLE_Key_MBCS(OGLE_Rec* rec, int length, const char* bytes, int shift)
{
	// A single byte goes through OGLE_Key so that the control codes work. A length of 0 types
	// nothing but still removes the selected text.
	if (length == 1) {
		OGLE_Key(rec, bytes[0], shift);
		return;
	}
	if (length < 0) return;
	rec->desired_x = -1;
	type_bytes(rec, bytes, length);
}

void OGLE_RevealSelection(OGLE_Rec* rec)
{
	float l[4], v[4];
	rect_of(rec, true, l);
	rect_of(rec, false, v);
	float lh = rec->callbacks.GetLineHeight(rec);
	text_range t = get_text(rec);
	int p = moving_end(rec);
	int line = line_of(rec, p);
	float x = l[0] + measure(rec, t, line_start(rec, line), p);
	float y = l[3] - static_cast<float>(line + 1 - rec->caret_at_end) * lh;
	// Starts as the present scroll offset, and each axis changes only if the point lies outside
	// the view, by just enough to put it on the edge it passed: with the text's left at 0, a view
	// from 0 to 100 and x 130, the offset becomes 30.
	float off[2] = {v[0] - l[0], v[1] - l[1]};
	bool moved = false;
	if (x < v[0]) {
		off[0] = x - l[0];
		moved = true;
	} else if (x > v[2]) {
		off[0] = x - l[0] - (v[2] - v[0]);
		moved = true;
	}
	if (y < v[1]) {
		off[1] = y - l[1];
		moved = true;
	} else if (y > v[3]) {
		off[1] = y - l[1] - (v[3] - v[1]);
		moved = true;
	}
	if (moved) rec->callbacks.ScrollTo(rec, off);
}

void OGLE_Draw(OGLE_Rec* rec, int draw_caret)
{
	float l[4], v[4];
	rect_of(rec, true, l);
	rect_of(rec, false, v);
	float lh = rec->callbacks.GetLineHeight(rec);
	text_range t = get_text(rec);
	int n = line_count(rec);
	int first = std::max(0, static_cast<int>(std::floor((l[3] - v[3]) / lh)));
	int last = static_cast<int>(std::ceil((l[3] - v[1]) / lh));
	if (last < 0 || last > n) last = n;
	auto band = [&](int i, float left, float right) {
		float r[4] = {left, l[3] - static_cast<float>(i + 1) * lh, right, l[3] - static_cast<float>(i) * lh};
		rec->callbacks.DrawSelection(rec, r);
	};
	// The highlight is drawn before the text so that the letters lie over it.
	int ss = rec->sel_start, se = rec->sel_end;
	if (ss < se) {
		for (int i = first; i < last; ++i) {
			int ls = line_start(rec, i, t.length()), le = line_end(rec, i, t.length());
			if (le <= ss) continue;
			if (ss > ls) {
				band(i, l[0] + measure(rec, t, ls, ss), se >= le ? l[2] : l[0] + measure(rec, t, ls, se));
			} else {
				if (ls >= se) break;
				band(i, l[0], se > le ? l[2] : l[0] + measure(rec, t, ls, se));
			}
		}
	}
	for (int i = first; i < last; ++i) {
		int ls = line_start(rec, i, t.length()), le = line_end(rec, i, t.length());
		rec->callbacks.DrawString(rec, t.begin + ls, t.begin + le, l[0], l[3] - static_cast<float>(i + 1) * lh);
	}
	if (draw_caret && ss == se) {
		for (int i = first; i < last; ++i) {
			int ls = line_start(rec, i, t.length()), le = line_end(rec, i, t.length());
			if (ls > ss) break;
			// A caret on a boundary between lines is drawn at the start of the later one; only the
			// last line takes a caret at its own end. It is a selection band of no width.
			if (ss < le || (ss == le && i == n - 1)) {
				float x = l[0] + measure(rec, t, ls, ss);
				band(i, x, x);
			}
		}
	}
}

// The wrapper: every callback forwards to the object held in ref.
static OGLE* self(OGLE_Rec* rec) { return static_cast<OGLE*>(rec->ref); }

OGLE::OGLE()
{
	// The order must match OGLE_Callbacks. The compiler would not notice a swap of the two
	// FitString entries or of MBCS_NextPos and MBCS_PrevPos, which share a signature. Creating the
	// engine here is possible because it calls no callback while the derived class is still
	// unbuilt; the first layout has to wait until that object is complete.
	static const OGLE_Callbacks table = {GetVisibleBoundsCB, GetLogicalBoundsCB, SetLogicalHeightCB, ScrollToCB,
		GetTextCB, ReplaceTextCB, GetLineHeightCB, MeasureStringCB, FitStringFwdCB, FitStringRevCB, DrawStringCB,
		DrawSelectionCB, WordBreakCB, MBCS_NextCB, MBCS_NextPosCB, MBCS_PrevPosCB};
	rec_ = OGLE_Create(&table, this);
}

OGLE::~OGLE() { OGLE_Destroy(rec_); }

void OGLE::GetVisibleBoundsCB(OGLE_Rec* rec, float rect[4]) { self(rec)->GetVisibleBounds(rect); }
void OGLE::GetLogicalBoundsCB(OGLE_Rec* rec, float rect[4]) { self(rec)->GetLogicalBounds(rect); }
void OGLE::SetLogicalHeightCB(OGLE_Rec* rec, float height) { self(rec)->SetLogicalHeight(height); }
void OGLE::ScrollToCB(OGLE_Rec* rec, float offset[2]) { self(rec)->ScrollTo(offset); }
void OGLE::GetTextCB(OGLE_Rec* rec, const char** begin, const char** end) { self(rec)->GetText(begin, end); }
void OGLE::ReplaceTextCB(OGLE_Rec* rec, int start, int end, const char* new_begin, const char* new_end)
{
	self(rec)->ReplaceText(start, end, new_begin, new_end);
}
float OGLE::GetLineHeightCB(OGLE_Rec* rec) { return self(rec)->GetLineHeight(); }
float OGLE::MeasureStringCB(OGLE_Rec* rec, const char* begin, const char* end)
{
	return self(rec)->MeasureString(begin, end);
}
int OGLE::FitStringFwdCB(OGLE_Rec* rec, const char* begin, const char* end, float width)
{
	return self(rec)->FitStringFwd(begin, end, width);
}
int OGLE::FitStringRevCB(OGLE_Rec* rec, const char* begin, const char* end, float width)
{
	return self(rec)->FitStringRev(begin, end, width);
}
void OGLE::DrawStringCB(OGLE_Rec* rec, const char* begin, const char* end, float x, float y)
{
	self(rec)->DrawString(begin, end, x, y);
}
void OGLE::DrawSelectionCB(OGLE_Rec* rec, float rect[4]) { self(rec)->DrawSelection(rect); }
const char* OGLE::WordBreakCB(OGLE_Rec* rec, const char* begin, const char* end)
{
	return self(rec)->WordBreak(begin, end);
}
const char* OGLE::MBCS_NextCB(OGLE_Rec* rec, const char* position) { return self(rec)->MBCS_Next(position); }
int OGLE::MBCS_NextPosCB(OGLE_Rec* rec, int offset) { return self(rec)->MBCS_NextPos(offset); }
int OGLE::MBCS_PrevPosCB(OGLE_Rec* rec, int offset) { return self(rec)->MBCS_PrevPos(offset); }
