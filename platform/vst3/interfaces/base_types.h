#pragma once
// Fundamental types of the VST3 binary interface: integer widths, UTF-16 strings, result codes and
// the 16-byte identifiers of interfaces and classes. Every width and value here is fixed by the
// published ABI (pluginterfaces/base/ftypes.h, funknown.h); changing one breaks every host.

#include <array>
#include <cstdint>

// Calling convention of every interface method. Only 32-bit Windows distinguishes __stdcall; on
// x86_64 (Linux, macOS, Windows) it is the platform's single convention.
#if defined(_WIN32)
#define TC_VST3_API __stdcall
#else
#define TC_VST3_API
#endif

namespace tc::vst3 {

using int8 = char;  // char, not signed char: TUID is char[16] in the published headers
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

using char8 = char;
// UTF-16 code unit. The SDK spells it wchar_t under MSVC; both are 2 bytes, so the ABI is the same.
using char16 = char16_t;
using TChar = char16;
using String128 = TChar[128];  // fixed 128-unit UTF-16 field, zero-terminated
static_assert(sizeof(char16) == 2);

using TBool = uint8;
using tresult = int32;
using FIDString = const char8*;  // zero-terminated ASCII identifier
using CString = const char8*;

// Result codes. Windows builds are COM-compatible and use the HRESULT values; every other platform
// uses small integers. Both sets stay visible so that code and tests can name either.
struct ResultCodeSet {
  tresult noInterface;
  tresult resultOk;
  tresult resultTrue;
  tresult resultFalse;
  tresult invalidArgument;
  tresult notImplemented;
  tresult internalError;
  tresult notInitialized;
  tresult outOfMemory;
};

inline constexpr ResultCodeSet kPosixResultCodes{-1, 0, 0, 1, 2, 3, 4, 5, 6};

inline constexpr ResultCodeSet kComResultCodes{
    static_cast<tresult>(0x80004002u),  // E_NOINTERFACE
    0x00000000,                         // S_OK
    0x00000000,                         // S_OK
    0x00000001,                         // S_FALSE
    static_cast<tresult>(0x80070057u),  // E_INVALIDARG
    static_cast<tresult>(0x80004001u),  // E_NOTIMPL
    static_cast<tresult>(0x80004005u),  // E_FAIL
    static_cast<tresult>(0x8000FFFFu),  // E_UNEXPECTED
    static_cast<tresult>(0x8007000Eu),  // E_OUTOFMEMORY
};

#if defined(_WIN32)
inline constexpr ResultCodeSet kPlatformResultCodes = kComResultCodes;
#else
inline constexpr ResultCodeSet kPlatformResultCodes = kPosixResultCodes;
#endif

inline constexpr tresult kNoInterface = kPlatformResultCodes.noInterface;
inline constexpr tresult kResultOk = kPlatformResultCodes.resultOk;
inline constexpr tresult kResultTrue = kPlatformResultCodes.resultTrue;
inline constexpr tresult kResultFalse = kPlatformResultCodes.resultFalse;
inline constexpr tresult kInvalidArgument = kPlatformResultCodes.invalidArgument;
inline constexpr tresult kNotImplemented = kPlatformResultCodes.notImplemented;
inline constexpr tresult kInternalError = kPlatformResultCodes.internalError;
inline constexpr tresult kNotInitialized = kPlatformResultCodes.notInitialized;
inline constexpr tresult kOutOfMemory = kPlatformResultCodes.outOfMemory;

// Interface and class identifiers: 16 bytes, written in the headers as four 32-bit words.
// How the words become bytes depends on the platform:
//  - kWordsBigEndian (Linux, macOS): each word most significant byte first, words in order.
//  - kComGuid (Windows): the in-memory layout of a COM GUID on a little-endian machine, i.e. word 1
//    least significant byte first, then the upper and the lower half of word 2 each least
//    significant byte first, then words 3 and 4 most significant byte first.
// Both forms name the same identifier on their platform; hosts compare the 16 bytes.
using TUID = int8[16];
using TuidBytes = std::array<int8, 16>;

enum class TuidByteOrder { kWordsBigEndian, kComGuid };

#if defined(_WIN32)
inline constexpr TuidByteOrder kPlatformTuidByteOrder = TuidByteOrder::kComGuid;
#else
inline constexpr TuidByteOrder kPlatformTuidByteOrder = TuidByteOrder::kWordsBigEndian;
#endif

constexpr TuidBytes makeTuid(uint32 word1, uint32 word2, uint32 word3, uint32 word4,
                             TuidByteOrder order = kPlatformTuidByteOrder) {
  auto byteOf = [](uint32 word, int shift) { return static_cast<int8>(static_cast<uint8>(word >> shift)); };
  if (order == TuidByteOrder::kComGuid) {
    return {byteOf(word1, 0),  byteOf(word1, 8),  byteOf(word1, 16), byteOf(word1, 24),
            byteOf(word2, 16), byteOf(word2, 24), byteOf(word2, 0),  byteOf(word2, 8),
            byteOf(word3, 24), byteOf(word3, 16), byteOf(word3, 8),  byteOf(word3, 0),
            byteOf(word4, 24), byteOf(word4, 16), byteOf(word4, 8),  byteOf(word4, 0)};
  }
  return {byteOf(word1, 24), byteOf(word1, 16), byteOf(word1, 8), byteOf(word1, 0),
          byteOf(word2, 24), byteOf(word2, 16), byteOf(word2, 8), byteOf(word2, 0),
          byteOf(word3, 24), byteOf(word3, 16), byteOf(word3, 8), byteOf(word3, 0),
          byteOf(word4, 24), byteOf(word4, 16), byteOf(word4, 8), byteOf(word4, 0)};
}

}  // namespace tc::vst3
