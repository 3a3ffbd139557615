#include "AddressText.h"
#include "SubnetSplit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vireloc;

namespace {

struct TShare {
  TIPv4 First;
  std::uint32_t Count;
  bool operator==(const TShare&) const = default;
};

std::ostream& operator<<(std::ostream& Os, const TShare& S)
{
  return Os << '(' << ShortIPToString(S.First) << ", " << S.Count << ')';
}

// Both texts must parse, since the results are dereferenced unchecked. Empty shares are recorded
// too, so the size of the result tells how often the callback ran.
std::vector<TShare> Split(const char* Address, const char* Mask, std::int32_t Threads)
{
  std::vector<TShare> Shares;
  ForEachShare(*ParseIPv4(Address), *ParseIPv4(Mask), Threads, [&](TIPv4 First, std::uint32_t Count) {
    Shares.push_back({First, Count});
  });
  return Shares;
}

TShare S(const char* First, std::uint32_t Count) { return {*ParseIPv4(First), Count}; }

// Every split hands out contiguous shares that add up to the whole range.
void ExpectContiguous(const std::vector<TShare>& Shares, TIPv4 Base, std::uint32_t Total)
{
  std::uint32_t Given = 0;
  for (const auto& Share : Shares) {
    // Base + Given is where the previous share ended, so a gap, an overlap or a swapped order
    // fails here even when the total is right.
    EXPECT_EQ(Share.First, Base + Given);
    Given += Share.Count;
  }
  EXPECT_EQ(Given, Total);
}

} // namespace

