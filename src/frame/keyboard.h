// frame/keyboard.h -- the console: the quit-key poll of a running search and
// the yes-or-no question.
//
// On an interactive terminal the keyboard is read without waiting: the
// terminal is put in non-canonical mode without echo while a search polls it,
// and restored on every way out (normal end, error ends, signals). When
// standard input is not a terminal the poll reports no key and never reads
// it, because the answers to questions may be piped in.
#pragma once

namespace vandrel {

// Scan code of the Q key, as the poll reports it for 'q' and 'Q'.
constexpr int Q_KEY_SCAN_CODE = 0x10;

// The next pending key as scan code * 256 + character, without removing it,
// or 0 when no key is pending. Only q and Q carry a scan code.
[[nodiscard]] int keyboard_peek();

// Removes the next pending key and returns its character (0 when none).
int keyboard_read();

// Puts the terminal back as it was; safe to call at any time, repeatedly.
void keyboard_restore();

// Registers cleanup, called when a signal ends the program at once (a
// second Ctrl-C, SIGQUIT, SIGHUP outside a search), after the terminal is
// put back; it runs in the signal handler, so it may only make
// async-signal-safe calls. One cleanup at a time: a later call replaces it.
void set_signal_cleanup(void (*cleanup)());

// Lets SIGINT and SIGTERM act like the quit key during a search: the first
// makes char_input_test report a quit request; a second ends the program at
// once (terminal restored). SIGPIPE and SIGHUP then ask to quit as well,
// every time, and mark the screen lost.
void install_quit_signal_handlers();

// 1 once the screen is gone during a search: the pipe its output went into
// closed (SIGPIPE) or the terminal hung up (SIGHUP). The search stops as on
// a quit request, and screen writes that fail from then on are dropped.
[[nodiscard]] int screen_lost();

// 1 once SIGINT or SIGTERM has asked the search to stop.
[[nodiscard]] int quit_signal_received();

// Registers a poll that char_input_test makes before it looks at the keyboard
// (null for none): a search spread over several processes serves their
// messages there, between the update cycles of a trial. A hook that returns
// 1 asks to quit, as the quit key does.
void set_quit_poll_hook(int (*hook)());

// The quit-key poll: 1 when the user asked to quit. A pending q or Q stays
// pending, so every later poll of the run reports it too (when interactive);
// a pending '~' is removed and reported once; any other key is removed.
// Not interactive (G_interactive_p 0): keys are removed and 0 is returned.
[[nodiscard]] int char_input_test();

// Writes the prompt to standard output and reads an answer line from standard
// input: a first word beginning with 'y' gives 1, with 'n' gives 0; anything
// else asks again. At end of input the run ends with status 1 and a message.
[[nodiscard]] int y_or_n_p(const char* prompt);

}  // namespace vandrel
