// prefs_writer <store file> <first value>
// Writes first, first+1, ... under three keys of the three kinds, forever, and after each
// Set has returned prints "<kind> <value>" on stdout: from that moment the value is
// acknowledged and must survive a kill.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/prefs/sqlite_preference_store.h"

namespace {
void Acknowledge(char kind, long value) {
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%c %ld\n", kind, value);
  // Straight to the pipe: a buffered line would be lost with the process.
  if (write(STDOUT_FILENO, line, static_cast<size_t>(n)) != n) std::_Exit(3);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: prefs_writer <store file> <first value>\n");
    return 2;
  }
  SqlitePreferenceStore store(argv[1]);
  if (!store.isPersistent()) return 4;
  for (long value = std::atol(argv[2]);; ++value) {
    store.SetInt("counter.int", static_cast<int>(value));
    Acknowledge('i', value);
    store.SetFloat("counter.float", static_cast<float>(value));
    Acknowledge('f', value);
    store.SetString("counter.text", std::to_string(value));
    Acknowledge('s', value);
  }
}
