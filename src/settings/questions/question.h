#pragma once

#include <string>

namespace settings::questions {

// One question as it is asked and drawn: the message, the help that "?"
// shows above it, and whether the answer is a secret, echoed as stars.
struct Question {
  std::string message;
  std::string help;
  bool masked = false;
};

}  // namespace settings::questions
