// The plug-in's side of the editor page: the page loader, the start-up data sent when the page
// has loaded, the live response curves of the 60 ms timer (sent only while someone can see the
// page, and only when they changed), and the page's messages (factory presets, the UI mode, the
// editor size; user presets are in user_presets.cpp).
//
// Everything here runs on the main thread. Texts that come from outside (file and program names,
// the host's track name) may hold invalid UTF-8; every JSON text is written with the replacing
// error handler, so a bad byte becomes U+FFFD instead of an exception.
#include "plugin/editor_bridge.h"

#include <bit>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "dsp/decibels.h"
#include "page/EditorPage.h"
#include "platform/framework/json_reader.h"
#include "platform/framework/text.h"
#include "plugin/tavrik_corvel.h"
#include "product_info.h"

namespace tc::editor {

const std::array<double, kCurvePointCount>& CurveGrid() {
  static const std::array<double, kCurvePointCount> grid = [] {
    std::array<double, kCurvePointCount> points{};
    std::size_t count = 0;
    for (double decade = 10.0; decade < 100000.0; decade *= 10.0) {
      // Accumulated, not computed as 1 + 0.3k: the rounding of the additions decides where each
      // decade ends, and the page's grid is built the same way.
      for (double factor = 1.0; factor <= 10.0; factor += 0.3) {
        if (count < points.size()) points[count] = factor * decade;
        ++count;
      }
    }
    return points;
  }();
  return grid;
}

double BandFloorAmplitude() {
  // exp(-100 * 0.1151292546497), the conversion the level parameters use, held bit for bit so
  // that the floor does not depend on the math library's last bit.
  return std::bit_cast<double>(std::uint64_t{0x3EE4F8B588E36E38});
}

double BandCurveLevel(double v) {
  const double floorAmplitude = BandFloorAmplitude();
  const double amplitude = v > floorAmplitude ? std::fabs(v) : floorAmplitude;  // NaN takes the floor
  return std::floor(std::log(amplitude) * kDecibelsPerNeper * 10.0) / 10.0;
}

double EqCurveLevel(double magnitudeProduct) {
  return std::floor(std::log(std::fabs(magnitudeProduct)) * kDecibelsPerNeper * 10.0) / 10.0;
}

std::string_view PayloadText(const void* data, int dataSize) {
  if (data == nullptr || dataSize < 1) return {};
  const auto* bytes = static_cast<const char*>(data);
  const auto size = static_cast<std::size_t>(dataSize);
  const void* zero = std::memchr(bytes, 0, size);
  return {bytes, zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes) : size};
}

bool IsUsablePresetName(std::string_view name) {
  if (!tc::fw::IsValidUtf8(name) || name == "." || name == "..") return false;
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
#if defined(_WIN32)
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view(":<>\"|?*").find(c) != std::string_view::npos)
      return false;
  }
  // A device name stays a device with any extension and with spaces before it ("nul .fxp").
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (stem == device) return false;
  }
  if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9')
    return false;
#endif
  return true;
}

tc::fw::EditorBackground PageBackground(int uiMode) {
  tc::fw::EditorBackground background{kEditorPageBackgroundLight, kEditorPageBackgroundDark,
                                      tc::fw::EditorColourScheme::kLight};
  if (uiMode == kUIModeAuto) background.scheme = tc::fw::EditorColourScheme::kSystem;
  if (uiMode == kUIModeDark) background.scheme = tc::fw::EditorColourScheme::kDark;
  return background;
}

int ReadDecimalInt(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Accumulated as a magnitude that stops growing once it is past the int range.
  constexpr std::int64_t kLimit = static_cast<std::int64_t>(INT_MAX) + 1;
  std::int64_t magnitude = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (text[pos] - '0');
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool JsonToIntSaturated(const nlohmann::json& value, int& out) {
  if (value.is_boolean()) {
    out = value.get<bool>() ? 1 : 0;
    return true;
  }
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    out = v > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(v);
    return true;
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return true;
  }
  if (value.is_number_float()) {
    const double v = std::trunc(value.get<double>());
    if (std::isnan(v)) return false;
    out = v >= static_cast<double>(INT_MAX)   ? INT_MAX
          : v <= static_cast<double>(INT_MIN) ? INT_MIN
                                              : static_cast<int>(v);
    return true;
  }
  return false;
}

