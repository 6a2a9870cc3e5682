#pragma once
// Decibels and nepers. A level of x dB is the amplitude ratio 10^(x / 20), whose natural
// logarithm is x * ln(10) / 20 nepers (Np); 1 Np is 20 / ln(10) = 8.685889638 dB. Each constant
// keeps the digits its users have always computed with, so that results stay the same to the bit.

// ln(10) / 20 to double precision: compBand's levels, thresholds and knees.
inline constexpr double kNepersPerDecibel = 0.11512925464970229;

// ln(10) / 20 to 13 digits: the plug-in's dB-to-factor conversion of its levels, exp(dB * this)
// ("Input level", "Output level", and the floor of the editor's band curves).
inline constexpr double kLevelNepersPerDecibel = 0.1151292546497;

// 20 / ln(10): a natural logarithm of an amplitude ratio times this is its level in dB.
inline constexpr double kDecibelsPerNeper = 8.685889638065037;
