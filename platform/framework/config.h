#pragma once
// The configuration record a plug-in hands to its base as the first act of construction, and the
// small value helpers around it (four-character codes, versions, the channel I/O string).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tc::fw {

// A four-character code as a 32-bit number whose most significant byte is the first character:
// FourCC("Tvrk") == 0x5476726B.
constexpr std::uint32_t FourCC(const char (&code)[5]) {
  return (std::uint32_t{static_cast<unsigned char>(code[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(code[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(code[2])} << 8) | std::uint32_t{static_cast<unsigned char>(code[3])};
}

// Versions are packed as major << 16 | minor << 8 | patch (0x00010004 is 1.0.4).
constexpr int PackVersion(int major, int minor, int patch) { return major << 16 | minor << 8 | patch; }
constexpr int VersionMajor(int packed) { return (packed >> 16) & 0xFFFF; }
constexpr int VersionMinor(int packed) { return (packed >> 8) & 0xFF; }
constexpr int VersionPatch(int packed) { return packed & 0xFF; }
// major * 10000 + minor * 100 + patch: 10004 for 1.0.4 (the program-file header's version field).
constexpr int VersionDecimal(int packed) {
  return VersionMajor(packed) * 10000 + VersionMinor(packed) * 100 + VersionPatch(packed);
}
// "1.0.4"
std::string VersionText(int packed);

// Fields in the order a plug-in fills them (designated initialisers must follow this order).
struct Config {
  int nParams = 0;
  int nPresets = 0;
  std::string channelIOStr;  // e.g. "1-1 2-2"
  std::string pluginName;
  std::string productName;
  std::string mfrName;
  int vendorVersion = 0;       // packed, see VersionMajor
  std::uint32_t uniqueID = 0;  // FourCC of the plug-in
  std::uint32_t mfrID = 0;     // FourCC of the maker
  int latency = 0;             // samples
  bool plugDoesMidiIn = false;
  bool plugDoesMidiOut = false;
  bool plugDoesMPE = false;
  bool plugDoesChunks = false;
  int plugType = 0;  // 0: effect
  bool plugHasUI = false;
  int plugWidth = 0;
  int plugHeight = 0;
  int plugMinWidth = 0;
  int plugMaxWidth = 0;
  int plugMinHeight = 0;
  int plugMaxHeight = 0;
  bool plugHostResize = false;
  std::string bundleID;
  std::string appGroupID;
};

// One channel configuration of the I/O string: channel counts per input bus and per output bus.
struct ChannelConfig {
  std::vector<int> inputBuses;
  std::vector<int> outputBuses;
  int NInputChannels() const;
  int NOutputChannels() const;
};

// Parses a channel I/O string: configurations separated by blanks, each "inputs-outputs", each
// side one or more bus channel counts joined by "." ("1-1 2-2", "2.2-2", "0-2").
// A malformed configuration ends the parse; the configurations before it are returned.
// Channel counts are limited to 0..64.
std::vector<ChannelConfig> ParseChannelIO(std::string_view text);

// The widest input and output channel counts over all configurations.
int MaxInputChannels(const std::vector<ChannelConfig>& configs);
int MaxOutputChannels(const std::vector<ChannelConfig>& configs);

}  // namespace tc::fw
