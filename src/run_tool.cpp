#include "run_tool.h"

#include "console/colour.h"
#include "console/process_exit.h"
#include "oauth/exchange/exchange_client.h"
#include "oauth/flow/browser.h"
#include "token/command_line.h"
#include "token/config_validator.h"
#include "token/configuration.h"
#include "token/file_config_reader.h"
#include "token/flag_config_reader.h"
#include "token/key_generator.h"
#include "token/token_fetcher.h"

void RunTool(int argc, const char* const* argv) {
  console::InitColour();
  oauth::flow::InitBrowserLauncher();
  oauth::exchange::InitProxyEnvironment();
  token::CommandLine().Set(argc, argv);

  token::Configuration c = token::DefaultConfiguration();
  c = token::FlagConfigReader{}.UpdateConfig(c);
  c = token::FileConfigReader{"./config.yml"}.UpdateConfig(c);
  token::ConfigValidator{}.Validate(c);
  token::OauthTokenFetcher tokenFtc = token::OauthTokenFetcher{}.Ingest(c);
  token::PlenxKeyGenerator{}.GenerateKey(tokenFtc, c);

  // The listener may still be shutting down on its own threads; the run is
  // over all the same, so end now rather than wait for them.
  console::EndProcess(0);
}
