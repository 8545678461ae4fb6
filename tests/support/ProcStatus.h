#pragma once
// One figure of the process's own /proc/self/status, in bytes: "VmRSS" (resident
// now), "VmHWM" (the resident peak), "VmSize" (address space mapped). -1 when the
// file or the field cannot be read. For tests and benchmarks on Linux.

#include <cstdint>
#include <fstream>
#include <string>

namespace zerkol::test {

inline std::int64_t procStatusBytes(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    const std::string key = field + ":";
    std::string word;
    while (status >> word) {
        if (word == key) {
            std::int64_t kb = 0;
            status >> kb;
            return kb * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

} // namespace zerkol::test
