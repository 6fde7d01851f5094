// Reads back the version resource of each shipped file, as the file's properties show it:
// the release's version in the fixed and the string part, the product's name, a
// description, a copyright line and the file's own name.
// usage: check_version FILE...   (exit code 0 when every file holds all of it)
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Cuts at the last separator of either kind, so bin/a.dll and bin\a.dll both give a.dll.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Looks only under this one language and code page key. A missing entry gives an empty string, the
// same as an empty one, and check refuses both. The value found lies inside block, so it is copied
// out, up to its terminator, which the reported length may include.
std::string text(const std::vector<char>& block, const char* key) {
    char* value = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + key;
    if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
        value == nullptr) {
        return "";
    }
    return std::string(value, strnlen(value, length));
}

// Returns the number of failures. Only a missing resource ends the check early; otherwise it goes
// on, so one run reports everything wrong with the file.
int check(const std::string& file) {
    int failures = 0;
    auto fail = [&](const std::string& what) {
        std::printf("FAIL: %s: %s\n", file.c_str(), what.c_str());
        ++failures;
    };
    DWORD handle = 0;
    // A size of 0 means failure, and the test below then stops before it reads into the empty
    // block.
    const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoA(file.c_str(), 0, size, block.data())) {
        fail("no version resource");
        return failures;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    const DWORD major = VOK_VERSION_MAJOR, minor = VOK_VERSION_MINOR, patch = VOK_VERSION_PATCH;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
        fixed == nullptr || length < sizeof *fixed) {
        fail("no fixed version");
    } else {
        // MAKELONG takes the low word first, so version 1.2.3 is expected as 0x00010002 and
        // 0x00030000, with the fourth number 0.
        if (fixed->dwFileVersionMS != MAKELONG(minor, major) ||
            fixed->dwFileVersionLS != MAKELONG(0, patch)) {
            fail("file version numbers");
        }
        if (fixed->dwProductVersionMS != fixed->dwFileVersionMS ||
            fixed->dwProductVersionLS != fixed->dwFileVersionLS) {
            fail("product version numbers");
        }
    }
    // OriginalFilename is compared, case included, with the name given on the command line, so a
    // renamed copy fails.
    const struct {
        const char* key;
        std::string expected; // empty: any text but none
    } strings[] = {
        {"FileVersion", VOK_VERSION},
        {"ProductVersion", VOK_VERSION},
        {"ProductName", "vok"},
        {"OriginalFilename", baseName(file)},
        {"FileDescription", ""},
        {"LegalCopyright", ""},
    };
    for (const auto& s : strings) {
        const std::string value = text(block, s.key);
        if (value.empty() || (!s.expected.empty() && value != s.expected)) {
            fail(std::string(s.key) + " is \"" + value + "\"");
        }
    }
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test.
    if (text(block, "LegalCopyright").rfind("Copyright", 0) != 0) {
        fail("LegalCopyright is not a copyright line");
    }
    if (failures == 0) {
        std::printf("ok: %s %s, %s\n", baseName(file).c_str(), VOK_VERSION,
                    text(block, "FileDescription").c_str());
    }
    return failures;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: check_version FILE...\n");
        return 2;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        failures += check(argv[i]);
    }
    // The count is reduced to 0 or 1, as 2 is kept for a call without files.
    return failures == 0 ? 0 : 1;
}
