/* The floor of a swlut run: the least an honest program must do to produce the same
 * file, create it under the same name and write 3,200 bytes. Its run time is process
 * start, one open, one write, one close and exit. */
#include <fcntl.h>
#include <unistd.h>

static char table[3200];

int main(void) {
  int fd = open("fc60G1.00_SWLUT.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return 1;
  if (write(fd, table, sizeof table) != (ssize_t)sizeof table) return 1;
  return close(fd) != 0;
}
