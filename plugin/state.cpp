// The state document: {"params":[{"name":...,"value":...} x 51],"version":"1.0.4"} (the configured
// version), compact, members in key order, values as doubles in shortest round-trip form
// (nlohmann-json's dump), stored behind an int32 little-endian byte length.
//
// Reading matches entries to parameters by name, into values staged by the framework: a state is
// taken whole or not at all. A length of 0 sends the chunk, from the same position, to the
// framework's raw parameter reader: that is how the factory presets stored as 51 raw doubles are
// recalled (their first four bytes read as a text length of 0). Any other chunk that is not a
// readable document is refused: nothing damaged is loaded.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/framework/json_reader.h"
#include "plugin/tavrik_corvel.h"


bool TavrikCorvel::WriteStateChunk(tc::fw::ByteChunk& chunk) {
  nlohmann::json params = nlohmann::json::array();
  for (int i = 0; i < NParams(); ++i) {
    const tc::fw::Param* param = GetParam(i);
    params.push_back({{"name", param->GetName()}, {"value", param->Value()}});
  }
  const nlohmann::json document = {{"params", std::move(params)},
                                   {"version", tc::fw::VersionText(GetConfig().vendorVersion)}};
  // Replace, never throw, should a name ever hold invalid UTF-8.
  const std::string text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  chunk.PutStr(text);
  return true;
}

int TavrikCorvel::ReadStateChunk(const tc::fw::ByteChunk& chunk, int startPos) {
  // Fewer than four bytes hold no state.
  std::int32_t length = 0;
  if (startPos < 0 || chunk.GetInt32(length, startPos) < 0) return -1;
  // A length of 0: the framework's list of raw doubles (the factory presets; the first value,
  // "Source 1", is a whole number whose four low bytes are zero).
  if (length == 0) return UnserializeParams(chunk, startPos);
  // Positions in 64-bit arithmetic: startPos + 4 + length may not fit in an int. A text cut short
  // is no document.
  const std::int64_t textPos = static_cast<std::int64_t>(startPos) + 4;
  if (length < 0 || !chunk.Holds(textPos, length)) return -1;
  const std::string_view text(reinterpret_cast<const char*>(chunk.GetData()) + textPos,
                              static_cast<std::size_t>(length));

  // Anything but a readable document is refused whole: a text that does not parse (a stray byte,
  // a comment, nesting too deep), elements that are not name-and-value objects, and a value of a
  // known parameter that is not a finite number. Unknown members and unknown parameter names are
  // passed over; parameters the document does not name keep their values.
  const nlohmann::json document = tc::fw::ParseJson(text);
  if (!document.is_object() && !document.is_null()) return -1;
  const auto params = document.is_object() ? document.find("params") : document.end();
  if (params != document.end() && !params->is_null() && !(params->is_object() && params->empty())) {
    if (!params->is_array()) return -1;
    for (const nlohmann::json& element : *params) {
      if (!element.is_object()) return -1;
      const auto name = element.find("name");
      if (name == element.end() || !name->is_string()) return -1;
      const std::string& nameText = name->get_ref<const std::string&>();
      for (int j = 0; j < NParams(); ++j) {
        if (nameText != GetParam(j)->GetName()) continue;
        const auto value = element.find("value");
        if (value == element.end() || !value->is_number()) return -1;
        const double v = value->get<double>();
        if (!std::isfinite(v)) return -1;
        SetParameterFromState(j, v);
      }
    }
  }
  RunParameterChangePass(tc::fw::kPresetRecall);
  const std::int64_t end = textPos + length;
  return end > INT_MAX ? INT_MAX : static_cast<int>(end);
}
