// A stand-in for another program that writes a file in the instant
// brisel-setup is editing it. Preloaded into brisel-setup (LD_PRELOAD),
// it has the process's Nth fsync(2) append TEXT to FILE, where
// BRISEL_WRITE_ON_SYNC is "N:FILE:TEXT": the edit's slow steps (writing
// and flushing the new text and the backup) each end with one.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  static int calls = 0;
  const int status = real ? real(fd) : -1;
  const char* wanted = std::getenv("BRISEL_WRITE_ON_SYNC");
  if (!wanted || ++calls != std::atoi(wanted)) return status;
  const char* countEnd = std::strchr(wanted, ':');
  const std::string rest = countEnd ? countEnd + 1 : "";
  const size_t colon = rest.find(':');
  if (colon == std::string::npos) return status;
  const int file = ::open(rest.substr(0, colon).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (file >= 0) {
    const std::string text = rest.substr(colon + 1);
    (void)!::write(file, text.data(), text.size());
    ::close(file);
  }
  return status;
}
