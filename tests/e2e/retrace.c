/* A vertical retrace for the test sessions' virtual screens, preloaded into
 * the processes of a session:
 *
 *   LD_PRELOAD='DIR/$LIB/libretrace.so' wine ...
 *
 * Xvfb has no retrace, so Mesa's software rasteriser shows each buffer swap
 * at once and a program whose only brake is the swap (trivolan's loop) draws
 * as fast as the processors let it: every program of a suite that runs many
 * at a time then takes whole cores, and on a crowded machine the checks wait
 * for them. A real display shows a swap at its next retrace. This library
 * does the same for the pictures that Mesa's GLX puts on the X server: each
 * XShmPutImage or XPutImage called from Mesa's GLX library waits for the next
 * sixtieth of a second of the monotonic clock. Every other caller (Wine's own
 * drawing of windows, menus and boxes) is passed through untouched, and so is
 * every process that never loads Mesa.
 *
 * ld.so reads $LIB as the folder of the loading process's word size
 * (lib/i386-linux-gnu or lib/x86_64-linux-gnu on Debian), so one LD_PRELOAD
 * serves Wine's 32- and 64-bit processes with a build of this file for each.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#define NANOSECONDS 1000000000LL
#define RETRACE_NS (NANOSECONDS / 60)

/* Xlib's types, as far as these calls need them: a Drawable is an XID. */
typedef unsigned long Drawable;
typedef int (*ShmPutImage)(void*, Drawable, void*, void*, int, int, int, int, unsigned int,
                           unsigned int, int);
typedef int (*PutImage)(void*, Drawable, void*, void*, int, int, int, int, unsigned int,
                        unsigned int);

/* Whether the call comes from Mesa's GLX library (libGLX_mesa.so.0). */
static int from_mesa(const void* caller) {
  Dl_info info;
  return dladdr(caller, &info) && info.dli_fname && strstr(info.dli_fname, "libGLX_mesa");
}

/* Sleeps until the next multiple of a sixtieth of a second. */
static void wait_for_retrace(void) {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return;
  int64_t at = ((int64_t)now.tv_sec * NANOSECONDS + now.tv_nsec) / RETRACE_NS * RETRACE_NS +
               RETRACE_NS;
  struct timespec until = {(time_t)(at / NANOSECONDS), (long)(at % NANOSECONDS)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) == EINTR) {
  }
}

int XShmPutImage(void* display, Drawable drawable, void* gc, void* image, int src_x, int src_y,
                 int dst_x, int dst_y, unsigned int width, unsigned int height, int send_event) {
  static ShmPutImage next;
  if (!next) next = (ShmPutImage)dlsym(RTLD_NEXT, "XShmPutImage");
  if (!next) return 0;
  if (from_mesa(__builtin_return_address(0))) wait_for_retrace();
  return next(display, drawable, gc, image, src_x, src_y, dst_x, dst_y, width, height, send_event);
}

int XPutImage(void* display, Drawable drawable, void* gc, void* image, int src_x, int src_y,
              int dst_x, int dst_y, unsigned int width, unsigned int height) {
  static PutImage next;
  if (!next) next = (PutImage)dlsym(RTLD_NEXT, "XPutImage");
  if (!next) return 0;
  if (from_mesa(__builtin_return_address(0))) wait_for_retrace();
  return next(display, drawable, gc, image, src_x, src_y, dst_x, dst_y, width, height);
}