std::string BuildDateText() {
  // A deliverable may fix its build date; otherwise the compiler's __DATE__, which already reads
  // "Mmm dd yyyy" with a blank before a one-digit day.
#ifdef TC_BUILD_DATE
  return TC_BUILD_DATE;
#else
  return __DATE__;
#endif
}

const char* const kCopyrightText = TC_COPYRIGHT_TEXT;

}  // namespace tc::editor

namespace {

using tc::editor::PayloadText;

// Compact JSON, members in key order, invalid UTF-8 replaced rather than thrown on.
std::string ToJsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void SendJson(tc::fw::PluginBase& plugin, int msgTag, const nlohmann::json& value) {
  const std::string text = ToJsonText(value);
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return;
  plugin.SendArbitraryMsgFromDelegate(msgTag, static_cast<int>(text.size()), text.data());
}

}  // namespace

void TavrikCorvel::LoadEditorPage() {
  // The block is zero-filled and larger than the page, so the decoded page ends at a zero byte.
  const std::unique_ptr<char[]> page = DecodeEditorPage();
  // The page starts in the colours the editor's window shows (GetEditorBackground).
  SetEditorPageColourScheme(page.get(), tc::editor::PageBackground(uiMode).scheme);
  LoadHTML(std::string_view(page.get()));
  EnableScroll(false);
}

void TavrikCorvel::OnEditorOpen() {
  // A page that has just loaded has no curves yet: the next tick sends them.
  curvesSent = false;
  SendAllParameterValues();

  const tc::fw::Config& config = GetConfig();
  nlohmann::json factoryPresets = nlohmann::json::array();
  for (int i = 0; i < NPresets(); ++i) factoryPresets.push_back(GetPresetName(i));
  nlohmann::json info = nlohmann::json::object();
  info["buildDate"] = tc::editor::BuildDateText();
  info["copyright"] = tc::editor::kCopyrightText;
  info["dark"] = uiMode;
  info["factoryPresets"] = std::move(factoryPresets);
  info["height"] = config.plugHeight;
  info["manufacturer"] = config.mfrName;
  info["name"] = config.pluginName;
  info["trackname"] = GetTrackName();
  info["version"] = tc::fw::VersionText(config.vendorVersion);
  info["width"] = config.plugWidth;
  SendJson(*this, kMsgTagPlugInfo, info);

  ScanUserPresets();
  SendUserPresetList();
}

void TavrikCorvel::OnEditorClose() {}

void TavrikCorvel::SendUserPresetList() {
  nlohmann::json names = nlohmann::json::array();
  for (const std::string& name : userPresetNames) names.push_back(name);
  SendJson(*this, kMsgTagUserPresetList, names);
}

