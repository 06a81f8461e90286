// The files the tool reads and writes. "-" names standard input where a
// file is read and standard output where one is written, as in tar and
// gzip. An output is written whole or not at all: under a hidden temporary
// name beside it, renamed over it when complete, and removed when the tool
// fails or is ended by a signal. An output that is no regular file (a FIFO,
// a device, standard output) is written to as a stream instead; a symbolic
// link is written through, to the file it names.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tool {

using Bytes = std::vector<uint8_t>;

// A failure that ends the command; what() is the message after "sfx86: ".
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The name that stands for standard input or output.
constexpr char STANDARD_STREAM[] = "-";

// A path as messages show it: "standard input" for "-".
std::string input_shown(const std::string& path);
std::string output_shown(const std::string& path);

// The most any file read may hold: no archive position reaches past 4 GB.
constexpr uint64_t READ_LIMIT = 0xFFFFFFFFu;

// The whole of a named file ("-" is a file of that name). A ToolError
// "PATH: why" when it cannot be read, is a directory, or holds more than
// limit bytes (then "PATH: <too_large> (more than LIMIT bytes)").
Bytes read_file(const std::string& path, uint64_t limit = READ_LIMIT, const std::string& too_large = "too large");

// The same, with "-" for standard input.
Bytes read_input(const std::string& path, uint64_t limit = READ_LIMIT, const std::string& too_large = "too large");

// Which file a name stands for, links followed, "-" standard input or
// output as the caller says; none when there is no such file.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
};
std::optional<FileId> input_id(const std::string& path);
std::optional<FileId> output_id(const std::string& path);

// The output when it is a regular file that writing would replace; none
// for a new file or a stream.
std::optional<FileId> replaced_file(const std::string& out_path);

// A ToolError when the output would replace one of the inputs (empty names
// are passed over): "INPUT: is also the output; nothing written".
void refuse_output_among_inputs(const std::string& out_path, const std::vector<std::string>& inputs);

// An output file, written whole or as a stream (see above).
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(const uint8_t* data, size_t size);
  void write(const Bytes& data) { write(data.data(), data.size()); }
  // Puts the file in place with mode (reduced by the umask); a stream's
  // mode stays as it is.
  void commit(unsigned mode);

 private:
  std::string path_;         // as given, for messages
  std::string target_;       // the file renamed over; empty for a stream
  std::string temp_path_;
  int fd_ = -1;
  bool own_fd_ = true;       // false for standard output
};

}  // namespace tool
