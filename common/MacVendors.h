// The maker of a hardware address, from the IEEE registries as Debian's
// ieee-data package installs them (CSV: Registry,Assignment,Organization
// Name,Organization Address). MA-L assigns 24-bit prefixes, MA-M 28-bit and
// MA-S and the older IAB 36-bit ones; the longest prefix that matches names
// the maker. The registries are read once, on a background thread, on first
// need. No Qt; thread-safe where stated.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vireloc::common {

// A hardware address, first byte first (the engine's TMacBytes is this type).
using TMacOctets = std::array<std::uint8_t, 6>;

// What the two low bits of the first byte say about an address. A group
// address is never a station's own, so Group (and Broadcast, all ones) wins
// over Local when both bits are set.
enum class EMacScope { Universal, Local, Group, Broadcast };

EMacScope ScopeOf(const TMacOctets& Mac);

// The French line the MAC cell's tooltip shows for a scope; empty for Universal.
std::string_view ScopeText(EMacScope Scope);

// The vendor part of a MAC cell's tooltip: the scope line (if any), then
// "Fabricant : <Vendor>" (if Vendor is not empty), '\n' between them. Empty
// when there is nothing to say (a universal address of unknown maker).
std::string MacTooltip(const TMacOctets& Mac, std::string_view Vendor);

// The registry files read by default, most specific first: MA-S, IAB, MA-M, MA-L.
std::vector<std::filesystem::path> DefaultRegistryFiles();

// What one load read, for benchmarks and tests.
struct TMacVendorStats {
  std::size_t FilesRead = 0; // files opened and read
  std::size_t FilesUnreadable = 0; // files that could not be opened or read
  std::size_t Entries = 0; // distinct prefixes kept
  std::size_t Names = 0; // distinct maker names kept
  std::size_t SkippedLines = 0; // malformed records (not the header, not an address's continuation lines)
};

// The registries in memory: one sorted vector per prefix length, each entry a
// prefix and an index into a pool of distinct names. Immutable once built, so
// any number of threads may look up at once.
class TMacVendors {
public:
  // Knows no maker.
  TMacVendors() = default;

  // Reads Files in order. A file that cannot be opened adds nothing; a line
  // that is not a well-formed record (unknown registry, assignment not of the
  // registry's length in hex digits, empty name, unclosed quote) is skipped;
  // a prefix listed twice keeps its first name. Never throws: when memory
  // runs out, the result knows no maker.
  static TMacVendors Load(const std::vector<std::filesystem::path>& Files) noexcept;

  // The maker's name for Mac's longest registered prefix; empty when none is
  // registered or the address is locally administered. A group address is
  // looked up with its group bit cleared (its prefix's owner assigns it).
  // Names are UTF-8 on one line: control characters and Unicode spaces
  // become spaces, invalid bytes U+FFFD, runs of spaces one, no space at
  // either end (so a name never holds a tab or a line break). The view lives
  // as long as this object.
  std::string_view VendorOf(const TMacOctets& Mac) const;

  const TMacVendorStats& Stats() const { return LoadStats; }

  // Bytes held by the tables and the name pool.
  std::size_t MemoryBytes() const;

private:
  struct TBuilder;
  std::string_view NameAt(std::uint32_t Index) const;

  // (Prefix << 28) | name index, sorted; one vector per prefix length.
  std::vector<std::uint64_t> Prefixes36, Prefixes28, Prefixes24;
  std::string NamePool; // every distinct name, end to end
  std::vector<std::uint32_t> NameStart; // name i is [NameStart[i], NameStart[i + 1])
  TMacVendorStats LoadStats;
};

// Loads the registries once, on first need, on its own thread, and answers
// "not yet known" until they are in. Nothing is read before the first
// VendorOf, Registry or Prefetch. Every member is thread-safe.
class TMacVendorLoader {
public:
  // OnReady, if set, is called once when the load has ended (also when
  // nothing could be read), after the registry is published (TryRegistry
  // answers from then on), on the loading thread, without any lock held; it
  // must not destroy this loader, whatever it reaches must outlive it, and
  // what it throws is dropped.
  explicit TMacVendorLoader(std::vector<std::filesystem::path> Files = DefaultRegistryFiles(),
                            std::function<void()> OnReady = {});
  // Waits for a load under way to end.
  ~TMacVendorLoader();
  TMacVendorLoader(const TMacVendorLoader&) = delete;
  TMacVendorLoader& operator=(const TMacVendorLoader&) = delete;

  // Starts the load if it has not started; returns at once. When no thread
  // can be started, loads on the calling thread instead.
  void Prefetch();

  // Mac's maker (empty: none), or none while the registries are still being
  // read (the first call starts the load). A locally administered address
  // has no maker, known at once without loading.
  std::optional<std::string> VendorOf(const TMacOctets& Mac);

  // The registries once loaded, else null (and the load is started).
  std::shared_ptr<const TMacVendors> TryRegistry();

  // The registries, loading them or waiting for the load to end first.
  std::shared_ptr<const TMacVendors> Registry();

  bool IsReady() const;

private:
  void StartLocked(std::unique_lock<std::mutex>& Lock);
  void Run();

  const std::vector<std::filesystem::path> Files;
  const std::function<void()> OnReady;
  mutable std::mutex Mutex;
  std::condition_variable Loaded;
  bool Started = false;
  std::shared_ptr<const TMacVendors> Ready; // set once, under Mutex
  std::thread Worker;
};

} // namespace vireloc::common
