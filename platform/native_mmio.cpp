// Native stand-in of winmm's buffered file input: read-only files over stdio with one
// read buffer of the stand-in's own, refilled from the file where the buffer ends.
// Positions are the platform's 32-bit LONG, and a seek beyond the furthest of them fails
// as it does there.
#include "platform/mmio.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

struct HMMIO__ {
    FILE* stream = nullptr;
    MMIOINFO info{};
    long long fileSize = 0;
};

namespace {

std::atomic<int> openFiles{0};
std::atomic<LONG> bufferSize{vok::native::kMmioBufferSize};

// Page-aligned, and every refill after a seek starts at a multiple of the buffer size,
// so the system copies file pages into buffer pages at the same offsets.
constexpr size_t kBufferAlign = 4096;

// The furthest position a LONG offset reaches.
constexpr long long kMaxPosition = std::numeric_limits<LONG>::max();

bool unbuffered(const HMMIO__* h) {
    return h->info.pchBuffer == nullptr;
}

long long position(const HMMIO__* h) {
    if (unbuffered(h)) return h->info.lDiskOffset;
    return h->info.lBufOffset + (h->info.pchNext - h->info.pchBuffer);
}

long long validBytes(const HMMIO__* h) {
    return h->info.pchEndRead - h->info.pchBuffer;
}

// Loads the buffer with the bytes from `offset` on. Returns the count loaded or -1.
long fill(HMMIO__* h, long long offset) {
    if (offset != h->info.lDiskOffset) {
        if (fseeko(h->stream, offset, SEEK_SET) != 0) return -1;
    }
    h->info.lBufOffset = LONG(offset);
    h->info.lDiskOffset = LONG(offset);
    h->info.pchNext = h->info.pchBuffer;
    h->info.pchEndRead = h->info.pchBuffer;
    long long room = h->fileSize - offset;
    if (room <= 0) return 0;
    size_t want = room < h->info.cchBuffer ? size_t(room) : size_t(h->info.cchBuffer);
    size_t got = fread(h->info.pchBuffer, 1, want, h->stream);
    if (got < want && ferror(h->stream)) {
        clearerr(h->stream);
        fseeko(h->stream, offset, SEEK_SET);
        return -1;
    }
    h->info.pchEndRead = h->info.pchBuffer + got;
    h->info.lDiskOffset = LONG(offset + (long long)got);
    return long(got);
}

// Moves to `target`; the buffer keeps the invariant that the stream stands at its end.
bool seekTo(HMMIO__* h, long long target) {
    if (target < 0 || target > kMaxPosition) return false;
    if (unbuffered(h)) {
        if (fseeko(h->stream, target, SEEK_SET) != 0) return false;
        h->info.lDiskOffset = LONG(target);
        return true;
    }
    if (target >= h->info.lBufOffset && target <= h->info.lBufOffset + validBytes(h)) {
        h->info.pchNext = h->info.pchBuffer + (target - h->info.lBufOffset);
        return true;
    }
    if (target >= h->fileSize) {
        // Beyond the end: an empty buffer standing there, as a seek past the end is legal.
        if (fseeko(h->stream, target, SEEK_SET) != 0) return false;
        h->info.lBufOffset = LONG(target);
        h->info.lDiskOffset = LONG(target);
        h->info.pchNext = h->info.pchEndRead = h->info.pchBuffer;
        return true;
    }
    long long start = target - target % h->info.cchBuffer;
    if (fill(h, start) < 0) return false;
    if (target - start > validBytes(h)) return false; // the file shrank under us
    h->info.pchNext = h->info.pchBuffer + (target - start);
    return true;
}

bool readExact(HMMIO__* h, void* dest, LONG count) {
    return mmioRead(h, HPSTR(dest), count) == count;
}

DWORD le32(const unsigned char* p) {
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}

} // namespace

int vok::native::mmioOpenFiles() {
    return openFiles.load();
}

void vok::native::setMmioBufferSize(LONG bytes) {
    bufferSize = bytes > 0 ? bytes : kMmioBufferSize;
}

HMMIO mmioOpenA(LPSTR fileName, LPMMIOINFO info, DWORD flags) {
    // Only what the reader asks for: an existing file, read only, with a buffer.
    if (fileName == nullptr || info != nullptr || flags != (MMIO_READ | MMIO_ALLOCBUF))
        return nullptr;
    FILE* stream = fopen(fileName, "rb");
    if (stream == nullptr) return nullptr;
    // The stand-in's buffer is the only one: stdio's own would be a second copy.
    setvbuf(stream, nullptr, _IONBF, 0);
    long long size = -1;
    if (fseeko(stream, 0, SEEK_END) == 0) size = ftello(stream);
    if (size < 0 || fseeko(stream, 0, SEEK_SET) != 0) {
        fclose(stream);
        return nullptr;
    }
    auto* h = new (std::nothrow) HMMIO__;
    const LONG bytes = bufferSize.load();
    void* buffer = std::aligned_alloc(kBufferAlign, (size_t(bytes) + kBufferAlign - 1) /
                                                        kBufferAlign * kBufferAlign);
    if (h == nullptr || buffer == nullptr) {
        delete h;
        std::free(buffer);
        fclose(stream);
        return nullptr;
    }
    h->stream = stream;
    h->fileSize = size;
    h->info.dwFlags = flags;
    h->info.cchBuffer = bytes;
    h->info.pchBuffer = static_cast<HPSTR>(buffer);
    h->info.pchNext = h->info.pchEndRead = h->info.pchBuffer;
    h->info.pchEndWrite = h->info.pchBuffer;
    h->info.hmmio = h;
    ++openFiles;
    return h;
}

