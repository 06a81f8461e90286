/*
 * Puts a stub and an archive together into a runnable image, runs programs and captures what they
 * print, for the end-to-end tests. An image usually passes from self_extracting_with through
 * write_file, with the executable flag, to run, which returns the exit status and both output
 * streams. That output can be compared with finished_line, which builds its expected bytes through
 * screen. TempDir supplies scratch directories, including the one run keeps its streams in.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace e2e {

Bytes self_extracting(const std::string& archive) { return self_extracting_with(SFX86_STUB, archive); }

Bytes self_extracting_with(const std::string& stub_path, const std::string& archive, const std::string& own_name) {
  const Bytes stub = read_file(stub_path);
  std::string image(stub.begin(), stub.end());
  size_t at = arc::find_configuration(image);
  if (at == std::string::npos) throw std::runtime_error("stub has no configuration");
  if (own_name.size() > NAME_LENGTH_MAX) throw std::runtime_error("own name longer than 8.3");
  // The size is taken before the archive is appended, so it is also the offset at which the
  // archive starts.
  const std::string configuration = arc::configuration(static_cast<uint32_t>(image.size()), own_name);
  // Every block, as the tool writes them: the dual stub has one per program.
  for (; at != std::string::npos; at = arc::find_configuration(image, at))
    image.replace(at, configuration.size(), configuration);
  return text(image + archive);
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/sfx86-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  path = tmpl;
}

TempDir::~TempDir() {
  // Write permission comes back first, because rm cannot empty a directory its user may not write
  // to.
  std::string cmd = "chmod -R u+w '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

void write_file(const std::string& path, const Bytes& data, bool executable) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  f.close();
  if (executable) chmod(path.c_str(), 0755);
}

Bytes read_file(const std::string& path) {
  // A file that cannot be opened reads as empty, the same as one with no bytes.
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

namespace {
std::string drain(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}
}  // namespace

// The streams are files, not pipes, so the child cannot block on a full pipe while the parent
// waits for it to end before reading.
RunResult run(const std::vector<std::string>& argv, const std::string& dir, const std::string& input) {
  TempDir io;
  std::string in_path = io.path + "/in", out_path = io.path + "/out", err_path = io.path + "/err";
  write_file(in_path, Bytes(input.begin(), input.end()));
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // _exit skips the destructor of io, which would delete the files the parent has yet to read.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult r;
  // Death by a signal gives 128 plus its number: SIGKILL (9) becomes 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  int fd = open(out_path.c_str(), O_RDONLY);
  r.out = drain(fd);
  close(fd);
  fd = open(err_path.c_str(), O_RDONLY);
  r.err = drain(fd);
  close(fd);
  return r;
}

std::string screen(const std::string& cp437) {
  std::string s;
  // Unsigned, since 0xB0 in a signed char would be negative and match no case.
  for (unsigned char c : cp437) {
    switch (c) {
      case 0xB0: s += "\xE2\x96\x91"; break;
      case 0xDB: s += "\xE2\x96\x88"; break;
      default: s += static_cast<char>(c);
    }
  }
  return s;
}

std::string finished_line(const std::string& name, int cells) {
  return screen("Expanding " + name + " " + std::string(10, '\xB0') + std::string(10, '\b') +
                std::string(static_cast<size_t>(cells), '\xDB') + std::string(static_cast<size_t>(cells), '\b') +
                "Finished. \r\n");
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  // Keeps the low byte of each output; the generator's sequence is fixed by the standard, so a
  // seed always gives the same bytes.
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

}  // namespace e2e
