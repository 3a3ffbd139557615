#include "platform/ArpServing.h"

#include <atomic>

namespace vireloc::platform {
namespace {

std::atomic<EArpServing> Serving{EArpServing::NotChosen};

} // namespace

EArpServing ArpServing() { return Serving.load(); }

void SetArpServing(EArpServing Now) { Serving.store(Now); }

} // namespace vireloc::platform
