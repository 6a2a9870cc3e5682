#include "platform/framework/config.h"

#include <algorithm>
#include <numeric>

namespace tc::fw {

std::string VersionText(int packed) {
  return std::to_string(VersionMajor(packed)) + "." + std::to_string(VersionMinor(packed)) + "." +
         std::to_string(VersionPatch(packed));
}

int ChannelConfig::NInputChannels() const { return std::accumulate(inputBuses.begin(), inputBuses.end(), 0); }
int ChannelConfig::NOutputChannels() const { return std::accumulate(outputBuses.begin(), outputBuses.end(), 0); }

namespace {

constexpr int kMaxBusChannels = 64;

// Parses "n" or "n.n..." into bus channel counts; false when anything else is there.
bool ParseBuses(std::string_view side, std::vector<int>& buses) {
  if (side.empty()) return false;
  int value = 0;
  bool haveDigit = false;
  for (const char c : side) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > kMaxBusChannels) return false;
      haveDigit = true;
    } else if (c == '.' && haveDigit) {
      buses.push_back(value);
      value = 0;
      haveDigit = false;
    } else {
      return false;
    }
  }
  if (!haveDigit) return false;
  buses.push_back(value);
  return true;
}

}  // namespace

std::vector<ChannelConfig> ParseChannelIO(std::string_view text) {
  std::vector<ChannelConfig> configs;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ' ') {
      ++pos;
      continue;
    }
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(pos, end - pos);
    pos = end;
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) break;
    ChannelConfig config;
    if (!ParseBuses(item.substr(0, dash), config.inputBuses) ||
        !ParseBuses(item.substr(dash + 1), config.outputBuses)) {
      break;
    }
    configs.push_back(std::move(config));
  }
  return configs;
}

int MaxInputChannels(const std::vector<ChannelConfig>& configs) {
  int widest = 0;
  for (const auto& config : configs) widest = std::max(widest, config.NInputChannels());
  return widest;
}

int MaxOutputChannels(const std::vector<ChannelConfig>& configs) {
  int widest = 0;
  for (const auto& config : configs) widest = std::max(widest, config.NOutputChannels());
  return widest;
}

}  // namespace tc::fw
