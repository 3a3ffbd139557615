/*
 * Packs requests and reports into fixed-size messages and reads them back. Requests, replies and
 * refusals share one layout, filled by Start; a hello has neither interface nor address and is
 * written apart. The encoders write their fields unchecked, so it is the parsers that refuse an
 * interface index out of range, an unknown code or a nonzero unused byte.
 */
#include "ArpHelperProtocol.h"

#include <algorithm>
#include <limits>

namespace vireloc::platform {
namespace {

enum EType : std::uint8_t { Hello = 1, Request = 2, Reply = 3, Refusal = 4 };

constexpr std::size_t IfIndexAt = 4, AddressAt = 8, MacAt = 12;

void Put32(THelperMessage& M, std::size_t At, std::uint32_t V)
{
  // The shift runs 24, 16, 8, 0, so the most significant byte goes first: 0x0A000001 is written as
  // 0A 00 00 01.
  for (std::size_t I = 0; I < 4; ++I)
    M[At + I] = static_cast<std::uint8_t>(V >> (24 - 8 * I));
}

std::uint32_t Get32(std::span<const std::uint8_t> M, std::size_t At)
{
  return (std::uint32_t{M[At]} << 24) | (std::uint32_t{M[At + 1]} << 16) | (std::uint32_t{M[At + 2]} << 8) |
         std::uint32_t{M[At + 3]};
}

THelperMessage Start(EType Type, std::uint8_t Code, int IfIndex, TIPv4 Address)
{
  // Zeroed first, because the parsers refuse a message whose unused bytes are not zero.
  THelperMessage M{};
  M[0] = Type;
  M[1] = Code;
  Put32(M, IfIndexAt, static_cast<std::uint32_t>(IfIndex));
  Put32(M, AddressAt, Address);
  return M;
}

// Whether bytes [From, To) are all zero.
bool Zero(std::span<const std::uint8_t> M, std::size_t From, std::size_t To)
{
  return std::all_of(M.begin() + static_cast<std::ptrdiff_t>(From), M.begin() + static_cast<std::ptrdiff_t>(To),
                     [](std::uint8_t B) { return B == 0; });
}

std::optional<int> GetIfIndex(std::span<const std::uint8_t> M)
{
  const std::uint32_t V = Get32(M, IfIndexAt);
  // Tested while still unsigned: 0xFFFFFFFF would otherwise turn into the index -1.
  if (V == 0 || V > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
    return std::nullopt;
  return static_cast<int>(V);
}

} // namespace

THelperMessage EncodeHelperRequest(const THelperRequest& R) { return Start(Request, 0, R.IfIndex, R.Target); }

THelperMessage EncodeHelperReport(const THelperReport& Report)
{
  if (const auto* H = std::get_if<THelperHello>(&Report)) {
    THelperMessage M{};
    M[0] = Hello;
    M[1] = H->Version;
    M[2] = static_cast<std::uint8_t>(H->Status);
    return M;
  }
  if (const auto* R = std::get_if<THelperReply>(&Report)) {
    THelperMessage M = Start(Reply, 0, R->IfIndex, R->Sender);
    std::copy(R->SenderMac.begin(), R->SenderMac.end(), M.begin() + MacAt);
    return M;
  }
  // Only a refusal is left once the two alternatives above are ruled out.
  const auto& F = std::get<THelperRefusal>(Report);
  return Start(Refusal, static_cast<std::uint8_t>(F.Reason), F.IfIndex, F.Target);
}

std::optional<THelperRequest> ParseHelperRequest(std::span<const std::uint8_t> M)
{
  // The size comes first: the reads after it, here and in GetIfIndex and Get32, use fixed offsets
  // without a bounds check of their own.
  if (M.size() != ArpHelperMessageSize || M[0] != Request || !Zero(M, 1, IfIndexAt) ||
      !Zero(M, MacAt, ArpHelperMessageSize))
    return std::nullopt;
  const auto IfIndex = GetIfIndex(M);
  if (!IfIndex)
    return std::nullopt;
  return THelperRequest{*IfIndex, Get32(M, AddressAt)};
}

std::optional<THelperReport> ParseHelperReport(std::span<const std::uint8_t> M)
{
  if (M.size() != ArpHelperMessageSize)
    return std::nullopt;
  switch (M[0]) {
  case Hello: {
    // The statuses run without gaps from 0 to TablesFailed, so an upper bound is enough before the
    // cast. The version in byte 1 is passed on as it is.
    if (M[2] > static_cast<std::uint8_t>(EHelperStatus::TablesFailed) || !Zero(M, 3, ArpHelperMessageSize))
      return std::nullopt;
    return THelperHello{M[1], static_cast<EHelperStatus>(M[2])};
  }
  case Reply: {
    const auto IfIndex = GetIfIndex(M);
    // Bytes 1 to 3 and 18 to 19 are unused in a reply; 12 to 17 hold the MAC and may have any
    // value.
    if (!IfIndex || !Zero(M, 1, IfIndexAt) || !Zero(M, MacAt + 6, ArpHelperMessageSize))
      return std::nullopt;
    THelperReply R{*IfIndex, Get32(M, AddressAt), {}};
    std::copy_n(M.begin() + MacAt, R.SenderMac.size(), R.SenderMac.begin());
    return R;
  }
  case Refusal: {
    const auto IfIndex = GetIfIndex(M);
    const std::uint8_t Reason = M[1];
    // Reasons start at 1, so a zero byte is refused as well as one above QueueFull. The zero check
    // starts at byte 2, since byte 1 carries the reason.
    if (!IfIndex || Reason < static_cast<std::uint8_t>(EHelperRefusal::UnknownInterface) ||
        Reason > static_cast<std::uint8_t>(EHelperRefusal::QueueFull) || !Zero(M, 2, IfIndexAt) ||
        !Zero(M, MacAt, ArpHelperMessageSize))
      return std::nullopt;
    return THelperRefusal{*IfIndex, Get32(M, AddressAt), static_cast<EHelperRefusal>(Reason)};
  }
  default:
    return std::nullopt;
  }
}

} // namespace vireloc::platform