MMRESULT mmioClose(HMMIO h, UINT) {
    if (h == nullptr) return MMSYSERR_INVALHANDLE;
    fclose(h->stream);
    std::free(h->info.pchBuffer);
    delete h;
    --openFiles;
    return MMSYSERR_NOERROR;
}

LONG mmioRead(HMMIO h, HPSTR dest, LONG count) {
    if (h == nullptr || count < 0) return -1;
    if (unbuffered(h)) {
        const size_t got = fread(dest, 1, size_t(count), h->stream);
        if (got < size_t(count) && ferror(h->stream)) {
            clearerr(h->stream);
            fseeko(h->stream, h->info.lDiskOffset, SEEK_SET);
            return -1;
        }
        h->info.lDiskOffset = LONG(h->info.lDiskOffset + (long long)got);
        return LONG(got);
    }
    LONG done = 0;
    while (done < count) {
        if (h->info.pchNext == h->info.pchEndRead) {
            long got = fill(h, h->info.lDiskOffset);
            if (got < 0) return -1;
            if (got == 0) break;
        }
        long long avail = h->info.pchEndRead - h->info.pchNext;
        LONG run = count - done < avail ? count - done : LONG(avail);
        std::memcpy(dest + done, h->info.pchNext, size_t(run));
        h->info.pchNext += run;
        done += run;
    }
    return done;
}

LONG mmioSeek(HMMIO h, LONG offset, int origin) {
    if (h == nullptr) return -1;
    long long target;
    switch (origin) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = position(h) + offset;
        break;
    case SEEK_END:
        target = h->fileSize + offset;
        break;
    default:
        return -1;
    }
    if (!seekTo(h, target)) return -1;
    return LONG(target);
}

MMRESULT mmioDescend(HMMIO h, LPMMCKINFO chunk, LPCMMCKINFO parent, UINT flags) {
    // Only what the reader asks for: the chunk at the current position, at the top level.
    // The reader walks the sub-chunks itself.
    if (h == nullptr || chunk == nullptr || parent != nullptr || flags != 0)
        return MMSYSERR_INVALPARAM;
    const long long start = position(h);
    unsigned char head[12];
    if (!readExact(h, head, 8)) {
        seekTo(h, start);
        return MMIOERR_CHUNKNOTFOUND;
    }
    const FOURCC id = le32(head);
    FOURCC type = 0;
    if (id == FOURCC_RIFF || id == FOURCC_LIST) {
        if (!readExact(h, head + 8, 4)) {
            seekTo(h, start);
            return MMIOERR_CHUNKNOTFOUND;
        }
        type = le32(head + 8);
    }
    chunk->ckid = id;
    chunk->cksize = le32(head + 4);
    chunk->fccType = type;
    chunk->dwDataOffset = DWORD(start + 8);
    chunk->dwFlags = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioGetInfo(HMMIO h, LPMMIOINFO info, UINT) {
    if (h == nullptr || info == nullptr) return MMSYSERR_INVALPARAM;
    *info = h->info;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioSetInfo(HMMIO h, LPCMMIOINFO info, UINT) {
    if (h == nullptr || info == nullptr) return MMSYSERR_INVALPARAM;
    // Only the position inside the valid bytes may come back changed.
    if (info->pchBuffer != h->info.pchBuffer || info->pchEndRead != h->info.pchEndRead ||
        info->pchNext < h->info.pchBuffer || info->pchNext > h->info.pchEndRead)
        return MMSYSERR_INVALPARAM;
    h->info.pchNext = info->pchNext;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioAdvance(HMMIO h, LPMMIOINFO info, UINT flags) {
    if (h == nullptr || info == nullptr || info->pchBuffer != h->info.pchBuffer)
        return MMSYSERR_INVALPARAM;
    if (flags != MMIO_READ) return MMSYSERR_INVALPARAM; // read-only files
    if (unbuffered(h)) return MMIOERR_UNBUFFERED;
    // The next buffer starts where the valid bytes of this one end.
    if (fill(h, h->info.lDiskOffset) < 0) return MMIOERR_CANNOTREAD;
    info->pchNext = h->info.pchNext;
    info->pchEndRead = h->info.pchEndRead;
    info->pchEndWrite = h->info.pchEndWrite;
    info->lBufOffset = h->info.lBufOffset;
    info->lDiskOffset = h->info.lDiskOffset;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioSetBuffer(HMMIO h, LPSTR buffer, LONG bytes, UINT) {
    // Only the switch to unbuffered reads. As the platform's, it drops what the buffer read
    // ahead: the file then stands where the disk does, not where the reader was.
    if (h == nullptr || buffer != nullptr || bytes != 0) return MMSYSERR_INVALPARAM;
    std::free(h->info.pchBuffer);
    h->info.pchBuffer = h->info.pchNext = h->info.pchEndRead = h->info.pchEndWrite = nullptr;
    h->info.cchBuffer = 0;
    h->info.lBufOffset = h->info.lDiskOffset;
    return MMSYSERR_NOERROR;
}
