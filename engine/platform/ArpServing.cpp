/*
 * Keeps one process-wide value for the ARP mechanism in use and turns such a value into French
 * sentences. The setter and getter share a single atomic, while the text function works only from
 * its arguments, so a caller reads the value first and then passes it in.
 */
#include "platform/ArpServing.h"

#include <atomic>

namespace vireloc::platform {
namespace {

std::atomic<EArpServing> Serving{EArpServing::NotChosen};

// What the helper, which holds its capability, could not do, after "n'a pas pu".
const char* HelperFailure(EArpServing Failed)
{
  // Each phrase starts with an infinitive and has no full stop, since the caller's sentence
  // supplies both sides. The default serves NeighbourTableHelperTablesFailed, so a new failure
  // passed here without its own case would be reported as a table-reading one.
  switch (Failed) {
  case EArpServing::NeighbourTableHelperSandboxFailed:
    return "se restreindre (le noyau a refus\u00e9 l'abandon de ses privil\u00e8ges ou son filtre d'appels "
           "syst\u00e8me)";
  case EArpServing::NeighbourTableHelperClaimFailed:
    return "prendre son droit d'envoi sur ce r\u00e9seau (le noyau a refus\u00e9 ses sockets paquet)";
  default:
    return "lire les tables d'interfaces et de routes du noyau";
  }
}

} // namespace

EArpServing ArpServing() { return Serving.load(); }

void SetArpServing(EArpServing Now) { Serving.store(Now); }

// The parameter Serving hides the atomic of the same name, so a store made during the call cannot
// mix two mechanisms in one text.
std::string ArpServingText(EArpServing Serving, const std::string& HelperPath, const TArpServingVoice& Voice)
{
  // Left without a full stop because each case that uses it continues the sentence or closes it.
  // Being a std::string, it also makes the + chains below join text rather than add pointers.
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
  case EArpServing::NeighbourTableHelperSandboxFailed:
  case EArpServing::NeighbourTableHelperClaimFailed:
  case EArpServing::NeighbourTableHelperTablesFailed:
    // Installed with its capability: installing it again or setcap would change nothing.
    return Slow + ", car le programme auxiliaire vireloc-arp-helper a bien sa capacit\u00e9 mais n'a pas pu " +
           HelperFailure(Serving) + ".";
  case EArpServing::NeighbourTableHelperNoAnswer:
    return Slow + ", car le programme auxiliaire " + HelperPath +
           " n'a pas dit qu'il \u00e9tait pr\u00eat (il s'est arr\u00eat\u00e9 ou n'a pas r\u00e9pondu, ou ce "
           "n'est pas la version de " +
           Voice.Self + ").";
  case EArpServing::WindowsNeighbourTable:
    return "ARP : table de voisinage de Windows (une adresse muette co\u00fbte environ 3 s, attendues ensemble).";
  case EArpServing::SendArp:
    return "ARP : requ\u00eates envoy\u00e9es par SendARP, le service ARP de Windows.";
  case EArpServing::Fake:
    return "ARP : service de test.";
  }
  // Reached only by a value outside the enumerators; without a default, compilers can warn when a
  // new enumerator has no case.
  return {};
}

} // namespace vireloc::platform
