// The state document: {"params":[{"name":...,"value":...} x 51],"version":"1.0.4"} (the configured
// version), compact, members in key order, values as doubles in shortest round-trip form
// (nlohmann-json's dump), stored behind an int32 little-endian byte length.
//
// Reading matches entries to parameters by name. A text that cannot be parsed or read as such a
// document sends the chunk, from the same position, to the framework's raw parameter reader: that
// is also how the factory presets stored as 51 raw doubles are recalled (their first four bytes
// read as a text length of 0).
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/framework/json_reader.h"
#include "plugin/tavrik_corvel.h"

namespace {

// Thrown for a document of the wrong shape, so that it takes the same road as the library's own
// parse and type errors.
struct NotAStateDocument {};

}  // namespace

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
  // Positions in 64-bit arithmetic: startPos + 4 + L may not fit in an int.
  std::int64_t end = -1;
  std::string text;
  std::int32_t length = 0;
  if (startPos >= 0 && chunk.GetInt32(length, startPos) >= 0) {
    end = static_cast<std::int64_t>(startPos) + 4 + length;
    if (length >= 1 && chunk.Holds(static_cast<std::int64_t>(startPos) + 4, length)) {
      const char* bytes = reinterpret_cast<const char*>(chunk.GetData()) + startPos + 4;
      const void* nul = std::memchr(bytes, 0, static_cast<std::size_t>(length));
      const std::size_t size = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes)
                                              : static_cast<std::size_t>(length);
      text.assign(bytes, size);
    }
  }
  // A position past the int range is reported as the largest int: behind any chunk.
  const int result = end > INT_MAX ? INT_MAX : static_cast<int>(end);

  try {
    // Text that does not parse, or nests too deep, is discarded: neither object nor null.
    const nlohmann::json document = tc::fw::ParseJson(text);
    if (!document.is_object() && !document.is_null()) throw NotAStateDocument{};
    static const nlohmann::json kNoElements = nlohmann::json::array();
    const nlohmann::json* params = &kNoElements;
    if (document.is_object()) {
      const auto found = document.find("params");
      if (found != document.end()) params = &*found;
    }
    if (params->is_object() && params->empty()) params = &kNoElements;
    if (params->is_null()) params = &kNoElements;
    if (!params->is_array()) throw NotAStateDocument{};

    for (const nlohmann::json& element : *params) {
      if (!element.is_object()) throw NotAStateDocument{};  // a null element has no "name" either
      const auto name = element.find("name");
      if (name == element.end() || !name->is_string()) throw NotAStateDocument{};
      const std::string& nameText = name->get_ref<const std::string&>();
      for (int j = 0; j < NParams(); ++j) {
        tc::fw::Param* param = GetParam(j);
        if (nameText != param->GetName()) continue;
        const auto value = element.find("value");
        if (value == element.end() || !value->is_number()) throw NotAStateDocument{};
        const double v = value->get<double>();
        // The parser refuses numbers beyond a double; an infinity never reaches a parameter.
        if (std::isfinite(v)) param->Set(v);
      }
    }
  } catch (const nlohmann::json::exception&) {
    UnserializeParams(chunk, startPos);
    return result;
  } catch (const NotAStateDocument&) {
    UnserializeParams(chunk, startPos);
    return result;
  }
  RunParameterChangePass(tc::fw::kPresetRecall);
  return result;
}
