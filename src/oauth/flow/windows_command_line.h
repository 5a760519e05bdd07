#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oauth::flow {

// Windows starts a program with one command line, which the program splits
// into its arguments itself. This joins an argument vector into a command
// line that the usual splitting rules (the C runtime's, CommandLineToArgvW)
// give back unchanged: an argument is quoted only when it is empty or holds
// a blank, tab, line feed, vertical tab or double quote, and inside quotes
// the backslashes before a double quote, or before the closing one, are
// doubled and each double quote is escaped.
std::string WindowsCommandLine(const std::vector<std::string>& args);

// The command line that has rundll32 open an address with url.dll's
// FileProtocolHandler. rundll32 splits off only its first argument and hands
// the rest of the line to the handler as it stands, so quotes would reach it
// as part of the address. The address therefore goes last and unquoted, in
// a form with the same meaning to a browser: every blank, control character,
// double quote and byte outside ASCII percent-encoded ("%20", "%22",
// "%C3%A9"; the handler takes the line in the ANSI code page, which would
// lose the others). The launcher's path is quoted as usual.
std::string FileProtocolHandlerCommandLine(const std::string& rundll32, std::string_view address);

}  // namespace oauth::flow
