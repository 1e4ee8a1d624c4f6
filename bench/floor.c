/* The floor of a swlut run: the least an honest program must do to produce a file
 * like the table, create it under a name of the same length and write 3,200 bytes.
 * Its run time is process start, one open, one write, one close and exit. The name
 * differs from the table's, so a floor run never leaves a wrong table where a real one
 * is expected. */
#include <fcntl.h>
#include <unistd.h>

static char table[3200];

int main(void) {
  int fd = open("floor_G1.00_SWLUT.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return 1;
  if (write(fd, table, sizeof table) != (ssize_t)sizeof table) return 1;
  return close(fd) != 0;
}
