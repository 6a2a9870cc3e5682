/*
 * Builds the script calls the plug-in sends to its page (parameter and control values, tagged
 * messages with a base64 payload, MIDI bytes) and parses the JSON messages the page sends back
 * into a PageMessage. Outgoing payload calls are held to kMaxScriptLength by encoding only as much
 * of the data as can survive the final cut. Incoming text goes through ParseJson, and the members
 * each message kind needs are checked for type and range before a PageMessage is filled; any
 * failure gives std::nullopt.
 */
#include "platform/framework/page_protocol.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/framework/base64.h"
#include "platform/framework/json_reader.h"
#include "platform/framework/text.h"

namespace tc::fw {
namespace {

void CutToLimit(std::string& text) {
  if (text.size() > kMaxScriptLength) text.resize(kMaxScriptLength);
}

// prefix + "\"" + base64(data) + "\")", never encoding much more than the length limit allows.
std::string MakePayloadCall(std::string prefix, const void* data, std::size_t size) {
  // room is 0 when the prefix alone reaches the limit, which keeps the unsigned subtraction from
  // wrapping. Example: room 10 gives 10 / 4 + 1 = 3 groups, so 9 bytes and 12 characters, more
  // than the 10 that fit.
  const std::size_t room = prefix.size() < kMaxScriptLength ? kMaxScriptLength - prefix.size() : 0;
  // Every 3 bytes give 4 characters; encode a whole group more than fits so that the cut lands
  // inside the text, exactly where it would on the full call.
  const std::size_t encodable = std::min(size, (room / 4 + 1) * 3);
  prefix += '"';
  AppendBase64(prefix, data, encodable);
  // The closing quote and parenthesis may themselves be cut off when the payload overflows.
  prefix += "\")";
  CutToLimit(prefix);
  return prefix;
}

// Computed from the whole payload size, so a call whose payload is cut still states the full
// length.
std::uint64_t PayloadSizeArgument(std::size_t size) { return Base64EncodedLength(size) + 1; }

}  // namespace

std::string MakeParamValueCall(int paramIdx, double normalizedValue) {
  std::string text = "SPVFD(";
  AppendInt(text, paramIdx);
  text += ", ";
  AppendFixed6(text, normalizedValue);
  text += ')';
  return text;
}

std::string MakeControlValueCall(int ctrlTag, double value) {
  std::string text = "SCVFD(";
  AppendInt(text, ctrlTag);
  text += ", ";
  AppendFixed6(text, value);
  text += ')';
  return text;
}

std::string MakeControlMsgCall(int ctrlTag, int msgTag, const void* data, std::size_t size) {
  std::string prefix = "SCMFD(";
  AppendInt(prefix, ctrlTag);
  prefix += ", ";
  AppendInt(prefix, msgTag);
  prefix += ", ";
  AppendUnsigned(prefix, PayloadSizeArgument(size));
  prefix += ", ";
  return MakePayloadCall(std::move(prefix), data, size);
}

std::string MakeArbitraryMsgCall(int msgTag, const void* data, std::size_t size) {
  std::string prefix = "SAMFD(";
  AppendInt(prefix, msgTag);
  prefix += ", ";
  AppendUnsigned(prefix, PayloadSizeArgument(size));
  prefix += ", ";
  return MakePayloadCall(std::move(prefix), data, size);
}

std::string MakeMidiMsgCall(int status, int data1, int data2) {
  std::string text = "SMMFD(";
  AppendInt(text, status);
  text += ", ";
  AppendInt(text, data1);
  text += ", ";
  AppendInt(text, data2);
  text += ')';
  return text;
}

// Builds the object text by hand: the name and label are escaped, "type" appears only for a type
// other than kNone, and displayType is 1 for an exponential shape, else 0.
std::string MakeParamDescription(int paramIdx, const Param& param) {
  std::string text = "{\"id\":";
  AppendInt(text, paramIdx);
  text += ", \"name\":\"";
  AppendJsonEscaped(text, param.GetName());
  text += "\", ";
  if (param.GetType() != Param::Type::kNone) {
    text += "\"type\":\"";
    text += param.GetTypeName();
    text += "\", ";
  }
  text += "\"min\":";
  AppendFixed6(text, param.GetMin());
  text += ", \"max\":";
  AppendFixed6(text, param.GetMax());
  text += ", \"default\":";
  AppendFixed6(text, param.GetDefault());
  text += ", \"step\":";
  AppendFixed6(text, param.GetStep());
  text += ", \"rate\":\"control\",\"displayType\":";
  AppendInt(text, param.GetShape() == Param::Shape::kExponential ? 1 : 0);
  text += ",\"label\":\"";
  // The label is written only when the display text for the current value is empty; otherwise it
  // stays "".
  if (param.GetDisplayText(param.Value()).empty()) AppendJsonEscaped(text, param.GetLabel());
  text += "\"}";
  return text;
}

namespace {

using nlohmann::json;

// A member read as an int32: present, a JSON number, finite and within range (a fraction is cut
// toward zero, as a C cast would).
std::optional<int> ReadInt(const json& object, const char* key) {
  // Three cases by JSON number kind: signed integers are checked against the int range, unsigned
  // ones against int max, and floats are truncated first. For example, -2.7 gives -2, while 3e9 is
  // refused. Strings, booleans and null give nullopt.
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    const auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
  }
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
    return static_cast<int>(v);
  }
  if (it->is_number_float()) {
    const double v = std::trunc(it->get<double>());
    if (!std::isfinite(v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    return static_cast<int>(v);
  }
  return std::nullopt;
}

// Integers are accepted too and read as double.
std::optional<double> ReadDouble(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Built on ReadInt, so 255.9 truncates to 255 and is accepted, while 256 or -1 are refused.
std::optional<int> ReadByte(const json& object, const char* key) {
  const auto v = ReadInt(object, key);
  if (!v || *v < 0 || *v > 255) return std::nullopt;
  return v;
}

}  // namespace

std::optional<PageMessage> ParsePageMessage(std::string_view text) {
  const json message = ParseJson(text);
  // ParseJson has already refused NUL bytes, deep nesting and invalid UTF-8, so only the shape is
  // checked here.
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  const auto name = message.find("msg");
  if (name == message.end() || !name->is_string()) return std::nullopt;
  const auto& msg = name->get_ref<const std::string&>();

  PageMessage result;
  if (msg == "SPVFUI") {
    const auto paramIdx = ReadInt(message, "paramIdx");
    const auto value = ReadDouble(message, "value");
    // Both members must be valid; the value is not range-checked here.
    if (!paramIdx || !value) return std::nullopt;
    result.kind = PageMessage::Kind::kParamValue;
    result.paramIdx = *paramIdx;
    result.value = *value;
    return result;
  }
  if (msg == "BPCFUI" || msg == "EPCFUI") {
    const auto paramIdx = ReadInt(message, "paramIdx");
    if (!paramIdx) return std::nullopt;
    // Begin and end edits share this branch, with the name choosing the kind.
    result.kind = msg == "BPCFUI" ? PageMessage::Kind::kBeginEdit : PageMessage::Kind::kEndEdit;
    result.paramIdx = *paramIdx;
    return result;
  }
  if (msg == "SAMFUI") {
    const auto data = message.find("data");
    if (data == message.end() || !data->is_string()) return std::nullopt;
    const auto msgTag = ReadInt(message, "msgTag");
    if (!msgTag) return std::nullopt;
    // The page always sends a control tag; one that is absent counts as the page's default -1.
    std::optional<int> ctrlTag = -1;
    // A ctrlTag that is present but not a valid int (null, a string, out of range) refuses the
    // whole message rather than falling back to -1.
    if (message.contains("ctrlTag")) ctrlTag = ReadInt(message, "ctrlTag");
    if (!ctrlTag) return std::nullopt;
    const auto& base64 = data->get_ref<const std::string&>();
    // Refuses payloads whose decoded size, estimated at 3 bytes per 4 characters, would exceed the
    // int maximum minus 3, before any decoding is done.
    if (base64.size() / 4 * 3 > static_cast<std::size_t>(std::numeric_limits<int>::max() - 3)) return std::nullopt;
    result.kind = PageMessage::Kind::kArbitrary;
    result.msgTag = *msgTag;
    result.ctrlTag = *ctrlTag;
    result.data = DecodeBase64Payload(base64);
    return result;
  }
  if (msg == "SMMFUI") {
    const auto status = ReadByte(message, "statusByte");
    const auto data1 = ReadByte(message, "dataByte1");
    const auto data2 = ReadByte(message, "dataByte2");
    if (!status || !data1 || !data2) return std::nullopt;
    result.kind = PageMessage::Kind::kMidi;
    result.status = *status;
    result.data1 = *data1;
    result.data2 = *data2;
    return result;
  }
  // An unknown message name is refused in the same way as a malformed one.
  return std::nullopt;
}

}  // namespace tc::fw
