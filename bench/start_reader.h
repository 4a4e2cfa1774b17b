/* Starts COMMAND with standard input INPUT and standard output /dev/null,
   with WRITER, the input's other end, closed in it; returns its pid, or -1
   where fork fails. */
#ifndef START_READER_H
#define START_READER_H

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

static pid_t start_reader(int input, int writer, char** command) {
  pid_t child = fork();
  if (child != 0) return child;
  int output = open("/dev/null", O_WRONLY);
  if (output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0) _exit(126);
  close(writer);
  execv(command[0], command);
  _exit(127);
}

#endif
