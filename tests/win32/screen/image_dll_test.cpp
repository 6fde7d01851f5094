// The image commands through the exports of vok_pix and vok_duo: one sprite drawn the same
// way by both, settings and images each library's own, and the images given back at unload.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "screen_dll.h"
#include "tests/screen/png_writer.h"
#include "tests/screen/screen_fixture.h"

namespace vok::test {
namespace {

std::string spriteFile() {
    std::mt19937 rng(21);
    std::vector<uint8_t> rgba(40 * 30 * 4);
    for (uint8_t& b : rgba)
        b = uint8_t(rng());
    const std::string path = "vok_image_dll_sprite.png";
    const std::vector<uint8_t> png = storedPng(40, 30, rgba);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    return path;
}

// Draws the sprite several ways through one library; the screen's bytes after all of them.
std::vector<uint8_t> drawAll(const ScreenDll& dll, const std::string& file) {
    EXPECT_EQ(dll.call("_vok_pload@16", 7, arg(file.c_str())), 0);
    EXPECT_EQ(dll.call("_vok_pinfo@16", 7, 0), 40);
    EXPECT_EQ(dll.call("_vok_pinfo@16", 7, 1), 30);
    GuardedBytes bytes(bufferBytes(64, 48));
    std::mt19937 rng(5);
    fillPixels(bytes.data(), bytes.size(), rng, {});
    HostScreen screen = makeScreen(64, 48, bytes.data());
    const int32_t settings[][2] = {{7, -1}, {6, 300}, {5, 384}, {8, 1}, {4, 200}, {9, 3},
                                   {0, 10}, {1, 5}, {2, 20}, {3, 20}, {6, 2700}, {5, 256}};
    for (const auto& s : settings) {
        EXPECT_EQ(dll.call("_vok_pset@16", s[0], s[1]), 0);
        EXPECT_EQ(dll.call("_vok_pdraw@16", arg(&screen), 30, 20, 7), 0);
    }
    EXPECT_EQ(dll.call("_vok_pdraw@16", arg(&screen), INT32_MIN, INT32_MAX, 7), 0);
    EXPECT_EQ(dll.call("_vok_pdraw@16", 0, 0, 0, 7), -1);
    EXPECT_EQ(dll.call("_vok_pset@16", 5, 65537), -1);
    EXPECT_TRUE(bytes.guardsIntact());
    return bytes.contents();
}

TEST(ImageDll, BothLibrariesDrawTheSameBytesAndKeepTheirOwnImages) {
    const std::string file = spriteFile();
    std::vector<uint8_t> pix, duo;
    {
        ScreenDll a("vok_pix.dll"), b("vok_duo.dll");
        ASSERT_TRUE(a.loaded());
        ASSERT_TRUE(b.loaded());
        pix = drawAll(a, file);
        // vok_duo has no image 7 and its settings are still the defaults.
        EXPECT_EQ(b.call("_vok_pinfo@16", 7, 0), -1);
        duo = drawAll(b, file);
        EXPECT_EQ(a.call("_vok_pfree@16", 7), 0);
        EXPECT_EQ(a.call("_vok_pinfo@16", 7, 0), -1);
        EXPECT_EQ(b.call("_vok_pinfo@16", 7, 0), 40);
    }
    EXPECT_EQ(pix, duo);

    // Many large images left loaded are given back when the library unloads: loading and
    // unloading again and again (2 GB in all, more than the process can hold) goes on.
    std::vector<uint8_t> rgba(1024 * 1024 * 4, 0x80);
    const std::vector<uint8_t> png = storedPng(1024, 1024, rgba);
    FILE* f = std::fopen("vok_image_dll_big.png", "wb");
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    for (int round = 0; round < 17; ++round) {
        ScreenDll dll("vok_pix.dll");
        for (int id = 0; id < 32; ++id)
            ASSERT_EQ(dll.call("_vok_pload@16", id, arg("vok_image_dll_big.png")), 0) << round << " " << id;
    }
    std::remove("vok_image_dll_big.png");
    std::remove(file.c_str());
}

} // namespace
} // namespace vok::test
