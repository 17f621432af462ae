// What death tests share: a stand-in that says its reports in the child, and
// a check of what the child printed that reads the same on every platform
// (GoogleTest's regular expressions differ between Linux and Windows).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>

namespace quendrix_test {

// The stand-in says its reports and refusals on standard error unless told
// to be quiet; a death test's child must say them, for its parent to read.
inline void loud() {
#ifdef _WIN32
  _putenv_s("STANDIN_QUIET", "");
#else
  unsetenv("STANDIN_QUIET");
#endif
}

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
