/* The least a still screen can cost, as the bare loop bench/video.sh measures
 * the tool against:  vmsplice-loop WIDTH HEIGHT FPS
 * Lends one frame of WIDTH x HEIGHT x 4 bytes, in huge pages, to standard
 * output FPS times a second with vmsplice, on an absolute clock, through a pipe of 1 MiB where
 * it can. Ends when the reader goes away. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: vmsplice-loop WIDTH HEIGHT FPS\n");
    return 2;
  }
  size_t bytes = (size_t)atol(argv[1]) * (size_t)atol(argv[2]) * 4;
  long fps = atol(argv[3]);
  if (bytes == 0 || fps <= 0) return 2;
  // In huge pages, which the kernel pins for the pipe fastest.
  size_t huge = (size_t)2 << 20;
  uint8_t* frame = aligned_alloc(huge, (bytes + huge - 1) / huge * huge);
  if (!frame) return 1;
  madvise(frame, (bytes + huge - 1) / huge * huge, MADV_HUGEPAGE);
  memset(frame, 0x40, bytes);
  if (fcntl(STDOUT_FILENO, F_GETPIPE_SZ) < (1 << 20)) fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  long interval = 1000000000L / fps;
  for (;;) {
    struct iovec rest = {frame, bytes};
    while (rest.iov_len > 0) {
      ssize_t n = vmsplice(STDOUT_FILENO, &rest, 1, 0);
      if (n <= 0) return 0;
      rest.iov_base = (uint8_t*)rest.iov_base + n;
      rest.iov_len -= (size_t)n;
    }
    next.tv_nsec += interval;
    while (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      next.tv_sec++;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
  }
}
