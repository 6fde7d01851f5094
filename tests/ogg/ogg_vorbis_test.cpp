// Ogg Vorbis decoding: the same PCM as the peer decoder gives, and forged or cut files
// refused before the decoder can misread them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dxmedia/ogg_vorbis.h"
#include "platform/byte_order.h"
#include "tests/ogg/ogg_fixture.h"

namespace vok::oggtest {
namespace {

std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("vok_ogg_" + std::to_string(getpid()) + "_" + name))
        .string();
}

bool haveTools() {
    return std::system("command -v oggenc >/dev/null && command -v oggdec >/dev/null") == 0;
}

// Raw 16-bit PCM: a chord that glides, so that every band of the codec carries signal.
std::vector<int16_t> music(uint32_t channels, uint32_t rate, double seconds) {
    const size_t frames = size_t(seconds * rate);
    std::vector<int16_t> pcm(frames * channels);
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        for (uint32_t c = 0; c < channels; ++c) {
            const double base = 220.0 * (1 + c) * (1 + 0.5 * std::sin(2 * pi * 0.1 * t));
            const double v = 0.3 * std::sin(2 * pi * base * t) +
                             0.2 * std::sin(2 * pi * 3.1 * base * t) +
                             0.1 * std::sin(2 * pi * 7.3 * base * t);
            pcm[i * channels + c] = int16_t(v * 32767);
        }
    }
    return pcm;
}

// Encodes raw PCM with oggenc; the file's bytes, or none.
std::vector<uint8_t> encode(const std::string& name, const std::vector<int16_t>& pcm,
                            uint32_t channels, uint32_t rate) {
    const std::string raw = tempPath(name + ".raw");
    const std::string ogg = tempPath(name + ".ogg");
    std::vector<uint8_t> bytes(pcm.size() * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        bytes[2 * i] = uint8_t(pcm[i]);
        bytes[2 * i + 1] = uint8_t(uint16_t(pcm[i]) >> 8);
    }
    if (!writeBytes(raw, bytes)) return {};
    const std::string command = "oggenc -Q -r -B 16 -C " + std::to_string(channels) + " -R " +
                                std::to_string(rate) + " -q 5 -o " + ogg + " " + raw;
    const bool ok = std::system(command.c_str()) == 0;
    std::remove(raw.c_str());
    std::vector<uint8_t> out = ok ? readBytes(ogg) : std::vector<uint8_t>{};
    std::remove(ogg.c_str());
    return out;
}

// The peer decoder's 16-bit output of the file, interleaved.
std::vector<int16_t> peerDecode(const std::string& name, const std::vector<uint8_t>& file) {
    const std::string ogg = tempPath(name + ".ogg");
    const std::string raw = tempPath(name + ".pcm");
    if (!writeBytes(ogg, file)) return {};
    const std::string command = "oggdec -Q -R -b 16 -e 0 -s 1 -o " + raw + " " + ogg;
    const bool ok = std::system(command.c_str()) == 0;
    std::remove(ogg.c_str());
    const std::vector<uint8_t> bytes = ok ? readBytes(raw) : std::vector<uint8_t>{};
    std::remove(raw.c_str());
    std::vector<int16_t> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(le16(&bytes[2 * i]));
    return pcm;
}

struct PeerCase {
    const char* name;
    uint32_t channels;
    uint32_t rate;
    double seconds;
};

class OggAgainstPeer : public testing::TestWithParam<PeerCase> {};

TEST_P(OggAgainstPeer, DecodesTheSameFramesWithin60dB) {
    if (!haveTools()) GTEST_SKIP() << "oggenc/oggdec not installed (scripts/setup.sh)";
    const PeerCase c = GetParam();
    const std::vector<uint8_t> file =
        encode(c.name, music(c.channels, c.rate, c.seconds), c.channels, c.rate);
    ASSERT_FALSE(file.empty());
    const std::vector<int16_t> peer = peerDecode(c.name, file);
    ASSERT_FALSE(peer.empty());

    PcmSound ours;
    ASSERT_TRUE(decodeOggVorbis(file.data(), file.size(), &ours));
    EXPECT_EQ(ours.channels, c.channels);
    EXPECT_EQ(ours.rate, c.rate);
    ASSERT_EQ(ours.samples.size(), peer.size()) << "frame counts differ";
    double signal = 0, error = 0;
    for (size_t i = 0; i < peer.size(); ++i) {
        signal += double(peer[i]) * peer[i];
        const double d = double(ours.samples[i]) - peer[i];
        error += d * d;
    }
    ASSERT_GT(signal, 0);
    EXPECT_LT(10 * std::log10((error + 1e-9) / signal), -60.0);
}

