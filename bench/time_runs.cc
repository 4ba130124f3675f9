// Times short programs from start to end, with far less overhead than a script would add.
//
//   time_runs ROUNDS PROGRAM... -- ARGUMENT...
//
// Each round runs every program once with the arguments and prints a line of their times in
// nanoseconds. Taking turns exposes all to the same load on the machine.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

std::chrono::nanoseconds time_run(char** command) {
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  int status = 0;
  if (posix_spawn(&child, command[0], nullptr, nullptr, command, environ) != 0 ||
      waitpid(child, &status, 0) != child || status != 0) {
    fprintf(stderr, "time_runs: %s failed\n", command[0]);
    exit(EXIT_FAILURE);
  }
  return std::chrono::steady_clock::now() - start;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int first_program = 2;
  char** separator = std::find(argv, argv + argc, std::string_view("--"));
  if (separator == argv + argc || separator <= argv + first_program) {
    fputs("usage: time_runs ROUNDS PROGRAM... -- ARGUMENT...\n", stderr);
    return EXIT_FAILURE;
  }
  const std::span<char*> programs(argv + first_program, separator);
  for (int rounds = atoi(argv[1]); rounds > 0; --rounds) {
    for (char* program : programs) {
      *separator = program;  // With the arguments behind it, this is the program's command line.
      printf("%lld ", static_cast<long long>(time_run(separator).count()));
    }
    putchar('\n');
  }
  return EXIT_SUCCESS;
}
