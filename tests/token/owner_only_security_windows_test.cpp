/*
 * Checks that the access list in the descriptor OwnerOnlySecurity supplies is marked protected and
 * that its trustees match the expected set exactly.
 */
#include "token/owner_only_security_windows.h"

#include <gtest/gtest.h>

#include "access_list_windows.h"

namespace token {
namespace {

TEST(OwnerOnlySecurity, LetsInTheUserSystemAndAdministratorsOnly) {
  OwnerOnlySecurity security;
  ASSERT_NE(security.get(), nullptr);
  AccessList access = AccessListIn(security.get()->lpSecurityDescriptor);
  EXPECT_TRUE(access.is_protected);
  EXPECT_EQ(access.trustees, OwnerSystemAndAdministrators());
}

}  // namespace
}  // namespace token
