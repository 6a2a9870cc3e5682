#pragma once
// The AAX values this code base exchanges with an AAX host: result codes, type IDs, procedure
// identifiers and stem formats. Numeric values are those the AAX binary interface publishes.

#include <cstdint>

using AAX_Result = std::int32_t;
using AAX_CTypeID = std::uint32_t;
using AAX_CPropertyValue = std::int32_t;

enum AAX_EError : AAX_Result {
  AAX_SUCCESS = 0,
  AAX_ERROR_INVALID_PARAMETER_ID = -20001,
  AAX_ERROR_INVALID_STRING_CONVERSION = -20002,
  AAX_ERROR_INVALID_METER_INDEX = -20003,
  AAX_ERROR_NULL_OBJECT = -20004,
};

// Identifiers under which the creation callbacks are registered with a descriptor.
enum AAX_EProcPtrID : std::int32_t {
  kAAX_ProcPtrID_Create_EffectParameters = 0,
  kAAX_ProcPtrID_Create_EffectGUI = 1,
};

// Stem formats: (layout index << 16) | channel count.
enum AAX_EStemFormat : std::uint32_t {
  AAX_eStemFormat_Mono = (0u << 16) | 1u,
  AAX_eStemFormat_Stereo = (1u << 16) | 2u,
  AAX_eStemFormat_LCR = (2u << 16) | 3u,
  AAX_eStemFormat_LCRS = (3u << 16) | 4u,
  AAX_eStemFormat_Quad = (4u << 16) | 4u,
  AAX_eStemFormat_5_0 = (5u << 16) | 5u,
  AAX_eStemFormat_5_1 = (6u << 16) | 6u,
  AAX_eStemFormat_6_0 = (7u << 16) | 6u,
  AAX_eStemFormat_6_1 = (8u << 16) | 7u,
  AAX_eStemFormat_7_0_SDDS = (9u << 16) | 7u,
  AAX_eStemFormat_7_1_SDDS = (10u << 16) | 8u,
  AAX_eStemFormat_7_0_DTS = (11u << 16) | 7u,
  AAX_eStemFormat_7_1_DTS = (12u << 16) | 8u,
  AAX_eStemFormat_7_1_2 = (19u << 16) | 10u,
  AAX_eStemFormat_None = 0xFF9C0000u,
};

// Four-character code, most significant byte first ("IEF1").
constexpr AAX_CTypeID AAX_FourCC(const char (&code)[5]) {
  return (static_cast<AAX_CTypeID>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<AAX_CTypeID>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<AAX_CTypeID>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<AAX_CTypeID>(static_cast<unsigned char>(code[3]));
}

// The stem format for a bus of `channels` channels: the entries for 1 to 16 channels (several of
// them None), None for any other count.
AAX_EStemFormat StemFormatForChannelCount(int channels);
