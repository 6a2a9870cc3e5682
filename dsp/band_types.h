#pragma once
// Small enumerations shared by the plug-in core and the band classes.

// Which component of a stereo pair a band filters.
enum SourceMode { kSourceStereo = 0, kSourceMid = 1, kSourceSide = 2 };

// The filter types of an eqBand. Each pairs a main design with the design used while soloed
// (see the type table in eq_band.h).
enum FilterType {
  kButterworthLowPass = 0,
  kButterworthHighPass = 1,
  kRbjBandShelf = 2,
  kButterworthBandShelf = 3,
  kRbjLowShelf = 4,
  kButterworthLowShelf = 5,
  kRbjHighShelf = 6,
  kButterworthHighShelf = 7,
  kRbjBandPass = 8,
  kButterworthBandPass = 9,
  kRbjBandStop = 10,
  kRbjAllPass = 11
};

constexpr int kFilterTypeCount = 12;
