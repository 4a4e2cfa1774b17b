/* The long-input floor: reads standard input in 64 KiB blocks and looks at
   each byte until one is not a digit. */
#include <unistd.h>

int main(void) {
  static char buffer[64 * 1024];
  unsigned long digits = 0;
  for (;;) {
    const ssize_t count = read(0, buffer, sizeof buffer);
    if (count <= 0) break;
    ssize_t i = 0;
    while (i < count && (unsigned char)(buffer[i] - '0') < 10) ++i;
    digits += (unsigned long)i;
    if (i < count) break;
  }
  return write(1, "inf", 3) == 3 && digits > 0 ? 0 : 1;
}