void TavrikCorvel::ComputeCurves(ResponseCurves& curves) {
  ++curveSetsComputed;
  const auto& grid = tc::editor::CurveGrid();
  // Each detector peak is read once per tick; the four may come from different passes.
  double peak[kBandCount];
  for (int b = 0; b < kBandCount; ++b) peak[b] = compressors[b]->getBlockPeak();

  // The responses of the bands as the parameter values place them, at the rate the audio thread
  // processes at, each shelf at the gain it was given on the audio thread's last slice: computed
  // on designs of the tick's own, so nothing the audio thread plays is touched from here.
  const double low = GetParam(kLowCrossFreq)->Value();
  const double mid = GetParam(kMidCrossFreq)->Value();
  const double high = GetParam(kHighCrossFreq)->Value();
  const int rate = processingRate;
  std::array<double, tc::editor::kCurvePointCount> magnitudes;
  std::array<double, tc::editor::kCurvePointCount> shelves;
  shelves.fill(1.0);
  for (int b = 0; b < kBandCount; ++b) {
    const BandPlace place = PlaceOfBand(b, low, mid, high);
    eqBand::Shape shape;
    shape.sampleRate = rate;
    shape.frequency = place.frequency;
    if (place.hasQ) shape.q = place.q;

    shape.type = kCrossoverTypes[b];
    shape.order = kCrossoverOrder;
    eqBand::magnitudesOf(shape, grid, magnitudes);
    for (std::size_t i = 0; i < grid.size(); ++i) curves[b][i] = tc::editor::BandCurveLevel(magnitudes[i] * peak[b]);

    shape.type = kShelfTypes[b];
    shape.order = kShelfOrder;
    shape.gainDb = shelfGainDb[b];
    eqBand::magnitudesOf(shape, grid, magnitudes);
    for (std::size_t i = 0; i < grid.size(); ++i) shelves[i] *= magnitudes[i];
  }
  for (std::size_t i = 0; i < grid.size(); ++i) curves[kBandCount][i] = tc::editor::EqCurveLevel(shelves[i]);
}

void TavrikCorvel::SendCurves(bool evenIfUnchanged) {
  if (!IsEditorShown()) return;
  ResponseCurves curves;
  ComputeCurves(curves);
  // Compared bit for bit: equal bits are equal texts (-0.0 and 0.0 are not).
  if (curvesSent && !evenIfUnchanged && std::memcmp(&curves, &sentCurves, sizeof curves) == 0) return;
  // All five or none: the page gathers a tick's band curves and draws them when the EQ curve,
  // the last, arrives.
  for (int k = 0; k < kCurveCount; ++k) SendJson(*this, CurveTag(k), curves[static_cast<std::size_t>(k)]);
  sentCurves = curves;
  curvesSent = true;
}

void TavrikCorvel::OnPeriodicTick() { SendCurves(false); }

void TavrikCorvel::OnEditorShown() { SendCurves(true); }

bool TavrikCorvel::OnEditorMessage(int msgTag, int /*ctrlTag*/, int dataSize, const void* data) {
  // A size below 0, or bytes without an address, is no message. Zero bytes are the empty text
  // (a valid user preset name).
  if (dataSize < 0 || (dataSize > 0 && data == nullptr)) return true;
  const std::string_view text = PayloadText(data, dataSize);
  switch (msgTag) {
    case kMsgTagLoadFactoryPreset:
      if (text == "Empty") {
        // Every default, whatever the slots hold now (a user preset load may have renamed slot 0).
        DefaultParamValues();
        RunParameterChangePass(tc::fw::kPresetRecall);
        SendAllParameterValues();
        InformHostOfParameterValues();
      } else if (!text.empty() && RestorePreset(text)) {
        InformHostOfParameterValues();
      }
      break;

    case kMsgTagLoadUserPreset:
      LoadUserPreset(text);
      break;

    case kMsgTagSaveUserPreset:
      SaveUserPreset(text);
      break;

    case kMsgTagPreferences: {
      const nlohmann::json payload = tc::fw::ParseJson(text);
      if (!payload.is_object()) break;
      const auto dark = payload.find("dark");
      if (dark == payload.end() || !dark->is_string()) break;
      const int mode = tc::editor::ReadDecimalInt(dark->get_ref<const std::string&>());
      uiMode = mode;
      WritePreferences(mode);
      break;
    }

    case kMsgTagResizeEditor: {
      const std::lock_guard<std::mutex> lock(pluginMutex);
      const nlohmann::json payload = tc::fw::ParseJson(text);
      if (!payload.is_object()) break;
      const auto x = payload.find("x");
      const auto y = payload.find("y");
      int width = 0;
      int height = 0;
      if (x == payload.end() || y == payload.end()) break;
      if (!tc::editor::JsonToIntSaturated(*x, width) || !tc::editor::JsonToIntSaturated(*y, height)) break;
      // The framework refuses sizes outside 1..kMaxEditorDimension.
      EditorResize(width, height);
      break;
    }

    default:
      break;
  }
  return true;
}
