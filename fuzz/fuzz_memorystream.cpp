// Drives a TMemoryStream with a random sequence of operations and checks every
// step against a plain byte vector that follows the stream's documented rules.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <limits>
#include <vector>

#include "vcl/Classes.h"

namespace {

constexpr Int64 kInt64Max = std::numeric_limits<Int64>::max();
constexpr Int64 kInt64Min = std::numeric_limits<Int64>::min();
constexpr unsigned char kUntouched = 0xA5;

// The stream as its rules describe it.
struct Model {
    std::vector<std::uint8_t> bytes;
    Int64 position = 0;
    Int64 limit = TMemoryStream::DefaultCapacityLimit;
    Int64 size() const { return static_cast<Int64>(bytes.size()); }
};

const char *gStep = "";
int gIndex = 0;

[[noreturn]] void fail(const char *what, long long got, long long want)
{
    std::fprintf(stderr, "memory stream mismatch at step %d (%s): %s is %lld, expected %lld\n", gIndex, gStep,
                 what, got, want);
    std::abort();
}

void check(bool ok, const char *what)
{
    if (ok)
        return;
    std::fprintf(stderr, "memory stream mismatch at step %d (%s): %s\n", gIndex, gStep, what);
    std::abort();
}

void compare(const TMemoryStream &s, const Model &m)
{
    if (s.Size() != m.size())
        fail("Size()", s.Size(), m.size());
    if (s.Position() != m.position)
        fail("Position()", s.Position(), m.position);
    const auto *p = static_cast<const std::uint8_t *>(s.Memory());
    if (m.bytes.empty() || std::memcmp(p, m.bytes.data(), m.bytes.size()) == 0)
        return;
    for (Int64 i = 0; i < m.size(); ++i)
        if (p[i] != m.bytes[static_cast<size_t>(i)])
            fail("a content byte", p[i], m.bytes[static_cast<size_t>(i)]);
}

// Mostly offsets around the content and the limit, now and then the extremes.
Int64 pickOffset(FuzzedDataProvider &in, const Model &m)
{
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return in.PickValueInArray({kInt64Min, kInt64Min + 1, Int64{-1}, kInt64Max, kInt64Max - 1,
                                    kInt64Max - 7, Int64{1} << 32, Int64{1} << 62,
                                    Int64{std::numeric_limits<Integer>::max()}});
    case 1:
        return in.ConsumeIntegral<Int64>();
    case 2:
        return m.limit + in.ConsumeIntegralInRange<Int64>(-4, 4);
    default:
        return in.ConsumeIntegralInRange<Int64>(-8, m.size() + 16);
    }
}

Integer pickCount(FuzzedDataProvider &in)
{
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return in.PickValueInArray({std::numeric_limits<Integer>::min(), Integer{-1}, Integer{0},
                                    std::numeric_limits<Integer>::max()});
    case 1:
        return in.ConsumeIntegral<Integer>();
    default:
        return in.ConsumeIntegralInRange<Integer>(-2, 64);
    }
}

// Runs `op` on the stream, which must raise the growth error exactly when
// `shouldFail` says so; a failed growth must change nothing.
template <typename Op> bool expectGrowth(TMemoryStream &s, const Model &m, bool shouldFail, Op op)
{
    try {
        op();
    } catch (const EStreamError &e) {
        check(shouldFail, "an unexpected EStreamError");
        check(e.Message() == "Out of memory while expanding memory stream", "the error message");
        compare(s, m);
        return false;
    }
    check(!shouldFail, "a missing EStreamError");
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    TMemoryStream s;
    Model m;
    // A small limit keeps every size the fuzzer can ask for cheap to hold.
    m.limit = in.ConsumeIntegralInRange<Int64>(0, 4096);
    s.SetCapacityLimit(m.limit);
    compare(s, m);

    for (gIndex = 0; gIndex < 256 && in.remaining_bytes() > 0; ++gIndex) {
        switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0:
            gStep = "Clear";
            s.Clear();
            m.bytes.clear();
            m.position = 0;
            break;
        case 1: {
            gStep = "SetSize";
            const Int64 n = pickOffset(in, m);
            const bool shouldFail = n < 0 || n > m.limit;
            if (expectGrowth(s, m, shouldFail, [&] { s.SetSize(n); })) {
                m.bytes.resize(static_cast<size_t>(n), 0);
                m.position = std::min(m.position, n);
            }
            break;
        }
        case 2: {
            gStep = "Read";
            const Integer count = pickCount(in);
            const Int64 left = m.position >= 0 && m.position < m.size() ? m.size() - m.position : 0;
            const Int64 want = count <= 0 ? 0 : std::min<Int64>(count, left);
            // Exactly as much room as may be filled, plus a few guard bytes when the
            // count allows them, so that ASan sees any byte written too many.
            const Int64 room = count <= 0 ? 8 : std::min<Int64>(count, want + 8);
            std::vector<unsigned char> buffer(static_cast<size_t>(room), kUntouched);
            const Integer got = s.Read(buffer.data(), count);
            if (got != want)
                fail("Read's result", got, want);
            for (Int64 i = 0; i < want; ++i)
                if (buffer[static_cast<size_t>(i)] != m.bytes[static_cast<size_t>(m.position + i)])
                    fail("a byte read", buffer[static_cast<size_t>(i)],
                         m.bytes[static_cast<size_t>(m.position + i)]);
            for (Int64 i = want; i < room; ++i)
                if (buffer[static_cast<size_t>(i)] != kUntouched)
                    fail("a byte past what was read", buffer[static_cast<size_t>(i)], kUntouched);
            m.position += want;
            break;
        }
        case 3: {
            gStep = "Write";
            const Integer count = pickCount(in);
            const std::uint8_t fill = in.ConsumeIntegral<std::uint8_t>();
            // A count too big to ever succeed under the small limit (sizes stay below
            // 8 KiB, allocation slack included) gets only a bounded buffer; the stream
            // must fail before it reads any of it.
            const size_t room = count <= 0 ? 1 : static_cast<size_t>(std::min<Int64>(count, 8192));
            std::vector<std::uint8_t> buffer(room);
            for (size_t i = 0; i < room; ++i)
                buffer[i] = static_cast<std::uint8_t>(fill + i * 7);
            if (count <= 0 || m.position < 0) {
                const Integer got = s.Write(buffer.data(), count);
                if (got != 0)
                    fail("Write's result", got, 0);
                break;
            }
            const __int128 end = static_cast<__int128>(m.position) + count;
            const bool grows = end > m.size();
            const bool shouldFail = grows && end > m.limit;
            Integer got = 0;
            if (expectGrowth(s, m, shouldFail, [&] { got = s.Write(buffer.data(), count); })) {
                if (got != count)
                    fail("Write's result", got, count);
                if (grows)
                    m.bytes.resize(static_cast<size_t>(end), 0);
                std::copy_n(buffer.begin(), count, m.bytes.begin() + m.position);
                m.position += count;
            }
            break;
        }
        case 4:
            gStep = "SetPosition";
            m.position = pickOffset(in, m);
            s.SetPosition(m.position);
            break;
        case 5:
            gStep = "SetCapacityLimit";
            m.limit = in.ConsumeIntegralInRange<Int64>(0, 4096);
            s.SetCapacityLimit(m.limit);
            break;
        default:
            gStep = "Position and Size";
            break; // compared below, as after every step
        }
        compare(s, m);
    }
    return 0;
}
