// Levels of planar sample data, shared by every sound-file back end of the offline host.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/offline_host/audio_file.h"

namespace tc::offline {
namespace {

double toDbfs(double amplitude) {
  return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

}  // namespace

Levels measureLevels(const std::vector<std::vector<double>>& channels) {
  double peak = 0.0;
  double sumOfSquares = 0.0;
  std::size_t count = 0;
  std::size_t nonFinite = 0;
  for (const auto& channel : channels) {
    for (double sample : channel) {
      if (!std::isfinite(sample)) {
        ++nonFinite;
        continue;
      }
      peak = std::max(peak, std::abs(sample));
      sumOfSquares += sample * sample;
      ++count;
    }
  }
  const double rms = count == 0 ? 0.0 : std::sqrt(sumOfSquares / static_cast<double>(count));
  return {toDbfs(peak), toDbfs(rms), nonFinite};
}

}  // namespace tc::offline
