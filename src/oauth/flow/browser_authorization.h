#pragma once

#include <chrono>
#include <memory>

#include "base/error.h"
#include "oauth/form_encoding.h"
#include "oauth/oauth_settings.h"

namespace oauth::flow {

inline constexpr unsigned short kCallbackPort = 14565;
inline constexpr const char* kCallbackPath = "/oauth/callback";

// The flow's port, pauses and limits. The program keeps the defaults; tests
// listen on a port of the system's choosing (0) and shorten the waits.
struct FlowOptions {
  unsigned short port = kCallbackPort;
  std::chrono::milliseconds before_browser{1000};
  // How long the flow waits for the browser launcher to end.
  std::chrono::milliseconds browser_wait{3000};
  std::chrono::milliseconds after_browser{600};
  std::chrono::seconds time_limit{120};
  std::chrono::seconds shutdown_limit{5};
};

// The redirect address: http://127.0.0.1:PORT/oauth/callback.
std::string RedirectAddress(unsigned short port);

// Eight characters drawn uniformly from the 62 ASCII letters and digits.
std::string NewStateValue();

// Runs the authorization-code grant through the browser: listens for the
// redirect on 127.0.0.1 (port 14565 unless told otherwise), opens the
// authorization address, and waits for a callback whose code can be
// exchanged, for one that brings an error instead of a code (then a red line
// names it and the flow fails at once, its listener left to end with the
// process), or for the time limit. Writes the redirect address, with the
// port actually listened on, into the settings. A listener that cannot
// start, or a thread of the flow that cannot, ends the process. A browser
// launcher that is still running after `browser_wait` counts as a launch;
// the flow never waits for it to end.
base::Result<OAuthToken> RunBrowserAuthorization(std::shared_ptr<OAuthSettings> settings,
                                                 const FormParameters& extra_query,
                                                 const FlowOptions& options = {});

}  // namespace oauth::flow
