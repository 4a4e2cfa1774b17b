/* The reading floor: reads standard input in 64 KiB blocks to its end and
   looks at no byte. */
#include <unistd.h>

int main(void) {
  static char buffer[64 * 1024];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  return write(1, "inf", 3) == 3 ? 0 : 1;
}
