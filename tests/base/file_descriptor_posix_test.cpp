#include "base/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace base {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileDescriptor, MovingHandsTheDescriptorOnAndTheLastOwnerClosesIt) {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    FileDescriptor first(fd);
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), fd);
    FileDescriptor third;
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));
}

TEST(FileDescriptor, AssigningOverAnOwnerClosesWhatItHeld) {
  int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int taken = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_GE(taken, 0);
  {
    FileDescriptor owner(held);
    owner = FileDescriptor(taken);
    EXPECT_EQ(owner.get(), taken);
    EXPECT_FALSE(IsOpen(held));
  }
  EXPECT_FALSE(IsOpen(taken));
}

TEST(FileDescriptor, ReleaseGivesTheDescriptorUp) {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    FileDescriptor owner(fd);
    EXPECT_EQ(owner.Release(), fd);
    EXPECT_FALSE(owner.valid());
  }
  EXPECT_TRUE(IsOpen(fd));
  ::close(fd);
}

}  // namespace
}  // namespace base
