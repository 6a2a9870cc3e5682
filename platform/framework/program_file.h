#pragma once
// Program files (".fxp"): one program of a plug-in in the classic effect-program layout.
// Header integers are 32-bit big-endian; the chunk inside keeps the framework's little-endian
// integers.
//
//   offset  size  field
//        0     4  "CcnK"
//        4     4  n + 60 (the whole file's length)
//        8     4  "FPCh" (program as one opaque chunk) or "FxCk" (list of float values)
//       12     4  format version 1
//       16     4  the plug-in's unique code
//       20     4  plug-in version, major * 10000 + minor * 100 + patch
//       24     4  parameter count
//       28    28  program name, at most 27 bytes written, zero-filled
//       56     4  chunk length n                       ("FxCk": the values start here)
//       60     n  chunk: int32 LE 0x70666674 ("tffp"), int32 LE 0x00010000, then the state

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/byte_chunk.h"
#include "platform/framework/config.h"

namespace tc::fw {

inline constexpr std::uint32_t kFxpMagic = FourCC("CcnK");
inline constexpr std::uint32_t kFxpOpaqueChunk = FourCC("FPCh");
inline constexpr std::uint32_t kFxpParamList = FourCC("FxCk");
inline constexpr std::int32_t kFxpFormatVersion = 1;
inline constexpr std::int32_t kChunkMagic = 0x70666674;    // the framework chunk header ...
inline constexpr std::int32_t kChunkVersion = 0x00010000;  // ... and its version
inline constexpr int kFxpHeaderSize = 60;
inline constexpr int kFxpNameFieldSize = 28;

struct ProgramFileHeader {
  std::uint32_t uniqueID = 0;
  int versionDecimal = 0;
  int nParams = 0;
  std::string programName;  // cut to at most 27 bytes, never inside a UTF-8 sequence
};

// The complete file around `chunk` (which already starts with the framework chunk header).
std::vector<std::uint8_t> BuildProgramFile(const ProgramFileHeader& header, const ByteChunk& chunk);

struct ParsedProgramFile {
  enum class Kind { kOpaqueChunk, kParamList };
  Kind kind = Kind::kOpaqueChunk;
  std::string programName;              // up to 28 bytes from the name field, made valid UTF-8
  int statePos = -1;                    // kOpaqueChunk: where the state starts in the file (60 or 68)
  std::vector<float> normalizedValues;  // kParamList: one per parameter
};

// Checks a file's bytes and says how to read it; nullopt (nothing to apply) unless the file is a
// complete program file for `uniqueID`: at least the 20 bytes up to the unique code, "CcnK",
// format version 1, the code itself; for "FPCh" the whole chunk of the length at offset 56 (and
// its 8-byte header when it starts with the framework magic); for "FxCk" one float per parameter.
// The byte size, the plug-in version and the parameter count in the header are not checked.
std::optional<ParsedProgramFile> ParseProgramFile(std::span<const std::uint8_t> file, std::uint32_t uniqueID,
                                                  int nParams);

// Reads a whole program file into `bytes`: a regular file of at most kMaxStateBytes bytes
// (ReadRegularFile); false for anything else.
bool ReadProgramFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes);
// Makes `bytes` the whole file through a temporary file renamed over it (WriteFileAtomically);
// false, with the file as it was, unless every byte reached the disk.
bool WriteProgramFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace tc::fw
