// bq-authkey: gets an OAuth 2.0 refresh token for BigQuery through the
// browser and turns it into an authentication key.
#include "run_tool.h"

// The command line arrives as the bytes that were typed, UTF-8 on the
// systems we run on.
int main(int argc, char** argv) { RunTool(argc, argv); }
