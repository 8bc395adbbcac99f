/* Checks the clock-shift preload in a process of its own word size, run with
 * it preloaded and TRIVOLAN_CLOCK_OFFSET naming a file the check may write:
 * every calendar reading, less the file's offset, lies between two readings of
 * the kernel's own clock taken just before and after it (by raw system calls,
 * which the preload does not see), for a table of offsets, and the monotonic
 * clock does not move. A pause between the readings cannot fail it. Built
 * with _TIME_BITS=64 on 32-bit x86 it calls the C library's 64-bit-time entry
 * points instead.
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

/* Rounding of a reading to its clock's unit (a microsecond for gettimeofday)
 * and of the sums in double. */
static const double slack = 1e-4;

/* A reading of the moved clock, taken between two kernel readings of the same
 * clock: less the offset it must lie between them, however long the process
 * was paused in between. */
static void expect_between(const char* what, const char* offset, double before, double reading,
                           double after, double expected) {
  double moved = reading - expected;
  int good = moved >= before - slack && moved <= after + slack;
  printf("%s %s, offset from %s: moved %.3f s, expected %.3f s (kernel %.6f to %.6f)\n",
         good ? "ok  " : "FAIL", what, offset, reading - before, expected, before, after);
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
    double before = kernel_clock(CLOCK_REALTIME);
    double reading = library_clock(CLOCK_REALTIME);
    expect_between("clock_gettime(CLOCK_REALTIME)", shown, before, reading,
                   kernel_clock(CLOCK_REALTIME), offset);
    before = kernel_clock(CLOCK_REALTIME_COARSE);
    reading = library_clock(CLOCK_REALTIME_COARSE);
    expect_between("clock_gettime(CLOCK_REALTIME_COARSE)", shown, before, reading,
                   kernel_clock(CLOCK_REALTIME_COARSE), offset);
    before = kernel_clock(CLOCK_REALTIME);
    reading = time_of_day();
    expect_between("gettimeofday", shown, before, reading, kernel_clock(CLOCK_REALTIME), offset);
    /* Whole seconds of the moved clock: up to a second below it. */
    before = kernel_clock(CLOCK_REALTIME);
    reading = (double)time(NULL);
    expect_between("time", shown, before - 1.0, reading, kernel_clock(CLOCK_REALTIME), offset);
    before = kernel_clock(CLOCK_MONOTONIC);
    reading = library_clock(CLOCK_MONOTONIC);
    expect_between("clock_gettime(CLOCK_MONOTONIC)", shown, before, reading,
                   kernel_clock(CLOCK_MONOTONIC), 0.0);
  }
  printf("%s\n", failures ? "clock shift: FAILED" : "clock shift: passed");
  return failures ? 1 : 0;
}
