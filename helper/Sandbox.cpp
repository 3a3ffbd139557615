#include "Sandbox.h"

#include <grp.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <seccomp.h>
#include <sys/capability.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace vireloc::helper {
namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

int SocketOption(int Fd, int Name)
{
  int Value = -1;
  socklen_t Length = sizeof Value;
  return getsockopt(Fd, SOL_SOCKET, Name, &Value, &Length) == 0 ? Value : -1;
}

} // namespace

bool IsSeqpacketSocket(int Fd)
{
  return SocketOption(Fd, SO_DOMAIN) == AF_UNIX && SocketOption(Fd, SO_TYPE) == SOCK_SEQPACKET;
}

bool DropPrivileges()
{
  uid_t Real, Effective, Saved;
  if (getresuid(&Real, &Effective, &Saved) != 0)
    return false;
  if (Real == 0 || Effective == 0 || Saved == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(NoGroup, NoGroup, NoGroup) != 0 ||
        setresuid(Nobody, Nobody, Nobody) != 0)
      return false;
  }
  cap_t None = cap_init(); // every flag of every capability clear
  if (None == nullptr)
    return false;
  const bool Cleared = cap_set_proc(None) == 0;
  cap_free(None);
  return Cleared && prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0 &&
         prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

void CloseAllExcept(std::initializer_list<int> Keep)
{
  std::vector<int> Sorted(Keep);
  std::sort(Sorted.begin(), Sorted.end());
  unsigned From = 0;
  for (int K : Sorted) {
    if (K < 0 || static_cast<unsigned>(K) < From)
      continue;
    if (static_cast<unsigned>(K) > From)
      close_range(From, static_cast<unsigned>(K) - 1, 0);
    From = static_cast<unsigned>(K) + 1;
  }
  close_range(From, UINT_MAX, 0);
}

bool RestrictSystemCalls()
{
  // A sanitizer's run-time makes calls of its own (threads, alternate signal stacks, a leak check at exit):
  // a sanitized build, never an installed one, logs the calls outside the list instead of dying of them.
  scmp_filter_ctx Filter = seccomp_init(VIRELOC_HELPER_SANITIZED ? SCMP_ACT_LOG : SCMP_ACT_KILL_PROCESS);
  if (Filter == nullptr)
    return false;
  // A call made through another architecture's entry (int 0x80 on x86-64) ends the whole process, as any call
  // outside the list does, rather than the one thread that made it.
  bool Ok = seccomp_attr_set(Filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0;
  for (int Call : {SCMP_SYS(recvfrom), SCMP_SYS(recvmsg), SCMP_SYS(accept4), SCMP_SYS(sendto), SCMP_SYS(ppoll),
                   SCMP_SYS(poll), SCMP_SYS(getsockopt), SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(brk),
                   SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(futex), SCMP_SYS(close),
                   SCMP_SYS(restart_syscall), SCMP_SYS(rt_sigreturn), SCMP_SYS(exit), SCMP_SYS(exit_group)})
    Ok = Ok && seccomp_rule_add(Filter, SCMP_ACT_ALLOW, Call, 0) == 0;
  // One request of ioctl: the bytes of sent frames the kernel still holds (SIOCOUTQ).
  Ok = Ok && seccomp_rule_add(Filter, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1, SCMP_A1(SCMP_CMP_EQ, SIOCOUTQ)) == 0;
  // Memory, never executable: no code can be added to the process.
  for (int Call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
    Ok = Ok && seccomp_rule_add(Filter, SCMP_ACT_ALLOW, Call, 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) == 0;
  Ok = Ok && seccomp_load(Filter) == 0;
  seccomp_release(Filter);
  return Ok;
}

} // namespace vireloc::helper
