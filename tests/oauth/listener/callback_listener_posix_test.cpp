// The callback listener where the process runs short: of descriptors, of
// address space for thread stacks. Each case runs in a child of its own,
// which sets the limits of POSIX systems (setrlimit) for itself.
#include "oauth/listener/callback_listener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "callback_listener_fixture.h"
#include "support/address_space_posix.h"
#include "support/loopback_client.h"
#include "support/sanitizers.h"

namespace oauth::listener {
namespace {

using namespace std::chrono_literals;

using testing_support::LoopbackClient;

// The child below runs the listener on a thread of its own and ends with 0
// when it behaved, or writes what went wrong.
[[noreturn]] void EndChild(bool behaved, const std::string& detail) {
  if (!behaved) std::fprintf(stderr, "%s\n", detail.c_str());
  std::_Exit(behaved ? 0 : 1);
}

std::shared_ptr<CallbackListener> ServeInChild(ListenerLimits limits = {}) {
  auto listener = std::make_shared<CallbackListener>(TestRouter(), limits);
  if (listener->Listen(0)) EndChild(false, "cannot listen");
  std::thread([listener] {
    if (listener->Serve()) EndChild(false, "cannot serve");
  }).detach();
  return listener;
}

// Connections need no thread of their own: with no room left for another
// thread's stack, new connections are still served.
void ConnectionWithoutAThread() {
  auto listener = ServeInChild();
  LoopbackClient warm(listener->Port());  // the workers and the loop are running
  warm.Send(Get("/oauth/callback?state=w"));
  if (!warm.ReadReply()) EndChild(false, "no reply before the limit");
  // Room for small allocations, not for a thread stack (2 or 8 MiB).
  auto old = testing_support::LimitAddressSpace();
  if (!old) EndChild(false, "cannot limit the address space");
  bool no_thread = false;
  try {
    std::thread([] {}).join();
  } catch (const std::system_error&) {
    no_thread = true;
  }
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  std::string bodies;
  for (int n = 0; n < 8; ++n) {
    clients.push_back(std::make_unique<LoopbackClient>(listener->Port()));
    clients.back()->Send(Get("/oauth/callback?state=" + std::to_string(n)));
  }
  for (auto& client : clients) {
    auto reply = client->ReadReply();
    bodies += (reply ? reply->body : "no reply") + " ";
  }
  setrlimit(RLIMIT_AS, &*old);
  EndChild(no_thread && bodies == "state=0 state=1 state=2 state=3 state=4 state=5 state=6 state=7 ",
           "a thread could start: " + std::to_string(!no_thread) + ", replies: " + bodies);
}

// Limits the address space to what is in use now and `stacks` more default
// thread stacks, with room for small allocations besides.
bool LimitAddressSpace(double stacks) {
  auto stack = testing_support::DefaultThreadStackSize();
  return stack &&
         testing_support::LimitAddressSpace(static_cast<rlim_t>(stacks * static_cast<double>(*stack)));
}

// Where only some workers can start, the listener serves with those; where
// none can, it fails with the reason and accepts nothing.
void ServeWithRoomForWorkers(double stacks) {
  auto listener = std::make_shared<CallbackListener>(TestRouter());
  if (listener->Listen(0)) EndChild(false, "cannot listen");
  std::promise<void> go;
  std::promise<base::MaybeError> served;
  std::thread serving([&] {
    go.get_future().wait();
    served.set_value(listener->Serve());
  });
  if (!LimitAddressSpace(stacks)) EndChild(false, "cannot limit the address space");
  go.set_value();
  if (stacks < 1) {
    auto failure = served.get_future().get();
    serving.join();
    EndChild(failure && failure->text == "start worker thread: resource temporarily unavailable",
             failure ? failure->text : "served");
  }
  LoopbackClient client(listener->Port());
  client.Send(Get("/oauth/callback?state=few"));
  auto reply = client.ReadReply();
  EndChild(reply && reply->body == "state=few", reply ? reply->body : "no reply");
}

// Sets this process's soft descriptor limit.
bool LimitDescriptors(rlim_t limit) {
  rlimit descriptors{};
  getrlimit(RLIMIT_NOFILE, &descriptors);
  descriptors.rlim_cur = limit;
  return setrlimit(RLIMIT_NOFILE, &descriptors) == 0;
}

// While descriptors are out, accepting pauses instead of spinning, and goes
// on once there are descriptors again.
void AcceptWithoutDescriptors() {
  auto listener = ServeInChild();
  if (!LimitDescriptors(64)) EndChild(false, "cannot limit descriptors");
  LoopbackClient waiting(listener->Port());
  std::vector<int> taken;
  for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
  waiting.Send(Get("/oauth/callback?state=w"));

  auto cpu = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  };
  auto before = cpu();
  std::this_thread::sleep_for(1s);
  auto used = std::chrono::duration_cast<std::chrono::milliseconds>(cpu() - before);
  for (int fd : taken) close(fd);
  auto reply = waiting.ReadReply();
  EndChild(used < 200ms && reply && reply->body == "state=w",
           "cpu: " + std::to_string(used.count()) + " ms in 1 s, reply: " + (reply ? reply->body : "none"));
}

// Leaves the process no descriptor to open: the limit a little above what is
// open, and the rest taken; the descriptors taken, none on failure.
std::vector<int> TakeEveryDescriptor() {
  rlim_t open = 0;
  for (int fd = 0; fd < 4096; ++fd) open += fcntl(fd, F_GETFD) != -1;
  std::vector<int> taken;
  if (!LimitDescriptors(open + 8)) return taken;
  for (int fd; (fd = dup(0)) >= 0;) taken.push_back(fd);
  if (errno != EMFILE) taken.clear();
  return taken;
}

// The connection limit follows the descriptor limit, keeping 32 for the rest
// of the run: at 35 descriptors, three connections at once.
void ConnectionsUnderADescriptorLimit() {
  if (!LimitDescriptors(35)) EndChild(false, "cannot limit descriptors");
  auto listener = ServeInChild({.yield_after = std::chrono::minutes(10)});
  std::vector<std::unique_ptr<LoopbackClient>> held;
  for (int n = 0; n < 3; ++n) {
    held.push_back(std::make_unique<LoopbackClient>(listener->Port()));
    held.back()->Send(Get("/oauth/callback?state=" + std::to_string(n)));
    if (!held.back()->ReadReply()) EndChild(false, "connection " + std::to_string(n) + " not served");
  }
  LoopbackClient fourth(listener->Port());
  fourth.Send(Get("/oauth/callback?state=fourth"));
  if (fourth.Readable(300ms)) EndChild(false, "a fourth connection was served");
  held.front().reset();
  auto reply = fourth.ReadReply();
  EndChild(reply && reply->body == "state=fourth", reply ? reply->body : "no reply");
}

// A connection that cannot be accepted for want of descriptors is as a new
// one at the limit: the connection that has waited longest gives way.
void AcceptOutOfDescriptorsEvictsAStalledConnection() {
  auto listener = ServeInChild();
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (int n = 0; n < 3; ++n) {
    idle.push_back(std::make_unique<LoopbackClient>(listener->Port()));
    idle.back()->Send(Get("/oauth/callback?state=" + std::to_string(n)));
    if (!idle.back()->ReadReply()) EndChild(false, "connection " + std::to_string(n) + " not served");
  }
  auto taken = TakeEveryDescriptor();
  if (taken.empty()) EndChild(false, "cannot take the descriptors");
  close(taken.back());  // for the newcomer's end: none is left for the listener's
  LoopbackClient newcomer(listener->Port());
  std::this_thread::sleep_for(150ms);  // the idle ones have waited long enough to give way
  newcomer.Send(Get("/oauth/callback?state=new"));
  auto reply = newcomer.ReadReply();
  EndChild(reply && reply->body == "state=new" && idle.front()->Closed(), reply ? reply->body : "no reply");
}

// Without a descriptor even for the event loop, listening fails with the
// reason instead of throwing.
void ListenWithoutDescriptors() {
  auto listener = std::make_shared<CallbackListener>(TestRouter());
  if (TakeEveryDescriptor().empty()) EndChild(false, "cannot take the descriptors");
  auto failure = listener->Listen(0);
  EndChild(failure && failure->text == "listen tcp 127.0.0.1:0: event loop: too many open files",
           failure ? failure->text : "listened");
}

using testing_support::kSanitized;

TEST(ListenerDeathTest, FollowsTheDescriptorLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ConnectionsUnderADescriptorLimit(), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(AcceptOutOfDescriptorsEvictsAStalledConnection(), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ListenWithoutDescriptors(), testing::ExitedWithCode(0), "");
}

TEST(ListenerDeathTest, ServesConnectionsWhenNoThreadCanStart) {
  if (kSanitized) GTEST_SKIP() << "sanitizers reserve address space of their own";
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, no cached thread stacks
  EXPECT_EXIT(ConnectionWithoutAThread(), testing::ExitedWithCode(0), "");
}

TEST(ListenerDeathTest, ServesWithTheWorkersThatCouldStartAndFailsWithoutAny) {
  if (kSanitized) GTEST_SKIP() << "sanitizers reserve address space of their own";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ServeWithRoomForWorkers(1.5), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ServeWithRoomForWorkers(0), testing::ExitedWithCode(0), "");
}

TEST(ListenerDeathTest, PausesAcceptingWhileDescriptorsAreOut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(AcceptWithoutDescriptors(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace oauth::listener
