#include "SubnetSplit.h"

#include "ScanThread.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace vireloc {

// The share sizes are defined with extended precision: the quotient is rounded
// to a 64-bit significand and then to binary64, and each product d * X to a
// 64-bit significand before its floor. x87 long double is exactly that format.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the split needs long double with a 64-bit significand (x86 extended precision)");

namespace {

// Whole part of V as a 64-bit integer, of which only the low 32 bits remain,
// read as a signed number.
std::int32_t Low32(long double WholePart)
{
  const auto Whole = static_cast<std::int64_t>(WholePart);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(Whole)));
}

std::int32_t Floor32(long double V) { return Low32(std::floor(V)); }
std::int32_t Ceil32(long double V) { return Low32(std::ceil(V)); }

} // namespace

void ForEachShare(TIPv4 Address, TIPv4 Mask, std::int32_t ThreadCount,
                  const std::function<void(TIPv4, std::uint32_t)>& Share)
{
  const TIPv4 Base = (Address & Mask) + 1;
  const std::uint32_t HostPart = ~Mask;
  // Every host address: all but the network and broadcast addresses. With
  // fewer than two host addresses there is no host to probe (a /31's or /32's
  // count would otherwise wrap to about four thousand million addresses).
  const std::uint32_t Total = HostPart < 2 ? 0 : HostPart - 1;

  if (ThreadCount < 2) {
    Share(Base, Total);
    return;
  }

  const long double Quotient = static_cast<long double>(Total) / static_cast<long double>(ThreadCount);
  const double X = static_cast<double>(Quotient);
  const std::int32_t FloorX = Floor32(X);
  const std::int32_t CeilX = Ceil32(X);

  std::uint32_t Given = 0;
  for (std::int32_t D = 1; D < ThreadCount; ++D) {
    std::int32_t F = FloorX;
    const long double Product = static_cast<long double>(D) * static_cast<long double>(X);
    const std::int32_t B = Floor32(Product);
    const std::uint32_t Next = Given + static_cast<std::uint32_t>(F);
    if (static_cast<std::int64_t>(Next) < static_cast<std::int64_t>(B))
      F = CeilX;
    Share(Base + Given, static_cast<std::uint32_t>(F));
    Given += static_cast<std::uint32_t>(F);
  }
  Share(Base + Given, Total - Given);
}

void ExploreNet(TIPv4 Address, TIPv4 Mask, std::int32_t ThreadCount)
{
  if (ThreadCount > MaxThreadCount)
    throw std::length_error("thread count above " + std::to_string(MaxThreadCount));
  ForEachShare(Address, Mask, ThreadCount,
               [](TIPv4 First, std::uint32_t Count) { ScanThreadManager->StartScanThread(First, Count); });
}

} // namespace vireloc
