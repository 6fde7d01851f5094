// RIFF WAVE reader: the outer chunk, the format chunk, the data chunk and one copy of the
// sample bytes, over the platform's buffered file input.
#include "dxmedia/wav_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "dxmedia/wav_format.h"
#include "platform/byte_order.h"

namespace vok {

WavReader wavReader;

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
constexpr uint32_t kFormatBaseBytes = 16; // the fields before cbSize
constexpr uint32_t kHeaderBytes = sizeof(WAVEFORMATEX);
// Form type, then the first sub-chunk.
constexpr DWORD kFormTypeBytes = 4;

constexpr DWORD kChunkHeaderBytes = 8;
// One read of the platform takes a LONG count.
constexpr uint32_t kLargestRead = 1u << 30;

void releaseFormat(WAVEFORMATEX*& format) {
    std::free(format);
    format = nullptr;
}

// The file's size through the file itself; the position is put back where it stood.
bool measureFile(HMMIO file, LONG* size) {
    const LONG here = mmioSeek(file, 0, SEEK_CUR);
    if (here == -1) return false;
    const LONG end = mmioSeek(file, 0, SEEK_END);
    if (mmioSeek(file, here, SEEK_SET) != here || end == -1) return false;
    *size = end;
    return true;
}

// Enters the first sub-chunk of the RIFF chunk with the id `id`, walking the chunk
// headers one at a time from the first sub-chunk: the file then stands at the chunk's
// first data byte. Offsets are 32-bit sums that wrap, as the platform's chunk calls have
// them. A step that does not move forward (a size that wraps back onto its own header or
// before it) or that runs past the end of the file ends the walk, so no forged size can
// make it go on for ever. The walk may run on past a RIFF size that ends early, as the
// platform's own search does; it starts only inside the RIFF chunk.
HRESULT findChunk(HMMIO file, FOURCC id, const MMCKINFO* riff, MMCKINFO* found) {
    LONG fileSize = 0;
    if (!measureFile(file, &fileSize)) return E_FAIL;
    const DWORD end = DWORD(fileSize);
    DWORD at = riff->dwDataOffset + kFormTypeBytes;
    if (at >= riff->dwDataOffset + riff->cksize) return E_FAIL;
    for (;;) {
        if (at > end || end - at < kChunkHeaderBytes) return E_FAIL;
        if (mmioSeek(file, LONG(at), SEEK_SET) != LONG(at)) return E_FAIL;
        uint8_t head[kChunkHeaderBytes];
        if (mmioRead(file, reinterpret_cast<HPSTR>(head), LONG(sizeof head)) != LONG(sizeof head))
            return E_FAIL;
        const FOURCC ckid = le32(head);
        const DWORD cksize = le32(head + 4);
        if (ckid == id) {
            *found = MMCKINFO{};
            found->ckid = ckid;
            found->cksize = cksize;
            found->dwDataOffset = at + kChunkHeaderBytes;
            return S_OK;
        }
        // A chunk of odd size is followed by its pad byte.
        const DWORD next = at + kChunkHeaderBytes + cksize + (cksize & 1);
        if (next <= at || next > end) return E_FAIL;
        at = next;
    }
}

} // namespace

HRESULT readFormatChunk(HMMIO file, MMCKINFO* riff, WAVEFORMATEX** format) {
    *format = nullptr;
    *riff = MMCKINFO{}; // a short file must not leave an earlier file's form type behind
    if (mmioDescend(file, riff, nullptr, 0) != MMSYSERR_NOERROR) return E_FAIL;
    if (riff->ckid != FOURCC_RIFF || riff->fccType != kWave) return E_FAIL;

    MMCKINFO fmt{};
    if (findChunk(file, kFmt, riff, &fmt) != S_OK) return E_FAIL;
    if (fmt.cksize < kFormatBaseBytes) return E_FAIL;

    uint8_t base[kFormatBaseBytes];
    if (mmioRead(file, reinterpret_cast<HPSTR>(base), LONG(sizeof base)) != LONG(sizeof base))
        return E_FAIL;
    const uint16_t tag = le16(base);

    WAVEFORMATEX* record;
    if (tag == WAVE_FORMAT_PCM) {
        // PCM carries no extra bytes, whatever the chunk holds after the first 16.
        record = static_cast<WAVEFORMATEX*>(std::malloc(kHeaderBytes));
        if (record == nullptr) return E_FAIL;
        std::memcpy(record, base, sizeof base);
        record->cbSize = 0;
    } else {
        uint8_t sizeBytes[2];
        if (mmioRead(file, reinterpret_cast<HPSTR>(sizeBytes), 2) != 2) return E_FAIL;
        // At most 65535: the record's size is bounded whatever the file claims, and the
        // bytes are read into it only as far as the file has them.
        const uint16_t extra = le16(sizeBytes);
        record = static_cast<WAVEFORMATEX*>(std::malloc(kHeaderBytes + extra));
        if (record == nullptr) return E_FAIL;
        std::memcpy(record, base, sizeof base);
        record->cbSize = extra;
        if (extra != 0) {
            HPSTR tail = reinterpret_cast<HPSTR>(record) + kHeaderBytes;
            if (mmioRead(file, tail, LONG(extra)) != LONG(extra)) {
                releaseFormat(record);
                return E_FAIL;
            }
        }
    }
    // The chunk is taken as far as the fields above; its size matters only to a walk that
    // steps over it, which the search for the data chunk does from the first sub-chunk.
    if (!isPlayableFormat(*record)) {
        releaseFormat(record);
        return E_FAIL;
    }
    *format = record;
    return S_OK;
}

