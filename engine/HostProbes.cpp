/*
 * Each probe parses its IPv4 text before asking the platform's ARP or name service, so text that
 * does not parse gives an empty result without any request.
 */
#include "HostProbes.h"

#include "AddressText.h"
#include "platform/NetServices.h"

namespace vireloc {

using namespace vireloc::platform;

std::string MacFromIP(const std::string& AddressText)
{
  const auto Address = ParseIPv4(AddressText);
  if (!Address)
    return {};
  TMacBytes Mac;
  Mac.fill(0xFF);
  if (!ArpService().Resolve(*Address, Mac))
    return {};
  return MacBytesToString(Mac);
}

std::string IPAddrToName(const std::string& AddressText)
{
  const auto Address = ParseIPv4(AddressText);
  if (!Address)
    return {};
  return NameService().NameOf(*Address);
}

} // namespace vireloc
