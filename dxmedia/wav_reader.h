#pragma once
// RIFF WAVE reader used by the sound slots: open, one read of the sample bytes, close.
// The lower layer works on handles and chunk records handed to it and reports S_OK or
// E_FAIL; the upper layer works on the module-wide reader and reports 1 or 0.
#include <cstdint>

#include "dxmedia/flat_array.h"
#include "platform/mmio.h"

namespace vok {

struct WavReader {
    HMMIO file = nullptr;
    MMCKINFO riffChunk{};
    MMCKINFO dataChunk{};               // cksize counts the sample bytes not yet read
    WAVEFORMATEX* waveFormat = nullptr; // 18-byte header and cbSize extra bytes
};

// The library's one reader.
extern WavReader wavReader;

// A sound file opened for buffered reading as the platform finds it by name (its search
// takes in other folders), or null. Names of MAX_PATH bytes or more are refused whole.
HMMIO openSoundFile(const char* fileName);
HRESULT openWaveFile(const char* fileName, HMMIO* file, WAVEFORMATEX** format, MMCKINFO* riff);
HRESULT readFormatChunk(HMMIO file, MMCKINFO* riff, WAVEFORMATEX** format);
HRESULT seekDataChunk(HMMIO file, MMCKINFO* data, const MMCKINFO* riff);
HRESULT readData(HMMIO file, uint32_t count, uint8_t* dest, MMCKINFO* data, uint32_t* bytesRead);

// A file still open is closed first. Names of MAX_PATH bytes or more are refused whole.
int wavOpen(const char* fileName);
// header: 18 bytes, or null. extraBytes, when given, receives the cbSize extra format
// bytes that follow the header in the file, so that a caller can hand the whole format on.
// Header and extra bytes are written on success only. Without an open file and its
// format record (no wavOpen, or a second read) it fails and writes nothing at all.
int wavRead(uint32_t count, uint8_t* dest, uint32_t* bytesRead, WAVEFORMATEX* header,
            FlatArray<uint8_t>* extraBytes = nullptr);
// The size in bytes of the open file, measured through the file itself (a seek to its end
// and back), so that it is always the file being read. 0 without an open file, or when the
// file cannot be measured or put back where it stood.
int wavFileSize(uint32_t* size);
// Also releases a format record that no read has handed out.
int wavClose();

} // namespace vok
