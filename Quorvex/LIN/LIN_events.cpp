// The event loop: one poll of X and the file watches per turn, and the
// translation of X events into the callback tables. A turn with nothing to
// do first waits for input or the next frame time, whichever comes first.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "Quorvex/LIN/LIN_keys.h"
#include "Quorvex/LIN/LIN_x11.h"

// Shift's state is program-wide: the controls' tests hold it by hand.
int linkey_shft = 0;

namespace {
// Key codes whose press the input method took (a dead key): their release
// is not reported either.
std::set<unsigned> im_keys;
int are_we_done = 0;
WIN_app_delegate* delegate = nullptr;
int fd_notify = 0;
int wd_notify[2] = {-1, -1};
int fd_mounts = -1;  // the mount list: exceptional when mounts change
int resize_recurse = 0;
int linkey_ctrl = 0, linkey_optn = 0;

std::string watch_mount_table = "/etc/mtab";
std::string watch_input_folder = "/dev/input";
std::string watch_mount_list = "/proc/self/mounts";

// Frame pacing. Without a wait of our own, an idle window would redraw as
// fast as the machine allows, even where vertical sync was asked for (a
// driver may turn it off). Input brings a frame at once; for a second after
// it (and while a button is held) frames come at 60 a second for what
// follows input, then at 10 a second for clocks and progress while nothing
// happens. A swap that waits for the display sets the lively pace itself:
// the lively wait falls short of it by the slack, so a turn never waits
// past the display's frame and halves the rate.
const int64_t lively_period_us = 1000000 / 60;
const int64_t quiet_period_us = 1000000 / 10;
const int64_t paced_slack_us = 2000;
const int64_t lively_us = 1000000;
int64_t last_turn_us = 0;
int64_t last_wait_us = 0;
int64_t last_period_us = 0;
// Any thread may ask for lively turns.
std::atomic<int64_t> lively_until_us{0};
unsigned buttons_held = 0;
bool frame_busy = false;
bool swap_paced = false;
// The mount list reports a change to the first poll that looks only: when
// that is the wait's, the turn's own poll would never see it.
bool mounts_changed = false;

const uint32_t mtab_mask = IN_MODIFY | IN_CREATE | IN_DELETE_SELF;
const uint32_t input_mask = IN_ATTRIB | IN_CREATE | IN_DELETE;

int log_to_stream(void* self, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	int n = vfprintf(static_cast<FILE*>(self), format, args);
	va_end(args);
	return n;
}

int64_t monotonic_us()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Waits until input arrives (X, the watches) or one frame period has passed
// since the last turn began; not at all after a busy frame.
void wait_for_turn()
{
	int64_t now = monotonic_us();
	last_wait_us = 0;
	if (frame_busy) lively_until_us = now + lively_us;
	const bool lively = buttons_held || now < lively_until_us;
	const int64_t period = lively ? lively_period_us - (swap_paced ? paced_slack_us : 0) : quiet_period_us;
	const int64_t due = last_turn_us + period;
	last_period_us = period;
	// XPending also sends what the last frame queued, the swap among it.
	if (!frame_busy && dpy && now < due && XPending(dpy) == 0) {
		pollfd fds[3];
		nfds_t n = 0;
		fds[n++] = {ConnectionNumber(dpy), POLLIN, 0};
		if (fd_notify > 0) fds[n++] = {fd_notify, POLLIN, 0};
		const nfds_t mounts_at = n;
		if (fd_mounts >= 0) fds[n++] = {fd_mounts, POLLPRI, 0};
		const int64_t left = due - now;
		timespec limit = {static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
		if (ppoll(fds, n, &limit, nullptr) > 0 && mounts_at < n && (fds[mounts_at].revents & (POLLPRI | POLLERR)))
			mounts_changed = true;
		const int64_t after = monotonic_us();
		last_wait_us = after - now;
		now = after;
	}
	frame_busy = false;
	last_turn_us = now;
}

void read_watches()
{
	alignas(inotify_event) char buf[16384];
	ssize_t n = read(fd_notify, buf, sizeof(buf));
	for (ssize_t at = 0; n > 0 && at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
		inotify_event ev;
		memcpy(&ev, buf + at, sizeof(ev));
		at += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);
		if (ev.wd == wd_notify[0]) {
			if (delegate && delegate->got_new_dvd) delegate->got_new_dvd(delegate->user);
			// A replaced mount table: watch the new file.
			if (ev.mask & IN_IGNORED) wd_notify[0] = inotify_add_watch(fd_notify, watch_mount_table.c_str(), mtab_mask);
		} else if (ev.wd == wd_notify[1]) {
			if (delegate && delegate->got_new_joy) delegate->got_new_joy(delegate->user);
		}
	}
}
}  // namespace

