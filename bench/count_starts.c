/* Starts a program COUNT times, its standard input the file INPUT and its
 * output /dev/null, and prints the processor time, user and system, that
 * the started processes took, in microseconds: the cost of the starts
 * alone, without this program's own. With "pipe" after INPUT, standard
 * input is a pipe that INPUT's bytes were written into, then closed, as
 * `echo 212 |` hands them over.
 * Usage: count_starts COUNT PROGRAM INPUT [pipe] */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv) {
  const int through_pipe = argc == 5 && strcmp(argv[4], "pipe") == 0;
  if (argc != 4 && !through_pipe) {
    fprintf(stderr, "usage: count_starts COUNT PROGRAM INPUT [pipe]\n");
    return 2;
  }
  const long count = atol(argv[1]);
  char *child_arguments[] = {argv[2], NULL};
  char input[4096];
  ssize_t input_length = 0;
  if (through_pipe) {
    const int file = open(argv[3], O_RDONLY);
    input_length = file < 0 ? -1 : read(file, input, sizeof input);
    if (input_length < 0) return 1;
    close(file);
  }
  for (long started = 0; started < count; ++started) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int ends[2] = {-1, -1};
    if (through_pipe) {
      if (pipe(ends) != 0 || write(ends[1], input, (size_t)input_length) !=
                                 input_length)
        return 1;
      close(ends[1]);
      posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
      posix_spawn_file_actions_addclose(&actions, ends[0]);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, argv[3], O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child;
    int status;
    if (posix_spawn(&child, argv[2], &actions, NULL, child_arguments,
                    environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      fprintf(stderr, "count_starts: %s did not start and end well\n", argv[2]);
      return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (through_pipe) close(ends[0]);
  }
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  printf("%ld\n", (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L +
                      usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return 0;
}
