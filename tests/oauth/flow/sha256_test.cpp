/*
 * Runs Sha256 over messages from empty to a million bytes and compares each digest, spelled out by
 * Hex, with its known value.
 */
#include "oauth/flow/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace oauth::flow {
namespace {

std::string Hex(const Sha256Digest& digest) {
  std::string hex;
  for (unsigned char byte : digest) {
    // Two digits and the terminator that snprintf adds; the padding zero keeps a byte such as 10
    // as "0a", not "a".
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// The platform's digest against the examples of FIPS 180-2, the last one
// longer than any block buffer.
TEST(Sha256, DigestsTheExamplesOfTheStandard) {
  struct Case {
    std::string bytes;
    std::string digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    auto digest = Sha256(c.bytes);
    // A failure is labelled with the length, since printing the message itself could mean a
    // million characters.
    ASSERT_TRUE(digest) << c.bytes.size();
    EXPECT_EQ(Hex(*digest), c.digest) << c.bytes.size();
  }
}

}  // namespace
}  // namespace oauth::flow
