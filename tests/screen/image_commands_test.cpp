// The image commands: entries, results, settings kept between draws, and a failed load
// that leaves the entry as it was.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "host/error_command.h"
#include "host/result.h"
#include "png_writer.h"
#include "screen/screen_commands.h"
#include "screen_fixture.h"

namespace vok::test {
namespace {

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = ::testing::TempDir() + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// A 3 by 2 image: opaque red, half-clear green, clear; opaque blue, white at alpha 51, black.
std::vector<uint8_t> smallImage() {
    return storedPng(3, 2, {255, 0, 0, 255, 0, 255, 0, 128, 9, 9, 9, 0,
                            0, 0, 255, 255, 255, 255, 255, 51, 0, 0, 0, 255});
}

TEST(ImageCommands, LoadInfoDrawFree) {
    const std::string good = writeFile("vok_image_cmd_good.png", smallImage());
    const std::string bad = writeFile("vok_image_cmd_bad.png", {0x89, 'P', 'N', 'G'});

    for (int32_t id : {-1, 1024, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(vok_pload(id, good.c_str(), 0, 0), kFail) << id;
        EXPECT_EQ(vok_pfree(id, 0, 0, 0), kFail) << id;
        EXPECT_EQ(vok_pinfo(id, 0, 0, 0), kFail) << id;
    }
    EXPECT_EQ(vok_pinfo(5, 0, 0, 0), kFail); // empty
    EXPECT_EQ(vok_pload(5, good.c_str(), 0, 0), kOk);
    EXPECT_EQ(vok_pload(1023, good.c_str(), 0, 0), kOk);
    EXPECT_EQ(vok_pinfo(5, 0, 0, 0), 3);
    EXPECT_EQ(vok_pinfo(5, 1, 0, 0), 2);
    EXPECT_EQ(vok_pinfo(5, 2, 0, 0), kFail);
    EXPECT_EQ(vok_pinfo(5, -1, 0, 0), kFail);
    // A load that fails keeps what the entry held.
    EXPECT_EQ(vok_pload(5, bad.c_str(), 0, 0), kFail);
    EXPECT_EQ(vok_pload(5, "no such file.png", 0, 0), kFail);
    EXPECT_EQ(vok_pload(5, nullptr, 0, 0), kFail);
    EXPECT_EQ(vok_pinfo(5, 0, 0, 0), 3);

    uint8_t bytes[4 * 3 * 3];
    std::memset(bytes, 100, sizeof bytes);
    HostScreen screen = makeScreen(4, 3, bytes);
    EXPECT_EQ(vok_pdraw(nullptr, 0, 0, 5), kFail);
    EXPECT_EQ(vok_pdraw(&screen, 0, 0, 6), kFail); // empty entry
    EXPECT_EQ(vok_pdraw(&screen, 0, 0, 1024), kFail);
    EXPECT_EQ(vok_pdraw(&screen, 1, 1, 5), kOk);
    const auto at = [&](int x, int y) { return bytes + pixelOffset(4, 3, x, y); };
    // Bytes in buffer order: blue, green, red. 100 under alpha 128: (100*127+127)/255 = 50.
    const uint8_t red[3] = {0, 0, 255}, green[3] = {50, 128 + 50, 50}, clear[3] = {100, 100, 100};
    const uint8_t blue[3] = {255, 0, 0}, white[3] = {51 + 80, 51 + 80, 51 + 80};
    EXPECT_EQ(std::memcmp(at(1, 1), red, 3), 0);
    EXPECT_EQ(std::memcmp(at(2, 1), green, 3), 0);
    EXPECT_EQ(std::memcmp(at(3, 1), clear, 3), 0);
    EXPECT_EQ(std::memcmp(at(1, 2), blue, 3), 0);
    EXPECT_EQ(std::memcmp(at(2, 2), white, 3), 0);
    EXPECT_EQ(std::memcmp(at(0, 0), clear, 3), 0);

    // Settings stay until set again; a refused value changes nothing.
    EXPECT_EQ(vok_pset(9, 1, 0, 0), kOk);  // mirrored left to right
    EXPECT_EQ(vok_pset(9, 4, 0, 0), kFail);
    EXPECT_EQ(vok_pset(10, 0, 0, 0), kFail);
    EXPECT_EQ(vok_pset(4, 256, 0, 0), kFail);
    EXPECT_EQ(vok_pset(5, 0, 0, 0), kFail);
    EXPECT_EQ(vok_pset(7, -2, 0, 0), kFail);
    EXPECT_EQ(vok_pdraw(&screen, 0, 0, 5), kOk);
    EXPECT_EQ(std::memcmp(at(2, 0), red, 3), 0);
    // The row below, mirrored: black, white, blue.
    const uint8_t black[3] = {0, 0, 0};
    EXPECT_EQ(std::memcmp(at(0, 1), black, 3), 0);
    EXPECT_EQ(std::memcmp(at(2, 1), blue, 3), 0);
    EXPECT_EQ(vok_pdraw(&screen, INT32_MAX, INT32_MIN, 5), kOk); // all clipped
    EXPECT_EQ(vok_pset(9, 0, 0, 0), kOk);

    EXPECT_EQ(vok_pfree(5, 0, 0, 0), kOk);
    EXPECT_EQ(vok_pfree(5, 0, 0, 0), kOk); // already empty
    EXPECT_EQ(vok_pinfo(5, 0, 0, 0), kFail);
    EXPECT_EQ(vok_pdraw(&screen, 0, 0, 5), kFail);
    EXPECT_EQ(vok_pinfo(1023, 1, 0, 0), 2);
    EXPECT_EQ(vok_pfree(1023, 0, 0, 0), kOk);
    std::remove(good.c_str());
    std::remove(bad.c_str());
}

std::string lastSentence() {
    char text[600] = {};
    return vok_error(text, sizeof text, 0, 0) >= 0 ? text : "(no sentence)";
}

TEST(ImageCommands, EveryFailureSaysWhy) {
    const std::string bad = writeFile("vok_image_cmd_damaged.png", [] {
        std::vector<uint8_t> f = smallImage();
        f[f.size() - 1] ^= 1; // IEND's CRC
        return f;
    }());
    const std::string notPng = writeFile("vok_image_cmd_text.png", {'h', 'e', 'l', 'l', 'o'});
    uint8_t bytes[3] = {};
    HostScreen screen = makeScreen(1, 1, bytes), noBuffer = makeScreen(1, 1, nullptr);
    ASSERT_EQ(vok_pload(0, writeFile("vok_image_cmd_ok.png", smallImage()).c_str(), 0, 0), kOk);
    ASSERT_EQ(vok_pfree(1, 0, 0, 0), kOk);
    struct Case {
        std::function<int32_t()> call;
        std::string sentence;
    };
    const Case cases[] = {
        {[&] { return vok_pload(1024, bad.c_str(), 0, 0); }, "vok_pload: the image id is not 0 to 1023"},
        {[&] { return vok_pload(1, nullptr, 0, 0); }, "vok_pload: no file name"},
        {[&] { return vok_pload(1, "missing.png", 0, 0); }, "vok_pload: \"missing.png\" cannot be opened or read"},
        {[&] { return vok_pload(1, bad.c_str(), 0, 0); },
         "vok_pload: \"" + bad + "\" is damaged: a chunk is cut short or its CRC does not match"},
        {[&] { return vok_pload(1, notPng.c_str(), 0, 0); }, "vok_pload: \"" + notPng + "\" is not a PNG file"},
        {[&] { return vok_pinfo(-1, 0, 0, 0); }, "vok_pinfo: the image id is not 0 to 1023"},
        {[&] { return vok_pinfo(1, 0, 0, 0); }, "vok_pinfo: no image is loaded at that id"},
        {[&] { return vok_pinfo(0, 2, 0, 0); }, "vok_pinfo: what is neither 0 (width) nor 1 (height)"},
        {[&] { return vok_pset(10, 0, 0, 0); }, "vok_pset: what is not a setting (0 to 9)"},
        {[&] { return vok_pset(5, 0, 0, 0); }, "vok_pset: the scale (5) is 1 to 65536 (256 is the image's own size)"},
        {[&] { return vok_pset(4, -1, 0, 0); }, "vok_pset: the alpha multiplier (4) is 0 to 255"},
        {[&] { return vok_pdraw(&screen, 0, 0, 1); }, "vok_pdraw: no image is loaded at that id"},
        {[&] { return vok_pdraw(&screen, 0, 0, -5); }, "vok_pdraw: the image id is not 0 to 1023"},
        {[&] { return vok_pdraw(nullptr, 0, 0, 0); }, "vok_pdraw: no screen"},
        {[&] { return vok_pdraw(&noBuffer, 0, 0, 0); }, "vok_pdraw: the screen has no pixel buffer"},
        {[&] { return vok_pfree(1024, 0, 0, 0); }, "vok_pfree: the image id is not 0 to 1023"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), kFail) << c.sentence;
        EXPECT_EQ(lastSentence(), c.sentence);
    }
    // A command that succeeds leaves no sentence.
    EXPECT_EQ(vok_pdraw(&screen, 0, 0, 0), kOk);
    EXPECT_EQ(lastSentence(), "");
    EXPECT_EQ(vok_pfree(0, 0, 0, 0), kOk);
    std::remove(bad.c_str());
    std::remove(notPng.c_str());
}

} // namespace
} // namespace vok::test