void WIN_set_watch_paths(const char* mount_table, const char* input_folder, const char* mount_list)
{
	watch_mount_table = mount_table ? mount_table : "";
	watch_input_folder = input_folder ? input_folder : "";
	watch_mount_list = mount_list ? mount_list : "";
}

void WIN_set_app_deleate(WIN_app_delegate* d)
{
	static bool watching = false;
	if (!watching) {
		watching = true;
		fd_notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
		if (fd_notify > 0) {
			wd_notify[0] = inotify_add_watch(fd_notify, watch_mount_table.c_str(), mtab_mask);
			wd_notify[1] = inotify_add_watch(fd_notify, watch_input_folder.c_str(), input_mask);
		}
		// Where the mount table is a link into /proc its watch never fires;
		// the mount list itself reports changes as an exceptional condition.
		if (!watch_mount_list.empty()) fd_mounts = open(watch_mount_list.c_str(), O_RDONLY | O_CLOEXEC);
	}
	delegate = d;
}

void WIN_run_app(int (*idle)(), void (*draw)())
{
	while (!are_we_done) {
		int r = idle();
		wait_for_turn();
		WIN_event_loop(r);
		draw();
	}
}

void WIN_event_loop_once(int (*idle)(), void (*draw)())
{
	idle();
	wait_for_turn();
	WIN_event_loop(0);
	draw();
}

int LIN_handlewin(Display*, XEvent*, XPointer) { return 1; }

void WIN_event_loop(int)
{
	fd_set reads, excepts;
	FD_ZERO(&reads);
	FD_ZERO(&excepts);
	int top = -1;
	if (dpy) {
		FD_SET(ConnectionNumber(dpy), &reads);
		top = ConnectionNumber(dpy);
	}
	if (fd_notify > 0) {
		FD_SET(fd_notify, &reads);
		if (fd_notify > top) top = fd_notify;
	}
	if (fd_mounts >= 0) {
		FD_SET(fd_mounts, &excepts);
		if (fd_mounts > top) top = fd_mounts;
	}
	int ready = 0;
	if (top >= 0) {
		timeval zero = {0, 0};
		ready = select(top + 1, &reads, nullptr, &excepts, &zero);
	}
	if (dpy) {
		XEvent ev;
		bool pressed = false;
		while (XCheckIfEvent(dpy, &ev, LIN_handlewin, nullptr)) {
			// A release waits for the next turn when its press came in this
			// one: controls see a click only across frames, and a quick
			// click on a slow frame would otherwise be lost.
			if (ev.type == ButtonRelease && pressed) {
				XPutBackEvent(dpy, &ev);
				break;
			}
			if (ev.type == ButtonPress && ev.xbutton.button >= 1 && ev.xbutton.button <= 3) {
				pressed = true;
				buttons_held |= 1u << ev.xbutton.button;
			}
			if (ev.type == ButtonRelease) buttons_held &= ~(1u << (ev.xbutton.button & 31));
			lively_until_us = monotonic_us() + lively_us;
			// The input method takes dead keys and compose sequences and
			// hands back the composed character as a key of its own.
			// A key whose press it took is not released to anyone either.
			if (XFilterEvent(&ev, None)) {
				if (ev.type == KeyPress) im_keys.insert(ev.xkey.keycode);
				continue;
			}
			if (ev.type == KeyRelease && im_keys.erase(ev.xkey.keycode)) continue;
			LIN_handleevt(&ev);
		}
	}
	if (ready > 0 && fd_notify > 0 && FD_ISSET(fd_notify, &reads)) {
		read_watches();
		lively_until_us = monotonic_us() + lively_us;
	}
	if (ready > 0 && fd_mounts >= 0 && FD_ISSET(fd_mounts, &excepts)) mounts_changed = true;
	if (mounts_changed) {
		mounts_changed = false;
		if (delegate && delegate->got_new_dvd) delegate->got_new_dvd(delegate->user);
	}
}

