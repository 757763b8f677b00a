// The immediate-mode controls: each is a function the screens call once
// per frame; it draws itself and reads this frame's mouse and its keys.
#pragma once

#include <string>
#include <vector>

// Splits "left|right{help": left is everything before the last '|', right
// runs from there to the last '{', help is everything after it. One space
// on either side of each separator is dropped first.
void BTN_expand_label(std::string label, std::string* left, std::string* right, std::string* help);

// A sign-and-digits text of at most nine digits to its value; -1 for an
// empty text or one with any other character.
int str_to_int(const std::string& text);

// The two-button question: 1 for the first answer, 0 for the second, 3 when
// the box ended another way.
int msg_alert(std::string title, std::string label1, std::string text1, std::string label2, std::string text2);

// Modal boxes draw their frame with BTN_fillwin first in every turn, then
// their buttons with BTN_action. Until the window layer draws them nothing
// is shown, and no user can press a button: BTN_action fires only for a
// press queued with BTN_press (scripted runs and the tests answer boxes so).
// Each turn's BTN_fillwin takes the next queued label; a box drawn while no
// press is queued and no window exists is closed, as msg_alert's is.
// BTN_action also fires for this turn's queued press of its label.
void BTN_fillwin(int titled, int style);
void BTN_press(const std::string& label);
// Called after every turn of a modal box's own loop (the question box and
// the folder chooser); tests feed input from here.
extern void (*BTN_modal_turn_hook)();
// Called at the start of every BTN_fillwin, so also in a box whose loop
// has no turn hook (the preferences window); tests feed input from here.
extern void (*BTN_fillwin_hook)();
// Whether this turn's queued press names label (and takes it when it does).
bool BTN_take_press(const std::string& label);
// Presses queued with BTN_press that no box has taken yet, this turn's
// included: 0 once every scripted answer found its question.
int BTN_presses_left();

// Labels: side 0 ends the text at x, 1 centres it (never wrapped), 2 starts
// it at x. Texts over 12 characters break at the blank, '-' or '/' nearest
// their middle; a leading '-' keeps a text on one line.
void BTN_util_draw_label(float x, float y, int side, const std::string& text, int highlight);
// The lines BTN_util_draw_label draws: true with two lines.
bool BTN_label_break(const std::string& text, int side, std::string* first, std::string* second);

// Push button centred on (x, y); 1 on the frame it fires. The mouse works
// it wherever its bar is drawn.
int BTN_action(float x, float y, float w, int on, int type, std::string label, std::string note);
// A push button of the question boxes that also takes the keyboard focus:
// Tab moves the focus on, Return presses the focused button, and a focused
// button is framed. take_focus makes it the focused one while nothing is.
int BTN_action_focus(float x, float y, float w, std::string label, std::string note, int take_focus);
// The width BTN_action gives a label when asked for w <= 0.
float BTN_action_width(const std::string& label);
float xpow(float base, float exponent);

// Check boxes (style 0) and radio buttons; 1 on the frame they are pressed.
int BTN_bool(float x, float y, int* value, std::string label, int style);
int BTN_is_int(float x, float y, int* value, int mine, std::string label);
int BTN_xbyt(float x, float y, unsigned char* value, std::string label);
int BTN_xchr(float x, float y, char* value, std::string label);
int BTN_xbol(float x, float y, bool* value, std::string label);

// One-line text field; 1 when this field changed the text this frame.
int BTN_enterstring(float x, float y, std::string* value, int maxlen, std::string label, float w, int take_focus);
int BTN_enterstring(float x, float y, char* value, int maxlen, std::string label, float w, int take_focus);

// Drop-down choice; 1 on the frame a pick from its popup is stored.
int BTN_textlist(float x, float y, int* index, std::string items, std::string label, char separator);
// The drop-down's items: every separator starts a new item.
std::vector<std::string> BTN_split_items(const std::string& items, char separator);

// List of rows first ... last with type-ahead search; 1 on a double-click.
// Row i is drawn centred BTN_list_row_pitch units below row i - 1.
constexpr float BTN_list_row_pitch = 14;
typedef std::string (*BTN_name_cb)(int index, void* ref);
typedef int (*BTN_type_cb)(int index, void* ref);
std::string BTN_name_from_vector(int i, void* v);
int BTN_type_from_vector(int i, void* v);
int BTN_list_and_search(int slider_id, float x, float y, float w, float h, int* scroll, int* selected, int first,
	int last, std::string* typed, const std::string& label, BTN_name_cb name, void* name_ref, BTN_name_cb column,
	void* column_ref, BTN_type_cb type, void* type_ref);
