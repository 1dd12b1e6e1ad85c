// A test's own records: a temporary folder whose journal the window's records go to while the
// test runs (QVCAL_JOURNAL), gone afterwards with the window's store setting.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "journal/journal_file.h"

namespace qvcal::test {

struct TTempJournal {
  void Begin(const std::string& Prefix) {
    Dir =
        std::filesystem::temp_directory_path() / (Prefix + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(Dir);
    Journal = (Dir / "journal.jsonl").string();
    setenv("QVCAL_JOURNAL", Journal.c_str(), 1);
  }
  void End() {
    journal::SetConfiguredStore("");
    setenv("QVCAL_JOURNAL", "off", 1);
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }

  std::filesystem::path Dir;
  std::string Journal;
};

}  // namespace qvcal::test
