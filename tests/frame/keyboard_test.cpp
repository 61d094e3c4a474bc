// tests/frame/keyboard_test.cpp -- the quit-key poll on a pseudo-terminal and
// on piped input, the terminal restored on every way out, the quit signals,
// and the yes-or-no question with piped answers.
#include "frame/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "frame/failure.h"
#include "frame/globals.h"
#include "frame/output.h"
#include "test_support.h"

using namespace vandrel;
using vandrel_test::RunResult;
using vandrel_test::run_in_child;

namespace {

std::string flags_text(tcflag_t lflag) {
  return std::string((lflag & ICANON) != 0 ? "canonical" : "raw") +
         ((lflag & ECHO) != 0 ? " echo" : " noecho");
}

// A pseudo-terminal: the test types on master, the code under test reads the
// slave as its standard input.
class KeyboardTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(0, grantpt(master_));
    ASSERT_EQ(0, unlockpt(master_));
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
  }
  void TearDown() override {
    close(slave_);
    close(master_);
  }

  // Inside the child: the terminal becomes standard input.
  void use_terminal() const { dup2(slave_, STDIN_FILENO); }

  // Inside the child: a new session whose controlling terminal is the
  // pseudo-terminal, with the child's group in its foreground.
  void control_terminal() const {
    if (setsid() < 0 || ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(90);
    use_terminal();
  }

  // Inside the child: waits for a grandchild and describes how it ended or
  // stopped; a stopped one is described with the terminal's flags and then
  // continued or, when kill_stopped, killed.
  [[nodiscard]] std::string wait_for(pid_t pid, bool kill_stopped) const {
    int status = 0;
    if (waitpid(pid, &status, WUNTRACED) != pid) return "lost";
    std::string seen;
    if (WIFSTOPPED(status)) {
      seen = "stopped " + flags_text(local_flags()) + ", ";
      kill(pid, kill_stopped ? SIGKILL : SIGCONT);
      if (waitpid(pid, &status, 0) != pid) return seen + "lost";
    }
    if (WIFSIGNALED(status)) return seen + "signal " + std::to_string(WTERMSIG(status));
    return seen + "exit " + std::to_string(WEXITSTATUS(status));
  }

  // Inside the child: types one key and waits until the terminal has it.
  void type(char key) const {
    if (write(master_, &key, 1) != 1) _exit(120);
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    if (poll(&pfd, 1, 5000) != 1) _exit(121);
  }

  [[nodiscard]] tcflag_t local_flags() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t.c_lflag;
  }

  int master_ = -1;
  int slave_ = -1;
};
using KeyboardTerminalDeathTest = KeyboardTerminalTest;

}  // namespace

TEST_F(KeyboardTerminalTest, InteractivePollKeepsQPending) {
  const RunResult r = run_in_child([this] {
    use_terminal();
    G_interactive_p = 1;
    std::string seen = std::to_string(char_input_test());  // no key; the terminal goes raw
    termios t{};
    tcgetattr(STDIN_FILENO, &t);
    seen.append(" ").append(flags_text(t.c_lflag));
    type('x');
    seen.append(" ").append(std::to_string(char_input_test()));  // removed, not a quit key
    type('~');
    seen.append(" ").append(std::to_string(char_input_test()));  // reported once
    seen.append(" ").append(std::to_string(char_input_test()));
    type('q');
    seen.append(" ").append(std::to_string(keyboard_peek()));
    seen.append(" ").append(std::to_string(char_input_test()));  // stays pending
    seen.append(" ").append(std::to_string(char_input_test()));
    keyboard_restore();
    tcgetattr(STDIN_FILENO, &t);
    seen.append(" ").append(flags_text(t.c_lflag));
    std::fputs(seen.c_str(), stdout);
  });
  EXPECT_EQ(0, r.status);
  // 4209 = 0x10 * 256 + 'q'
  EXPECT_EQ("0 raw noecho 0 1 0 4209 1 1 canonical echo", r.out);
}

