// SPDX-License-Identifier: MIT
// The DLL's version resource reads back as Windows shows it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// Loads the DLL's version resource into one buffer and compares both of its parts, the binary
// fixed info and the string table, with the project's version macros. VerQueryValueW hands back
// pointers into that buffer, so it must outlive each lookup; query copies its text out. A missing
// string reads as empty, so it fails its comparison instead of crashing the test.
std::wstring query(const std::vector<char>& info, const wchar_t* name) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    wchar_t* value = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &len)) return L"";
    // The length counts the terminating null: "1.2" reports 4 and keeps 3 characters. Zero is
    // handled apart because the unsigned subtraction would wrap.
    return std::wstring(value, len > 0 ? len - 1 : 0);
}

TEST(VersionResource, FileAndProductVersionAreTheProjects) {
    const wchar_t* dll = L"" LTCEXTRACT_DLL_PATH;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(dll, &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(dll, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    // Each DWORD packs two 16-bit numbers, so 1.2 is stored as 0x00010002.
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), LTCEXTRACT_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), LTCEXTRACT_VERSION_MINOR);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), LTCEXTRACT_VERSION_PATCH);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    const std::wstring version = L"" LTCEXTRACT_VERSION_STRING;
    EXPECT_EQ(query(info, L"FileVersion"), version);
    EXPECT_EQ(query(info, L"ProductVersion"), version);
    EXPECT_EQ(query(info, L"ProductName"), L"ltcextract");
    EXPECT_EQ(query(info, L"OriginalFilename"), L"ltcextract.dll");
    EXPECT_NE(query(info, L"LegalCopyright").find(L"Copyright"), std::wstring::npos);
}

}  // namespace
