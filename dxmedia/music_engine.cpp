#include "dxmedia/music_engine.h"
#include "host/last_error.h"

#include <cwchar>

#include "dxmedia/com_release.h"
#include "dxmedia/wide_path.h"
#include "host/result.h"
#include "platform/system_sounds.h"

namespace vok {

MusicEngine musicEngine;

namespace {

constexpr const char* kNotReady =
    ": the music engine is not set up; call vok_dminit (a failed play gives it back)";

bool isReady() {
    return musicEngine.loader != nullptr && musicEngine.performance != nullptr;
}

void uninitializeCom() {
    if (musicEngine.comInitialized) {
        musicEngine.comInitialized = false;
        CoUninitialize();
    }
}

// The failure path of a play or change: the engine goes Idle and gives back everything,
// the segment left behind and its COM initialisation included.
void teardown() {
    MusicEngine& e = musicEngine;
    if (e.performance != nullptr) {
        e.performance->CloseDown();
        release(e.performance);
    }
    release(e.loader);
    release(e.segment);
    uninitializeCom();
}

void stopAll() {
    musicEngine.performance->Stop(nullptr, nullptr, 0, 0);
}

// Wine 8's loader keeps its search directory in a buffer of MAX_PATH bytes rather than
// wide characters: a longer directory overruns it, and the next load crashes the host.
constexpr size_t kWineLoaderDirectoryChars = MAX_PATH / sizeof(wchar_t) - 1;

// The current directory as the loader's search directory; 0 for none. Windows gets the
// directory as it is. Under Wine one too long for its loader goes in its short form,
// which names the same directory, or, when even that does not fit, not at all.
int searchDirectory(wchar_t (&directory)[kPathChars]) {
    if (!currentDirectoryWide(directory)) return 0;
    if (!runsUnderWine() || wcslen(directory) <= kWineLoaderDirectoryChars) return 1;
    wchar_t shortForm[kPathChars];
    const DWORD length = GetShortPathNameW(directory, shortForm, kPathChars);
    if (length == 0 || length > kWineLoaderDirectoryChars) return 0;
    wmemcpy(directory, shortForm, length + 1);
    return 1;
}

// Loads, prepares and starts a file; the shared steps of a play and a change, whose
// name the sentence of a failure starts with.
int32_t loadAndPlay(const char* command, int32_t repeat, const char* fileName,
                    int32_t masterVolume) {
    MusicEngine& e = musicEngine;
    wchar_t name[kPathChars];
    if (!widePath(fileName, name)) {
        teardown();
        return fail(command,
                    fileName == nullptr ? ": no file name" : ": the file name is too long");
    }
    void* loaded = nullptr;
    if (FAILED(e.loader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8,
                                            name, &loaded)) ||
        loaded == nullptr) {
        teardown();
        return fail(command, ": \"", fileName, "\" cannot be opened or is no music file");
    }
    // The segment this load replaces is never used again.
    release(e.segment);
    e.segment = static_cast<IDirectMusicSegment8*>(loaded);
    if (FAILED(e.segment->SetParam(GUID_StandardMIDIFile, 0xFFFFFFFF, 0, 0, nullptr))) {
        teardown();
        return fail(command, ": the engine cannot prepare \"", fileName, "\" as a MIDI file");
    }
    e.segment->Download(e.performance);
    if (masterVolume < kMasterVolumeMin || masterVolume > kMasterVolumeMax) {
        teardown();
        fail(command, ": the master volume is outside -100000..1000");
        return kVolumeOutOfRange;
    }
    LONG volume = masterVolume;
    if (FAILED(e.performance->SetGlobalParam(GUID_PerfMasterVolume, &volume, sizeof volume))) {
        teardown();
        return fail(command, ": the engine refuses the master volume");
    }
    float tempo = 1.0f;
    if (FAILED(e.performance->SetGlobalParam(GUID_PerfMasterTempo, &tempo, sizeof tempo))) {
        teardown();
        return fail(command, ": the engine refuses the tempo");
    }
    if (repeat == 1) {
        e.segment->SetRepeats(DMUS_SEG_REPEAT_INFINITE);
    }
    e.performance->PlaySegmentEx(e.segment, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr);
    return kOk;
}

// Gives back a whole engine, ready or loaded, as a close does.
void closeEngine() {
    MusicEngine& e = musicEngine;
    if (e.performance != nullptr) {
        stopAll();
        e.performance->CloseDown();
    }
    release(e.segment);
    release(e.performance);
    release(e.loader);
    uninitializeCom();
}

} // namespace

} // namespace vok

