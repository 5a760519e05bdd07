#include "access_list_windows.h"

#include <aclapi.h>
#include <sddl.h>

#include "base/handle_windows.h"
#include "base/local_memory_windows.h"
#include "base/utf16_windows.h"

namespace token {
namespace {

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "?";
  base::LocalMemory<wchar_t> owned(text);
  return base::Utf8FromUtf16(text);
}

}  // namespace

std::string CurrentUser() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  base::OwnedHandle owned(token);
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return "";
  return SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

AccessList AccessListIn(PSECURITY_DESCRIPTOR descriptor) {
  AccessList list;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  list.is_protected = (control & SE_DACL_PROTECTED) != 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  ULONG count = 0;
  EXPLICIT_ACCESS_W* entries = nullptr;
  if (present && dacl && GetExplicitEntriesFromAclW(dacl, &count, &entries) == ERROR_SUCCESS) {
    base::LocalMemory<EXPLICIT_ACCESS_W> owned(entries);
    for (ULONG i = 0; i < count; ++i) {
      if (entries[i].Trustee.TrusteeForm == TRUSTEE_IS_SID) {
        list.trustees.insert(SidText(reinterpret_cast<PSID>(entries[i].Trustee.ptstrName)));
      }
    }
  }
  return list;
}

AccessList AccessListOf(const std::string& name) {
  base::OwnedHandle file(CreateFileW(base::Utf16FromUtf8(name).c_str(), READ_CONTROL,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!file.valid() || GetSecurityInfo(file.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  base::LocalMemory<void> owned(descriptor);
  return AccessListIn(descriptor);
}

std::set<std::string> OwnerSystemAndAdministrators() { return {CurrentUser(), "S-1-5-18", "S-1-5-32-544"}; }

}  // namespace token
