// Running qvctl's commands in-process, and temporary folders for the files they read and write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"

namespace qvcal::cli::test {

// Status stays -1 unless RunQvctl returns.
struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Runs the command in this process, with console output captured into two strings instead of the
// terminal.
inline TRun RunCli(const std::vector<std::string>& Args, const TCliEnvironment& Env = {}) {
  std::ostringstream out;
  std::ostringstream err;
  TConsole con(out, err);
  TRun run;
  run.Status = RunQvctl(Args, con, Env);
  run.Out = out.str();
  run.Err = err.str();
  return run;
}

// Splits on newlines. A final newline adds no empty line, and "a\n\nb" gives three lines.
inline std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A folder of its own under the system's temporary folder, removed with everything in it.
class TTempDir {
 public:
  TTempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      Dir = base / ("qvctl-test-" + std::to_string(rd()) + std::to_string(rd()));
      if (std::filesystem::create_directory(Dir)) break;
    }
    // Replaces the folder's permissions with read, write and execute for the owner only.
    std::filesystem::permissions(Dir, std::filesystem::perms::owner_all);
  }
  ~TTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }
  // Copying is disabled so that only one object removes the folder.
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  std::string Path(const std::string& Name) const { return (Dir / Name).string(); }
  std::string Root() const { return Dir.string(); }

  std::string Write(const std::string& Name, const std::string& Text) const {
    std::ofstream(Dir / Name, std::ios::binary) << Text;
    return Path(Name);
  }
  std::string Write(const std::string& Name, const std::vector<uint8_t>& Bytes) const {
    std::ofstream(Dir / Name, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()),
               static_cast<std::streamsize>(Bytes.size()));
    return Path(Name);
  }
  std::vector<uint8_t> Read(const std::string& Name) const {
    std::ifstream in(Dir / Name, std::ios::binary);
    // Reads the whole file. A missing file yields an empty vector, because the stream fails at
    // once.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path Dir;
};

}  // namespace qvcal::cli::test
