// frame/keyboard.cpp -- the console layer: a non-blocking look at the next
// key with a one-key buffer, the quit-key poll of a search, and the yes-or-no
// question.
//
// The first poll on an interactive terminal turns off canonical mode and
// echo, so that single keys arrive at once and are not shown. The terminal
// settings are put back on every way out: normal exit (atexit), the two
// early ends of the run (the exit hook of frame/failure), fatal signals, and
// before a question reads its answer line, and while the program is stopped
// from the keyboard (Ctrl-Z). Standard input that is not a terminal is never
// read by the poll: answers to questions may be piped in. Nor is a terminal
// on which the program runs in the background: changing its settings from
// there would stop the program (SIGTTOU) until it is brought back.
#include "frame/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "frame/failure.h"
#include "frame/globals.h"

namespace vandrel {

namespace {

// Written by the signal handler or read by it, hence sig_atomic_t.
volatile std::sig_atomic_t g_raw_p = 0;             // terminal settings changed
volatile std::sig_atomic_t g_quit_mode_p = 0;       // SIGINT/SIGTERM ask to quit first
volatile std::sig_atomic_t g_quit_requested_p = 0;  // a quit signal arrived
volatile std::sig_atomic_t g_screen_lost_p = 0;     // output pipe closed or terminal hung up
volatile std::sig_atomic_t g_interrupted_p = 0;     // a first SIGINT/SIGTERM arrived
termios g_saved_termios{};  // settings before the first poll; valid while g_raw_p

// Called by the handler before a signal ends the program at once; must be
// async-signal-safe.
void (*volatile g_signal_cleanup)() = nullptr;

int (*g_quit_poll_hook)() = nullptr;  // polled first by char_input_test
int g_pending_key = -1;  // the one-key buffer: a character, or -1 when empty
int g_handlers_installed_p = 0;
int g_exit_restore_installed_p = 0;

// SIGPIPE: the screen is a pipe whose reader has gone, as when the output
// goes through "| tee" and Ctrl-C ends tee as well. During a search SIGHUP
// and SIGPIPE stop it like the quit key instead (on_signal).
constexpr int FATAL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Async-signal-safe: tcsetattr is on the safe list.
void restore_terminal() {
  if (g_raw_p) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
    g_raw_p = 0;
  }
}

void on_signal(int sig) {
  // Only an earlier interrupt makes this one the second, which ends the run
  // at once: a lost screen is not the user's first Ctrl-C. With "| tee", the
  // same Ctrl-C ends tee, and the search may see the closed pipe before its
  // own SIGINT arrives; that SIGINT must still stop and save.
  if ((sig == SIGINT || sig == SIGTERM) && g_quit_mode_p && !g_interrupted_p) {
    g_interrupted_p = 1;
    g_quit_requested_p = 1;  // the search stops at its next poll and saves
    return;
  }
  // During a search a lost screen must not cost the trials made since the
  // last save: a closed output pipe (the reader of "| tee" ended by the same
  // Ctrl-C, a pager quit) or a hang-up (the ssh session dropped). The search
  // stops and saves as on a quit request, and the screen writes that fail
  // from now on are dropped (the log file keeps them).
  if ((sig == SIGPIPE || sig == SIGHUP) && g_quit_mode_p) {
    g_screen_lost_p = 1;
    g_quit_requested_p = 1;
    return;
  }
  const int saved_errno = errno;
  restore_terminal();
  if (g_signal_cleanup != nullptr) g_signal_cleanup();
  errno = saved_errno;
  std::signal(sig, SIG_DFL);
  std::raise(sig);  // delivered with the default action once the handler returns
}

// Installs handler for sig, unless the caller ignores the signal (nohup):
// then it stays ignored. SA_RESTART: a question's read goes on after a quit
// request or a stop.
void install_handler(int sig, void (*handler)(int)) {
  struct sigaction old_action {};
  sigaction(sig, nullptr, &old_action);
  if (old_action.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

// One handler for the fatal signals.
void install_signal_handlers() {
  if (g_handlers_installed_p) return;
  g_handlers_installed_p = 1;
  for (const int sig : FATAL_SIGNALS) install_handler(sig, on_signal);
}

// Ctrl-Z: the shell gets its terminal back as it was; the next poll after
// the program is continued sets it up again.
void on_stop_signal(int) {
  const int saved_errno = errno;
  restore_terminal();
  kill(getpid(), SIGSTOP);
  errno = saved_errno;
}

void restore_at_exit() { restore_terminal(); }

// 1 unless standard input is the controlling terminal and another process
// group holds its foreground. A terminal that is not the controlling one has
// no foreground group to check, and counts as ours.
int in_foreground() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground == -1 || foreground == getpgrp() ? 1 : 0;
}

// Puts an interactive terminal in non-canonical mode without echo; 0 when
// standard input is not a terminal or the program runs in the background.
int enter_raw_mode() {
  if (g_raw_p) return in_foreground();
  if (!isatty(STDIN_FILENO) || !in_foreground()) return 0;
  termios settings{};
  if (tcgetattr(STDIN_FILENO, &settings) != 0) return 0;
  if (!g_exit_restore_installed_p) {
    g_exit_restore_installed_p = 1;
    std::atexit(restore_at_exit);
    set_exit_hook(restore_at_exit);
    install_handler(SIGTSTP, on_stop_signal);
  }
  install_signal_handlers();
  g_saved_termios = settings;
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  settings.c_cc[VMIN] = 1;  // a read follows only a poll that saw a byte
  settings.c_cc[VTIME] = 0;
  g_raw_p = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &settings) != 0) {
    g_raw_p = 0;
    return 0;
  }
  return 1;
}

