#pragma once
// The process's one sound output and the mixer it plays. Opened at first use: the SDL
// device, opened off the caller's thread and opened again when lost; until it opens, and
// while it is away, the mix goes on silently at the pace of the wall clock (one log line
// says so).
#include <cstdint>
#include <functional>
#include <memory>

#include "SOUND/AudioMixer.h"
#include "SOUND/Platform/IAudioOutput.h"

namespace kestrin {

constexpr uint32_t kDefaultAudioRate = 44100;

std::shared_ptr<AudioMixer> GetAudioMixer();
// Makes the output GetAudioMixer opens; empty goes back to the SDL device. It is opened,
// watched and opened again in the same way.
using AudioOutputMaker = std::function<std::unique_ptr<IAudioOutput>()>;
void SetAudioOutputMaker(AudioOutputMaker maker);
// From now on a new mixer at rate plays through output (tests and the harness use a pull
// output). Buffers made before keep their old mixer, which nothing plays any more.
void UseAudioOutput(std::unique_ptr<IAudioOutput> output, uint32_t rate = kDefaultAudioRate);
// Closes the output; the next GetAudioMixer opens the default one again.
void CloseAudioOutput();

}  // namespace kestrin