void WIN_frame_busy() { frame_busy = true; }

void WIN_frame_lively()
{
	const int64_t until = monotonic_us() + lively_us;
	int64_t was = lively_until_us.load(std::memory_order_relaxed);
	while (was < until && !lively_until_us.compare_exchange_weak(was, until, std::memory_order_relaxed)) {
	}
}
void WIN_set_swap_paced(int on) { swap_paced = on != 0; }
long WIN_last_turn_wait_us() { return static_cast<long>(last_wait_us); }
long WIN_last_turn_period_us() { return static_cast<long>(last_period_us); }

void WIN_quit_app() { are_we_done = 1; }
int WIN_is_app_done() { return are_we_done; }
float WIN_get_double_click_time() { return 0.25f; }

WIN_log_func_t WIN_get_log_func() { return delegate ? delegate->log_func : log_to_stream; }
void* WIN_get_log_self() { return delegate ? delegate->user : static_cast<void*>(stderr); }

int WIN_has_shiftkey() { return linkey_shft; }
int WIN_has_controlkey() { return linkey_ctrl; }
int WIN_has_optionkey() { return linkey_optn; }
int WIN_has_capslock() { return 0; }

namespace {
// Shift, Control and Alt are tracked here and never reach the table; a
// few other modifier keys are dropped on the press. true: stop here.
bool track_modifiers(XKeyEvent* key, bool press)
{
	const char* name = XKeysymToString(XLookupKeysym(key, 0));
	if (!name) {
		printf("LINUX: Warning: X11 gave us a %s with no keysym string! This isn't so good. Verify the mapping of "
		       "whatever key you just hit.\n",
			press ? "key press" : "key release");
		return true;
	}
	std::string n = name;
	int value = press ? 1 : 0;
	if (n == "Shift_L" || n == "Shift_R") {
		linkey_shft = value;
		return true;
	}
	if (n == "Control_L" || n == "Control_R") {
		linkey_ctrl = value;
		return true;
	}
	if (n == "Alt_L" || n == "Alt_R") {
		linkey_optn = value;
		return true;
	}
	if (press && (n == "Super_L" || n == "Super_R" || n == "Menu" || n == "ISO_Level3_Shift")) return true;
	return false;
}
}  // namespace

namespace {
// The ASCII character a keysym stands for, 0 for any other keysym.
int ascii_of(KeySym keysym) { return keysym >= 0x20 && keysym <= 0x7E ? static_cast<int>(keysym) : 0; }
}  // namespace

void process_key_for_delegate(XKeyEvent* key, WIN_ogl_window_delegate* d)
{
	KeySym keysym = XLookupKeysym(key, 0);
	if (keysym == XK_Scroll_Lock || keysym == XK_Num_Lock || (keysym >= 0xFFE1 && keysym <= 0xFFEE)) return;
	bool press = key->type == KeyPress;
	int flags = 0;
	if (key->state & ShiftMask) flags |= kwzn_ShiftFlag;
	if (key->state & ControlMask) flags |= kwzn_ControlFlag;
	if (key->state & Mod1Mask) flags |= kwzn_OptionAltFlag;
	flags |= press ? kwzn_KeyDownFlag : kwzn_KeyUpFlag;

	int character = 0;
	if (press && xic) {
		wchar_t buf[10];
		KeySym got = 0;
		Status status = 0;
		int n = XwcLookupString(xic, key, buf, 10, &got, &status);
		if ((status == XLookupChars || status == XLookupBoth) && n > 0)
			character = static_cast<int>(buf[0]);
		else if (status == XLookupKeySym)
			character = WIN_keysym_to_unicode(got);
		// A composed character has no key of its own: it is named by the
		// keysym the input method gives it, as a key of that keysym would be.
		if (key->keycode == 0 && (status == XLookupKeySym || status == XLookupBoth)) keysym = got;
	}
	// A key that typed nothing (and every release) reports the character of
	// its keysym; keys of no character (Home, End, F1, Insert) report none,
	// never a letter made of the keysym's low bits.
	if (character == 0) character = WIN_keysym_to_unicode(XLookupKeysym(key, (key->state & ShiftMask) ? 1 : 0));

	char text[3] = {};
	int c0 = ascii_of(XLookupKeysym(key, 0));
	int c1 = ascii_of(XLookupKeysym(key, 1));
	int at = 0;
	if (c0) text[at++] = static_cast<char>(c0);
	if (c1 && c1 != c0) text[at++] = static_cast<char>(c1);

	int vkey = 0, out = 0;
	WIN_translate_keys(static_cast<int>(keysym), character, text, flags & kwzn_KeyDownFlag, flags & kwzn_KeyUpFlag,
		kKeyTranslations, &vkey, &out);
	if (press) {
		if (d->key_press_down) d->key_press_down(d->user, out, vkey, flags);
	} else {
		if (d->key_press_up) d->key_press_up(d->user, out, vkey, flags);
	}
}