int BTN_horz_slider(float x, float y, float w, int colour, float lo, float hi, float* value, int enabled,
	std::string label, std::string text);
// Scroll bars over 0 ... range (a vertical bar's value grows upwards); true
// when the value changed this frame.
bool BTN_horz_scrollbar(float y, float x1, float x2, int range, int page, int* v);
bool BTN_vert_scrollbar(float x, float y1, float y2, int range, int page, int* v);
void BTN_frame_x(int style, float x1, float x2, float y, int colour);
void BTN_frame_y(int style, float x, float y1, float y2, int colour);

// A list drawn row by row: start(count), then while (next()) draw row `row`
// at (x, y). Negative edges count from the window's right or top.
struct BTN_scrolling_list {
	int x = 0, y = 0, row = 0;
	int content_width, row_height;
	int left, bottom, right, top;
	int h_scroll = 0, v_scroll = 0;
	int row_count = 0;
	int l = 0, b = 0, r = 0, t = 0;  // the resolved edges

	BTN_scrolling_list(int content_width, int row_height, int left, int bottom, int right, int top);
	void start(int count);
	int next();
};

// Vertical slider over lo (top) ... hi (bottom); slot 0 to 3.
int BTN_vert_slider(int slot, float x, float y1, float y2, int lo, int hi, int* value);

// Numeric fields: one digit at a time, 10 units per digit; 1 when a key or a
// click changed the value. L(n, d) is the largest magnitude n digits with d
// decimals show.
float BTN_digits_limit(int n, int d);
int BTN_flt_range(float x, float y, float* value, int n, int d, float min, float max, std::string label,
	const char* extra);
int BTN_flt_rangeij(float i, float j, float* value, int n, int d, float min, float max, std::string label);
int BTN_int_range(float x, float y, int* value, int n, float min, float max, std::string label);
int BTN_dob_range(float x, float y, double* value, int n, int d, float min, float max, std::string label);
int BTN_flt(float x, float y, float* value, int n, int d, int is_signed, std::string label);
int BTN_fltij(float i, float j, float* value, int n, int d, int is_signed, std::string label);
void BTN_weight(float x, float y, float* value, int n, int d, std::string label);
int BTN_dob(float x, float y, double* value, int n, int d, int is_signed, std::string label);
int BTN_int(float x, float y, int* value, int n, int is_signed, std::string label);
int BTN_xyz(float x, float y, float* value, float min, float max, std::string label, char axis, int n, int d,
	const char* extra);
int BTN_xyz(float x, float y, float* value, int is_signed, std::string label, char axis, int n, int d,
	const char* extra);
int enter_lat_lon(float* x, float* y, float* a, float* b);
typedef int charset_t;
void BTN_display_number(float x, float y, float value, int n, int d, const std::string& label, charset_t style);

// Tab (i, j) of a grid from the window's top left; the character field of
// capitals, digits, blanks and '-'.
int BTN_tab(int i, int j, int* value, int mine, std::string label);
void BTN_chars(float x, float y, char* text, int n, std::string label);

// Painters cut from the interface sheet.
void BTN_frame0(int style, float x, float y, float h);
void BTN_frame1(int style, float x, float y, float w, int colour);
// The rectangle BTN_frame1 covers with the same arguments.
void BTN_frame1_extent(int style, float x, float y, float w, float* left, float* bottom, float* right, float* top);
// Whether the mouse lies on a pixel of the rectangle: a position names the
// pixel to its upper right (x from the pixel's left edge, y from its top
// edge), so rectangles that share an edge share no position.
bool BTN_mouse_on(float left, float bottom, float right, float top);
void BTN_frame2(int style, float x, float y, float w, float h, std::string title, float alpha);
int BTN_zap_boxes(int pressed);
// A compass dial showing and editing a heading in degrees.
void plot_dir(float x, float y, float* heading, int flag);
// A titled panel of the current window; negative arguments take defaults.
// Writes its right and top edges plus 10 where the pointers are not null.
void BTN_subwin(float bottom_reserve, int style, float x, float y, float w, float h, std::string title, float* right,
	float* top);
