/* Moves the calendar clock of the processes that preload it, and of no
 * others, for the end-to-end clock checks:
 *
 *   TRIVOLAN_CLOCK_OFFSET=FILE LD_PRELOAD='DIR/$LIB/libclockshift.so' wine ...
 *
 * FILE holds the offset in seconds as a decimal ("-3600.5", at most nine
 * digits after the point). It is read on every call, so a check moves the
 * clock of a running program by replacing the file; a missing or unreadable
 * file is no offset. The calendar clock is what clock_gettime gives for
 * CLOCK_REALTIME and CLOCK_REALTIME_COARSE, gettimeofday and time, and the
 * entry points with 64-bit times that 32-bit programs built for them call
 * instead; the monotonic clock and every other clock are left alone.
 *
 * ld.so reads $LIB as the folder of the loading process's word size
 * (lib/i386-linux-gnu or lib/x86_64-linux-gnu on Debian), so one LD_PRELOAD
 * serves Wine's 32- and 64-bit processes with a build of this file for each.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#define NANOSECONDS 1000000000LL

/* The offset in nanoseconds that the file names now; 0 without one. */
static int64_t offset_ns(void) {
  const char* path = getenv("TRIVOLAN_CLOCK_OFFSET");
  if (!path) return 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64];
  ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  if (length <= 0) return 0;
  text[length] = '\0';
  const char* at = text;
  int negative = *at == '-';
  if (*at == '-' || *at == '+') at++;
  int64_t seconds = 0, fraction = 0, scale = NANOSECONDS;
  for (; *at >= '0' && *at <= '9'; at++) seconds = seconds * 10 + (*at - '0');
  if (*at == '.')
    for (at++; *at >= '0' && *at <= '9'; at++)
      if (scale > 1) fraction += (*at - '0') * (scale /= 10);
  int64_t offset = seconds * NANOSECONDS + fraction;
  return negative ? -offset : offset;
}

/* A reading in seconds and nanoseconds, moved by the offset; the nanoseconds
 * stay between 0 and a second. */
static void shift(int64_t* seconds, int64_t* nanoseconds) {
  int64_t total = *seconds * NANOSECONDS + *nanoseconds + offset_ns();
  int64_t whole = total / NANOSECONDS, rest = total % NANOSECONDS;
  if (rest < 0) {
    whole -= 1;
    rest += NANOSECONDS;
  }
  *seconds = whole;
  *nanoseconds = rest;
}

static int is_calendar(clockid_t clock) {
  return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

/* The next definition of a function, the C library's. */
static void* next(const char* name) {
  void* function = dlsym(RTLD_NEXT, name);
  if (!function) {
    fprintf(stderr, "clock_shift: no %s to call\n", name);
    abort();
  }
  return function;
}
/* Declares real_NAME, the C library's NAME, looked up on first use. */
#define REAL(name)                                      \
  static __typeof__(&name) real_##name;                 \
  if (!__atomic_load_n(&real_##name, __ATOMIC_ACQUIRE)) \
  __atomic_store_n(&real_##name, (__typeof__(&name))next(#name), __ATOMIC_RELEASE)

int clock_gettime(clockid_t clock, struct timespec* now) {
  REAL(clock_gettime);
  int result = real_clock_gettime(clock, now);
  if (result == 0 && is_calendar(clock)) {
    int64_t seconds = now->tv_sec, nanoseconds = now->tv_nsec;
    shift(&seconds, &nanoseconds);
    now->tv_sec = (time_t)seconds;
    now->tv_nsec = (long)nanoseconds;
  }
  return result;
}

int gettimeofday(struct timeval* restrict now, void* restrict zone) {
  REAL(gettimeofday);
  int result = real_gettimeofday(now, zone);
  if (result == 0) {
    int64_t seconds = now->tv_sec, nanoseconds = (int64_t)now->tv_usec * 1000;
    shift(&seconds, &nanoseconds);
    now->tv_sec = (time_t)seconds;
    now->tv_usec = (suseconds_t)(nanoseconds / 1000);
  }
  return result;
}

/* time() from the calendar clock itself, so that a fraction of a second in
 * the offset carries into the seconds as it does for the other readings. */
time_t time(time_t* now) {
  REAL(clock_gettime);
  struct timespec reading;
  real_clock_gettime(CLOCK_REALTIME, &reading);
  int64_t seconds = reading.tv_sec, nanoseconds = reading.tv_nsec;
  shift(&seconds, &nanoseconds);
  if (now) *now = (time_t)seconds;
  return (time_t)seconds;
}

#ifdef __i386__
/* The C library's 64-bit times on 32-bit x86 (glibc 2.34 and later), which
 * programs built with _TIME_BITS=64 call in place of the functions above. */
struct timespec64 {
  int64_t tv_sec;
  int32_t tv_nsec;
  int32_t padding;
};
struct timeval64 {
  int64_t tv_sec;
  int64_t tv_usec;
};
int __clock_gettime64(clockid_t clock, struct timespec64* now);
int __gettimeofday64(struct timeval64* restrict now, void* restrict zone);
int64_t __time64(int64_t* now);

int __clock_gettime64(clockid_t clock, struct timespec64* now) {
  REAL(__clock_gettime64);
  int result = real___clock_gettime64(clock, now);
  if (result == 0 && is_calendar(clock)) {
    int64_t seconds = now->tv_sec, nanoseconds = now->tv_nsec;
    shift(&seconds, &nanoseconds);
    now->tv_sec = seconds;
    now->tv_nsec = (int32_t)nanoseconds;
  }
  return result;
}

int __gettimeofday64(struct timeval64* restrict now, void* restrict zone) {
  REAL(__gettimeofday64);
  int result = real___gettimeofday64(now, zone);
  if (result == 0) {
    int64_t seconds = now->tv_sec, nanoseconds = now->tv_usec * 1000;
    shift(&seconds, &nanoseconds);
    now->tv_sec = seconds;
    now->tv_usec = nanoseconds / 1000;
  }
  return result;
}

int64_t __time64(int64_t* now) {
  REAL(__clock_gettime64);
  struct timespec64 reading;
  real___clock_gettime64(CLOCK_REALTIME, &reading);
  int64_t seconds = reading.tv_sec, nanoseconds = reading.tv_nsec;
  shift(&seconds, &nanoseconds);
  if (now) *now = seconds;
  return seconds;
}
#endif
