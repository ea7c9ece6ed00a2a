// The program inside a terminal that the desktop tests talk to: it puts its terminal into raw
// mode, so that Ctrl+C, Ctrl+Z and Ctrl+V arrive as the bytes 03, 1A and 16 rather than as
// signals or quoting, creates RECORD.ready, then appends every byte it reads to RECORD until
// the terminal goes away.
//
//   tirnel_test_tty_recorder RECORD

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string record = argv[1];
  termios mode{};
  if (tcgetattr(STDIN_FILENO, &mode) != 0) return 1;
  cfmakeraw(&mode);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) return 1;
  const int out = open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (out < 0) return 1;
  const int ready = open((record + ".ready").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (ready < 0) return 1;
  close(ready);
  char bytes[4096];
  for (;;) {
    const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
    if (count <= 0) break;
    if (write(out, bytes, static_cast<std::size_t>(count)) != count) return 1;
  }
  close(out);
  return 0;
}
