#include "oauth/flow/browser_authorization.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <functional>
#include <string>
#include <thread>

#include "console/colour.h"
#include "console/escape.h"
#include "console/guarded.h"
#include "console/line_queue.h"
#include "console/logger.h"
#include "oauth/detached_thread.h"
#include "oauth/flow/authorization_address.h"
#include "oauth/flow/browser.h"
#include "oauth/flow/callback_handler.h"
#include "oauth/flow/flow_signals.h"
#include "oauth/flow/proof_key.h"
#include "oauth/flow/random_bytes.h"
#include "oauth/listener/callback_listener.h"

namespace oauth::flow {
namespace {

using listener::CallbackListener;

std::string MergeQuery(const std::string& address, const FormParameters& extra) {
  boost::urls::url url(address);
  auto query = url.encoded_query();
  FormParameters parameters = DecodeForm(std::string_view(query.data(), query.size()));
  for (const auto& [name, values] : extra) parameters[name] = values;
  url.set_encoded_query(EncodeForm(parameters));
  return std::string(url.buffer());
}

// The shutdown thread: stops the listener when asked, then reports the run
// as cancelled (nobody takes that after a token).
void ShutDownOnStop(CallbackListener& listener, FlowSignals& signals, std::chrono::seconds limit) {
  signals.stop.WaitForNotification();
  // A shutdown that went wrong still ends the run's wait after the time limit.
  console::RunGuarded("shutdown", [&] {
    console::Log().Line("Shutting down server...");
    // Out before the listener's "Server gracefully stopped", which takes
    // another way to the console; a paused terminal delays the shutdown a
    // little only.
    console::Log().WaitUntilWritten(std::chrono::steady_clock::now() + console::kLineWait);
    if (auto failure = listener.Shutdown(limit)) {
      console::Log().Printf(console::Colour("Auth server could not shutdown gracefully: %v", console::kRed),
                            {failure->text});
    }
  });
  signals.SendCancelled();
}

// The listener thread: serves until the shutdown; a port that could not be
// listened on ends the process.
void ServeCallbacks(CallbackListener& listener, const base::MaybeError& listen_failure) {
  if (listen_failure) console::Log().Fatalf("listen: %s\n", {listen_failure->text});
  auto failure = listener.Serve([] { console::StdoutLines().Offer("Server gracefully stopped\n"); });
  if (failure) console::Log().Fatalf("listen: %s\n", {failure->text});
}

// The browser thread: launches the browser when the main thread says so,
// and waits for the launcher however long it runs, so that it never stays
// behind as a zombie. The main thread waits for the outcome only a while.
void LaunchBrowser(FlowSignals& signals, const std::string& address) {
  signals.browser_start.WaitForNotification();
  signals.SendBrowserOutcome(OpenInBrowser(address));
}

// The timer thread: once started, announces the time limit, then asks for
// the stop once it has passed.
void RunTimer(FlowSignals& signals, std::chrono::seconds limit) {
  signals.timer_start.WaitForNotification();
  console::RunGuarded("timer", [&] {
    console::Log().Printf("Authentication will be cancelled in %s seconds", {std::to_string(limit.count())});
  });
  // Sent even if the line could not be written, so the main thread never waits in vain.
  signals.timer_started.Notify();
  if (signals.SleepUnlessOver(limit)) signals.stop.Notify();
}

// The red line for a refusal: what the authorization server sent, escaped
// and kept short, since any local program can send it with the state.
std::string RefusedLine(const Refused& refused) {
  std::string line =
      "The authorization server answered with the error " + console::EscapeForLine(refused.error);
  if (!refused.description.empty()) line += " (" + console::EscapeForLine(refused.description) + ")";
  return line;
}

// A thread of the flow that cannot start ends the run: the flow cannot work without it.
void StartFlowThread(const std::string& name, std::function<void()> work) {
  if (auto failure = StartDetachedThread(name, std::move(work))) console::Log().Fatal(failure->text);
}

}  // namespace

std::string RedirectAddress(unsigned short port) {
  return "http://127.0.0.1:" + std::to_string(port) + kCallbackPath;
}

std::string NewStateValue() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string state;
  while (state.size() < 8) {
    unsigned char byte = 0;
    if (!FillRandomBytes(&byte, 1)) console::Log().Fatal("random source unavailable");
    if (byte < 248) state.push_back(kAlphabet[byte % 62]);  // 248 = 4 * 62: no bias
  }
  return state;
}

