// SPDX-License-Identifier: MIT
// The library as a host application uses it: loaded at run time by path, the
// function resolved by its plain name.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstring>
#include <string>

#include "ltc_signal.h"

namespace {

using Convert = bool (*)(const float*, uint32_t, int32_t*, int32_t*, int32_t*, int32_t*);

// dlopen/dlsym, or LoadLibrary/GetProcAddress on Windows.
class LoadedLibrary {
public:
#ifdef _WIN32
    explicit LoadedLibrary(const char* path) : handle_(LoadLibraryA(path)) {}
    ~LoadedLibrary() {
        // A failed load leaves the handle null, so there is nothing to release.
        if (handle_ != nullptr) FreeLibrary(handle_);
    }
    void* handle() const { return reinterpret_cast<void*>(handle_); }
    void* symbol(const char* name) const {
        return reinterpret_cast<void*>(GetProcAddress(handle_, name));
    }
    static std::string error() { return "error " + std::to_string(GetLastError()); }
#else
    // RTLD_NOW resolves undefined functions during the load, so a missing dependency gives a null
    // handle here instead of a failure at the first call. RTLD_LOCAL keeps the library's symbols
    // out of later global lookups.
    explicit LoadedLibrary(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedLibrary() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    void* handle() const { return handle_; }
    void* symbol(const char* name) const { return dlsym(handle_, name); }
    static std::string error() {
        // dlerror clears the pending message as it returns it, so it is called once and kept; null
        // means no error, and a std::string must not be built from null.
        const char* e = dlerror();
        return e != nullptr ? e : "";
    }
#endif
    // A copy would hold the same handle and release it a second time.
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // The returned pointer is usable only while this object lives, since the destructor unloads
    // the code behind it. A symbol that is not found comes back as null.
    Convert convert() const {
        void* s = symbol("ConvertBufferToTime");
        Convert f = nullptr;
        // Copying the bytes avoids a direct cast from an object pointer to a function pointer,
        // which C++ supports only conditionally.
        std::memcpy(&f, &s, sizeof f);
        return f;
    }

private:
#ifdef _WIN32
    HMODULE handle_;
#else
    void* handle_;
#endif
};

TEST(Host, LoadsByPathAndDecodes) {
    LoadedLibrary lib(LTCEXTRACT_LIBRARY_PATH);
    ASSERT_NE(lib.handle(), nullptr) << LoadedLibrary::error();
    const Convert convert = lib.convert();
    ASSERT_NE(convert, nullptr) << LoadedLibrary::error();

    ltctest::SignalParams params;
    params.start = ltctest::Timecode{10, 0, 0, 0};
    params.rate = 44100;
    const auto block = ltctest::make_ltc(params);
    // No valid time has a field of -1, so an output left unwritten fails the comparison.
    int32_t h = -1, m = -1, s = -1, f = -1;
    ASSERT_TRUE(convert(block.data(), static_cast<uint32_t>(block.size()), &h, &m, &s, &f));
    EXPECT_EQ((ltctest::Timecode{h, m, s, f}), params.start);

    const std::vector<float> silence(44100, 0.0f);
    EXPECT_FALSE(convert(silence.data(), 44100, &h, &m, &s, &f));
    EXPECT_FALSE(convert(nullptr, 44100, &h, &m, &s, &f));
}

// Loading and unloading again and again leaves nothing behind and changes
// nothing: the library keeps no state of its own.
TEST(Host, ReloadingGivesTheSameAnswer) {
    ltctest::SignalParams params;
    // Four different values, so that swapped outputs would show.
    params.start = ltctest::Timecode{1, 2, 3, 4};
    const auto block = ltctest::make_ltc(params);
    for (int i = 0; i < 20; ++i) {
        // Declared inside the loop, so each pass releases its handle before the next one loads.
        LoadedLibrary lib(LTCEXTRACT_LIBRARY_PATH);
        ASSERT_NE(lib.handle(), nullptr) << LoadedLibrary::error();
        const Convert convert = lib.convert();
        ASSERT_NE(convert, nullptr);
        int32_t h = -1, m = -1, s = -1, f = -1;
        ASSERT_TRUE(convert(block.data(), static_cast<uint32_t>(block.size()), &h, &m, &s, &f));
        ASSERT_EQ((ltctest::Timecode{h, m, s, f}), params.start);
    }
}

}  // namespace
