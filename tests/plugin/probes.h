/*
 * Gives the plug-in tests direct read and write access to internal members of TavrikCorvel, eqBand
 * and compBand through static functions. Atomic members are read with load() and written with
 * store(). The setters skip the plug-in's normal change path, so a test can force states that the
 * parameters never produce, such as two bands soloed at once or a seeded block gain.
 * applyPendingChanges runs the step the audio thread takes at the start of a block, so probes of
 * the processing state reflect parameter changes only after it has been called.
 */
#pragma once
// White-box access to the plug-in object and the band classes, for the plug-in's tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/tavrik_corvel.h"

// White-box access to the plug-in object.
struct TavrikCorvelProbe {
  static int cachedChannels(const TavrikCorvel& p) { return p.cachedChannels; }
  static int cachedBlockSize(const TavrikCorvel& p) { return p.cachedBlockSize; }
  static int cachedSampleRate(const TavrikCorvel& p) { return p.cachedSampleRate; }
  static int oversamplingRate(const TavrikCorvel& p) { return p.oversamplingRate; }
  static double postGain(const TavrikCorvel& p) { return p.postGain; }
  // resetPending is atomic, so tests can raise or clear the reset request across threads, just as
  // the plug-in itself does.
  static bool resetPending(const TavrikCorvel& p) { return p.resetPending.load(); }
  static void setResetPending(TavrikCorvel& p, bool on) { p.resetPending.store(on); }
  static bool bandSolo(const TavrikCorvel& p, int b) { return p.bandSolo[b]; }
  static bool bandBypass(const TavrikCorvel& p, int b) { return p.bandBypass[b]; }
  static bool bandExpand(const TavrikCorvel& p, int b) { return p.bandExpand[b]; }
  // Writes the flag directly, bypassing the exclusive Solo switches.
  static void setBandSolo(TavrikCorvel& p, int b, bool on) { p.bandSolo[b] = on; }
  static double inputGain(const TavrikCorvel& p) { return p.inputGain; }
  static double outputGain(const TavrikCorvel& p) { return p.outputGain; }
  static double bandGainDb(const TavrikCorvel& p, int b) { return p.bandGainDb[b]; }
  // Indexes band b, then channel c, with no bounds check.
  static double* bandBuffer(TavrikCorvel& p, int b, int c) { return p.bandBuffers[b][c].get(); }
  static std::size_t bandBufferCount(const TavrikCorvel& p, int b) { return p.bandBuffers[b].size(); }
  static tc::fw::Oversampler& oversampler(TavrikCorvel& p) { return p.oversampler; }
  static int uiMode(const TavrikCorvel& p) { return p.uiMode; }
  static const std::vector<std::string>& userPresetNames(const TavrikCorvel& p) { return p.userPresetNames; }
  // Calls the plug-in's own preset file routines directly, so the tests do not have to go through
  // the page.
  static void saveUserPreset(TavrikCorvel& p, std::string_view name) { p.SaveUserPreset(name); }
  static void loadUserPreset(TavrikCorvel& p, std::string_view name) { p.LoadUserPreset(name); }
  // Each of these three dereferences the stored per-band pointer and hands back a mutable
  // reference, so a test can both inspect the band and drive it.
  static eqBand& crossover(TavrikCorvel& p, int b) { return *p.crossoverFilters[b]; }
  static eqBand& shelf(TavrikCorvel& p, int b) { return *p.dynamicShelves[b]; }
  static compBand& compressor(TavrikCorvel& p, int b) { return *p.compressors[b]; }
  // sliceCount grows by one per processed slice, so a test can take the difference across one
  // block.
  static std::uint64_t sliceCount(const TavrikCorvel& p) { return p.sliceCount; }
  static int lastSliceFrames(const TavrikCorvel& p) { return p.lastSliceFrames; }
  static int resetCount(const TavrikCorvel& p) { return p.resetCount; }
  static std::uint64_t curveSetsComputed(const TavrikCorvel& p) { return p.curveSetsComputed; }
  // What the audio thread does at the start of a block: the processing takes every parameter
  // change made since the last one.
  static void applyPendingChanges(TavrikCorvel& p) { p.ApplyPendingChanges(); }
  // Counts the changes that are waiting for the next applyPendingChanges.
  static std::uint64_t pendingChanges(const TavrikCorvel& p) { return p.pendingChanges.load(); }
  static double shelfGainDb(const TavrikCorvel& p, int b) { return p.shelfGainDb[b]; }
};

// White-box access to the band classes (the members the plug-in configures).
struct eqBandProbe {
  static int sampleRate(const eqBand& b) { return b.sampleRate; }
  static int channels(const eqBand& b) { return b.channels; }
  static int order(const eqBand& b) { return b.order; }
  static double q(const eqBand& b) { return b.q; }
  static double gainDb(const eqBand& b) { return b.gainDb; }
};
struct compBandTestAccess {
  static int sampleRate(const compBand& c) { return c.sampleRateHz; }
  // This is the size of the compressor's mono work buffer, which follows the length of the last
  // block processed.
  static std::size_t blockSize(const compBand& c) { return c.monoBuffer.size(); }
  static int channels(const compBand& c) { return c.channelCount; }
  static double attackMs(const compBand& c) { return c.attackMs.load(); }
  static double releaseMs(const compBand& c) { return c.releaseMs.load(); }
  static double thresholdNp(const compBand& c) { return c.thresholdNp.load(); }
  static double slope(const compBand& c) { return c.slope.load(); }
  static double kneeNp(const compBand& c) { return c.kneeNp.load(); }
  static bool autoAttack(const compBand& c) { return c.autoAttack.load(); }
  static bool autoRelease(const compBand& c) { return c.autoRelease.load(); }
  static bool autoRatio(const compBand& c) { return c.autoRatio.load(); }
  static bool autoThreshold(const compBand& c) { return c.autoThreshold.load(); }
  // A band's Bypass skips its compressor, so a gain stored here is left in place and is what the
  // shelf gain rule sees for that slice.
  static void setBlockGain(compBand& c, double gain) { c.blockGain.store(gain); }
};
