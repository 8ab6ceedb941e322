#pragma once
// Shared helpers of the batch tests: captured standard output, scratch files, a queue with an
// open session log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "batch/command_queue.h"
#include "core/settings.h"
#include "report/session_log.h"
#include "support/stdout_capture.h"

namespace pellux::testing {

using CapturedStdout = test::StdoutCapture;

inline std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeWholeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

/// A private scratch directory, removed at the end of the test.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() /
           ("pellux_batch_" + std::to_string(std::random_device{}()) + "_" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = dir_ / name;
    writeWholeFile(path, bytes);
    return path.string();
  }
  std::string pathOf(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

/// A queue whose log is open in the scratch directory, so log lines can be read back.
class QueueTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    log_.setPath(pathOf("session.log"));
  }
  void TearDown() override {
    if (log_.isOpen()) log_.end();
    ScratchTest::TearDown();
  }

  /// Opens the log and switches logging on; returns the log's length after the opening lines.
  std::size_t startLogging() {
    EXPECT_TRUE(log_.open("ftp://test/"));
    settings_.logging = true;
    return readWholeFile(pathOf("session.log")).size();
  }
  /// What the log received after `from`.
  std::string logSince(std::size_t from) const {
    const std::string text = readWholeFile(pathOf("session.log"));
    return from <= text.size() ? text.substr(from) : std::string();
  }

  RunSettings settings_;
  SessionLog log_;
  CommandQueue queue_{settings_, log_};
};

}  // namespace pellux::testing
