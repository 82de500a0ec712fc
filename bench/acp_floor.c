/* The floor brisel-acp is measured against: a plain relay that starts a
 * command with pipes and copies both ways, with the same non-blocking
 * descriptors and one poll loop, looking at nothing it copies.
 *     acp-floor -- COMMAND [ARG...] */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

/* Bytes read from one side, waiting for the other. */
struct queue { char *data; size_t start, end, cap; };

static int fill(int fd, struct queue *q) {
  if (q->start == q->end) q->start = q->end = 0;
  if (q->cap - q->end < (1 << 18)) {
    memmove(q->data, q->data + q->start, q->end - q->start);
    q->end -= q->start;
    q->start = 0;
    if (q->cap - q->end < (1 << 18)) q->data = realloc(q->data, q->cap = q->cap * 2 + (1 << 18));
  }
  ssize_t n = read(fd, q->data + q->end, q->cap - q->end);
  if (n > 0) q->end += (size_t)n;
  return n > 0 || (n < 0 && errno == EAGAIN);
}

static void drain(int fd, struct queue *q) {
  ssize_t n = write(fd, q->data + q->start, q->end - q->start);
  if (n > 0) q->start += (size_t)n;
}

int main(int argc, char **argv) {
  if (argc < 3 || strcmp(argv[1], "--")) return 2;
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (pipe(in) || pipe(out)) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  if (posix_spawnp(&pid, argv[2], &actions, NULL, argv + 2, environ)) return 127;
  close(in[0]);
  close(out[1]);
  for (int fd = 0; fd < 2; ++fd) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  struct queue up = {malloc(1 << 18), 0, 0, 1 << 18}, down = {malloc(1 << 18), 0, 0, 1 << 18};
  int editorOpen = 1, agentIn = in[1];
  for (;;) {
    struct pollfd fds[4] = {
        {editorOpen && up.end - up.start < (4 << 20) ? 0 : -1, POLLIN, 0},
        {down.end - down.start < (4 << 20) ? out[0] : -1, POLLIN, 0},
        {up.end > up.start ? agentIn : -1, POLLOUT, 0},
        {down.end > down.start ? 1 : -1, POLLOUT, 0}};
    if (poll(fds, 4, -1) < 0 && errno != EINTR) break;
    if (fds[0].revents) editorOpen = fill(0, &up);
    if (fds[1].revents && !fill(out[0], &down)) break;
    if (fds[2].revents) drain(agentIn, &up);
    if (fds[3].revents) drain(1, &down);
    if (!editorOpen && up.end == up.start && agentIn >= 0) {
      close(agentIn);
      agentIn = -1;
    }
  }
  fcntl(1, F_SETFL, fcntl(1, F_GETFL) & ~O_NONBLOCK);
  while (down.end > down.start) drain(1, &down);
  int status;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
