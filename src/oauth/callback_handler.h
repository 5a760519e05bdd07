#pragma once

#include <memory>
#include <string>

#include "oauth/exchange/exchange_client.h"
#include "oauth/flow_signals.h"
#include "oauth/listener/router.h"
#include "oauth/oauth_settings.h"

namespace oauth {

// What the handler of the OAuth redirect works with.
struct CallbackContext {
  std::string state;
  std::shared_ptr<const OAuthSettings> settings;
  std::shared_ptr<const exchange::ExchangeClient> client;
  std::shared_ptr<FlowSignals> signals;
  std::string code_verifier;  // the run's proof key, sent with the code
};

// Checks the state, exchanges the code and answers the browser: the success
// page (then the token goes to the waiting flow) or a redirect to "/".
listener::RoutedReply HandleCallback(const CallbackContext& context, const listener::HttpRequest& request);

}  // namespace oauth
