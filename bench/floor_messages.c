/* The floor of taking messages: takes datagrams from standard input, each
   with one plain receive, until one holds a line end. */
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(void) {
  static char buffer[128 * 1024];
  for (;;) {
    ssize_t count = recv(0, buffer, sizeof buffer, 0);
    if (count < 0) return 1;
    if (memchr(buffer, '\n', (size_t)count) != NULL) break;
  }
  return write(1, "100", 3) == 3 ? 0 : 1;
}
