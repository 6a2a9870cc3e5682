#pragma once
// BypassFade: where a bypass stands between a plug-in's processed output and its bypassed signal
// (the input delayed by the reported latency, which lines up with the processed output). Each
// switch is a crossfade over kFadeSeconds with the raised-cosine (Hann) weight of the bypassed
// signal, d = (1 - cos(pi p / F)) / 2 at p frames into a fade of F frames: d and 1 - d add up to 1
// (no dip where the two sides agree, as a processed signal and its input largely do), and both
// start and end with zero slope, so no step is made. A switch back during a fade turns it round
// from where it stands. After a fade toward the bypass,
// the output is the bypassed signal itself, bit for bit.
//
// A stream that starts bypassed (its first block, or the first after Restart) is bypassed at once:
// there is no processed output before it to fade from.
//
// PluginBase::ApplyBypass mixes a block by it; the host's bypass and a plug-in's own bypass each
// have one.
//
// Threads: the fade belongs to the audio thread (while nothing processes, the host's set-up calls).
// Its state is a few plain members; nothing allocates, locks or waits.

namespace tc::fw {

class BypassFade {
 public:
  // The length of a fade: 5 ms, short enough for an A/B comparison, long enough not to click.
  static constexpr double kFadeSeconds = 0.005;
  // The longest fade, in frames (5 ms up to a host rate of about 819 kHz).
  static constexpr int kMaxFadeFrames = 4096;
  // The frames of a fade at a host rate: kFadeSeconds of it, rounded, at least 1 (a switch at
  // once: the first frame is already the other side's) and at most kMaxFadeFrames.
  static int FramesAt(double sampleRate);

  // What one block does: its first mixedFrames frames mix the two sides; the rest is the bypassed
  // signal when the fade heads toward the bypass, the processed output otherwise.
  struct Block {
    int mixedFrames = 0;
    bool towardBypass = false;
    int startFrames = 0;  // where the fade stood before the block: frames toward the bypass
  };

  explicit BypassFade(double sampleRate) : mFadeFrames(FramesAt(sampleRate)) {}

  // The stream starts again at `sampleRate` (set-up, processing switched off): the next block
  // takes its bypass state as it is, without a fade. [audio-thread], or the host's set-up calls.
  void Restart(double sampleRate);
  // [audio-thread] The block of nFrames (> 0) frames that begins now, bypassed or not; the fade
  // moves on past it.
  Block Begin(bool bypassed, int nFrames);
  // The bypassed signal's weight at frame i (below block.mixedFrames) of a block.
  double BypassedWeight(const Block& block, int i) const;
  // Frames of a fade at the rate of the last Restart (or of construction).
  int FadeFrames() const { return mFadeFrames; }

 private:
  int mFadeFrames = 1;
  // Frames toward the bypass: 0 processed, mFadeFrames bypassed, a fade between them.
  int mPosition = 0;
  // The next block takes its bypass state as it is.
  bool mFresh = true;
};

}  // namespace tc::fw
