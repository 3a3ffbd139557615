/*
 * Reads the lab's settings and its table of expected hosts from files under /run/vlab, and tells
 * whether the process runs in the scanner's network namespace. Lab loads both files on first use
 * and shares them from then on; Value and Address look settings up in them and throw when one is
 * missing or malformed.
 */
#include "LabTruth.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace vireloc;

namespace vireloc::lab {
namespace {

TLab Load()
{
  TLab L;
  // Checked first because ReadEnv and ReadTruth return an empty map for a file they cannot open.
  if (!std::ifstream("/run/vlab/lab.env"))
    throw std::runtime_error("cannot read /run/vlab/lab.env: is the lab up?");
  L.Env = ReadEnv("/run/vlab/lab.env");
  if (!std::ifstream("/run/vlab/truth-small.tsv"))
    throw std::runtime_error("cannot read /run/vlab/truth-small.tsv");
  L.Small = ReadTruth("/run/vlab/truth-small.tsv");
  return L;
}

} // namespace

std::map<std::string, std::string> ReadEnv(const std::string& Path)
{
  std::map<std::string, std::string> Out;
  std::ifstream Env(Path);
  // Splits at the first "=", so "A=b=c" gives "b=c" for A; lines without one are skipped, and a
  // repeated key keeps its last value.
  for (std::string Line; std::getline(Env, Line);)
    if (const auto Eq = Line.find('='); Eq != std::string::npos)
      Out[Line.substr(0, Eq)] = Line.substr(Eq + 1);
  return Out;
}

std::map<TIPv4, THostTruth> ReadTruth(const std::string& Path)
{
  std::map<TIPv4, THostTruth> Out;
  std::ifstream Truth(Path);
  for (std::string Line; std::getline(Truth, Line);) {
    std::istringstream Fields(Line);
    std::string Ip, Mac, Name, Role;
    if (!std::getline(Fields, Ip, '\t') || !std::getline(Fields, Mac, '\t') || !std::getline(Fields, Name, '\t') ||
        !std::getline(Fields, Role))
      throw std::runtime_error("malformed truth line: " + Line);
    const auto A = ParseIPv4(Ip);
    if (!A)
      throw std::runtime_error("bad address in truth: " + Ip);
    // A "-" in the file stands for no MAC or no name and is stored as an empty string.
    Out[*A] = {Mac == "-" ? "" : Mac, Name == "-" ? "" : Name, Role};
  }
  return Out;
}

bool InsideScannerNamespace()
{
  struct stat Own {
  }, Scanner{};
  if (stat("/proc/self/ns/net", &Own) != 0 || stat("/run/netns/vlab-scan", &Scanner) != 0)
    return false;
  // Two paths name the same namespace exactly when device and inode both match.
  return Own.st_dev == Scanner.st_dev && Own.st_ino == Scanner.st_ino;
}

const TLab& Lab()
{
  // Should Load throw, L stays unset and the next call tries again.
  static const TLab L = Load();
  return L;
}

const std::string& TLab::Value(const std::string& Key) const
{
  const auto It = Env.find(Key);
  if (It == Env.end())
    throw std::runtime_error("lab.env has no " + Key);
  return It->second;
}

TIPv4 TLab::Address(const std::string& Key) const
{
  const auto A = ParseIPv4(Value(Key));
  if (!A)
    throw std::runtime_error("lab.env: " + Key + " is not an address");
  return *A;
}

} // namespace vireloc::lab
