// How soon the app hears that the board's listening socket closed: a
// listener on a free loopback port is closed (as a crashed server's is)
// and the time to the watch's call on the main loop is printed.
//
//   quillory-bench-listener-closing [ROUNDS]
#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/linux/glib/socket_owner.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  quillory::ProcSocketOwners owners;
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      std::perror("listener");
      return 1;
    }
    gint64 heard = 0;
    owners.watchClosing(ntohs(a.sin_port), [&heard] { heard = g_get_monotonic_time(); });
    const gint64 closed = g_get_monotonic_time();
    ::close(fd);
    while (heard == 0 && g_get_monotonic_time() - closed < 2 * G_USEC_PER_SEC) g_main_context_iteration(nullptr, TRUE);
    if (heard == 0) {
      std::fprintf(stderr, "round %d: no word in 2 s\n", i);
      return 1;
    }
    ms.push_back((heard - closed) / 1000.0);
  }
  owners.watchClosing(0, {});
  std::sort(ms.begin(), ms.end());
  std::printf("listener closed → the app told, %d rounds: median %.3f ms, p95 %.3f ms, max %.3f ms\n", rounds,
              ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
  return 0;
}
