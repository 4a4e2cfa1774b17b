/* The start-up floor: reads standard input once, writes a few bytes, exits. */
#include <unistd.h>

int main(void) {
  char buffer[4096];
  if (read(0, buffer, sizeof buffer) < 0) return 1;
  return write(1, "37.7778", 7) == 7 ? 0 : 1;
}
