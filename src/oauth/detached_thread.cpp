#include "oauth/detached_thread.h"

#include <system_error>
#include <thread>
#include <utility>

#include "console/guarded.h"

namespace oauth {

base::MaybeError StartDetachedThread(const std::string& name, std::function<void()> body) {
  try {
    std::thread([name, body = std::move(body)] { console::RunGuarded(name, body); }).detach();
  } catch (const std::system_error& e) {
    return base::Error{"start " + name + " thread: " + base::ContinuingSentence(e.code().message())};
  }
  return std::nullopt;
}

}  // namespace oauth
