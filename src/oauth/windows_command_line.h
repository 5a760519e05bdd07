#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oauth {

// Windows starts a program with one command line, which the program splits
// into its arguments itself. This joins an argument vector into a command
// line that the usual splitting rules (the C runtime's, CommandLineToArgvW)
// give back unchanged: an argument is quoted only when it is empty or holds
// a blank, tab, line feed, vertical tab or double quote, and inside quotes
// the backslashes before a double quote, or before the closing one, are
// doubled and each double quote is escaped.
std::string WindowsCommandLine(const std::vector<std::string>& args);

}  // namespace oauth
