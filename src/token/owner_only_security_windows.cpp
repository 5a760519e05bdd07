#include "token/owner_only_security_windows.h"

#include <sddl.h>

#include <memory>
#include <optional>
#include <string>

#include "base/handle_windows.h"
#include "base/local_memory_windows.h"

namespace token {
namespace {

// The user this process runs as, in SDDL form ("S-1-5-21-...").
std::optional<std::wstring> CurrentUserSid() {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return std::nullopt;
  base::OwnedHandle token(raw_token);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  auto buffer = std::make_unique<unsigned char[]>(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.get(), size, &size)) return std::nullopt;
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
    return std::nullopt;
  }
  base::LocalMemory<wchar_t> owned(text);
  return std::wstring(text);
}

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity() {
  auto user = CurrentUserSid();
  if (!user) {
    error_ = GetLastError();
    return;
  }
  std::wstring sddl = L"D:P(A;;FA;;;" + *user + L")(A;;FA;;;SY)(A;;FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    error_ = GetLastError();
    return;
  }
  descriptor_.reset(descriptor);
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_.get();
  attributes_.bInheritHandle = FALSE;
}

}  // namespace token
