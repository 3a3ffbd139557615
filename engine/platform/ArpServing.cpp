/*
 * Holds one process-wide atomic value, so threads set and read it without a lock, and separately
 * turns a value the caller passes into French text.
 */
#include "platform/ArpServing.h"

#include <atomic>

namespace vireloc::platform {
namespace {

std::atomic<EArpServing> Serving{EArpServing::NotChosen};

} // namespace

EArpServing ArpServing() { return Serving.load(); }

void SetArpServing(EArpServing Now) { Serving.store(Now); }

// The parameter hides the atomic of the same name, so the text describes the caller's snapshot
// even if another thread stores a new value meanwhile.
std::string ArpServingText(EArpServing Serving, const std::string& HelperPath, const TArpServingVoice& Voice)
{
  // Left without a final full stop: one case below ends the sentence, the other continues it with
  // a reason.
  const std::string Slow = "ARP : table de voisinage du noyau (lente : une adresse muette co\u00fbte environ 3 s)";
  switch (Serving) {
  case EArpServing::NotChosen:
    return {};
  case EArpServing::PacketSocket:
    return "ARP : requ\u00eates envoy\u00e9es directement par ce programme (rapide).";
  case EArpServing::Helper:
    return "ARP : requ\u00eates envoy\u00e9es par le programme auxiliaire vireloc-arp-helper (rapide).";
  case EArpServing::NeighbourTable:
    return Slow +
           ".\nPour le chemin rapide, installez le paquet vireloc, ou donnez la capacit\u00e9 au seul programme "
           "auxiliaire :\n  sudo setcap cap_net_raw+ep " +
           HelperPath + "\npuis relancez " + Voice.Restart + ". Ne donnez jamais de capacit\u00e9 \u00e0 " +
           Voice.Self + " lui-m\u00eame.";
  case EArpServing::NeighbourTableHelperBusy:
    return Slow + ", car " + Voice.OtherUser +
           " de cet utilisateur envoie d\u00e9j\u00e0 les requ\u00eates ARP sur ce r\u00e9seau (1000 par seconde au "
           "plus pour " +
           Voice.Everyone + ").";
  case EArpServing::SendArp:
    return "ARP : requ\u00eates envoy\u00e9es par SendARP, le service ARP de Windows.";
  case EArpServing::Fake:
    return "ARP : service de test.";
  }
  // Reached only by a value outside the enumerators, as every case returns.
  return {};
}

} // namespace vireloc::platform
