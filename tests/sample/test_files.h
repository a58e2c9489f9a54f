// Files for the loader tests: a scratch directory per test, fixtures
// written there, the real tools that make them, and a count of the
// process's open file descriptors.
#pragma once

#include "support/host_system.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace test_files {

// A fresh directory under OMBRIX_TEST_TMP (or the system's temp dir),
// removed with everything in it when the object goes.
class ScratchDir {
  public:
    ScratchDir() {
        const char* base = std::getenv("OMBRIX_TEST_TMP");
        std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(root);
        std::string pattern = (root / "samples-XXXXXX").generic_string();
        if (!host_system::makeDirectory(pattern)) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // With forward slashes on Windows too: the shell commands get these.
    std::string file(const std::string& name) const { return (path / name).generic_string(); }

    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = file(name);
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

  private:
    std::filesystem::path path;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command with its output silenced; true when it exits 0.
inline bool run(const std::string& command) {
    return host_system::shell(command + " >/dev/null 2>&1 </dev/null") == 0;
}

// Open file descriptors (handles, on Windows).
inline int openDescriptors() {
    return host_system::openFiles();
}

} // namespace test_files
