#pragma once

#include <memory>
#include <string>

#include "oauth/exchange_client.h"
#include "oauth/flow_signals.h"
#include "oauth/oauth_settings.h"
#include "oauth/router.h"

namespace oauth {

// What the handler of the OAuth redirect works with.
struct CallbackContext {
  std::string state;
  std::shared_ptr<const OAuthSettings> settings;
  std::shared_ptr<const ExchangeClient> client;
  std::shared_ptr<FlowSignals> signals;
};

// Checks the state, exchanges the code and answers the browser: the success
// page (then the token goes to the waiting flow) or a redirect to "/".
RoutedReply HandleCallback(const CallbackContext& context, const HttpRequest& request);

// The first value of the parameter: from a form body (POST, PUT, PATCH)
// before the query; empty when absent.
std::string RequestParameter(const HttpRequest& request, const std::string& name);

}  // namespace oauth
