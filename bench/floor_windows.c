/* The Windows size floor: reads a number with scanf, converts it, and
 * writes it with printf. */
#include <stdio.h>

int main(void) {
  double fahrenheit = 0;
  if (scanf("%lf", &fahrenheit) != 1) fahrenheit = 0;
  printf("%g", (fahrenheit - 32.0) * 5.0 / 9.0);
  return 0;
}
