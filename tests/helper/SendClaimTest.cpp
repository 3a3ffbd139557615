// The claim's group keys: one-to-one with (uid, position), so that a group
// found full is this uid's own and one with another key is another uid's; and
// never bound to one of the kernel's pseudo-protocols (ETH_P_ALL would see
// every frame).
#include "SendClaim.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

using vireloc::helper::ClaimKey;
using vireloc::helper::ClaimPositions;
using vireloc::helper::TClaimKey;

TEST(SendClaimTest, KeysAreOneToOneAndNeverAPseudoProtocol)
{
  std::set<uid_t> Uids;
  for (uid_t U = 0; U < 70000; ++U) // every local uid, and the first above 65536 (same low halves)
    Uids.insert(U);
  // High halves whose protocol would fall below 0x0600 (0x88B5 ^ High), and the ends of the range.
  for (const uid_t High : {0x88B5u, 0x88B6u, 0x8EB5u, 0x8DB5u, 0x7FFFu, 0xFFFFu})
    for (uid_t Low = 0; Low < 65536; Low += 7)
      Uids.insert(High << 16 | Low);
  Uids.insert(0xFFFFFFFEu);
  std::set<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>> Seen;
  std::size_t Made = 0;
  for (const uid_t U : Uids)
    for (unsigned P = 0; P < ClaimPositions; ++P) {
      const TClaimKey K = ClaimKey(U, P);
      EXPECT_GE(K.Protocol, 0x0600) << U << " " << P;
      Seen.insert({K.Id, K.Protocol, K.TypeFlags});
      ++Made;
    }
  EXPECT_EQ(Seen.size(), Made);
  // The two positions of one uid stand on different ids, so that another uid's group on one leaves the other.
  for (const uid_t U : {0u, 1000u, 65534u, 0x88B51234u})
    EXPECT_NE(ClaimKey(U, 0).Id, ClaimKey(U, 1).Id) << U;
}