// A /24's range is its 254 host addresses, .1 to .254.
TEST(ForEachShare, WorkedExamplesOnASlash24)
{
  const struct {
    std::int32_t Threads;
    std::vector<TShare> Shares;
  } Cases[] = {
      {1, {S("192.168.0.1", 254)}},
      {0, {S("192.168.0.1", 254)}},
      {-5, {S("192.168.0.1", 254)}},
      {3, {S("192.168.0.1", 84), S("192.168.0.85", 85), S("192.168.0.170", 85)}},
      {4, {S("192.168.0.1", 63), S("192.168.0.64", 64), S("192.168.0.128", 63), S("192.168.0.191", 64)}},
      {7,
       {S("192.168.0.1", 36), S("192.168.0.37", 36), S("192.168.0.73", 36), S("192.168.0.109", 37),
        S("192.168.0.146", 36), S("192.168.0.182", 36), S("192.168.0.218", 37)}},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(Split("192.168.0.1", "255.255.255.0", C.Threads), C.Shares) << C.Threads << " threads";
}

TEST(ForEachShare, ProductsFollowExtendedPrecisionRounding)
{
  // 254 / 10 has no exact binary form: X is just below 25.4 and 5 * X, kept to
  // a 64-bit significand, just below 127, so share 5 gets 25 addresses and
  // share 6 gets 26 (exact arithmetic, or a product rounded to binary64 that
  // reaches 127, would give 26 and then 25).
  const auto Ten = Split("192.168.0.1", "255.255.255.0", 10);
  std::vector<std::uint32_t> Counts;
  for (const auto& Share : Ten)
    Counts.push_back(Share.Count);
  EXPECT_EQ(Counts, (std::vector<std::uint32_t>{25, 25, 26, 25, 25, 26, 25, 26, 25, 26}));
  ExpectContiguous(Ten, *ParseIPv4("192.168.0.1"), 254);

  const auto Shares = Split("192.168.0.1", "255.255.255.0", 55);
  ASSERT_EQ(Shares.size(), 55u);
  const std::vector<TShare> FirstEight = {S("192.168.0.1", 4),  S("192.168.0.5", 5),  S("192.168.0.10", 4),
                                          S("192.168.0.14", 5), S("192.168.0.19", 5), S("192.168.0.24", 4),
                                          S("192.168.0.28", 5), S("192.168.0.33", 4)};
  EXPECT_EQ(std::vector<TShare>(Shares.begin(), Shares.begin() + 8), FirstEight);
  EXPECT_EQ(Shares.back(), S("192.168.0.250", 5));
  ExpectContiguous(Shares, *ParseIPv4("192.168.0.1"), 254);
}

TEST(ForEachShare, AnyAddressOfTheSubnetGivesTheSameShares)
{
  EXPECT_EQ(Split("192.168.0.77", "255.255.255.0", 4), Split("192.168.0.1", "255.255.255.0", 4));
  EXPECT_EQ(Split("10.1.2.3", "255.255.0.0", 3),
            (std::vector<TShare>{S("10.1.0.1", 21844), S("10.1.85.85", 21845), S("10.1.170.170", 21845)}));
}

TEST(ForEachShare, MoreThreadsThanAddresses)
{
  const auto Shares = Split("192.168.0.1", "255.255.255.0", 300);
  ASSERT_EQ(Shares.size(), 300u);
  EXPECT_EQ(Shares.front(), S("192.168.0.1", 0));
  std::vector<TIPv4> Singles;
  int Empty = 0;
  for (const auto& Share : Shares) {
    if (Share.Count == 1)
      Singles.push_back(Share.First);
    else if (Share.Count == 0)
      ++Empty;
    else
      ADD_FAILURE() << Share;
  }
  EXPECT_EQ(Empty, 46);
  ASSERT_EQ(Singles.size(), 254u);
  for (std::size_t i = 0; i < Singles.size(); ++i)
    EXPECT_EQ(Singles[i], *ParseIPv4("192.168.0.1") + i);

  // A /30 holds two hosts, .1 and .2.
  EXPECT_EQ(Split("192.168.0.1", "255.255.255.252", 3),
            (std::vector<TShare>{S("192.168.0.1", 0), S("192.168.0.1", 1), S("192.168.0.2", 1)}));
}

TEST(ForEachShare, WholeAddressSpace)
{
  EXPECT_EQ(Split("10.0.0.1", "0.0.0.0", 2),
            (std::vector<TShare>{S("0.0.0.1", 2147483647), S("128.0.0.0", 2147483647)}));

  // With 10 threads d * X passes 2^31 from d = 6 on: its floor wraps negative
  // and never selects the ceiling again.
  const auto Shares = Split("10.0.0.1", "0.0.0.0", 10);
  const std::uint32_t Floor = 429496729, Ceil = 429496730;
  const std::vector<std::uint32_t> Expected = {Floor, Floor, Ceil, Floor, Floor, Floor, Floor, Floor, Floor, Floor + 3};
  std::vector<std::uint32_t> Counts;
  for (const auto& Share : Shares)
    Counts.push_back(Share.Count);
  EXPECT_EQ(Counts, Expected);
  ExpectContiguous(Shares, 1, 4294967294u);
}

// The host part is 0 or 1 here, and taking 2 from it unsigned would wrap to about four billion.
// The range must come out empty instead, still with one callback per thread.
TEST(ForEachShare, HostPartBelowTwoAddressesGivesAnEmptyRange)
{
  for (const char* Mask : {"255.255.255.255", "255.255.255.254"})
    for (std::int32_t Threads : {1, 4}) {
      const auto Shares = Split("192.168.0.1", Mask, Threads);
      ASSERT_EQ(Shares.size(), static_cast<std::size_t>(Threads)) << Mask;
      for (const auto& Share : Shares)
        EXPECT_EQ(Share.Count, 0u) << Mask << ' ' << Threads;
    }
}

TEST(ForEachShare, SharesAreAlwaysContiguousAndComplete)
{
  for (const char* Mask : {"255.255.255.0", "255.255.240.0", "255.255.0.0", "255.255.255.248"})
    for (std::int32_t Threads : {2, 3, 5, 9, 13, 55, 64, 97, 128, 255, 1000}) {
      const TIPv4 M = *ParseIPv4(Mask);
      const TIPv4 Base = (*ParseIPv4("172.16.9.9") & M) + 1;
      const auto Shares = Split("172.16.9.9", Mask, Threads);
      ASSERT_EQ(Shares.size(), static_cast<std::size_t>(Threads));
      ExpectContiguous(Shares, Base, ~M - 1);
      // Shares before the last hold Floor(X) or Ceil(X) addresses.
      const double X = static_cast<double>(~M - 1) / Threads;
      for (std::size_t i = 0; i + 1 < Shares.size(); ++i)
        EXPECT_TRUE(Shares[i].Count == std::floor(X) || Shares[i].Count == std::ceil(X)) << Mask << ' ' << Threads;
    }
}
