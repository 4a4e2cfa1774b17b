/* Starts a program COUNT times, its standard input the file INPUT and its
 * output /dev/null, and prints the processor time, user and system, that
 * the started processes took, in microseconds: the cost of the starts
 * alone, without this program's own. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: count_starts COUNT PROGRAM INPUT\n");
    return 2;
  }
  const long count = atol(argv[1]);
  char *child_arguments[] = {argv[2], NULL};
  for (long started = 0; started < count; ++started) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, argv[3], O_RDONLY, 0);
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
  }
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  printf("%ld\n", (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L +
                      usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return 0;
}
