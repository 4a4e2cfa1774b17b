/* Queues COUNT datagrams of one blank, then "212\n", on a datagram socket
   pair, as many as the socket holds before COMMAND starts and the rest as
   it takes them, for COMMAND's standard input; prints the processor time
   (user and system) that COMMAND took, in seconds.
   Usage: queue_messages COUNT COMMAND [ARGUMENT...] */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "start_reader.h"

static int send_blanks(int socket, long *left) {
  for (; *left > 0; --*left)
    if (send(socket, " ", 1, 0) != 1) return -1;
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  long left = strtol(argv[1], NULL, 10);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM, 0, ends) != 0) return 1;
  /* Room for all of them where the system lets root make it. */
  int room = 256 << 20;
  (void)setsockopt(ends[1], SOL_SOCKET, SO_SNDBUFFORCE, &room, sizeof room);
  (void)fcntl(ends[1], F_SETFL, O_NONBLOCK);
  (void)send_blanks(ends[1], &left);
  (void)fcntl(ends[1], F_SETFL, 0);
  pid_t child = start_reader(ends[0], ends[1], argv + 2);
  if (child < 0) return 1;
  close(ends[0]);
  if (send_blanks(ends[1], &left) != 0 || send(ends[1], "212\n", 4, 0) != 4)
    return 1;
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return 1;
  printf("%.4f\n", (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
  return 0;
}
