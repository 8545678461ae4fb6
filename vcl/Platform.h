#pragma once
// What the layer asks of the operating system, behind one seam: each platform has
// its own implementation file (PlatformLinux.cpp, …), chosen by the build. Nothing
// above this seam tests which system it runs on.

#include <cstdint>
#include <ctime>
#include <string>

namespace vcl::os {

// Bytes of memory the system can still hand to this process right now, the
// tightest of what the machine has free and any limit set on the process's group;
// -1 when it cannot be told.
std::int64_t AvailableMemoryBytes();

// Bytes of address space the process may still map under a limit of its own
// (ulimit -v and the like); -1 when no such limit is set.
std::int64_t AddressSpaceLeftBytes();

// The full path of the running executable; empty when it cannot be told.
std::string ExecutablePath();

// The local time of day for a moment.
std::tm LocalTime(std::time_t moment);

} // namespace vcl::os