using vok::musicEngine;

VOK_COMMAND vok_dminit(int32_t, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    // A second init gives back the engine it replaces.
    vok::closeEngine();
    musicEngine.comInitialized = SUCCEEDED(CoInitialize(nullptr));
    void* object = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectMusicLoader, nullptr,
                                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IDirectMusicLoader8, &object)) ||
        object == nullptr) {
        vok::uninitializeCom();
        return vok::fail("vok_dminit: the system has no music loader");
    }
    musicEngine.loader = static_cast<IDirectMusicLoader8*>(object);
    object = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr,
                                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IDirectMusicPerformance8, &object)) ||
        object == nullptr) {
        vok::release(musicEngine.loader);
        vok::uninitializeCom();
        return vok::fail("vok_dminit: the system has no music performance");
    }
    musicEngine.performance = static_cast<IDirectMusicPerformance8*>(object);
    if (FAILED(musicEngine.performance->InitAudio(
            nullptr, nullptr, nullptr, DMUS_APATH_SHARED_STEREOPLUSREVERB,
            vok::kPerformanceChannels, DMUS_AUDIOF_ALL, nullptr))) {
        // Its audio never came up, so there is nothing to close down.
        vok::release(musicEngine.performance);
        vok::release(musicEngine.loader);
        vok::uninitializeCom();
        return vok::fail("vok_dminit: the music performance's audio does not start "
                         "(no sound device?)");
    }
    // A directory that does not fit is not handed on cut short, which would search
    // somewhere else: the engine then has no search directory, and only absolute names load.
    wchar_t directory[vok::kPathChars];
    if (vok::searchDirectory(directory)) {
        musicEngine.loader->SetSearchDirectory(GUID_DirectMusicAllTypes, directory, FALSE);
    }
    return vok::kOk;
}

VOK_COMMAND vok_dmplay(int32_t repeat, const char* fileName, int32_t masterVolume, int32_t) {
    vok::CommandLock lock;
    if (!vok::isReady()) return vok::fail("vok_dmplay", vok::kNotReady);
    return vok::loadAndPlay("vok_dmplay", repeat, fileName, masterVolume);
}

VOK_COMMAND vok_dmchg(int32_t repeat, const char* fileName, int32_t masterVolume, int32_t) {
    vok::CommandLock lock;
    if (!vok::isReady()) return vok::fail("vok_dmchg", vok::kNotReady);
    vok::stopAll();
    vok::release(musicEngine.segment);
    return vok::loadAndPlay("vok_dmchg", repeat, fileName, masterVolume);
}

VOK_COMMAND vok_dmstop(int32_t, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (musicEngine.performance == nullptr) return vok::fail("vok_dmstop", vok::kNotReady);
    vok::stopAll();
    return vok::kOk;
}

VOK_COMMAND vok_dmclose(int32_t, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (musicEngine.loader == nullptr || musicEngine.performance == nullptr ||
        musicEngine.segment == nullptr) {
        return vok::fail(musicEngine.performance == nullptr
                             ? "vok_dmclose: the music engine is not set up"
                             : "vok_dmclose: no music has been loaded since vok_dminit");
    }
    vok::closeEngine();
    return vok::kOk;
}

VOK_COMMAND vok_dmstat(int32_t, int32_t, int32_t, int32_t) {
    vok::CommandLock lock;
    if (!vok::isReady()) return vok::fail("vok_dmstat", vok::kNotReady);
    // Ready, the segment is the one the last successful play or change started: every
    // failure after a load tears the engine down.
    if (musicEngine.segment == nullptr) {
        return 0;
    }
    return musicEngine.performance->IsPlaying(musicEngine.segment, nullptr) == S_OK ? 1 : 0;
}
