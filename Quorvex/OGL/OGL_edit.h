// A text-editing engine that knows nothing of where its text lives or how
// it is drawn: selection, word-wrapped layout, hit-testing, keys, scrolling
// and drawing, all through 16 callbacks the host supplies. Positions are
// byte offsets; rectangles are left, bottom, right, top with y up and line
// 0 at the top.
#pragma once

#include <vector>

struct OGLE_Rec;

typedef void (*OGLE_GetVisibleBounds_f)(OGLE_Rec* rec, float rect[4]);
typedef void (*OGLE_GetLogicalBounds_f)(OGLE_Rec* rec, float rect[4]);
typedef void (*OGLE_SetLogicalHeight_f)(OGLE_Rec* rec, float height);
typedef void (*OGLE_ScrollTo_f)(OGLE_Rec* rec, float offset[2]);
typedef void (*OGLE_GetText_f)(OGLE_Rec* rec, const char** begin, const char** end);
typedef void (*OGLE_ReplaceTextFunc_f)(OGLE_Rec* rec, int start, int end, const char* new_begin, const char* new_end);
typedef float (*OGLE_GetLineHeight_f)(OGLE_Rec* rec);
typedef float (*OGLE_MeasureString_f)(OGLE_Rec* rec, const char* begin, const char* end);
typedef int (*OGLE_FitStringFwd_f)(OGLE_Rec* rec, const char* begin, const char* end, float width);
typedef int (*OGLE_FitStringRev_f)(OGLE_Rec* rec, const char* begin, const char* end, float width);
typedef void (*OGLE_DrawString_f)(OGLE_Rec* rec, const char* begin, const char* end, float x, float y);
typedef void (*OGLE_DrawSelection_f)(OGLE_Rec* rec, float rect[4]);
typedef const char* (*OGLE_WordBreak_f)(OGLE_Rec* rec, const char* begin, const char* end);
typedef const char* (*OGLE_MBCS_Next_f)(OGLE_Rec* rec, const char* position);
typedef int (*OGLE_MBCS_NextPos_f)(OGLE_Rec* rec, int offset);
typedef int (*OGLE_MBCS_PrevPos_f)(OGLE_Rec* rec, int offset);

// The host's table, in this order. FitStringFwd and FitStringRev give byte
// counts of whole characters whose width does not exceed the width;
// WordBreak must move past a non-whitespace byte at begin; MBCS_PrevPos of
// 0 is -1.
struct OGLE_Callbacks {
	OGLE_GetVisibleBounds_f GetVisibleBounds;
	OGLE_GetLogicalBounds_f GetLogicalBounds;
	OGLE_SetLogicalHeight_f SetLogicalHeight;
	OGLE_ScrollTo_f ScrollTo;
	OGLE_GetText_f GetText;
	OGLE_ReplaceTextFunc_f ReplaceTextFunc;
	OGLE_GetLineHeight_f GetLineHeight;
	OGLE_MeasureString_f MeasureString;
	OGLE_FitStringFwd_f FitStringFwd;
	OGLE_FitStringRev_f FitStringRev;
	OGLE_DrawString_f DrawString;
	OGLE_DrawSelection_f DrawSelection;
	OGLE_WordBreak_f WordBreak;
	OGLE_MBCS_Next_f MBCS_Next;
	OGLE_MBCS_NextPos_f MBCS_NextPos;
	OGLE_MBCS_PrevPos_f MBCS_PrevPos;
};

struct OGLE_Rec {
	OGLE_Callbacks callbacks;
	void* ref;
	std::vector<int> line_starts;  // entry 0 is 0 once laid out
	int sel_start;
	int sel_end;
	int caret_at_end;  // 1: the end moves with Shift, drags and scrolling
	float desired_x;   // kept across Up and Down; -1 when not set
};

