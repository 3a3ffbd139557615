/*
 * Turns scan figures into French text from the arguments alone, with no state kept between calls.
 * ForecastText works out a number of seconds and leaves its wording to DurationText; ServingText
 * hands all but one case to the platform layer, with the terminal's vocabulary.
 */
#include "ScanMessages.h"

#include <cstdio>

namespace vireloc::cli {

using platform::EArpServing;

std::string ServingText(EArpServing Serving, const std::string& HelperPath)
{
  static constexpr platform::TArpServingVoice Terminal{"la commande", "vireloc-scan", "un autre programme Vireloc",
                                                       "tous"};
  if (Serving == EArpServing::NotChosen)
    return "ARP : aucun mécanisme n'a servi (aucune adresse à interroger).\n";
  return platform::ArpServingText(Serving, HelperPath, Terminal) + "\n";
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
         std::to_string(Progress.Found) + (Progress.Found > 1 ? " hôtes, " : " hôte, ") + Elapsed + " s";
}

std::string DurationText(std::uint64_t Seconds)
{
  // Leaves out the smaller unit when it is zero, so 3600 seconds give "1 h" and not "1 h 0 min".
  const auto Two = [](std::uint64_t Big, const char* BigUnit, std::uint64_t Small, const char* SmallUnit) {
    std::string Text = std::to_string(Big) + " " + BigUnit;
    if (Small > 0) { // piece by piece: g++ 12 warns falsely (-Wrestrict) on " " + a temporary
      Text += ' ';
      Text += std::to_string(Small);
      Text += ' ';
      Text += SmallUnit;
    }
    return Text;
  };
  // What is below the second unit is cut off, not rounded: 7261 seconds give 7261 / 3600 = 2 and
  // 61 / 60 = 1, so "2 h 1 min".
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
  const std::uint64_t Requests = Addresses * RequestsPerSilentAddress;
  // Rounds up to a whole second: 131070 addresses make 262140 requests, and (262140 + 999) / 1000
  // = 263 seconds, shown as "4 min 23 s".
  const std::uint64_t Seconds = (Requests + RequestsPerSecond - 1) / RequestsPerSecond;
  return "Scan de " + std::to_string(Addresses) + " adresses : environ " + DurationText(Seconds) + " (au plus " +
         std::to_string(RequestsPerSecond) + " requêtes ARP par seconde et par interface).\n";
}

} // namespace vireloc::cli
