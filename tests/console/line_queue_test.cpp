#include "console/line_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/pipe.h"

namespace console {
namespace {

using namespace std::chrono_literals;

// A queue on a pipe, served on a thread of its own for as long as the
// process lives (as the console's are).
std::shared_ptr<LineQueue> ServedQueue(int fd, std::size_t room) {
  auto queue = std::make_shared<LineQueue>(fd, room);
  std::thread([queue] { queue->Serve(); }).detach();
  while (!queue->Served()) std::this_thread::sleep_for(1ms);
  return queue;
}

std::chrono::steady_clock::time_point Soon() { return std::chrono::steady_clock::now() + 5s; }

TEST(LineQueue, WritesEachLineAtOnceUntilServed) {
  testing_support::Pipe pipe;
  ASSERT_TRUE(pipe.open());
  LineQueue queue(pipe.write_end(), 8);
  queue.Put("first\n");
  EXPECT_TRUE(queue.Offer("longer than the room\n"));  // nothing waits: nothing is dropped
  EXPECT_TRUE(queue.WaitUntilWritten(Soon()));
  pipe.CloseWriteEnd();
  EXPECT_EQ(pipe.ReadToEnd(), "first\nlonger than the room\n");
}

// A stream that takes nothing (a terminal paused with Ctrl-S) holds the
// serving thread alone: offering never waits, what does not fit the room is
// dropped, and once the stream goes on the lines come out whole and in
// order, the program's own among them.
TEST(LineQueue, DropsWhatDoesNotFitWhileTheStreamTakesNothing) {
  testing_support::Pipe pipe;
  ASSERT_TRUE(pipe.open());
  auto queue = ServedQueue(pipe.write_end(), 1000);
  const std::string line(99, 'x');
  // More than the pipe takes: the writer is stuck in its write.
  const std::string stuck = std::string(1 << 20, 'y') + "\n";
  queue->Put(stuck);
  std::this_thread::sleep_for(100ms);
  std::size_t offered = 0, dropped = 0;
  auto started = std::chrono::steady_clock::now();
  for (int n = 0; n < 2000; ++n) {
    ++offered;
    if (!queue->Offer(line + "\n")) ++dropped;
  }
  queue->Put("own\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_GT(dropped, 0u);
  EXPECT_FALSE(queue->WaitUntilWritten(std::chrono::steady_clock::now() + 100ms));

  std::string out;
  std::thread reader([&] { out = pipe.ReadToEnd(); });
  EXPECT_TRUE(queue->WaitUntilWritten(Soon()));
  pipe.CloseWriteEnd();
  reader.join();
  ASSERT_TRUE(out.starts_with(stuck));
  ASSERT_TRUE(out.ends_with("\nown\n"));
  std::size_t lines = 0;
  for (std::size_t start = stuck.size(), end; (end = out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    if (end + 1 == out.size()) break;  // the last, "own"
    ASSERT_EQ(out.substr(start, end - start), line) << lines;
    ++lines;
  }
  EXPECT_EQ(lines, offered - dropped);
  EXPECT_EQ(lines, 10u);  // what the room held
}

// After the last line nothing more is written: an offer is dropped (a later
// Put would wait for the end of the process).
TEST(LineQueue, WritesNothingAfterTheLastLine) {
  testing_support::Pipe pipe;
  ASSERT_TRUE(pipe.open());
  auto queue = ServedQueue(pipe.write_end(), 1000);
  queue->Put("before\n");
  queue->PutLast("last\n");
  EXPECT_FALSE(queue->Offer("after\n"));
  EXPECT_TRUE(queue->WaitUntilWritten(Soon()));
  pipe.CloseWriteEnd();
  EXPECT_EQ(pipe.ReadToEnd(), "before\nlast\n");
}

}  // namespace
}  // namespace console
