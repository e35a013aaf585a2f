// SPDX-License-Identifier: MIT
#include "library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "cli.h"

namespace ltcscan {

namespace {

// Finds the shared library by paths relative to the running program, loads it and looks up its one
// function. The pointer that convert() returns is valid only while the Library object lives.
std::string directory_of_this_program() {
    std::vector<char> buf(4096);
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return ".";
    std::string path(buf.data(), static_cast<std::size_t>(n));
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string default_library_path() {
    const std::string dir = directory_of_this_program();
    const std::string candidates[] = {
        dir + "/" LTCEXTRACT_LIB_FROM_BIN "/" LTCEXTRACT_LIB_NAME,
        dir + "/../lib/" LTCEXTRACT_LIB_NAME,
        dir + "/" LTCEXTRACT_LIB_NAME,
    };
    for (const auto& c : candidates) {
        if (file_exists(c)) return c;
    }
    // With no candidate present, the first is returned, so that loading fails with a path to show.
    return candidates[0];
}

Library::Library(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) ltctools::fail(path + ": cannot load the library: " + dlerror());
    void* symbol = dlsym(handle_, "ConvertBufferToTime");
    if (symbol == nullptr) {
        // The destructor does not run when the constructor throws, so the handle is closed here.
        dlclose(handle_);
        ltctools::fail(path + ": the library has no function ConvertBufferToTime");
    }
    std::memcpy(&convert_, &symbol, sizeof symbol);
}

Library::~Library() { dlclose(handle_); }

}  // namespace ltcscan
