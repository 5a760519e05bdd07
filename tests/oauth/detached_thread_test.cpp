#include "oauth/detached_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace oauth {
namespace {

using namespace std::chrono_literals;

TEST(DetachedThread, RunsTheBodyOnAThreadOfItsOwn) {
  std::promise<std::thread::id> ran;
  auto on = ran.get_future();
  EXPECT_FALSE(StartDetachedThread("probe", [&] { ran.set_value(std::this_thread::get_id()); }));
  ASSERT_EQ(on.wait_for(10s), std::future_status::ready);
  EXPECT_NE(on.get(), std::this_thread::get_id());
}

// Tells when it is destroyed, which is once the handler that caught it is
// done: after the logger line.
class Boom : public std::runtime_error {
 public:
  explicit Boom(std::promise<void>& handled) : std::runtime_error("boom"), handled_(&handled) {}
  ~Boom() override { handled_->set_value(); }

 private:
  std::promise<void>* handled_;
};

// An exception that escapes the body ends its thread with a logger line,
// not the process.
TEST(DetachedThread, AnEscapingExceptionBecomesALoggerLine) {
  std::promise<void> handled;
  auto done = handled.get_future();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(StartDetachedThread("probe", [&] { throw Boom(handled); }));
  bool ended = done.wait_for(10s) == std::future_status::ready;
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(err.ends_with(" probe: unexpected error: boom\n")) << err;
}

}  // namespace
}  // namespace oauth
