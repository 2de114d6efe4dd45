/*
 * Keeps one process-wide mixer and the output that drives it, both guarded by a single mutex.
 * GetAudioMixer builds them on first use, taking the device from the installed maker or from SDL
 * and wrapping it in a reopening output. UseAudioOutput swaps in a given output that opens at
 * once, and CloseAudioOutput tears both down.
 */
#include "SOUND/AudioSystem.h"

#include <mutex>
#include <string>

#include "CORE/CLogWindow.h"
#include "SOUND/Platform/ReopeningAudioOutput.h"
#include "SOUND/Platform/SdlAudioOutput.h"

namespace kestrin {

namespace {

struct SAudioSystem {
    std::mutex mutex;
    std::shared_ptr<AudioMixer> mixer;
    std::unique_ptr<IAudioOutput> output;

    void Close() {
        // The output is closed before the mixer is dropped, since the mixer must outlive Close.
        if (output) output->Close();
        output.reset();
        mixer.reset();
    }
    ~SAudioSystem() { Close(); }
};

SAudioSystem& System() {
    static SAudioSystem system;
    return system;
}

AudioOutputMaker& Maker() {
    static AudioOutputMaker maker;
    return maker;
}

}  // namespace

std::shared_ptr<AudioMixer> GetAudioMixer() {
    SAudioSystem& s = System();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.mixer) return s.mixer;
    s.mixer = std::make_shared<AudioMixer>(kDefaultAudioRate);
    std::unique_ptr<IAudioOutput> device;
    if (Maker()) device = Maker()();
    if (!device) device.reset(new SdlAudioOutput());
    // The device opens on a thread of its own: an audio server that does not answer never
    // holds the frame that plays the first sound.
    s.output.reset(new ReopeningAudioOutput(std::move(device)));
    std::string error;
    // The mixer is returned whatever Open reports.
    s.output->Open(*s.mixer, error);
    return s.mixer;
}

void SetAudioOutputMaker(AudioOutputMaker maker) {
    SAudioSystem& s = System();
    std::lock_guard<std::mutex> lock(s.mutex);
    Maker() = std::move(maker);
}

void UseAudioOutput(std::unique_ptr<IAudioOutput> output, uint32_t rate) {
    SAudioSystem& s = System();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The old output stops pulling before its mixer is released.
    s.Close();
    if (!output) return;
    s.mixer = std::make_shared<AudioMixer>(rate);
    std::string error;
    if (output->Open(*s.mixer, error)) {
        Log(ELogLevel::Error, "sound", "the audio output cannot be opened (%s)", error.c_str());
        // Dropping the mixer lets the next GetAudioMixer build a default one.
        s.mixer.reset();
        return;
    }
    s.output = std::move(output);
}

void CloseAudioOutput() {
    SAudioSystem& s = System();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.Close();
}

}  // namespace kestrin
