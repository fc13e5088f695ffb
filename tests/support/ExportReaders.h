// Test helper: the programs that read export files (Ghostscript, rsvg-convert,
// xmllint, printemf, emf2svg-conv; scripts/install-deps.sh installs them), run
// with their output captured, and the PNG images they write read back.  A test
// that needs a program skips, saying so, only when it is not installed.
#pragma once

#include <gtest/gtest.h>

#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <vector>

extern char** environ;

inline bool have_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t a = 0; a <= dirs.size();) {
        size_t b = dirs.find(':', a);
        if (b == std::string::npos) b = dirs.size();
        const std::string file = dirs.substr(a, b - a) + "/" + name;
        if (b > a && access(file.c_str(), X_OK) == 0) return true;
        a = b + 1;
    }
    return false;
}

#define REQUIRE_PROGRAM(name)                                                                      \
    do {                                                                                           \
        if (!have_program(name))                                                                   \
            GTEST_SKIP() << (name) << " is not installed (scripts/install-deps.sh installs it)";   \
    } while (0)

// Runs the program with its standard output and error into output_file;
// returns its exit status (-1 when it could not be run or was killed).
inline int run_program(const std::vector<std::string>& args, const std::string& output_file) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    const int failed = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (failed) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An RGB image read from a PNG file.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    bool read(const std::string& path) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
        image.format = PNG_FORMAT_RGB;
        rgb.resize(PNG_IMAGE_SIZE(image));
        // Transparent pixels over white.
        png_color white = {255, 255, 255};
        if (!png_image_finish_read(&image, &white, rgb.data(), 0, nullptr)) return false;
        width = int(image.width);
        height = int(image.height);
        return true;
    }
    std::array<int, 3> at(int x, int y) const {
        const size_t i = 3 * (size_t(y) * size_t(width) + size_t(x));
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

inline std::array<int, 3> rgb_of(unsigned v) {
    return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
}
