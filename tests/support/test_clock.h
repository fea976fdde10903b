// The clock a test owns, for the fakes' monotonic clock: it stands still
// but where the test steps it or a fake's wait moves it on, so every
// deadline the driver sets shows to the millisecond, whatever the machine's
// load.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace brelk::test {

class TestClock {
 public:
  int64_t Ms() const { return us_ / 1000; }
  int64_t Us() const { return us_; }

  // The test's steps: on by `ms`, or to `ms` (never back).
  void Advance(int64_t ms) { us_ += ms * 1000; }
  void MoveTo(int64_t ms) {
    EXPECT_GE(ms * 1000, us_) << "the clock goes back";
    us_ = std::max(us_, ms * 1000);
  }

  // A wait that ran out ends at its deadline; one whose deadline has
  // passed took no time.
  void RunOutTo(int64_t ms) { us_ = std::max(us_, ms * 1000); }
  // What a wait that ended early took.
  void AdvanceUs(int64_t us) { us_ += us; }

 private:
  int64_t us_ = 0;
};

}  // namespace brelk::test
