#pragma once

// Who a security descriptor lets in, read back as Windows stores it, for the
// tests of the key file's access list.

#include <windows.h>

#include <set>
#include <string>

namespace token {

// Who the access list lets in, as SID texts, and whether the folder's
// entries are kept out of it.
struct AccessList {
  std::set<std::string> trustees;
  bool is_protected = false;
};

AccessList AccessListIn(PSECURITY_DESCRIPTOR descriptor);
AccessList AccessListOf(const std::string& file_name);  // empty when it cannot be read

// The SID text of the user running the tests.
std::string CurrentUser();

// The SID texts of the user running the tests, SYSTEM and Administrators.
std::set<std::string> OwnerSystemAndAdministrators();

}  // namespace token
