#pragma once
// The AAX description of TavrikCorvel and its creation callback.

#include "platform/aax/aax_interfaces.h"
#include "platform/aax/effect_parameters.h"
#include "platform/framework/config.h"

// Describes the one effect to the host's collection: names, category 64, one processing
// component per channel configuration of "1-1 2-2", the two creation callbacks, the effect
// identifier, manufacturer name and package version. Returns the collected AAX result (0 on
// success), AAX_ERROR_NULL_OBJECT when the host gives no descriptor.
AAX_Result DescribeAAXEffect(AAX_ICollection* collection);

// Fills `setup` with the values of one channel configuration.
void DescribeAAXComponent(const tc::fw::ChannelConfig& config, AAX_CTypeID nativeTypeId, AAX_CTypeID audioSuiteTypeId,
                          AAX_ComponentSetup& setup);

// The effect-parameters creation callback: one TavrikCorvel, made by CreatePluginInstance,
// presented as an AAX effect. The host owns the result.
AAX_CEffectParameters* CreateAAXEffectParameters();

// Values compiled into the description.
inline constexpr const char* kAAXEffectId = "com.Tavrik.aax.TavrikCorvel";
inline constexpr const char* kAAXManufacturerName = "Tavrik";
inline constexpr std::uint32_t kAAXCategory = 64;
