// The library as a host application uses it: loaded at run time by path, the
// function resolved by its plain name.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "ltc_signal.h"

namespace {

using Convert = bool (*)(const float*, uint32_t, int32_t*, int32_t*, int32_t*, int32_t*);

class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedLibrary() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    void* handle() const { return handle_; }

private:
    void* handle_;
};

TEST(Host, LoadsByPathAndDecodes) {
    LoadedLibrary lib(LTCEXTRACT_LIBRARY_PATH);
    ASSERT_NE(lib.handle(), nullptr) << dlerror();
    void* symbol = dlsym(lib.handle(), "ConvertBufferToTime");
    ASSERT_NE(symbol, nullptr) << dlerror();
    Convert convert = reinterpret_cast<Convert>(symbol);

    ltctest::SignalSpec spec;
    spec.start = ltctest::Timecode{10, 0, 0, 0};
    spec.rate = 44100;
    const auto block = ltctest::make_ltc(spec);
    int32_t h = -1, m = -1, s = -1, f = -1;
    ASSERT_TRUE(convert(block.data(), static_cast<uint32_t>(block.size()), &h, &m, &s, &f));
    EXPECT_EQ((ltctest::Timecode{h, m, s, f}), spec.start);

    const std::vector<float> silence(44100, 0.0f);
    EXPECT_FALSE(convert(silence.data(), 44100, &h, &m, &s, &f));
    EXPECT_FALSE(convert(nullptr, 44100, &h, &m, &s, &f));
}

// Loading and unloading again and again leaves nothing behind and changes
// nothing: the library keeps no state of its own.
TEST(Host, ReloadingGivesTheSameAnswer) {
    ltctest::SignalSpec spec;
    spec.start = ltctest::Timecode{1, 2, 3, 4};
    const auto block = ltctest::make_ltc(spec);
    for (int i = 0; i < 20; ++i) {
        LoadedLibrary lib(LTCEXTRACT_LIBRARY_PATH);
        ASSERT_NE(lib.handle(), nullptr) << dlerror();
        auto convert = reinterpret_cast<Convert>(dlsym(lib.handle(), "ConvertBufferToTime"));
        ASSERT_NE(convert, nullptr);
        int32_t h = -1, m = -1, s = -1, f = -1;
        ASSERT_TRUE(convert(block.data(), static_cast<uint32_t>(block.size()), &h, &m, &s, &f));
        ASSERT_EQ((ltctest::Timecode{h, m, s, f}), spec.start);
    }
}

}  // namespace