void LIN_handleevt(XEvent* ev)
{
	auto it = window_map.find(ev->xany.window);
	WIN_ogl_window_delegate* d = it != window_map.end() ? it->second->delegate : nullptr;
	switch (ev->type) {
	case KeyPress:
	case KeyRelease:
		// Key code 0: a character composed by the input method, no key.
		if (ev->xkey.keycode != 0 && track_modifiers(&ev->xkey, ev->type == KeyPress)) break;
		if (d) process_key_for_delegate(&ev->xkey, d);
		break;
	case ButtonPress: {
		if (!d) break;
		int x = ev->xbutton.x, y = ev->xbutton.y;
		switch (ev->xbutton.button) {
		case 4: if (d->mouse_wheel) d->mouse_wheel(d->user, x, y, 0, 1); break;
		case 5: if (d->mouse_wheel) d->mouse_wheel(d->user, x, y, 0, -1); break;
		case 1:
		case 2: if (d->mouse_down) d->mouse_down(d->user, x, y, 0); break;
		case 3: if (d->mouse_down) d->mouse_down(d->user, x, y, 1); break;
		default: break;
		}
		break;
	}
	case ButtonRelease:
		if (!d || !d->mouse_up) break;
		if (ev->xbutton.button == 1 || ev->xbutton.button == 2)
			d->mouse_up(d->user, ev->xbutton.x, ev->xbutton.y, 0);
		else if (ev->xbutton.button == 3)
			d->mouse_up(d->user, ev->xbutton.x, ev->xbutton.y, 1);
		break;
	case MotionNotify:
		if (d && d->mouse_move) d->mouse_move(d->user, ev->xmotion.x, ev->xmotion.y);
		break;
	case VisibilityNotify:
		if (it != window_map.end()) it->second->visibility = ev->xvisibility.state;
		if (d && d->repaint) d->repaint(d->user);
		break;
	case ConfigureNotify:
		// A resize handler that itself turns the loop must not see the
		// configure events it causes.
		if (are_we_done || resize_recurse) break;
		if (d && d->resized) {
			++resize_recurse;
			d->resized(d->user, ev->xconfigure.width, ev->xconfigure.height);
			--resize_recurse;
		}
		break;
	case ClientMessage:
		if (ev->xclient.message_type == XInternAtom(dpy, "WM_PROTOCOLS", False) &&
			static_cast<Atom>(ev->xclient.data.l[0]) == XInternAtom(dpy, "WM_DELETE_WINDOW", False)) {
			// The application may ask the user first.
			if (delegate && delegate->close_requested)
				delegate->close_requested(delegate->user);
			else
				are_we_done = 1;
		}
		break;
	case UnmapNotify:
	case MapNotify:
		// Our window's own, not a child's reported to it.
		if (it != window_map.end() &&
			(ev->type == MapNotify ? ev->xmap.window : ev->xunmap.window) == it->second->xwin)
			it->second->mapped = ev->type == MapNotify;
		break;
	case CreateNotify:
	case DestroyNotify:
	case ReparentNotify:
	case MappingNotify:
		// The keyboard map changed: later look-ups must see it.
		if (ev->type == MappingNotify) XRefreshKeyboardMapping(&ev->xmapping);
		break;
	default:
		printf("LINUX: X11 threw me something different, and I don't know how to handle it.");
		printf(" Event ---> %d\n", ev->type);
		break;
	}
}
