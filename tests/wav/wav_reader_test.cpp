// The reader over the native stand-in of the file calls, which counts open files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/wav/wav_cases.h"

namespace vok::wavtest {
namespace {

bool released(const std::string& path) {
    if (native::mmioOpenFiles() != 0) return false;
    std::remove(path.c_str());
    return true;
}

std::string temp(const std::string& tag) {
    return tempPath(tag, long(getpid()));
}

class WavTable : public testing::TestWithParam<WavCase> {};

TEST_P(WavTable, OpenReadClose) {
    runWavCase(GetParam(), temp(GetParam().name), released);
    EXPECT_EQ(native::mmioOpenFiles(), 0);
}

// A 7-byte buffer: every header, search step and sample run straddles refills.
TEST_P(WavTable, OpenReadCloseThroughTinyBuffer) {
    native::setMmioBufferSize(7);
    runWavCase(GetParam(), temp(GetParam().name), released);
    native::setMmioBufferSize(native::kMmioBufferSize);
    EXPECT_EQ(native::mmioOpenFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WavTable, testing::ValuesIn(wavCases()), caseName);

// A readable file on disk for the order-of-calls tests below.
struct TempWav {
    std::string path;
    Fixture f;
    TempWav(const char* tag, Fixture fixture) : path(temp(tag)), f(std::move(fixture)) {
        writeFile(path, f.file);
    }
    ~TempWav() { std::remove(path.c_str()); }
};

TEST(WavOrder, ReadWithoutOpenFailsAndTouchesNothing) {
    TempWav wav("again", plain(kPcm, 1, 8000, 8, 32, 40));
    Bytes dest(32, 0xEE);
    WAVEFORMATEX header;
    std::memset(&header, 0xCC, sizeof header);
    uint32_t bytesRead = 0xDEADBEEF;

    // Before any open.
    EXPECT_EQ(wavRead(32, dest.data(), &bytesRead, &header), 0);

    ASSERT_EQ(wavOpen(wav.path.c_str()), 1);
    uint32_t first = 0;
    Bytes firstDest(32);
    ASSERT_EQ(wavRead(16, firstDest.data(), &first, nullptr), 1);
    const uint32_t left = wavReader.dataChunk.cksize;
    ASSERT_EQ(left, 16u);

    // A second read: the record is gone, so nothing is read or handed out.
    EXPECT_EQ(wavRead(16, dest.data(), &bytesRead, &header), 0);
    EXPECT_EQ(bytesRead, 0xDEADBEEF);
    EXPECT_EQ(dest, Bytes(32, 0xEE));
    EXPECT_EQ(headerBytes(header), Bytes(sizeof header, 0xCC));
    EXPECT_EQ(wavReader.dataChunk.cksize, left);
    EXPECT_EQ(wavClose(), 1);
    EXPECT_EQ(native::mmioOpenFiles(), 0);
}

TEST(WavOrder, OpenWhileOpenClosesTheEarlierFile) {
    TempWav a("first", plain(kAdpcm, 1, 8000, 4, 50, 41));
    TempWav b("second", plain(kPcm, 2, 44100, 16, 80, 42));
    ASSERT_EQ(wavOpen(a.path.c_str()), 1);
    ASSERT_EQ(wavOpen(b.path.c_str()), 1);
    EXPECT_EQ(native::mmioOpenFiles(), 1);
    EXPECT_EQ(wavReader.dataChunk.cksize, 80u);

    Bytes dest(80);
    uint32_t bytesRead = 0;
    WAVEFORMATEX header{};
    ASSERT_EQ(wavRead(80, dest.data(), &bytesRead, &header), 1);
    EXPECT_EQ(dest, b.f.samples);
    EXPECT_EQ(headerBytes(header), b.f.header);
    wavClose();

    // A failed second open leaves nothing of either file behind.
    ASSERT_EQ(wavOpen(a.path.c_str()), 1);
    EXPECT_EQ(wavOpen("/nonexistent/x.wav"), 0);
    EXPECT_EQ(wavReader.file, nullptr);
    EXPECT_EQ(wavReader.waveFormat, nullptr);
    EXPECT_EQ(native::mmioOpenFiles(), 0);
}

// The sound player closes right after opening when it cannot allocate its buffer; the
// record made by the open must not outlive the close (the leak checker sees it otherwise).
TEST(WavOrder, CloseAfterOpenReleasesTheRecord) {
    TempWav wav("closeonly", plain(kAdpcm, 1, 8000, 4, 10, 43));
    ASSERT_EQ(wavOpen(wav.path.c_str()), 1);
    ASSERT_NE(wavReader.waveFormat, nullptr);
    EXPECT_EQ(wavClose(), 1);
    EXPECT_EQ(wavReader.waveFormat, nullptr);
    EXPECT_EQ(wavReader.file, nullptr);
    EXPECT_EQ(native::mmioOpenFiles(), 0);
    EXPECT_EQ(wavClose(), 1); // nothing open: still 1, nothing to give back
}

TEST(WavOrder, BaseBehaviourWithoutExtraBytes) {
    TempWav wav("noextra", [] {
        Fixture f;
        Bytes base = formatBase(kAdpcm, 1, 8000, 4);
        f.extra = pattern(32, 44);
        f.samples = pattern(20, 45);
        f.file = riff("WAVE", cat({chunk("fmt ", cat({withSize(base, 32), f.extra})),
                                   chunk("data", f.samples)}));
        f.header = withSize(base, 32);
        return f;
    }());
    ASSERT_EQ(wavOpen(wav.path.c_str()), 1);
    // The record holds the header and its extra bytes, as read.
    const auto* record = reinterpret_cast<const uint8_t*>(wavReader.waveFormat);
    EXPECT_EQ(Bytes(record + 18, record + 18 + 32), wav.f.extra);
    Bytes dest(20);
    uint32_t bytesRead = 0;
    // Only 18 bytes go out: anything written beyond the header would show in the guard.
    struct {
        WAVEFORMATEX header;
        uint8_t guard[32];
    } out;
    std::memset(&out, 0xCC, sizeof out);
    ASSERT_EQ(wavRead(20, dest.data(), &bytesRead, &out.header), 1);
    EXPECT_EQ(headerBytes(out.header), wav.f.header);
    EXPECT_EQ(out.header.cbSize, 32);
    EXPECT_EQ(Bytes(out.guard, out.guard + 32), Bytes(32, 0xCC));
    wavClose();
}

TEST(WavNames, NamesThatDoNotFitAreRefusedWhole) {
    EXPECT_EQ(wavOpen(nullptr), 0);
    EXPECT_EQ(wavOpen(""), 0);

    // A valid file whose path takes exactly MAX_PATH - 1 bytes opens; the same path with
    // one more byte must not be cut back to it.
    auto dir =
        std::filesystem::temp_directory_path() / ("vokwav_names_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string prefix = dir.string() + "/";
    ASSERT_LT(prefix.size() + 20, size_t(MAX_PATH));
    const size_t stem = MAX_PATH - 1 - prefix.size();
    ASSERT_LE(stem, 255u) << "file name component too long for this file system";
    std::string path = prefix + std::string(stem, 'n');
    ASSERT_EQ(path.size(), size_t(MAX_PATH - 1));
    writeFile(path, plain(kPcm, 1, 8000, 8, 8, 46).file);

    EXPECT_EQ(wavOpen(path.c_str()), 1);
    wavClose();
    std::string longer = path + "x";
    EXPECT_EQ(wavOpen(longer.c_str()), 0);
    std::string muchLonger = prefix + std::string(4000, 'n');
    EXPECT_EQ(wavOpen(muchLonger.c_str()), 0);
    EXPECT_EQ(native::mmioOpenFiles(), 0);
    std::filesystem::remove_all(dir);
}

// The lower layer hands its results through the caller's records.
TEST(WavLayers, ReadDataLowersCksizeBeforeCopying) {
    TempWav wav("layers", [] {
        Fixture f;
        Bytes base = formatBase(kPcm, 1, 8000, 8);
        f.samples = pattern(30, 47);
        f.file = riff("WAVE", cat({chunk("fmt ", base), chunkClaiming("data", 500, f.samples)}));
        return f;
    }());
    HMMIO file = nullptr;
    WAVEFORMATEX* format = nullptr;
    MMCKINFO riffChunk{}, data{};
    ASSERT_EQ(openWaveFile(wav.path.c_str(), &file, &format, &riffChunk), S_OK);
    EXPECT_EQ(riffChunk.ckid, FOURCC_RIFF);
    EXPECT_EQ(riffChunk.dwDataOffset, 8u);
    ASSERT_EQ(seekDataChunk(file, &data, &riffChunk), S_OK);
    EXPECT_EQ(data.cksize, 500u);
    EXPECT_EQ(data.dwDataOffset, 12u + 8 + 16 + 8);

    Bytes dest(400);
    uint32_t bytesRead = 7;
    EXPECT_EQ(readData(file, 10, dest.data(), &data, &bytesRead), S_OK);
    EXPECT_EQ(bytesRead, 10u);
    EXPECT_EQ(data.cksize, 490u);
    // The file ends 20 bytes on: the whole limited count is gone from cksize all the same.
    EXPECT_EQ(readData(file, 400, dest.data(), &data, &bytesRead), E_FAIL);
    EXPECT_EQ(bytesRead, 0u);
    EXPECT_EQ(data.cksize, 90u);
    EXPECT_TRUE(std::equal(dest.begin(), dest.begin() + 20, wav.f.samples.begin() + 10));
    std::free(format);
    mmioClose(file, 0);

    // A failed parse leaves no record and no file.
    TempWav bad("layersbad", Fixture{.file = riff("WAVE", chunk("fmt ", Bytes(14)))});
    format = reinterpret_cast<WAVEFORMATEX*>(&riffChunk); // must be overwritten
    file = nullptr;
    EXPECT_EQ(openWaveFile(bad.path.c_str(), &file, &format, &riffChunk), E_FAIL);
    EXPECT_EQ(format, nullptr);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(native::mmioOpenFiles(), 0);
}

} // namespace
} // namespace vok::wavtest
