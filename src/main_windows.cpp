// bq-authkey: gets an OAuth 2.0 refresh token for BigQuery through the
// browser and turns it into an authentication key.
#include <string>
#include <vector>

#include "base/utf16_windows.h"
#include "run_tool.h"

// The command line arrives as UTF-16; the rest of the tool works in UTF-8,
// so it is converted once, here. A narrow main would get it through the
// ANSI code page, which loses every character outside it.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments = base::Utf8Arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const auto& argument : arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  RunTool(argc, pointers.data());
}
