/* Starts COMMAND on an input of KIND whose writer is DELAY milliseconds
   late, then writes "212\n" and ends; prints the processor time (user and
   system) that COMMAND took, in milliseconds: what its wait cost.
   KIND: pipe, packet-pipe (pipe2 with O_DIRECT), messages (a
   sequenced-packet socket pair) or stream-socket.
   Usage: late_writer KIND DELAY COMMAND [ARGUMENT...] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "start_reader.h"

static int open_input(const char *kind, int ends[2]) {
  if (strcmp(kind, "pipe") == 0) return pipe(ends);
  if (strcmp(kind, "packet-pipe") == 0) return pipe2(ends, O_DIRECT);
  if (strcmp(kind, "messages") == 0)
    return socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends);
  if (strcmp(kind, "stream-socket") == 0)
    return socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
  return -1;
}

int main(int argc, char **argv) {
  if (argc < 4) return 2;
  int ends[2];
  if (open_input(argv[1], ends) != 0) return 2;
  const long delay = strtol(argv[2], NULL, 10);
  pid_t child = start_reader(ends[0], ends[1], argv + 3);
  if (child < 0) return 1;
  close(ends[0]);
  const struct timespec late = {delay / 1000, (delay % 1000) * 1000000L};
  nanosleep(&late, NULL);
  if (write(ends[1], "212\n", 4) != 4) return 1;
  close(ends[1]);
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return 1;
  printf("%.1f\n", (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                       (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
  return 0;
}
