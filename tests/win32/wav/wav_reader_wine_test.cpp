// The reader over the system's winmm file calls: the same fixture table, the same
// expectations as natively. A file the reader still holds cannot be deleted, which is how
// these tests see that every path closes it.
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/wav/wav_cases.h"

namespace vok::wavtest {
namespace {

bool released(const std::string& path) {
    return DeleteFileA(path.c_str()) != 0;
}

std::string temp(const std::string& tag) {
    return tempPath(tag, long(GetCurrentProcessId()));
}

class WavTable : public testing::TestWithParam<WavCase> {};

TEST_P(WavTable, OpenReadClose) {
    const std::string path = temp(GetParam().name);
    runWavCase(GetParam(), path, released);
    DeleteFileA(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WavTable, testing::ValuesIn(wavCases()), caseName);

// The probe itself: deleting fails while the reader holds the file.
TEST(WavProbe, OpenFileCannotBeDeleted) {
    const std::string path = temp("probe");
    writeFile(path, plain(kPcm, 1, 8000, 8, 8, 50).file);
    ASSERT_EQ(wavOpen(path.c_str()), 1);
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    // The large fixture takes many refills of the platform's buffer.
    MMIOINFO info{};
    ASSERT_EQ(mmioGetInfo(wavReader.file, &info, 0), 0u);
    EXPECT_GT(info.cchBuffer, 0);
    EXPECT_LT(info.cchBuffer, 300001 / 4);
    EXPECT_EQ(wavClose(), 1);
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

TEST(WavOrder, OpenWhileOpenClosesTheEarlierFile) {
    const std::string a = temp("first"), b = temp("second");
    writeFile(a, plain(kAdpcm, 1, 8000, 4, 50, 51).file);
    const Fixture fb = plain(kPcm, 2, 44100, 16, 80, 52);
    writeFile(b, fb.file);
    ASSERT_EQ(wavOpen(a.c_str()), 1);
    ASSERT_EQ(wavOpen(b.c_str()), 1);
    EXPECT_TRUE(DeleteFileA(a.c_str())) << "earlier file still open";
    Bytes dest(80);
    uint32_t bytesRead = 0;
    ASSERT_EQ(wavRead(80, dest.data(), &bytesRead, nullptr), 1);
    EXPECT_EQ(dest, fb.samples);
    wavClose();
    EXPECT_TRUE(DeleteFileA(b.c_str()));
}

TEST(WavNames, NamesThatDoNotFitAreRefused) {
    EXPECT_EQ(wavOpen(nullptr), 0);
    std::string longName(4000, 'n');
    EXPECT_EQ(wavOpen(longName.c_str()), 0);
    EXPECT_EQ(wavReader.file, nullptr);
}

} // namespace
} // namespace vok::wavtest
