// Dorvel.dll's version resource, read as Windows reads it (GetFileVersionInfo,
// VerQueryValue): the fixed file and product versions, the file type, and
// the strings of its U.S. English block. The test program runs beside the
// module.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns the path of Dorvel.dll in the folder of the running test program. If the file name
// cannot be read, the length is 0, so the path is empty, npos + 1 wraps to 0 and the result is the
// bare name Dorvel.dll.
std::wstring ModulePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A path that does not fit makes the call return the buffer's size, so only a smaller
        // length means a whole path. Otherwise the buffer doubles, from 260 characters to 520, and
        // the call is made again.
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            return path.substr(0, path.find_last_of(L"\\/") + 1) + L"Dorvel.dll";
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Turns each char into one wchar_t without decoding, which holds for plain ASCII such as a version
// number.
std::wstring Widen(const char *text) {
    std::wstring wide;
    for (; *text != '\0'; ++text) {
        wide += static_cast<wchar_t>(*text);
    }
    return wide;
}

// SetUp reads the whole resource into data_ anew for each test. VerQueryValueW hands out pointers
// into that block, so data_ must not be resized while one is in use.
class VersionResource : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring path = ModulePath();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        // A fatal failure here keeps the test's body from running on an empty block.
        ASSERT_GT(size, 0u) << "no version resource in Dorvel.dll (error " << GetLastError() << ")";
        data_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data_.data()));
    }
    std::wstring String(const wchar_t *name) {
        void *value = nullptr;
        UINT length = 0;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        // A failed lookup and an empty value both give "(missing)", so a comparison fails with a
        // readable text instead of following a null pointer.
        if (!VerQueryValueW(data_.data(), key.c_str(), &value, &length) || value == nullptr || length == 0) {
            return L"(missing)";
        }
        return std::wstring(static_cast<const wchar_t *>(value));
    }
    std::vector<char> data_;
};

TEST_F(VersionResource, FixedVersionsAreTheProjectsVersion) {
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two numbers, the first in the high word: 1.2.3 is stored as 0x00010002 and
    // 0x00030000.
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), DORVEL_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), DORVEL_VERSION_MINOR);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), DORVEL_VERSION_PATCH);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    // Only the flag bits set in the mask are valid, so the others are left out of the check.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
}

TEST_F(VersionResource, StringsNameTheProductAndTheFile) {
    EXPECT_EQ(String(L"ProductName"), L"Dorvel");
    EXPECT_EQ(String(L"OriginalFilename"), L"Dorvel.dll");
    EXPECT_EQ(String(L"InternalName"), L"Dorvel");
    EXPECT_EQ(String(L"FileVersion"), Widen(DORVEL_VERSION_STRING));
    EXPECT_EQ(String(L"ProductVersion"), Widen(DORVEL_VERSION_STRING));
    EXPECT_EQ(String(L"CompanyName"), L"The Dorvel authors");
    EXPECT_EQ(String(L"LegalCopyright"), L"Copyright (c) 2026 The Dorvel authors. MIT licence.");
}

TEST_F(VersionResource, TranslationIsUsEnglishUnicode) {
    WORD *translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation),
                               &length));
    // Four bytes are exactly one pair of WORDs, language and code page. 1200 is 0x04B0, so the
    // pair matches the 040904B0 block that String reads from.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);
}

}  // namespace
