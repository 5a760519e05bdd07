/*
 * Checks S256Challenge against a known verifier and challenge, then makes many keys with
 * NewProofKey and puts each verifier through S256Challenge again to confirm that the two halves
 * belong together.
 */
#include "oauth/flow/proof_key.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "oauth/exchange/base64.h"

namespace oauth::flow {
namespace {

// The example of RFC 7636, Appendix B: its 32 octets make the verifier, and
// the verifier the challenge.
TEST(ProofKey, MakesTheChallengeOfTheRfc7636Example) {
  const unsigned char octets[] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                  125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                  191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
  // The array has no terminator, so its length is given explicitly: sizeof counts the 32 octets.
  EXPECT_EQ(exchange::EncodeBase64Url(std::string(reinterpret_cast<const char*>(octets), sizeof octets)),
            "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  auto challenge = S256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  ASSERT_TRUE(challenge) << challenge.error().text;
  EXPECT_EQ(challenge.value(), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(kChallengeMethod, "S256");
}

TEST(ProofKey, EveryKeyIsANewVerifierWithItsChallenge) {
  // 32 octets are 256 bits: 42 characters of 6 bits and one for the last 4 make 43, with no
  // padding character allowed.
  const std::regex verifier_form("[A-Za-z0-9_-]{43}");
  std::set<std::string> verifiers;
  for (int i = 0; i < 64; ++i) {
    auto key = NewProofKey();
    ASSERT_TRUE(key) << key.error().text;
    EXPECT_TRUE(std::regex_match(key.value().verifier, verifier_form)) << key.value().verifier;
    auto challenge = S256Challenge(key.value().verifier);
    ASSERT_TRUE(challenge);
    EXPECT_EQ(key.value().challenge, challenge.value());
    verifiers.insert(key.value().verifier);
  }
  // The set drops duplicates, so one repeated verifier would leave 63 or fewer.
  EXPECT_EQ(verifiers.size(), 64u);
}

}  // namespace
}  // namespace oauth::flow
