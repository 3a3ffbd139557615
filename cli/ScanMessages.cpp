#include "ScanMessages.h"

#include <cstdio>

namespace vireloc::cli {

using platform::EArpServing;

std::string ServingText(EArpServing Serving, const std::string& HelperPath)
{
  switch (Serving) {
  case EArpServing::NotChosen:
    return "ARP : aucun m\u00e9canisme n'a servi (aucune adresse \u00e0 interroger).\n";
  case EArpServing::PacketSocket:
    return "ARP : requ\u00eates envoy\u00e9es directement par ce programme (rapide).\n";
  case EArpServing::Helper:
    return "ARP : requ\u00eates envoy\u00e9es par le programme auxiliaire vireloc-arp-helper (rapide).\n";
  case EArpServing::NeighbourTable:
    return "ARP : table de voisinage du noyau (lente : une adresse muette co\u00fbte environ 3 s).\n"
           "Pour le chemin rapide, installez le paquet vireloc, ou donnez la capacit\u00e9 au seul programme "
           "auxiliaire :\n  sudo setcap cap_net_raw+ep " +
           HelperPath +
           "\npuis relancez la commande. Ne donnez jamais de capacit\u00e9 \u00e0 vireloc-scan lui-m\u00eame.\n";
  case EArpServing::NeighbourTableHelperBusy:
    return "ARP : table de voisinage du noyau (lente : une adresse muette co\u00fbte environ 3 s), car un autre "
           "programme Vireloc de cet utilisateur envoie d\u00e9j\u00e0 les requ\u00eates ARP sur ce r\u00e9seau "
           "(1000 par seconde au plus pour tous).\n";
  case EArpServing::WindowsNeighbourTable:
    return "ARP : table de voisinage de Windows (une adresse muette co\u00fbte environ 3 s, attendues ensemble).\n";
  case EArpServing::SendArp:
    return "ARP : requ\u00eates envoy\u00e9es par SendARP, le service ARP de Windows.\n";
  case EArpServing::Fake:
    return "ARP : service de test.\n";
  }
  return {};
}

std::string ProgressText(const TScanProgress& Progress)
{
  char Seconds[32];
  std::snprintf(Seconds, sizeof Seconds, "%.1f", Progress.Seconds);
  std::string Elapsed = Seconds;
  for (char& C : Elapsed)
    if (C == '.')
      C = ','; // the French decimal comma
  return std::to_string(Progress.Asked) + "/" + std::to_string(Progress.Total) + " adresses, " +
         std::to_string(Progress.Found) + (Progress.Found > 1 ? " h\u00f4tes, " : " h\u00f4te, ") + Elapsed + " s";
}

std::string DurationText(std::uint64_t Seconds)
{
  const auto Two = [](std::uint64_t Big, const char* BigUnit, std::uint64_t Small, const char* SmallUnit) {
    std::string Text = std::to_string(Big) + " " + BigUnit;
    if (Small > 0)
      Text += " " + std::to_string(Small) + " " + SmallUnit;
    return Text;
  };
  if (Seconds < 60)
    return std::to_string(Seconds) + " s";
  if (Seconds < 3600)
    return Two(Seconds / 60, "min", Seconds % 60, "s");
  if (Seconds < 86400)
    return Two(Seconds / 3600, "h", Seconds % 3600 / 60, "min");
  return Two(Seconds / 86400, "j", Seconds % 86400 / 3600, "h");
}

std::string ForecastText(std::uint64_t Addresses)
{
  const std::uint64_t Seconds = (Addresses + RequestsPerSecond - 1) / RequestsPerSecond;
  return "Scan de " + std::to_string(Addresses) + " adresses : environ " + DurationText(Seconds) + " (au plus " +
         std::to_string(RequestsPerSecond) + " requ\u00eates ARP par seconde et par interface).\n";
}

} // namespace vireloc::cli
