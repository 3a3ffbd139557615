/*
 * Checks how a GetAdaptersAddresses list becomes TLocalAdapter values, and how ListLocalAdapters
 * handles the results of the call itself. TFakeList builds the system's linked structures in
 * memory. One test passes them straight to AdaptersFrom, the next returns them through a fake call
 * that replays scripted results and records the buffer sizes it was offered. The last test reads
 * the machine's real list, whose content is unknown, so it checks only general rules.
 */
#include "platform/windows/AdapterList.h"

#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

// Found by argument-dependent lookup, from the vectors' comparison and GoogleTest's printing.
namespace vireloc::platform {
bool operator==(const TLocalAddress& A, const TLocalAddress& B) { return A.Address == B.Address && A.Mask == B.Mask; }
bool operator==(const TLocalAdapter& A, const TLocalAdapter& B)
{
  return A.Name == B.Name && A.Addresses == B.Addresses;
}
void PrintTo(const TLocalAdapter& A, std::ostream* Out)
{
  *Out << A.Name << ":";
  for (const auto& E : A.Addresses)
    *Out << " " << E.Address << "/" << E.Mask;
}
} // namespace vireloc::platform

using namespace vireloc;
using namespace vireloc::platform;

namespace {

// One unicast entry of a fake list: an IPv4 address (text), IPv6, or none.
struct TEntry {
  // Address is read for V4 only: a V6 entry gets an all-zero IPv6 address, and NoAddress leaves
  // the entry's socket address pointer null.
  enum { V4, V6, NoAddress } Kind = V4;
  const char* Address = "";
  unsigned Prefix = 24;
};

// A GetAdaptersAddresses list built in memory, linked as the system links it.
class TFakeList {
public:
  // Appends one adapter and returns the list, so that calls chain. Name is kept as a pointer, not
  // copied: it must outlive the list, as the tests' literals do.
  TFakeList& Adapter(const char* Name, std::vector<TEntry> Entries, IFTYPE Type = IF_TYPE_ETHERNET_CSMACD)
  {
    IP_ADAPTER_ADDRESSES& A = Adapters.emplace_back();
    A.AdapterName = const_cast<char*>(Name);
    A.IfType = Type;
    // Link is the pointer to fill next: first the adapter's own head, then the Next of the entry
    // just added. Entries so keep the order given, and an adapter without entries keeps a null
    // head.
    IP_ADAPTER_UNICAST_ADDRESS** Link = &A.FirstUnicastAddress;
    for (const TEntry& E : Entries) {
      IP_ADAPTER_UNICAST_ADDRESS& U = Unicasts.emplace_back();
      U.OnLinkPrefixLength = static_cast<UINT8>(E.Prefix);
      if (E.Kind == TEntry::V4) {
        sockaddr_in& In = V4.emplace_back();
        In.sin_family = AF_INET;
        inet_pton(AF_INET, E.Address, &In.sin_addr);
        U.Address = {reinterpret_cast<sockaddr*>(&In), sizeof In};
      } else if (E.Kind == TEntry::V6) {
        sockaddr_in6& In6 = V6.emplace_back();
        In6.sin6_family = AF_INET6;
        U.Address = {reinterpret_cast<sockaddr*>(&In6), sizeof In6};
      }
      *Link = &U;
      Link = &U.Next;
    }
    // The new adapter is already in the deque, so the one before it is at size - 2: adding the
    // second links element 0 to element 1.
    if (Adapters.size() > 1)
      Adapters[Adapters.size() - 2].Next = &A;
    return *this;
  }
  // Points into this object's storage: valid while the list lives.
  const IP_ADAPTER_ADDRESSES* First() const { return Adapters.empty() ? nullptr : &Adapters.front(); }

private:
  // Deques: elements never move, so the links stay valid.
  std::deque<IP_ADAPTER_ADDRESSES> Adapters;
  std::deque<IP_ADAPTER_UNICAST_ADDRESS> Unicasts;
  std::deque<sockaddr_in> V4;
  std::deque<sockaddr_in6> V6;
};

TEST(LocalNetworksTest, AdaptersMapInSystemOrder)
{
  TFakeList L;
  // Adapters with no IPv4 entry, "{IPv6 only}" and "{none}", must vanish from the result, while
  // "{A}" keeps the IPv4 entries on both sides of its IPv6 one.
  L.Adapter("{A}", {{TEntry::V4, "192.168.1.10", 24}, {TEntry::V6}, {TEntry::V4, "10.0.0.1", 8}})
      .Adapter("{IPv6 only}", {{TEntry::V6}})
      .Adapter("{none}", {})
      .Adapter("{C}", {{TEntry::V4, "172.16.5.4", 32},
                       {TEntry::V4, "172.16.9.1", 20},
                       {TEntry::V4, "10.9.9.9", 33}, // no such prefix: left out
                       {TEntry::NoAddress},
                       {TEntry::V4, "100.64.0.1", 31},
                       {TEntry::V4, "0.0.0.0", 0}})
      .Adapter("{loopback}", {{TEntry::V4, "127.0.0.1", 8}}, IF_TYPE_SOFTWARE_LOOPBACK) // as GetAdaptersInfo: none
      .Adapter("{Wi-Fi}", {{TEntry::V4, "192.168.0.7", 24}}, IF_TYPE_IEEE80211)
      .Adapter("{other loopback address}", {{TEntry::V4, "127.0.0.2", 8}}); // not the loopback adapter: listed
  const std::vector<TLocalAdapter> Expected{
      {"{A}", {{"192.168.1.10", "255.255.255.0"}, {"10.0.0.1", "255.0.0.0"}}},
      {"{C}",
       {{"172.16.5.4", "255.255.255.255"},
        {"172.16.9.1", "255.255.240.0"},
        {"100.64.0.1", "255.255.255.254"},
        {"0.0.0.0", "0.0.0.0"}}},
      {"{Wi-Fi}", {{"192.168.0.7", "255.255.255.0"}}},
      {"{other loopback address}", {{"127.0.0.2", "255.0.0.0"}}},
  };
  EXPECT_EQ(AdaptersFrom(L.First()), Expected);
  EXPECT_TRUE(AdaptersFrom(nullptr).empty());
}

TEST(LocalNetworksTest, CallResultsMapToTheContract)
{
  TFakeList L;
  L.Adapter("{A}", {{TEntry::V4, "192.168.1.10", 24}});
  const std::vector<TLocalAdapter> One{{"{A}", {{"192.168.1.10", "255.255.255.0"}}}};
  constexpr ULONG Big = 40000;
  const struct {
    const char* Name;
    std::vector<ULONG> Results; // one per call; the last repeats
    // An empty list and nullopt differ: ERROR_NO_DATA means that there is no adapter, the other
    // errors that the list could not be had.
    std::optional<std::vector<TLocalAdapter>> Expected;
    // An overflow is retried with a larger buffer, but four calls are the limit, so a list that
    // keeps growing ends in nullopt.
    std::size_t Calls;
  } Cases[] = {
      {"list", {NO_ERROR}, One, 1},
      {"list grown between calls", {ERROR_BUFFER_OVERFLOW, ERROR_BUFFER_OVERFLOW, NO_ERROR}, One, 3},
      {"no adapter", {ERROR_NO_DATA}, std::vector<TLocalAdapter>{}, 1},
      {"out of memory", {ERROR_NOT_ENOUGH_MEMORY}, std::nullopt, 1},
      {"bad parameter", {ERROR_INVALID_PARAMETER}, std::nullopt, 1},
      {"list always outgrowing the buffer", {ERROR_BUFFER_OVERFLOW}, std::nullopt, 4},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<ULONG> Sizes;
    const TGetAdaptersFunction Fake = [&](ULONG Family, ULONG Flags, void* Reserved, IP_ADAPTER_ADDRESSES* Out,
                                          ULONG* Size) -> ULONG {
      EXPECT_EQ(Family, static_cast<ULONG>(AF_INET));
      EXPECT_EQ(Flags & (GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER),
                static_cast<ULONG>(GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER));
      EXPECT_EQ(Reserved, nullptr);
      // The buffer is read as IP_ADAPTER_ADDRESSES structures, so it must be aligned for them.
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Out) % alignof(IP_ADAPTER_ADDRESSES), 0u);
      Sizes.push_back(*Size);
      // This call's size is already recorded, so the count is the call's number, from 1. With
      // three results, call 3 reads index 2; with a single one, calls 1 to 4 all read index 0.
      const ULONG R = C.Results[std::min(Sizes.size(), C.Results.size()) - 1];
      if (R == ERROR_BUFFER_OVERFLOW)
        *Size = Big + static_cast<ULONG>(Sizes.size()); // grows at each call
      if (R == NO_ERROR)
        std::memcpy(Out, L.First(), sizeof(IP_ADAPTER_ADDRESSES)); // its links point outside the buffer
      return R;
    };
    EXPECT_EQ(ListLocalAdapters(Fake), C.Expected);
    // Stops the test on a mismatch, as Sizes[0] is read next.
    ASSERT_EQ(Sizes.size(), C.Calls);
    EXPECT_GE(Sizes[0], 15u * 1024);
    // The first overflow reports 40001, so the second call must offer at least that, and the third
    // at least 40002. Retrying with the old size would fail here.
    for (std::size_t I = 1; I < Sizes.size(); ++I)
      EXPECT_GE(Sizes[I], Big + I) << "call " << I << " was not given the size asked";
  }
}

// The system's own list (Wine implements it), where loopback is up: the
// loopback adapter is not in it.
TEST(LocalNetworksTest, SystemList)
{
  const auto List = ListLocalAdapters();
  ASSERT_TRUE(List.has_value());
  for (const TLocalAdapter& A : *List) {
    // Adapters without an IPv4 address are left out, so a listed one has at least one.
    EXPECT_FALSE(A.Addresses.empty()) << A.Name;
    for (const TLocalAddress& E : A.Addresses)
      EXPECT_NE(E.Address, "127.0.0.1") << A.Name;
  }
}

} // namespace
