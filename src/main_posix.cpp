// bq-authkey: gets an OAuth 2.0 refresh token for BigQuery through the
// browser and turns it into an authentication key.
#include <signal.h>

#include "run_tool.h"

// The command line arrives as the bytes that were typed, UTF-8 on the
// systems we run on.
int main(int argc, char** argv) {
  // A reader that has gone (`| head`, a closed terminal) must not end the run
  // half-way, with the key file unwritten: a write to it fails with EPIPE
  // instead, which a console line drops and the key file reports. What the
  // tool starts gets the default back.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  RunTool(argc, argv);
}
