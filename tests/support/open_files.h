// What this process holds open, read from /proc/self/fd (Linux): tests and benchmarks check that
// a port closed is really closed and that nothing leaks descriptors.
#pragma once

#include <string>
#include <vector>

namespace qvcal::test {

// The descriptors of this process open on Path (a pty fixture keeps one of its own).
std::vector<int> DescriptorsOn(const std::string& Path);
// How many there are; -1 when /proc/self/fd cannot be read.
int OpenCount(const std::string& Path);
// Every descriptor this process has open.
int OpenDescriptors();

}  // namespace qvcal::test
