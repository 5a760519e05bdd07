#include "oauth/exchange/exchange_client.h"

#include <exception>

namespace oauth::exchange {

base::Result<HttpReply> ExchangeClient::Post(const std::string& url, const HttpHeaders& headers,
                                             const std::string& body) const {
  try {
    auto target = ParsePostTarget(url);
    if (!target) return target.error();
    auto reply = Send(target.value(), headers, body);
    if (!reply) return PostFailure(url, reply.error().text);
    return reply;
  } catch (const std::exception& e) {
    return PostFailure(url, base::ContinuingSentence(e.what()));
  }
}

}  // namespace oauth::exchange
