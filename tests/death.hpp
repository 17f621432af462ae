// What death tests share: a check of what the child printed that reads the
// same on every platform (GoogleTest's regular expressions differ between
// Linux and Windows). The child's engine must echo its reports
// (Options::echo_reports) for its parent to read them.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

namespace quendrix_test {

// The child's standard error holds `text`.
class Says {
  std::string text_;

 public:
  using is_gtest_matcher = void;
  explicit Says(std::string text) : text_(std::move(text)) {}
  bool MatchAndExplain(const std::string &err, testing::MatchResultListener *) const {
    return err.find(text_) != std::string::npos;
  }
  void DescribeTo(std::ostream *os) const { *os << "says \"" << text_ << "\""; }
  void DescribeNegationTo(std::ostream *os) const { *os << "does not say \"" << text_ << "\""; }
};

}  // namespace quendrix_test
