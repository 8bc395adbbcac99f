/* Checks the clock-shift preload in a process of its own word size, run with
 * it preloaded and TRIVOLAN_CLOCK_OFFSET naming a file the check may write:
 * every calendar reading stands the file's offset away from the kernel's own
 * (read by raw system calls, which the preload does not see), for a table of
 * offsets, and the monotonic clock does not move. Built with _TIME_BITS=64 on
 * 32-bit x86 it calls the C library's 64-bit-time entry points instead.
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

/* The kernel's reading of a clock, as the word size's own system call has it. */
static double kernel_clock(clockid_t clock) {
  struct {
    long seconds, nanoseconds;
  } reading;
  if (syscall(SYS_clock_gettime, clock, &reading) != 0) {
    perror("clock_gettime system call");
    exit(2);
  }
  return (double)reading.seconds + (double)reading.nanoseconds / 1e9;
}

static double library_clock(clockid_t clock) {
  struct timespec reading;
  if (clock_gettime(clock, &reading) != 0) {
    perror("clock_gettime");
    exit(2);
  }
  return (double)reading.tv_sec + (double)reading.tv_nsec / 1e9;
}

static double time_of_day(void) {
  struct timeval reading;
  gettimeofday(&reading, NULL);
  return (double)reading.tv_sec + (double)reading.tv_usec / 1e6;
}

static int failures;

static void expect(const char* what, const char* offset, double moved, double expected,
                   double within) {
  int good = moved > expected - within && moved < expected + within;
  printf("%s %s, offset from %s: moved %.3f s, expected %.3f s\n", good ? "ok  " : "FAIL", what,
         offset, moved, expected);
  failures += !good;
}

int main(void) {
  const char* path = getenv("TRIVOLAN_CLOCK_OFFSET");
  if (!path) {
    fprintf(stderr, "usage: TRIVOLAN_CLOCK_OFFSET=FILE LD_PRELOAD=... clock_shift_check\n");
    return 2;
  }
  printf("time_t of %d bits\n", (int)(8 * sizeof(time_t)));
  static const struct {
    const char* text; /* NULL: no file */
    double seconds;
  } offsets[] = {
      {"-3600.5", -3600.5}, {"86400.25\n", 86400.25}, {"+7", 7.0}, {"-0.75", -0.75}, {"", 0.0},
      {NULL, 0.0}};
  for (size_t i = 0; i < sizeof offsets / sizeof offsets[0]; i++) {
    const char* text = offsets[i].text;
    double offset = offsets[i].seconds;
    if (text) {
      FILE* file = fopen(path, "w");
      if (!file || fputs(text, file) < 0 || fclose(file) != 0) {
        perror(path);
        return 2;
      }
    } else {
      unlink(path);
    }
    const char* shown = !text ? "no file" : *text ? "a file" : "an empty file";
    double kernel = kernel_clock(CLOCK_REALTIME);
    expect("clock_gettime(CLOCK_REALTIME)", shown, library_clock(CLOCK_REALTIME) - kernel, offset,
           0.05);
    /* The coarse clock lags by up to a tick of the kernel's. */
    expect("clock_gettime(CLOCK_REALTIME_COARSE)", shown,
           library_clock(CLOCK_REALTIME_COARSE) - kernel_clock(CLOCK_REALTIME_COARSE), offset,
           0.05);
    expect("gettimeofday", shown, time_of_day() - kernel_clock(CLOCK_REALTIME), offset, 0.05);
    /* Whole seconds of the moved clock: within a second of it. */
    expect("time", shown, (double)time(NULL) - kernel_clock(CLOCK_REALTIME), offset - 0.5, 0.55);
    expect("clock_gettime(CLOCK_MONOTONIC)", shown,
           library_clock(CLOCK_MONOTONIC) - kernel_clock(CLOCK_MONOTONIC), 0.0, 0.05);
  }
  printf("%s\n", failures ? "clock shift: FAILED" : "clock shift: passed");
  return failures ? 1 : 0;
}
