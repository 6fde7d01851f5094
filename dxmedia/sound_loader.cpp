#include "dxmedia/sound_loader.h"

#include <cstring>

#include "dxmedia/flat_array.h"
#include "dxmedia/ogg_vorbis.h"
#include "dxmedia/wav_reader.h"
#include "host/last_error.h"

namespace vok {

namespace {

IDirectSoundBuffer* createWithFlags(IDirectSound8* device, DSBUFFERDESC& description, DWORD flags) {
    description.dwFlags = flags;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(device->CreateSoundBuffer(&description, &buffer, nullptr))) {
        return nullptr;
    }
    return buffer;
}

// A secondary buffer with pan and rate control, or, where the device refuses those for
// this format, one with the plain sound flags. Null when both are refused.
IDirectSoundBuffer* createSoundBuffer(IDirectSound8* device, DWORD bytes, WAVEFORMATEX* format) {
    DSBUFFERDESC description;
    std::memset(&description, 0, sizeof description);
    description.dwSize = sizeof description;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = format;
    IDirectSoundBuffer* buffer = createWithFlags(device, description, kSoundControlFlags);
    return buffer != nullptr ? buffer : createWithFlags(device, description, kSoundBufferFlags);
}

// The buffer's bytes as one or two regions; the regions never take more than `bytes`.
struct Locked {
    IDirectSoundBuffer* buffer;
    uint8_t* region[2] = {};
    DWORD size[2] = {};
    bool locked = false;