TEST_F(KeyboardTerminalTest, NonInteractivePollRemovesKeys) {
  const RunResult r = run_in_child([this] {
    use_terminal();
    G_interactive_p = 0;
    std::string seen = std::to_string(char_input_test());
    type('Q');
    seen.append(" ").append(std::to_string(char_input_test()));
    seen.append(" ").append(std::to_string(keyboard_peek()));  // the Q was removed
    type('~');
    seen.append(" ").append(std::to_string(char_input_test()));
    type('k');
    seen.append(" ").append(std::to_string(keyboard_read()));
    seen.append(" ").append(std::to_string(keyboard_read()));
    std::fputs(seen.c_str(), stdout);
  });
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("0 0 0 0 107 0", r.out);  // 107 = 'k'
}

// A search started in the background from a shell ("vandrel -search ... &")
// has the terminal as its standard input; changing its settings would stop
// the program until it is brought to the foreground.
TEST_F(KeyboardTerminalTest, BackgroundPollLeavesTheTerminalAlone) {
  const RunResult r = run_in_child([this] {
    control_terminal();
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      G_interactive_p = 1;
      const int polled = char_input_test();
      _exit((local_flags() & ICANON) != 0 && polled == 0 ? 0 : 3);
    }
    setpgid(pid, pid);
    std::fputs(wait_for(pid, true).c_str(), stdout);
  });
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("exit 0", r.out);
}

// Ctrl-Z during a search: the shell gets its terminal back as it was, and
// the poll sets it up again once the program is continued.
TEST_F(KeyboardTerminalTest, StopFromTheKeyboardRestoresTheTerminal) {
  const RunResult r = run_in_child([this] {
    control_terminal();
    const pid_t pid = fork();
    if (pid == 0) {
      G_interactive_p = 1;
      static_cast<void>(char_input_test());
      if ((local_flags() & ICANON) != 0) _exit(4);  // never went raw
      std::raise(SIGTSTP);
      static_cast<void>(char_input_test());
      _exit((local_flags() & ICANON) == 0 ? 0 : 5);
    }
    std::fputs(wait_for(pid, false).c_str(), stdout);
  });
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("stopped canonical echo, exit 0", r.out);
}

TEST_F(KeyboardTerminalDeathTest, TerminalIsRestoredOnEveryWayOut) {
  const struct {
    const char* way;
    std::function<void()> end;
    int status;
  } cases[] = {
      {"exit", [] { std::exit(0); }, 0},
      {"stop_run", [] { stop_run(); }, 1},
      {"internal_error", [] { internal_error("ERROR: inconsistent\n"); }, -SIGABRT},
      {"SIGINT", [] { std::raise(SIGINT); }, -SIGINT},
      {"SIGTERM", [] { std::raise(SIGTERM); }, -SIGTERM},
      {"SIGHUP", [] { std::raise(SIGHUP); }, -SIGHUP},
      {"SIGQUIT", [] { std::raise(SIGQUIT); }, -SIGQUIT},
      {"SIGPIPE", [] { std::raise(SIGPIPE); }, -SIGPIPE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    const RunResult r = run_in_child([this, &c] {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      std::signal(SIGPIPE, SIG_DFL);  // as a shell starts a program; a test runner may ignore it
      use_terminal();
      static_cast<void>(char_input_test());
      if ((local_flags() & ICANON) != 0) _exit(99);  // never went raw
      c.end();
      _exit(98);  // not reached
    });
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ("canonical echo", flags_text(local_flags()));
  }
}

TEST(Keyboard, PipedInputIsNeverPolled) {
  const RunResult r = run_in_child(
      [] {
        G_interactive_p = 1;
        const int polled = char_input_test();
        const int peeked = keyboard_peek();
        std::printf("%d %d %c", polled, peeked, std::getchar());  // the q is still there
      },
      "q");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("0 0 q", r.out);
}

TEST(KeyboardDeathTest, FirstQuitSignalAsksSecondEnds) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const RunResult r = run_in_child([sig] {
      install_quit_signal_handlers();
      G_interactive_p = 0;  // the request counts even when keys do not
      std::printf("%d ", quit_signal_received());
      std::raise(sig);
      std::printf("%d %d %d", quit_signal_received(), char_input_test(), char_input_test());
      std::fflush(stdout);
      std::raise(sig);
      std::printf(" survived");
    });
    EXPECT_EQ(-sig, r.status);
    EXPECT_EQ("0 1 1 1", r.out);
  }
}

