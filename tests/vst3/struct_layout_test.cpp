// Field offsets of every structure that crosses the binary interface, on x86_64.
//
// Reference: the field order and types of the published pluginterfaces headers (also in the
// generated C API, vst3_c_api.h) laid out with natural alignment. No packing pragma applies on
// Linux: pluginterfaces/base/falignpush.h sets #pragma pack only for macOS and Windows, and on
// their 64-bit targets pack(16) leaves natural alignment unchanged. The resulting sizes agree with
// Steinberg's validator (vststructsizecheck.h), which the headers assert.

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "platform/vst3/interfaces/all.h"

namespace {

using namespace tc::vst3;

// A C host reads these structures, so they must stay plain C-compatible aggregates.
template <typename... T>
constexpr bool kAllCCompatible = ((std::is_standard_layout_v<T> && std::is_trivial_v<T>)&&...);
static_assert(kAllCCompatible<PFactoryInfo, PClassInfo, PClassInfo2, PClassInfoW, BusInfo, RoutingInfo, ProcessSetup,
                              AudioBusBuffers, ProcessData, ProcessContext, FrameRate, Chord, ParameterInfo, ViewRect>);

struct FieldCase {
  const char* field;
  std::size_t actual;
  std::size_t expected;
};

#define FIELD(Type, member, expected) \
  { #Type "." #member, offsetof(Type, member), expected }

// clang-format off
const FieldCase kFieldCases[] = {
    // PFactoryInfo: char8[64], char8[256], char8[128], int32                  size 452
    FIELD(PFactoryInfo, vendor, 0),
    FIELD(PFactoryInfo, url, 64),
    FIELD(PFactoryInfo, email, 320),
    FIELD(PFactoryInfo, flags, 448),
    // PClassInfo: TUID, int32, char8[32], char8[64]                             size 116
    FIELD(PClassInfo, cid, 0),
    FIELD(PClassInfo, cardinality, 16),
    FIELD(PClassInfo, category, 20),
    FIELD(PClassInfo, name, 52),
    // PClassInfo2: PClassInfo's fields, uint32, char8[128], 3 x char8[64]      size 440
    FIELD(PClassInfo2, cid, 0),
    FIELD(PClassInfo2, cardinality, 16),
    FIELD(PClassInfo2, category, 20),
    FIELD(PClassInfo2, name, 52),
    FIELD(PClassInfo2, classFlags, 116),
    FIELD(PClassInfo2, subCategories, 120),
    FIELD(PClassInfo2, vendor, 248),
    FIELD(PClassInfo2, version, 312),
    FIELD(PClassInfo2, sdkVersion, 376),
    // PClassInfoW: as PClassInfo2 with name, vendor, version, sdkVersion in char16  size 696
    FIELD(PClassInfoW, cid, 0),
    FIELD(PClassInfoW, cardinality, 16),
    FIELD(PClassInfoW, category, 20),
    FIELD(PClassInfoW, name, 52),
    FIELD(PClassInfoW, classFlags, 180),
    FIELD(PClassInfoW, subCategories, 184),
    FIELD(PClassInfoW, vendor, 312),
    FIELD(PClassInfoW, version, 440),
    FIELD(PClassInfoW, sdkVersion, 568),
    // BusInfo: 3 x int32, String128 (256 bytes), int32, uint32                  size 276
    FIELD(BusInfo, mediaType, 0),
    FIELD(BusInfo, direction, 4),
    FIELD(BusInfo, channelCount, 8),
    FIELD(BusInfo, name, 12),
    FIELD(BusInfo, busType, 268),
    FIELD(BusInfo, flags, 272),
    // RoutingInfo: 3 x int32                                                   size 12
    FIELD(RoutingInfo, mediaType, 0),
    FIELD(RoutingInfo, busIndex, 4),
    FIELD(RoutingInfo, channel, 8),
    // ParameterInfo: uint32, 3 x String128, int32, double (8-aligned), int32, int32  size 792
    FIELD(ParameterInfo, id, 0),
    FIELD(ParameterInfo, title, 4),
    FIELD(ParameterInfo, shortTitle, 260),
    FIELD(ParameterInfo, units, 516),
    FIELD(ParameterInfo, stepCount, 772),
    FIELD(ParameterInfo, defaultNormalizedValue, 776),
    FIELD(ParameterInfo, unitId, 784),
    FIELD(ParameterInfo, flags, 788),
    // ProcessSetup: 3 x int32, double (padding 12 to 16)                       size 24
    FIELD(ProcessSetup, processMode, 0),
    FIELD(ProcessSetup, symbolicSampleSize, 4),
    FIELD(ProcessSetup, maxSamplesPerBlock, 8),
    FIELD(ProcessSetup, sampleRate, 16),
    // AudioBusBuffers: int32 (padding 4 to 8), uint64, pointer union           size 24
    FIELD(AudioBusBuffers, numChannels, 0),
    FIELD(AudioBusBuffers, silenceFlags, 8),
    FIELD(AudioBusBuffers, channelBuffers32, 16),
    FIELD(AudioBusBuffers, channelBuffers64, 16),
    // ProcessData: 5 x int32 (padding 20 to 24), 7 pointers                     size 80
    FIELD(ProcessData, processMode, 0),
    FIELD(ProcessData, symbolicSampleSize, 4),
    FIELD(ProcessData, numSamples, 8),
    FIELD(ProcessData, numInputs, 12),
    FIELD(ProcessData, numOutputs, 16),
    FIELD(ProcessData, inputs, 24),
    FIELD(ProcessData, outputs, 32),
    FIELD(ProcessData, inputParameterChanges, 40),
    FIELD(ProcessData, outputParameterChanges, 48),
    FIELD(ProcessData, inputEvents, 56),
    FIELD(ProcessData, outputEvents, 64),
    FIELD(ProcessData, processContext, 72),
    // ProcessContext: uint32 (padding to 8), 9 x 8-byte fields, 2 x int32, Chord (4),
    // int32, FrameRate (8), int32 (padding to 112)                             size 112
    FIELD(ProcessContext, state, 0),
    FIELD(ProcessContext, sampleRate, 8),
    FIELD(ProcessContext, projectTimeSamples, 16),
    FIELD(ProcessContext, systemTime, 24),
    FIELD(ProcessContext, continousTimeSamples, 32),
    FIELD(ProcessContext, projectTimeMusic, 40),
    FIELD(ProcessContext, barPositionMusic, 48),
    FIELD(ProcessContext, cycleStartMusic, 56),
    FIELD(ProcessContext, cycleEndMusic, 64),
    FIELD(ProcessContext, tempo, 72),
    FIELD(ProcessContext, timeSigNumerator, 80),
    FIELD(ProcessContext, timeSigDenominator, 84),
    FIELD(ProcessContext, chord, 88),
    FIELD(ProcessContext, smpteOffsetSubframes, 92),
    FIELD(ProcessContext, frameRate, 96),
    FIELD(ProcessContext, samplesToNextClock, 104),
    // ViewRect: 4 x int32                                                      size 16
    FIELD(ViewRect, left, 0),
    FIELD(ViewRect, top, 4),
    FIELD(ViewRect, right, 8),
    FIELD(ViewRect, bottom, 12),
};
// clang-format on

#undef FIELD

TEST(Vst3StructLayout, FieldOffsetsMatchTheX86_64Layout) {
#if !defined(__x86_64__) && !defined(_M_X64)
  GTEST_SKIP() << "reference offsets are for x86_64";
#endif
  for (const FieldCase& c : kFieldCases) {
    EXPECT_EQ(c.actual, c.expected) << c.field;
  }
}

}  // namespace
