#pragma once
// The command that runs one test of the test-program probe with the settings given ("NAME=value").

#include <string>
#include <vector>

inline std::vector<std::string> ProbeCommand(const std::vector<std::string>& settings, const std::string& test) {
  // The probe runs its one test whatever shard of its own binary the caller runs in.
  std::vector<std::string> command = {"/usr/bin/env", "-u", "GTEST_TOTAL_SHARDS", "-u", "GTEST_SHARD_INDEX"};
  command.insert(command.end(), settings.begin(), settings.end());
  command.push_back(REELVANT_OS_TEST_PROBE);
  command.push_back("--gtest_filter=Probe." + test);
  return command;
}
