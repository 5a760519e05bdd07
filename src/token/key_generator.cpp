#include "token/key_generator.h"

#include "console/colour.h"
#include "console/escape.h"
#include "console/logger.h"
#include "token/check.h"
#include "token/key_file.h"

namespace token {

std::string PlenxKeyGenerator::GenerateKey(const TokenFetcher& tokenFtc, const Configuration& config) const {
  std::string key = tokenFtc.FetchSecret();
  key += "||||";
  // A key path that cannot work is told now, before the person signs in and
  // consents, rather than after, with the new refresh token thrown away.
  if (config.ToFile) Check(CheckKeyFileWritable(config.Filepath));
  key += tokenFtc.FetchToken();

  auto& log = console::Log();
  if (config.ToConsole) {
    log.Line(console::Colour("Authentication key has been generated", console::kBrightWhite));
    log.Line(console::Colour(key, console::kBrightGreen));
  }
  if (config.ToFile) {
    Check(WriteKeyFile(config.Filepath, key));
    log.Line(console::Colour(
        "Authentication key has been written to file: \n" + console::EscapeControlBytes(config.Filepath),
        console::kBrightGreen));
  }
  return key;
}

}  // namespace token
