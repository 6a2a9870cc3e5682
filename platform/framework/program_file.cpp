/*
 * Writes and reads one plug-in program in the ".fxp" layout. BuildProgramFile puts a 60-byte
 * big-endian header in front of a ByteChunk's bytes. ParseProgramFile checks loaded bytes against
 * a plug-in's unique code and reports where the content lies: either the offset of the state
 * inside an opaque chunk, or a list of floats. The read and write helpers only move whole files
 * between disk and memory, so a caller reads the bytes and then parses them.
 */
#include "platform/framework/program_file.h"

#include <bit>

#include "platform/framework/file_system.h"
#include "platform/framework/text.h"

namespace tc::fw {
namespace {

// Appends the most significant byte first, so 0x12345678 becomes 12 34 56 78.
void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// Does no bounds check; callers first make sure that pos + 3 lies inside `bytes`.
std::uint32_t GetBigEndian32(std::span<const std::uint8_t> bytes, std::size_t pos) {
  return (std::uint32_t{bytes[pos]} << 24) | (std::uint32_t{bytes[pos + 1]} << 16) |
         (std::uint32_t{bytes[pos + 2]} << 8) | std::uint32_t{bytes[pos + 3]};
}

// Reads the framework's own little-endian integers inside the chunk; the bytes 74 66 66 70 give
// 0x70666674, the value compared with kChunkMagic.
std::int32_t GetLittleEndian32(std::span<const std::uint8_t> bytes, std::size_t pos) {
  return static_cast<std::int32_t>(std::uint32_t{bytes[pos]} | (std::uint32_t{bytes[pos + 1]} << 8) |
                                   (std::uint32_t{bytes[pos + 2]} << 16) | (std::uint32_t{bytes[pos + 3]} << 24));
}

}  // namespace

std::vector<std::uint8_t> BuildProgramFile(const ProgramFileHeader& header, const ByteChunk& chunk) {
  const auto n = static_cast<std::uint32_t>(chunk.Size());
  std::vector<std::uint8_t> file;
  file.reserve(kFxpHeaderSize + n);
  PutBigEndian32(file, kFxpMagic);
  // The size field counts the header as well, so a 100-byte chunk gives 160.
  PutBigEndian32(file, n + kFxpHeaderSize);
  PutBigEndian32(file, kFxpOpaqueChunk);
  PutBigEndian32(file, kFxpFormatVersion);
  PutBigEndian32(file, header.uniqueID);
  PutBigEndian32(file, static_cast<std::uint32_t>(header.versionDecimal));
  PutBigEndian32(file, static_cast<std::uint32_t>(header.nParams));
  // Cutting the name to 27 bytes keeps at least one zero in the 28-byte field; the next line pads
  // with zeros, for example 23 of them after a 5-byte name.
  const std::string name = TruncateUtf8(header.programName, kFxpNameFieldSize - 1);
  file.insert(file.end(), name.begin(), name.end());
  file.insert(file.end(), kFxpNameFieldSize - name.size(), 0);
  PutBigEndian32(file, n);
  file.insert(file.end(), chunk.GetData(), chunk.GetData() + n);
  return file;
}

std::optional<ParsedProgramFile> ParseProgramFile(std::span<const std::uint8_t> file, std::uint32_t uniqueID,
                                                  int nParams) {
  const auto size = static_cast<std::int64_t>(file.size());
  // Twenty bytes are the least that the three checks up to offset 19 need.
  if (size < 20) return std::nullopt;
  if (GetBigEndian32(file, 0) != kFxpMagic) return std::nullopt;
  if (GetBigEndian32(file, 12) != static_cast<std::uint32_t>(kFxpFormatVersion)) return std::nullopt;
  if (GetBigEndian32(file, 16) != uniqueID) return std::nullopt;

  ParsedProgramFile parsed;
  // The name is read only when all 28 bytes of its field exist; the scan stops at the first zero
  // or after 28 bytes.
  if (size >= 56) {
    std::size_t length = 0;
    while (length < kFxpNameFieldSize && file[28 + length] != 0) ++length;
    parsed.programName = ToValidUtf8(std::string_view(reinterpret_cast<const char*>(file.data()) + 28, length));
  }

  const std::uint32_t kind = GetBigEndian32(file, 8);
  if (kind == kFxpOpaqueChunk) {
    if (size < kFxpHeaderSize) return std::nullopt;
    // A chunk cut short (a truncated file) is refused as a whole rather than half applied.
    const auto chunkLength = static_cast<std::int32_t>(GetBigEndian32(file, 56));
    // For example, a 100-byte file that claims n = 50 needs 110 bytes and is refused.
    if (chunkLength < 0 || kFxpHeaderSize + static_cast<std::int64_t>(chunkLength) > size) return std::nullopt;
    parsed.kind = ParsedProgramFile::Kind::kOpaqueChunk;
    parsed.statePos = kFxpHeaderSize;
    // A chunk that starts with the framework magic has its 8-byte header (magic and version)
    // skipped, so the state starts at 68 instead of 60; the version word is not compared.
    if (size >= kFxpHeaderSize + 4 && GetLittleEndian32(file, kFxpHeaderSize) == kChunkMagic) {
      if (size < kFxpHeaderSize + 8) return std::nullopt;
      parsed.statePos = kFxpHeaderSize + 8;
    }
    return parsed;
  }
  if (kind == kFxpParamList) {
    // Each value takes 4 bytes from offset 56, so 3 parameters need a file of at least 68 bytes.
    if (nParams < 0 || 56 + 4 * static_cast<std::int64_t>(nParams) > size) return std::nullopt;
    parsed.kind = ParsedProgramFile::Kind::kParamList;
    parsed.normalizedValues.reserve(static_cast<std::size_t>(nParams));
    for (int i = 0; i < nParams; ++i) {
      parsed.normalizedValues.push_back(
          std::bit_cast<float>(GetBigEndian32(file, 56 + 4 * static_cast<std::size_t>(i))));
    }
    return parsed;
  }
  return std::nullopt;
}

bool ReadProgramFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes) {
  // Files larger than kMaxStateBytes are refused rather than read.
  return ReadRegularFile(path, static_cast<std::size_t>(kMaxStateBytes), bytes);
}

bool WriteProgramFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  return WriteFileAtomically(path, bytes);
}

}  // namespace tc::fw