// During a search a lost screen asks the search to stop and save, every
// time: output into a pipe whose reader has gone ("| tee" ended by the same
// Ctrl-C), or a hang-up (a dropped ssh session); the screen writes that fail
// are dropped. (Outside a search both end the program with the terminal
// restored: TerminalIsRestoredOnEveryWayOut.)
TEST(KeyboardDeathTest, LostScreenDuringASearchAsksToQuit) {
  const RunResult piped = run_in_child([] {
    std::signal(SIGPIPE, SIG_DFL);  // as a shell starts a program; a test runner may ignore it
    install_quit_signal_handlers();
    G_interactive_p = 0;
    int ends[2];
    if (pipe(ends) != 0) _exit(97);
    close(ends[0]);
    dup2(ends[1], STDOUT_FILENO);
    std::fprintf(stderr, "%d %d ", quit_signal_received(), screen_lost());
    const std::string block(10000, 'x');
    for (int i = 0; i < 3; ++i) {
      safe_fprintf(stdout, "test", "%s", block.c_str());
      std::fflush(stdout);
    }
    std::fprintf(stderr, "%d %d %d", quit_signal_received(), screen_lost(), char_input_test());
    std::exit(0);
  });
  EXPECT_EQ(0, piped.status);
  EXPECT_EQ("0 0 1 1 1", piped.err);

  const RunResult hung_up = run_in_child([] {
    install_quit_signal_handlers();
    G_interactive_p = 0;
    std::raise(SIGHUP);
    std::raise(SIGHUP);
    std::printf("%d %d %d", quit_signal_received(), screen_lost(), char_input_test());
  });
  EXPECT_EQ(0, hung_up.status);
  EXPECT_EQ("1 1 1", hung_up.out);
}

// The Ctrl-C that ends "| tee" reaches the search too, and the closed pipe
// may be seen first: that interrupt is still the user's first, which stops
// and saves; only a second one ends the run at once.
TEST(KeyboardDeathTest, InterruptAfterALostScreenIsStillTheFirst) {
  for (const int lost : {SIGPIPE, SIGHUP}) {
    SCOPED_TRACE(lost);
    const RunResult r = run_in_child([lost] {
      std::signal(SIGPIPE, SIG_DFL);  // as a shell starts a program; a test runner may ignore it
      install_quit_signal_handlers();
      G_interactive_p = 0;
      std::raise(lost);
      std::raise(SIGINT);
      std::fprintf(stderr, "%d %d", quit_signal_received(), screen_lost());
      std::raise(SIGINT);
      std::fprintf(stderr, " survived");
    });
    EXPECT_EQ(-SIGINT, r.status);
    EXPECT_EQ("1 1", r.err);
  }
}

TEST(KeyboardQuestion, AnswersArePipedIn) {
  const struct {
    const char* input;
    const char* out;  // after the answers, "=" and the results
  } cases[] = {
      {"y\n", "ok? =1"},
      {"yes please\n", "ok? =1"},
      {"n\n", "ok? =0"},
      {"  nope", "ok? =0"},  // first word, no newline at the end
      {"Y\n\nmaybe\ny\n",
       "ok? Type \"y\" for yes or \"n\" for no.\nok? Type \"y\" for yes or \"n\" for no.\n"
       "ok? Type \"y\" for yes or \"n\" for no.\nok? =1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const RunResult r = run_in_child(
        [] {
          const int answer = y_or_n_p("ok? ");
          std::printf("=%d", answer);
        },
        c.input);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ("", r.err);
  }
}

TEST(KeyboardQuestion, RestOfALongAnswerIsDropped) {
  const RunResult r = run_in_child(
      [] {
        const int first = y_or_n_p("a? ");
        const int second = y_or_n_p("b? ");
        std::printf("=%d%d", first, second);
      },
      "yellow submarine, nothing more\nn\n");
  EXPECT_EQ("a? b? =10", r.out);
}

TEST(KeyboardDeathTest, EndOfInputStopsTheQuestion) {
  for (const char* input : {"", "maybe\n", "x"}) {
    SCOPED_TRACE(input);
    const RunResult r = run_in_child([] { static_cast<void>(y_or_n_p("ok? ")); }, input);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("\nERROR: end of input while waiting for a y or n answer\n", r.err);
    const std::string again = "Type \"y\" for yes or \"n\" for no.\n";
    EXPECT_EQ(input[0] == '\0' ? "ok? " : "ok? " + again + "ok? ", r.out);
  }
}
