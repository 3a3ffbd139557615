#include "platform/windows/DatagramSender.h"

#include <winsock2.h>

namespace vireloc::platform {
namespace {

constexpr u_short DiscardPort = 9;
static_assert(sizeof(SOCKET) == sizeof(std::uintptr_t));

} // namespace

TDatagramSender::TDatagramSender() : Socket(INVALID_SOCKET)
{
  WSADATA Data;
  Started = WSAStartup(MAKEWORD(2, 2), &Data) == 0;
}

TDatagramSender::~TDatagramSender()
{
  if (Socket != INVALID_SOCKET)
    closesocket(Socket);
  if (Started)
    WSACleanup();
}

bool TDatagramSender::Valid()
{
  std::lock_guard Guard(Lock);
  return Started && Open();
}

bool TDatagramSender::Send(TIPv4 Address)
{
  std::lock_guard Guard(Lock);
  if (Sent >= DatagramsPerSocket) {
    closesocket(Socket);
    Socket = INVALID_SOCKET;
  }
  sockaddr_in To{};
  To.sin_family = AF_INET;
  To.sin_port = htons(DiscardPort);
  To.sin_addr.s_addr = htonl(Address);
  const char Byte = 0;
  // A socket that refuses (an error left by an earlier datagram's ICMP
  // answer, a full buffer) is replaced once.
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    if (!Open())
      return false;
    ++Sent;
    if (sendto(Socket, &Byte, 1, 0, reinterpret_cast<const sockaddr*>(&To), sizeof To) == 1)
      return true;
    closesocket(Socket);
    Socket = INVALID_SOCKET;
  }
  return false;
}

bool TDatagramSender::Open()
{
  if (Socket != INVALID_SOCKET)
    return true;
  const SOCKET S = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (S == INVALID_SOCKET)
    return false;
  u_long NonBlocking = 1;
  if (ioctlsocket(S, static_cast<long>(FIONBIO), &NonBlocking) != 0) {
    closesocket(S);
    return false;
  }
  Socket = S;
  Sent = 0;
  return true;
}

} // namespace vireloc::platform