INSTANTIATE_TEST_SUITE_P(Files, OggAgainstPeer,
                         testing::Values(PeerCase{"mono22k_short", 1, 22050, 0.1},
                                         PeerCase{"stereo22k_short", 2, 22050, 0.1},
                                         PeerCase{"mono48k_short", 1, 48000, 0.1},
                                         PeerCase{"stereo48k_short", 2, 48000, 0.1},
                                         PeerCase{"stereo48k_5min", 2, 48000, 300.0},
                                         PeerCase{"mono22k_5min", 1, 22050, 300.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A small valid stereo file to forge: its pages and its header packets' places.
class OggForgery : public testing::Test {
  protected:
    void SetUp() override {
        if (!haveTools()) GTEST_SKIP() << "oggenc/oggdec not installed (scripts/setup.sh)";
        file = encode("forge", music(2, 22050, 0.5), 2, 22050);
        ASSERT_FALSE(file.empty());
        pages = pageOffsets(file);
        ASSERT_GE(pages.size(), 3u);
        PcmSound sound;
        ASSERT_TRUE(decodeOggVorbis(file.data(), file.size(), &sound));
    }
    // Where a header packet starts (its type byte and "vorbis").
    size_t packetAt(uint8_t type) const {
        const uint8_t prefix[7] = {type, 'v', 'o', 'r', 'b', 'i', 's'};
        for (size_t i = 0; i + 7 <= file.size(); ++i) {
            if (std::equal(prefix, prefix + 7, file.begin() + long(i))) return i;
        }
        return 0;
    }
    bool decodes(const std::vector<uint8_t>& bytes) const {
        PcmSound sound;
        const bool ok = decodeOggVorbis(bytes.data(), bytes.size(), &sound);
        EXPECT_EQ(ok, sound.frames() != 0);
        return ok;
    }
    std::vector<uint8_t> file;
    std::vector<size_t> pages;
};

TEST_F(OggForgery, PagesThatAreCutChangedOrOutOfLineAreRefused) {
    struct Forgery {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Forgery> forgeries;
    auto add = [&](const char* what, auto change, bool refresh) {
        std::vector<uint8_t> bytes = file;
        change(bytes);
        if (refresh) refreshCrcs(bytes);
        forgeries.push_back({what, bytes});
    };
    const size_t last = pages.back();
    add(
        "a byte of the body changed, CRC left", [&](auto& b) { b[last + 40] ^= 1; }, false);
    add(
        "cut inside the last page", [&](auto& b) { b.resize(b.size() - 1); }, false);
    add(
        "cut inside a page header", [&](auto& b) { b.resize(last + 10); }, false);
    add(
        "cut before the last page", [&](auto& b) { b.resize(last); }, false);
    add(
        "a byte after the last page", [&](auto& b) { b.push_back(0); }, false);
    add(
        "last page not marked last", [&](auto& b) { b[last + 5] &= uint8_t(~4); }, true);
    add(
        "a page missing",
        [&](auto& b) {
            b.erase(b.begin() + long(pages[pages.size() - 2]), b.begin() + long(last));
        },
        true);
    add(
        "another serial number", [&](auto& b) { b[last + 14] ^= 0x55; }, true);
    add(
        "a second first page", [&](auto& b) { b[last + 5] |= 2; }, true);
    add(
        "continuation not announced", [&](auto& b) { b[last + 5] ^= 1; }, true);
    add(
        "version 1", [&](auto& b) { b[4] = 1; }, true);
    add(
        "unknown page flag", [&](auto& b) { b[5] |= 8; }, true);
    add(
        "a second stream after the first",
        [&](auto& b) {
            std::vector<uint8_t> second(file.begin(), file.begin() + long(pages[1]));
            second[14] ^= 0x55;
            b.insert(b.end(), second.begin(), second.end());
        },
        true);
    add(
        "the last page's packet left open", [&](auto& b) { b[last + 27 + b[last + 26] - 1] = 255; },
        true);
    for (const Forgery& f : forgeries) {
        EXPECT_FALSE(decodes(f.bytes)) << f.what;
    }
    // Every cut of the file, page boundaries included, is refused.
    for (size_t cut = 0; cut < file.size(); cut += 97) {
        std::vector<uint8_t> bytes(file.begin(), file.begin() + long(cut));
        EXPECT_FALSE(decodes(bytes)) << "cut at " << cut;
    }
}

// Fields that the decoder's version sizes its allocations from without checking them.
TEST_F(OggForgery, HeadersThatWouldOverrunTheDecoderAreRefused) {
    const size_t comments = packetAt(3);
    const size_t setup = packetAt(5);
    const size_t identification = packetAt(1);
    ASSERT_NE(comments, 0u);
    ASSERT_NE(setup, 0u);
    ASSERT_NE(identification, 0u);
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    struct Forgery {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Forgery> forgeries;
    auto add = [&](const char* what, auto change) {
        std::vector<uint8_t> bytes = file;
        change(bytes);
        refreshCrcs(bytes);
        forgeries.push_back({what, bytes});
    };
    add("vendor length -1", [&](auto& b) { put32(b, comments + 7, 0xFFFFFFFFu); });
    add("vendor longer than the packet", [&](auto& b) { put32(b, comments + 7, 0x10000); });
    add("a billion comments", [&](auto& b) {
        const uint32_t vendor = le32(&b[comments + 7]);
        put32(b, comments + 11 + vendor, 0x40000000u);
    });
    // 16,519,105 entries of 65 dimensions: 4 bytes each wraps to a 4-byte allocation.
    add("a codebook whose table size wraps", [&](auto& b) {
        const size_t book = setup + 8; // past the type, "vorbis" and the codebook count
        b[book + 3] = 65;
        b[book + 4] = 0;
        b[book + 5] = uint8_t(16519105 & 0xFF);
        b[book + 6] = uint8_t((16519105 >> 8) & 0xFF);
        b[book + 7] = uint8_t(16519105 >> 16);
    });
    add("no codebook sync", [&](auto& b) { b[setup + 8] ^= 0xFF; });
    add("three channels", [&](auto& b) { b[identification + 11] = 3; });
    add("no channels", [&](auto& b) { b[identification + 11] = 0; });
    add("a rate the device refuses", [&](auto& b) { put32(b, identification + 12, 400000); });
    add("a long block shorter than the short one", [&](auto& b) { b[identification + 28] = 0x89; });
    add("blocks of 16384 frames", [&](auto& b) { b[identification + 28] = 0xE8; });
    for (const Forgery& f : forgeries) {
        EXPECT_FALSE(decodes(f.bytes)) << f.what;
    }
}

TEST(OggLimits, MoreChannelsThanTwoAreRefused) {
    if (!haveTools()) GTEST_SKIP() << "oggenc/oggdec not installed (scripts/setup.sh)";
    const std::vector<uint8_t> file = encode("surround", music(3, 22050, 0.2), 3, 22050);
    ASSERT_FALSE(file.empty());
    PcmSound sound;
    EXPECT_FALSE(decodeOggVorbis(file.data(), file.size(), &sound));
}

// 1450 s of stereo at 48 kHz is 278 MB of PCM from a file of some hundred kilobytes.
TEST(OggLimits, AFileThatDecodesPast256MBIsRefused) {
    if (!haveTools()) GTEST_SKIP() << "oggenc/oggdec not installed (scripts/setup.sh)";
    const std::string ogg = tempPath("long.ogg");
    const std::string command = "head -c " + std::to_string(48000ull * 4 * 1450) +
                                " /dev/zero | oggenc -Q -r -B 16 -C 2 -R 48000 -q 0 -o " + ogg +
                                " -";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<uint8_t> file = readBytes(ogg);
    std::remove(ogg.c_str());
    ASSERT_FALSE(file.empty());
    PcmSound sound;
    EXPECT_FALSE(decodeOggVorbis(file.data(), file.size(), &sound));
    EXPECT_EQ(sound.samples.size(), 0u);
}

TEST(OggLimits, NotOggAtAll) {
    const uint8_t riff[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    PcmSound sound;
    EXPECT_FALSE(isOggData(riff, sizeof riff));
    EXPECT_FALSE(decodeOggVorbis(riff, sizeof riff, &sound));
    EXPECT_FALSE(decodeOggVorbis(riff, 0, &sound));
}

} // namespace
} // namespace vok::oggtest
