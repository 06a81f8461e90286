// The floor for writing many files: reads a bare archive of stored members
// and, for each, does a plain create, write, set-time and close — no
// checks, no console, no question. Usage: bench_plain_writer ARCHIVE DIR
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/archive.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int in = open(argv[1], O_RDONLY);
  if (in < 0) return 1;
  std::string dir = argv[2];
  std::vector<char> data;
  for (;;) {
    EntryHeader h;
    if (read(in, &h, sizeof h) != static_cast<ssize_t>(sizeof h) || h.marker != ENTRY_MARKER ||
        h.method == END_OF_ARCHIVE_METHOD)
      break;
    const uint32_t size = get_u32(h.compressed_size);
    data.resize(size);
    if (read(in, data.data(), size) != static_cast<ssize_t>(size)) return 1;
    char name[NAME_FIELD_SIZE + 1] = {};
    std::memcpy(name, h.name, NAME_FIELD_SIZE);
    int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || write(fd, data.data(), size) != static_cast<ssize_t>(size)) return 1;
    timespec t[2] = {{0, UTIME_OMIT}, {788918400, 0}};
    futimens(fd, t);
    close(fd);
  }
  return 0;
}