// Moves one byte from the terminal into the one-key buffer, without waiting.
void fill_pending_key() {
  if (g_pending_key >= 0 || !enter_raw_mode()) return;
  pollfd pfd{STDIN_FILENO, POLLIN, 0};
  while (poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) != 0) {
    unsigned char c = 0;
    if (read(STDIN_FILENO, &c, 1) != 1) return;
    if (c != 0) {  // a NUL byte cannot be told from "no key": dropped
      g_pending_key = c;
      return;
    }
  }
}

}  // namespace

int keyboard_peek() {
  fill_pending_key();
  if (g_pending_key < 0) return 0;
  if (g_pending_key == 'q' || g_pending_key == 'Q') return Q_KEY_SCAN_CODE * 256 + g_pending_key;
  return g_pending_key;
}

int keyboard_read() {
  fill_pending_key();
  if (g_pending_key < 0) return 0;
  const int c = g_pending_key;
  g_pending_key = -1;
  return c;
}

void keyboard_restore() { restore_terminal(); }

void set_signal_cleanup(void (*cleanup)()) { g_signal_cleanup = cleanup; }

int screen_lost() { return g_screen_lost_p != 0 ? 1 : 0; }

void install_quit_signal_handlers() {
  g_quit_mode_p = 1;
  install_signal_handlers();
}

int quit_signal_received() { return g_quit_requested_p ? 1 : 0; }

void set_quit_poll_hook(int (*hook)()) { g_quit_poll_hook = hook; }

int char_input_test() {
  if (g_quit_poll_hook != nullptr && g_quit_poll_hook() == 1) return 1;
  if (g_quit_requested_p) return 1;
  const int key = keyboard_peek();
  if (key == 0) return 0;
  const int c = key & 0xff;
  if (key >> 8 == Q_KEY_SCAN_CODE && (c == 'q' || c == 'Q')) {
    if (G_interactive_p) return 1;  // left pending: every later poll sees it
    static_cast<void>(keyboard_read());
    return 0;
  }
  static_cast<void>(keyboard_read());
  return G_interactive_p && (c == 'q' || c == 'Q' || c == '~') ? 1 : 0;
}

int y_or_n_p(const char* prompt) {
  for (;;) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    restore_terminal();  // the answer is a line, typed with echo
    // The first word of the line decides; the rest of the line is dropped so
    // that it cannot answer the next question.
    int c = std::getchar();
    while (c == ' ' || c == '\t') c = std::getchar();
    const int first = c;
    while (c != '\n' && c != EOF) c = std::getchar();
    if (first == 'y') return 1;
    if (first == 'n') return 0;
    if (first == EOF) {
      std::fputs("\nERROR: end of input while waiting for a y or n answer\n", stderr);
      stop_run();
    }
    std::fputs("Type \"y\" for yes or \"n\" for no.\n", stdout);
  }
}

}  // namespace vandrel