base::Result<OAuthToken> RunBrowserAuthorization(std::shared_ptr<OAuthSettings> settings,
                                                 const FormParameters& extra_query,
                                                 const FlowOptions& options) {
  if (!settings) return base::Error{"no OAuth client settings"};
  auto client = std::make_shared<const exchange::ExchangeClient>();
  // Loading the trusted certificates takes a while: do it during the pauses
  // below, on a thread of its own, and only when the token endpoint needs it.
  auto token_url = boost::urls::parse_absolute_uri(settings->TokenURL);
  if (token_url && token_url->scheme_id() == boost::urls::scheme::https) {
    // Only a head start: without the thread, the first https request loads them itself.
    (void)StartDetachedThread("certificates", [client] { client->PrepareTls(); });
  }
  // Bound now, so that the redirect address names the port listened on (the
  // system's choice for port 0). Connections wait in the backlog until the
  // listener thread serves them; a failure is reported from there.
  auto router = std::make_shared<listener::Router>();
  auto listener = std::make_shared<CallbackListener>(router);
  base::MaybeError listen_failure = listener->Listen(options.port);
  settings->RedirectURL = RedirectAddress(listen_failure ? options.port : listener->Port());
  std::string state = NewStateValue();
  auto proof = NewProofKey();
  if (!proof) console::Log().Fatal(proof.error().text);
  // Offline access for a refresh token, and the consent screen every time:
  // Google sends a refresh token only when consent was given in this request.
  // The challenge ties the code to this run's verifier.
  std::string address = BuildAuthorizationAddress(*settings, state,
                                                  {{"access_type", "offline"},
                                                   {"code_challenge", proof.value().challenge},
                                                   {"code_challenge_method", std::string(kChallengeMethod)},
                                                   {"prompt", "consent"}});
  if (!extra_query.empty()) address = MergeQuery(address, extra_query);

  auto signals = std::make_shared<FlowSignals>();
  CallbackContext context{state, settings, client, signals, proof.value().verifier};
  router->Handle(kCallbackPath,
                 [context](const listener::HttpRequest& request) { return RouteCallback(context, request); });
  // Every thread of the flow starts before the first connection is
  // accepted, so that no number of connections can keep one from starting.
  // The browser and timer threads wait for their turn. The console's lines
  // are written by threads of their own from now on, so that a terminal that
  // takes its time holds no other.
  StartFlowThread("standard output", [] { console::StdoutLines().Serve(); });
  StartFlowThread("logger", [] { console::Log().ServeLines(); });
  StartFlowThread("shutdown", [listener, signals, limit = options.shutdown_limit] {
    ShutDownOnStop(*listener, *signals, limit);
  });
  StartFlowThread("browser", [signals, address] { LaunchBrowser(*signals, address); });
  StartFlowThread("timer", [signals, limit = options.time_limit] { RunTimer(*signals, limit); });
  StartFlowThread("listener", [listener, listen_failure = std::move(listen_failure)] {
    ServeCallbacks(*listener, listen_failure);
  });

  auto& log = console::Log();
  log.Line(console::Colour(
      "You will now be taken to your browser for authentication or open the url below in a browser.",
      console::kCyan));
  // AuthURL is shown as configured unless it holds control characters; the
  // browser gets it unchanged.
  log.Line(console::Colour(console::EscapeControlBytes(address), console::kCyan));
  log.Line(console::Colour(
      "If you are opening the url manually on a different machine you will need to curl the result "
      "url on this machine manually.",
      console::kCyan));
  std::this_thread::sleep_for(options.before_browser);
  // A launcher that is still running after the wait (a browser in the
  // terminal, say) counts as a launch; one that failed within it does not.
  signals->browser_start.Notify();
  if (signals->WaitForBrowserOutcome(options.browser_wait) == false) {
    log.Line(console::Colour("Failed to open browser, you MUST do the manual process.", console::kRed));
  }
  std::this_thread::sleep_for(options.after_browser);

  signals->timer_start.Notify();
  // A callback may already have come during the pauses: the timer's line
  // still goes first, so that nothing of the run is written before it.
  signals->timer_started.WaitForNotification();

  auto outcome = signals->WaitForOutcome();
  if (auto* token = std::get_if<OAuthToken>(&outcome)) {
    signals->stop.Notify();
    return std::move(*token);
  }
  if (auto* refused = std::get_if<Refused>(&outcome)) {
    // The run ends at once, and the listener with the process.
    log.Line(console::Colour(RefusedLine(*refused), console::kRed));
    return base::Error{
        "the authorization was not given, so no key was made and the key file was left as it was"};
  }
  return base::Error{"authentication timed out and was cancelled"};
}

}  // namespace oauth::flow
