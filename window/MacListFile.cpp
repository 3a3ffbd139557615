// Placeholder until the MAC list file lands.
#include "MacListFile.h"

#include "Prompts.h"

bool SaveMacListAs(TPrompts& Prompts, const std::vector<TMacEntry>&)
{
  QString Name;
  return Prompts.ExecuteSaveDialog(Name);
}
