#pragma once
// The editor page protocol, both directions.
//
// Plug-in to page: each send becomes the text of one script call run in the page:
//   SPVFD(paramIdx, normalisedValue)          "SPVFD(%i, %f)"
//   SCVFD(ctrlTag, value)                     "SCVFD(%i, %f)"
//   SCMFD(ctrlTag, msgTag, size, "base64")    "SCMFD(%i, %i, %i, \"%s\")"
//   SAMFD(msgTag, size, "base64")             "SAMFD(%i, %lu, \"%s\")"
//   SMMFD(status, data1, data2)               "SMMFD(%i, %i, %i)"
// Numbers print as C's %i, %lu and %f would in the "C" locale, whatever locale is in force.
// A payload of n bytes travels as standard base64 with the size 4 * ceil(n / 3) + 1. A call text
// is cut at kMaxScriptLength characters.
//
// Page to plug-in: a JSON object whose "msg" names the message: "SPVFUI" {paramIdx, value},
// "BPCFUI" {paramIdx}, "EPCFUI" {paramIdx}, "SAMFUI" {msgTag, ctrlTag, data (base64)},
// "SMMFUI" {statusByte, dataByte1, dataByte2}. Anything malformed parses to nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/param.h"

namespace tc::fw {

// Message tag of the parameter descriptions sent with SCMFD.
inline constexpr int kMsgTagParamConfig = -1;

// Longest call text handed to the web view; longer ones are cut to this length.
inline constexpr std::size_t kMaxScriptLength = 1048576;

std::string MakeParamValueCall(int paramIdx, double normalizedValue);
std::string MakeControlValueCall(int ctrlTag, double value);
std::string MakeControlMsgCall(int ctrlTag, int msgTag, const void* data, std::size_t size);
std::string MakeArbitraryMsgCall(int msgTag, const void* data, std::size_t size);
std::string MakeMidiMsgCall(int status, int data1, int data2);

// The description of one parameter that the page reads its range, step and label from:
// {"id":%i, "name":"%s", "type":"%s", "min":%f, "max":%f, "default":%f, "step":%f,
//  "rate":"control","displayType":%i,"label":"%s"}
// with the "type" member left out for a parameter of no kind, displayType 1 for the exponential
// shape, and an empty label while the current value has a display text. Name and label are
// escaped for JSON.
std::string MakeParamDescription(int paramIdx, const Param& param);

struct PageMessage {
  enum class Kind { kParamValue, kBeginEdit, kEndEdit, kArbitrary, kMidi };
  Kind kind = Kind::kParamValue;
  int paramIdx = -1;                     // kParamValue, kBeginEdit, kEndEdit
  double value = 0.0;                    // kParamValue: normalised, finite
  int msgTag = 0;                        // kArbitrary
  int ctrlTag = -1;                      // kArbitrary
  std::vector<std::uint8_t> data;        // kArbitrary: floor(3L/4) bytes, zero-filled behind the data
  int status = 0, data1 = 0, data2 = 0;  // kMidi: each 0..255
};

// Decodes one message posted by the page. nullopt for text that is not a JSON object, an unknown
// or missing "msg", a missing member or one of the wrong type (numbers must be numbers, within
// int32; "data" must be a string). Parameter indices are not range-checked here.
std::optional<PageMessage> ParsePageMessage(std::string_view json);

}  // namespace tc::fw
