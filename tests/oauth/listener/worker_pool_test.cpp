#include "oauth/listener/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "support/eventually.h"

namespace oauth::listener {
namespace {

// Every job given runs, those given before Finish too; one that throws is
// reported and its thread goes on with the next.
TEST(WorkerPool, RunsEveryJobAndGoesOnAfterOneThatThrows) {
  WorkerPool pool;
  ASSERT_FALSE(pool.Start(2));
  testing::internal::CaptureStderr();
  std::atomic<int> met{0};
  std::atomic<int> done{0};
  pool.Give([] { throw std::runtime_error("boom"); });
  // The two threads meet before the other jobs run: so the one that threw
  // has gone on, and its report is out before the capture ends.
  for (int thread = 0; thread < 2; ++thread) {
    pool.Give([&] {
      ++met;
      testing_support::Eventually([&] { return met == 2; });
    });
  }
  for (int job = 0; job < 100; ++job) pool.Give([&] { ++done; });
  pool.Finish();
  bool all_done = testing_support::Eventually([&] { return done == 100; });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(all_done) << done;
  EXPECT_NE(err.find("worker: unexpected error: boom\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace oauth::listener
