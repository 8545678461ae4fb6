#include "vcl/Platform.h"

#include <emscripten/heap.h>
#include <malloc.h>

namespace vcl::os {

// A web page's memory is one WebAssembly memory that grows on demand up to the
// maximum the module was built with; the browser never hands it back. What can
// still be had is the growth left plus what the allocator holds free inside.
std::int64_t AvailableMemoryBytes()
{
    const auto maximum = static_cast<std::int64_t>(emscripten_get_heap_max());
    const auto size = static_cast<std::int64_t>(emscripten_get_heap_size());
    const struct mallinfo info = mallinfo();
    return maximum - size + static_cast<std::int64_t>(static_cast<unsigned>(info.fordblks));
}

// The address space is that same memory: its limit is the one above.
std::int64_t AddressSpaceLeftBytes()
{
    return -1;
}

// A page has no executable file.
std::string ExecutablePath()
{
    return {};
}

std::tm LocalTime(std::time_t moment)
{
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

} // namespace vcl::os
