#pragma once

#include <cstdlib>
#include <cstring>

namespace tarvesk::bench {

// Takes "<prefix>VALUE" (e.g. "--rows=") out of the arguments, before Google Benchmark reads the rest; the
// fallback when it is not there.
inline const char* takeArgument(int& argc, char** argv, const char* prefix, const char* fallback) {
    const size_t length = std::strlen(prefix);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, length) != 0) continue;
        const char* value = argv[i] + length;
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        return value;
    }
    return fallback;
}

inline int takeIntArgument(int& argc, char** argv, const char* prefix, int fallback) {
    const char* value = takeArgument(argc, argv, prefix, nullptr);
    return value ? std::atoi(value) : fallback;
}

}  // namespace tarvesk::bench
