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

// Stem formats: (layout index << 16) | channel count. Only the formats this plug-in describes
// are declared; every other channel count maps to None.
enum AAX_EStemFormat : std::uint32_t {
  AAX_eStemFormat_Mono = (0u << 16) | 1u,
  AAX_eStemFormat_Stereo = (1u << 16) | 2u,
  AAX_eStemFormat_None = 0xFF9C0000u,
};

// Four-character code, most significant byte first ("IEF1").
constexpr AAX_CTypeID AAX_FourCC(const char (&code)[5]) {
  return (static_cast<AAX_CTypeID>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<AAX_CTypeID>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<AAX_CTypeID>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<AAX_CTypeID>(static_cast<unsigned char>(code[3]));
}

// The stem format for a bus of `channels` channels: mono for 1, stereo for 2, None otherwise.
AAX_EStemFormat StemFormatForChannelCount(int channels);
