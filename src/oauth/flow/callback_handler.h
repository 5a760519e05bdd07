#pragma once

#include <memory>
#include <string>

#include "oauth/exchange/exchange_client.h"
#include "oauth/flow/flow_signals.h"
#include "oauth/listener/router.h"
#include "oauth/oauth_settings.h"

namespace oauth::flow {

// What the handler of the OAuth redirect works with.
struct CallbackContext {
  std::string state;
  std::shared_ptr<const OAuthSettings> settings;
  std::shared_ptr<const exchange::ExchangeClient> client;
  std::shared_ptr<FlowSignals> signals;
  std::string code_verifier;  // the run's proof key, sent with the code
};

// Checks the state, exchanges the code and answers the browser: the success
// page (then the token goes to the waiting flow) or a redirect to "/". A
// callback with the right state and a non-empty "error" parameter is not
// exchanged: it gets a page saying that the authorization was not given, and
// the refusal goes to the flow. A token without a refresh token gets a page
// saying that no key was made instead of the success page, and still goes to
// the flow: the program makes no key without one. The lines for a wrong
// state or a failed exchange go to standard output's queue
// (console::StdoutLines), the received state cut to 100 bytes and the
// exchange's failure to 1,024.
listener::RoutedReply HandleCallback(const CallbackContext& context, const listener::HttpRequest& request);

// The handler as the listener runs it. A wrong state, which any local
// program can send, is answered at once, on the listener's thread; only a
// request with the run's state goes to a worker (HandleCallback), so it
// never queues behind the others. Once its success page is ready, the
// token holds the flow's outcome (FlowSignals::HoldOutcome).
listener::Routed RouteCallback(const CallbackContext& context, const listener::HttpRequest& request);

}  // namespace oauth::flow
