#pragma once

#include <cstdlib>
#include <cstring>

namespace tarvesk::bench {

// Takes "<prefix>N" (e.g. "--rows=") out of the arguments, before Google Benchmark reads the rest; the
// fallback when it is not there.
inline int takeIntArgument(int& argc, char** argv, const char* prefix, int fallback) {
    const size_t length = std::strlen(prefix);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, length) != 0) continue;
        const int value = std::atoi(argv[i] + length);
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        return value;
    }
    return fallback;
}

}  // namespace tarvesk::bench