OGLE_Rec* OGLE_Create(const OGLE_Callbacks* callbacks, void* ref);
void OGLE_Destroy(OGLE_Rec* rec);
void* OGLE_GetRef(OGLE_Rec* rec);
void OGLE_GetSelection(OGLE_Rec* rec, int* start, int* end);
// Stores and normalises; does not scroll.
void OGLE_SetSelection(OGLE_Rec* rec, int start, int end);
// Lays the whole text out again and reports its height. The host calls it
// after creating the engine and after changing the text, width or fonts.
void OGLE_Repaginate(OGLE_Rec* rec);
// An edit made by the host: the selection follows, then a layout.
void OGLE_ReplaceText(OGLE_Rec* rec, int start, int end, const char* new_begin, const char* new_end);
void OGLE_Click(OGLE_Rec* rec, float x, float y, int extend);
void OGLE_Drag(OGLE_Rec* rec, float x, float y);
// 8 Backspace, 28 Left, 29 Right, 30 Up, 31 Down; any other byte is typed.
void OGLE_Key(OGLE_Rec* rec, char key, int shift);
void OGLE_Key_MBCS(OGLE_Rec* rec, int length, const char* bytes, int shift);
void OGLE_RevealSelection(OGLE_Rec* rec);
void OGLE_Draw(OGLE_Rec* rec, int draw_caret);

// The engine with its callbacks as virtual functions.
class OGLE {
public:
	OGLE();
	virtual ~OGLE();
	OGLE(const OGLE&) = delete;
	OGLE& operator=(const OGLE&) = delete;

	virtual void GetVisibleBounds(float rect[4]) = 0;
	virtual void GetLogicalBounds(float rect[4]) = 0;
	virtual void SetLogicalHeight(float height) = 0;
	virtual void ScrollTo(float offset[2]) = 0;
	virtual void GetText(const char** begin, const char** end) = 0;
	virtual void ReplaceText(int start, int end, const char* new_begin, const char* new_end) = 0;
	virtual float GetLineHeight() = 0;
	virtual float MeasureString(const char* begin, const char* end) = 0;
	virtual int FitStringFwd(const char* begin, const char* end, float width) = 0;
	virtual int FitStringRev(const char* begin, const char* end, float width) = 0;
	virtual void DrawString(const char* begin, const char* end, float x, float y) = 0;
	virtual void DrawSelection(float rect[4]) = 0;
	virtual const char* WordBreak(const char* begin, const char* end) = 0;
	virtual const char* MBCS_Next(const char* position) = 0;
	virtual int MBCS_NextPos(int offset) = 0;
	virtual int MBCS_PrevPos(int offset) = 0;

	void GetSelection(int* start, int* end) { OGLE_GetSelection(rec_, start, end); }
	void SetSelection(int start, int end) { OGLE_SetSelection(rec_, start, end); }
	void Draw(int draw_caret) { OGLE_Draw(rec_, draw_caret); }
	void RevealSelection() { OGLE_RevealSelection(rec_); }
	void Drag(float x, float y) { OGLE_Drag(rec_, x, y); }
	void Click(float x, float y, int extend) { OGLE_Click(rec_, x, y, extend); }
	void Key(char key, int shift) { OGLE_Key(rec_, key, shift); }
	void Key_MBCS(int length, const char* bytes, int shift) { OGLE_Key_MBCS(rec_, length, bytes, shift); }
	void Repaginate() { OGLE_Repaginate(rec_); }
	void DoReplaceText(int start, int end, const char* new_begin, const char* new_end)
	{
		OGLE_ReplaceText(rec_, start, end, new_begin, new_end);
	}

	static void GetVisibleBoundsCB(OGLE_Rec* rec, float rect[4]);
	static void GetLogicalBoundsCB(OGLE_Rec* rec, float rect[4]);
	static void SetLogicalHeightCB(OGLE_Rec* rec, float height);
	static void ScrollToCB(OGLE_Rec* rec, float offset[2]);
	static void GetTextCB(OGLE_Rec* rec, const char** begin, const char** end);
	static void ReplaceTextCB(OGLE_Rec* rec, int start, int end, const char* new_begin, const char* new_end);
	static float GetLineHeightCB(OGLE_Rec* rec);
	static float MeasureStringCB(OGLE_Rec* rec, const char* begin, const char* end);
	static int FitStringFwdCB(OGLE_Rec* rec, const char* begin, const char* end, float width);
	static int FitStringRevCB(OGLE_Rec* rec, const char* begin, const char* end, float width);
	static void DrawStringCB(OGLE_Rec* rec, const char* begin, const char* end, float x, float y);
	static void DrawSelectionCB(OGLE_Rec* rec, float rect[4]);
	static const char* WordBreakCB(OGLE_Rec* rec, const char* begin, const char* end);
	static const char* MBCS_NextCB(OGLE_Rec* rec, const char* position);
	static int MBCS_NextPosCB(OGLE_Rec* rec, int offset);
	static int MBCS_PrevPosCB(OGLE_Rec* rec, int offset);

protected:
	OGLE_Rec* rec_;
};
