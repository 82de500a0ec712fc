/* The agent of brisel-acp's benchmark: writes its workload to standard
 * output while it reads standard input to the end, then exits.
 *     acp-agent small N     N session/update notifications
 *     acp-agent big BYTES   one session/update line of BYTES bytes */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char kSmall[] =
    "{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"params\":{\"sessionId\":\"s1\",\"update\":"
    "{\"sessionUpdate\":\"agent_message_chunk\",\"content\":{\"type\":\"text\",\"text\":\"hello\"}}}}\n";
static const char kHead[] = "{\"jsonrpc\":\"2.0\",\"method\":\"session/update\",\"params\":{\"text\":\"";
static const char kTail[] = "\"}}\n";

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  const int big = strcmp(argv[1], "big") == 0;
  const size_t n = strtoull(argv[2], NULL, 10);
  static char block[1 << 16];
  /* The workload as blocks of output: notifications, or one long line. */
  size_t total = big ? n : n * (sizeof kSmall - 1), sent = 0, line = sizeof kSmall - 1;
  size_t pattern = 0;
  for (; pattern + line <= sizeof block; pattern += line) memcpy(block + pattern, kSmall, line);
  static char xs[1 << 16];
  memset(xs, 'x', sizeof xs);
  fcntl(0, F_SETFL, O_NONBLOCK);
  fcntl(1, F_SETFL, O_NONBLOCK);
  int inputOpen = 1;
  static char sink[1 << 16];
  while (sent < total || inputOpen) {
    struct pollfd fds[2] = {{inputOpen ? 0 : -1, POLLIN, 0}, {sent < total ? 1 : -1, POLLOUT, 0}};
    poll(fds, 2, -1);
    if (fds[0].revents) {
      ssize_t got = read(0, sink, sizeof sink);
      if (got == 0 || (got < 0 && errno != EAGAIN)) inputOpen = 0;
    }
    if (fds[1].revents) {
      const char *from;
      size_t len;
      if (!big) {  /* whole notifications, over and over */
        const size_t at = sent % pattern;
        from = block + at;
        len = pattern - at;
      } else if (sent < sizeof kHead - 1) {
        from = kHead + sent;
        len = sizeof kHead - 1 - sent;
      } else if (sent < total - (sizeof kTail - 1)) {
        from = xs;
        len = total - (sizeof kTail - 1) - sent;
        if (len > sizeof xs) len = sizeof xs;
      } else {
        from = kTail + (sent - (total - (sizeof kTail - 1)));
        len = total - sent;
      }
      if (len > total - sent) len = total - sent;
      ssize_t w = write(1, from, len);
      if (w > 0) sent += (size_t)w;
    }
  }
  return 0;
}