    Locked(IDirectSoundBuffer* b, DWORD bytes) : buffer(b) {
        void* first = nullptr;
        void* second = nullptr;
        locked = SUCCEEDED(buffer->Lock(0, bytes, &first, &size[0], &second, &size[1], 0));
        if (!locked) return;
        region[0] = static_cast<uint8_t*>(first);
        region[1] = static_cast<uint8_t*>(second);
        if (region[0] == nullptr) size[0] = 0;
        if (size[0] > bytes) size[0] = bytes;
        if (region[1] == nullptr) size[1] = 0;
        if (size[1] > bytes - size[0]) size[1] = bytes - size[0];
    }
    ~Locked() {
        if (locked) buffer->Unlock(region[0], size[0], region[1], size[1]);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

uint32_t lengthInMilliseconds(uint64_t bytes, uint32_t bytesPerSecond) {
    if (bytesPerSecond == 0) return 0;
    const uint64_t ms = bytes * 1000 / bytesPerSecond;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : uint32_t(ms);
}

// The WAV file's sample bytes go from the file into the buffer, with no copy between.
IDirectSoundBuffer* loadWave(IDirectSound8* device, const char* fileName, SoundLoadError& why,
                             uint32_t* milliseconds) {
    if (!wavOpen(fileName)) {
        why = SoundLoadError::notWave; // the file itself opened
        return nullptr;
    }
    uint32_t size = wavReader.dataChunk.cksize;
    // The data cannot be larger than the file: a forged size allocates no more than that,
    // and the read still fails when the file runs out. The size is the opened file's own:
    // the name alone may lead to another file, since the platform's open also searches
    // other folders.
    uint32_t fileSize = 0;
    if (!wavFileSize(&fileSize)) {
        wavClose();
        why = SoundLoadError::noFile;
        return nullptr;
    }
    if (fileSize < size) size = fileSize;
    // The reader's record is the format as the platform takes it: the 18-byte header and
    // the cbSize extra bytes that the file carried behind it.
    WAVEFORMATEX* format = wavReader.waveFormat;
    IDirectSoundBuffer* buffer = createSoundBuffer(device, size, format);
    if (buffer == nullptr) {
        wavClose();
        why = SoundLoadError::refused;
        return nullptr;
    }
    bool read = false;
    {
        Locked lock(buffer, size);
        read = lock.locked;
        why = read ? SoundLoadError::notWave : SoundLoadError::refused;
        for (int i = 0; i < 2 && read; ++i) {
            uint32_t got = 0;
            read = lock.size[i] == 0 || (readData(wavReader.file, lock.size[i], lock.region[i],
                                                  &wavReader.dataChunk, &got) == S_OK &&
                                         got == lock.size[i]);
        }
    }
    if (read && milliseconds != nullptr) {
        *milliseconds = lengthInMilliseconds(size, format->nAvgBytesPerSec);
    }
    wavClose();
    if (!read) {
        buffer->Release();
        return nullptr;
    }
    why = SoundLoadError::none;
    return buffer;
}

// The whole of an open file, up to kMaxOggFileBytes.
bool readWhole(HMMIO file, FlatArray<uint8_t>* bytes, SoundLoadError& why) {
    why = SoundLoadError::notOgg;
    const LONG end = mmioSeek(file, 0, SEEK_END);
    if (end <= 0 || uint32_t(end) > kMaxOggFileBytes || mmioSeek(file, 0, SEEK_SET) != 0)
        return false;
    if (!bytes->resize(size_t(end))) {
        why = SoundLoadError::noMemory;
        return false;
    }
    return mmioRead(file, reinterpret_cast<HPSTR>(bytes->data()), end) == end;
}

IDirectSoundBuffer* loadOgg(IDirectSound8* device, const FlatArray<uint8_t>& file,
                            SoundLoadError& why, uint32_t* milliseconds) {
    PcmSound sound;
    if (!decodeOggVorbis(file.data(), file.size(), &sound)) {
        why = SoundLoadError::notOgg;
        return nullptr;
    }
    why = SoundLoadError::refused;
    WAVEFORMATEX format;
    std::memset(&format, 0, sizeof format);
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(sound.channels);
    format.nSamplesPerSec = sound.rate;
    format.nBlockAlign = WORD(sound.channels * sizeof(int16_t));
    format.nAvgBytesPerSec = sound.rate * format.nBlockAlign;
    format.wBitsPerSample = 16;
    const DWORD bytes = DWORD(sound.samples.size() * sizeof(int16_t));
    IDirectSoundBuffer* buffer = createSoundBuffer(device, bytes, &format);
    if (buffer == nullptr) return nullptr;
    bool copied = false;
    {
        Locked lock(buffer, bytes);
        copied = lock.locked;
        const uint8_t* from = reinterpret_cast<const uint8_t*>(sound.samples.data());
        for (int i = 0; i < 2 && copied; ++i) {
            if (lock.size[i] != 0) std::memcpy(lock.region[i], from, lock.size[i]);
            from += lock.size[i];
        }
    }
    if (!copied) {
        buffer->Release();
        return nullptr;
    }
    if (milliseconds != nullptr) {
        *milliseconds = lengthInMilliseconds(sound.frames(), sound.rate);
    }
    why = SoundLoadError::none;
    return buffer;
}

} // namespace

IDirectSoundBuffer* loadSound(IDirectSound8* device, const char* fileName, SoundLoadError* why,
                              uint32_t* milliseconds) {
    SoundLoadError ignored;
    SoundLoadError& reason = why != nullptr ? *why : ignored;
    reason = SoundLoadError::noFile;
    if (device == nullptr || fileName == nullptr) return nullptr;
    // The first bytes tell an Ogg file; anything else is read as a WAV file.
    HMMIO file = openSoundFile(fileName);
    if (file == nullptr) return nullptr;
    char magic[4] = {};
    const bool ogg = mmioRead(file, magic, LONG(sizeof magic)) == LONG(sizeof magic) &&
                     isOggData(reinterpret_cast<const uint8_t*>(magic), sizeof magic);
    if (!ogg) {
        mmioClose(file, 0);
        return loadWave(device, fileName, reason, milliseconds);
    }
    FlatArray<uint8_t> bytes;
    const bool read = readWhole(file, &bytes, reason);
    mmioClose(file, 0);
    return read ? loadOgg(device, bytes, reason, milliseconds) : nullptr;
}

int32_t failSoundLoad(const char* command, const char* fileName, SoundLoadError why) {
    if (fileName == nullptr) return fail(command, ": no file name");
    const char* end = "\" cannot be opened";
    switch (why) {
    case SoundLoadError::notWave:
        end = "\" is not a WAV file the sound slots play (PCM or a format of its own "
              "header, samples complete)";
        break;
    case SoundLoadError::notOgg:
        end = "\" is not an Ogg Vorbis file that plays (one whole stream, every page and its "
              "CRC intact, 1 or 2 channels, at most 256 MB of sound)";
        break;
    case SoundLoadError::noMemory:
        end = "\" does not fit in memory";
        break;
    case SoundLoadError::refused:
        end = "\": the sound device gives no buffer for its format";
        break;
    default:
        break;
    }
    return fail(command, ": \"", fileName, end);
}

} // namespace vok
