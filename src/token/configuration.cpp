#include "token/configuration.h"

namespace token {

Configuration DefaultConfiguration() {
  Configuration c;
  c.Scopes = kBigQueryScope;
  c.AuthURL = kGoogleAuthURL;
  c.TokenURL = kGoogleTokenURL;
  return c;
}

}  // namespace token