HMMIO openSoundFile(const char* fileName) {
    // The platform takes a writable name of at most MAX_PATH bytes with its terminator; a
    // longer one is refused rather than cut to a name that may open another file.
    if (fileName == nullptr) return nullptr;
    const size_t length = strnlen(fileName, MAX_PATH);
    if (length == MAX_PATH) return nullptr;
    char name[MAX_PATH];
    std::memcpy(name, fileName, length + 1);
    return mmioOpenA(name, nullptr, MMIO_READ | MMIO_ALLOCBUF);
}

HRESULT openWaveFile(const char* fileName, HMMIO* file, WAVEFORMATEX** format, MMCKINFO* riff) {
    *format = nullptr;
    HMMIO opened = openSoundFile(fileName);
    if (opened == nullptr) return E_FAIL;
    if (readFormatChunk(opened, riff, format) != S_OK) {
        mmioClose(opened, 0);
        return E_FAIL;
    }
    *file = opened;
    return S_OK;
}

HRESULT seekDataChunk(HMMIO file, MMCKINFO* data, const MMCKINFO* riff) {
    return findChunk(file, kData, riff, data);
}

HRESULT readData(HMMIO file, uint32_t count, uint8_t* dest, MMCKINFO* data, uint32_t* bytesRead) {
    *bytesRead = 0;
    MMIOINFO info;
    if (mmioGetInfo(file, &info, 0) != MMSYSERR_NOERROR) return E_FAIL;
    if (count > data->cksize) count = data->cksize;
    data->cksize -= count;

    // What the buffer already holds is taken first; the rest goes from the file straight
    // into dest. Read through the buffer, every byte would be copied twice.
    uint32_t done = 0;
    if (info.pchBuffer != nullptr) {
        const size_t buffered = size_t(info.pchEndRead - info.pchNext);
        const size_t run = count < buffered ? count : buffered;
        if (run != 0) std::memcpy(dest, info.pchNext, run);
        info.pchNext += run;
        done = uint32_t(run);
        if (mmioSetInfo(file, &info, 0) != MMSYSERR_NOERROR) return E_FAIL;
        if (done < count) {
            // Unbuffered from here on; the platform's switch may leave the position at the
            // end of what it had read ahead, so the position is set again.
            const LONG here = mmioSeek(file, 0, SEEK_CUR);
            if (here == -1 || mmioSetBuffer(file, nullptr, 0, 0) != MMSYSERR_NOERROR ||
                mmioSeek(file, here, SEEK_SET) != here)
                return E_FAIL;
        }
    }
    while (done < count) {
        const uint32_t left = count - done;
        const LONG run = LONG(left < kLargestRead ? left : kLargestRead);
        const LONG got = mmioRead(file, reinterpret_cast<HPSTR>(dest + done), run);
        if (got <= 0 || got > run) return E_FAIL; // the file has ended, or a read error
        done += uint32_t(got);
    }
    *bytesRead = count;
    return S_OK;
}

int wavOpen(const char* fileName) {
    // Out of order: an earlier file still open is given back first, so that nothing leaks
    // and the new file is the one read.
    if (wavReader.file != nullptr || wavReader.waveFormat != nullptr) wavClose();
    wavReader.waveFormat = nullptr;
    HMMIO file = nullptr;
    if (openWaveFile(fileName, &file, &wavReader.waveFormat, &wavReader.riffChunk) != S_OK)
        return 0;
    wavReader.file = file;
    if (seekDataChunk(wavReader.file, &wavReader.dataChunk, &wavReader.riffChunk) != S_OK) {
        mmioClose(wavReader.file, 0);
        wavReader.file = nullptr;
        releaseFormat(wavReader.waveFormat);
        wavReader.dataChunk = MMCKINFO{};
        return 0;
    }
    return 1;
}

int wavRead(uint32_t count, uint8_t* dest, uint32_t* bytesRead, WAVEFORMATEX* header,
            FlatArray<uint8_t>* extraBytes) {
    // Without an open file and its record there is nothing to read or hand out.
    if (wavReader.file == nullptr || wavReader.waveFormat == nullptr) return 0;
    if (bytesRead == nullptr || (dest == nullptr && count != 0)) {
        releaseFormat(wavReader.waveFormat);
        return 0;
    }
    if (readData(wavReader.file, count, dest, &wavReader.dataChunk, bytesRead) != S_OK) {
        releaseFormat(wavReader.waveFormat);
        return 0;
    }
    const WAVEFORMATEX* format = wavReader.waveFormat;
    if (extraBytes != nullptr) {
        const uint8_t* tail = reinterpret_cast<const uint8_t*>(format) + kHeaderBytes;
        if (!extraBytes->assign(tail, tail + format->cbSize)) {
            releaseFormat(wavReader.waveFormat);
            return 0;
        }
    }
    if (header != nullptr) std::memcpy(header, format, kHeaderBytes);
    releaseFormat(wavReader.waveFormat);
    return 1;
}

int wavFileSize(uint32_t* size) {
    LONG end = 0;
    if (wavReader.file == nullptr || size == nullptr || !measureFile(wavReader.file, &end))
        return 0;
    *size = uint32_t(end);
    return 1;
}

int wavClose() {
    if (wavReader.file != nullptr) mmioClose(wavReader.file, 0);
    wavReader.file = nullptr;
    // A record not yet handed out (a caller that closes right after opening) goes too.
    releaseFormat(wavReader.waveFormat);
    wavReader.riffChunk = MMCKINFO{};
    wavReader.dataChunk = MMCKINFO{};
    return 1;
}

} // namespace vok
