// The helper's confinement, in the order main() applies it: the packet socket
// (OpenArpReplySocket, in the wire library) is opened while the process may
// still do so, then every privilege goes,
// every descriptor but the two it serves with is closed, and a system call
// filter ends the process at any call its serving loop never makes.
#pragma once

#include "FileDescriptor.h"

#include <initializer_list>

namespace vireloc::helper {

// Whether Fd is an AF_UNIX SOCK_SEQPACKET socket.
bool IsSeqpacketSocket(int Fd);

// Gives up root when any of the process's user ids is 0 (it becomes user and
// group 65534, nobody, without supplementary groups), then clears the
// effective, permitted, inheritable and ambient capability sets and sets
// no_new_privs. False when any step failed.
bool DropPrivileges();

// Closes every descriptor that is not in Keep, standard ones included.
void CloseAllExcept(std::initializer_list<int> Keep);

// Installs the system call filter: the calls of the serving loop are allowed
// (socket I/O, accepting on the send claim, poll, clocks, memory without executable mappings, exit);
// anything else, and any call through another architecture's entry, kills
// the process (in a sanitized build, a call outside the list is logged by
// the kernel instead). False when the filter could not be loaded.
bool RestrictSystemCalls();

} // namespace vireloc::helper
