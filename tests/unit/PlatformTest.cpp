// The memory the system can still give the process (vcl/Platform, on Linux): the
// least of the machine's MemAvailable and the room every limited control group of
// the process leaves, read from a made-up /proc and /sys/fs/cgroup.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "CaseName.h"
#include "vcl/Classes.h"
#include "vcl/Platform.h"
#include "vcl/System.h"
#include "vcl/TextStore.h"

namespace {

using zerkol::test::operator<<;

// Int64 so that products such as 4096 * kMiB, which is 4294967296, do not overflow an int.
constexpr Int64 kMiB = Int64{1} << 20;

using Files = std::map<std::string, std::string>; // path under the root -> content

// A made-up /proc and /sys/fs/cgroup that the layer reads while this lives.
class FakeSystemFiles {
public:
    // The process id and the case's name go into the directory's name, so test processes running
    // side by side do not write into each other's files.
    FakeSystemFiles(const std::string &name, const Files &files)
        : root_(std::filesystem::temp_directory_path() /
                ("zerkol-sysroot-" + std::to_string(getpid()) + "-" + name))
    {
        // Each file's parent directories are made first, since an ofstream does not create them.
        // The stream is a temporary that closes at the end of its statement, so the content is on
        // disk before the layer looks for it.
        for (const auto &[path, content] : files) {
            const auto file = root_ / path;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << content;
        }
        // The layer is redirected last, once every file is in place. The root is a process-wide
        // setting, so two of these objects must not live at the same time.
        vcl::os::SetSystemFilesRoot(root_.string());
    }
    ~FakeSystemFiles()
    {
        // The layer is turned away from this directory before it is deleted, so that no later read
        // looks into a tree that is half gone.
        vcl::os::SetSystemFilesRoot({});
        std::filesystem::remove_all(root_);
    }
    // A copy would delete the directory and reset the root while the first object still relies on
    // both.
    FakeSystemFiles(const FakeSystemFiles &) = delete;
    FakeSystemFiles &operator=(const FakeSystemFiles &) = delete;

private:
    std::filesystem::path root_;
};

// The name serves twice, as the test's suffix and as part of the directory's name, so it must be
// unique in the table and use only characters that gtest accepts in a test name.
struct GroupCase {
    const char *name;
    Files files;
    Int64 expected; // bytes; -1: cannot be told
};

// The made-up files are a member of the fixture, so they are written before the test body runs and
// removed after it, even when an expectation fails.
class AvailableMemory : public testing::TestWithParam<GroupCase> {
protected:
    FakeSystemFiles system{GetParam().name, GetParam().files};
};

TEST_P(AvailableMemory, IsTheLeastOfTheMachineAndTheGroups)
{
    EXPECT_EQ(vcl::os::AvailableMemoryBytes(), GetParam().expected);
}

// MemAvailable is 8388608 kB, or 8192 MiB. MemTotal is twice that, so a reader that took the wrong
// line would show.
const std::string kMachine8G = "MemTotal: 16777216 kB\nMemAvailable: 8388608 kB\n";

// A group's room is its limit less its usage: 1073741824 - 268435456 is 768 MiB. In
// VersionTwoParentLimit the group itself is unlimited but its parent leaves 512 - 100 = 412 MiB,
// so the whole path upwards counts. VersionOneUnlimited gives a number just under 2^63 instead of
// "max"; less 1 GiB it is still far above the machine's 8192 MiB, which wins. UsageOverTheLimit is
// 4096 bytes over and must give 0, since a negative result would read as "cannot be told".
INSTANTIATE_TEST_SUITE_P(
    Table, AvailableMemory,
    testing::Values(GroupCase{"NoGroupFile", {{"proc/meminfo", kMachine8G}}, 8192 * kMiB},
                    GroupCase{"NothingReadable", {{"proc/self/cgroup", "0::/\n"}}, -1},
                    GroupCase{"VersionTwoLimit",
                              {{"proc/meminfo", kMachine8G},
                               {"proc/self/cgroup", "0::/app.slice/zerkol.scope\n"},
                               {"sys/fs/cgroup/app.slice/zerkol.scope/memory.max", "1073741824\n"},
                               {"sys/fs/cgroup/app.slice/zerkol.scope/memory.current", "268435456\n"}},
                              768 * kMiB},
                    GroupCase{"VersionTwoParentLimit",
                              {{"proc/meminfo", kMachine8G},
                               {"proc/self/cgroup", "0::/app.slice/zerkol.scope\n"},
                               {"sys/fs/cgroup/app.slice/memory.max", "536870912\n"},
                               {"sys/fs/cgroup/app.slice/memory.current", "104857600\n"},
                               {"sys/fs/cgroup/app.slice/zerkol.scope/memory.max", "max\n"},
                               {"sys/fs/cgroup/app.slice/zerkol.scope/memory.current", "1048576\n"}},
                              412 * kMiB},
                    GroupCase{"VersionTwoUnlimited",
                              {{"proc/meminfo", kMachine8G},
                               {"proc/self/cgroup", "0::/user.slice\n"},
                               {"sys/fs/cgroup/user.slice/memory.max", "max\n"},
                               {"sys/fs/cgroup/user.slice/memory.current", "1048576\n"}},
                              8192 * kMiB},
                    GroupCase{"VersionTwoBesideVersionOne",
                              {{"proc/meminfo", kMachine8G},
                               {"proc/self/cgroup", "1:cpu:/\n0::/box\n"},
                               {"sys/fs/cgroup/unified/box/memory.max", "209715200\n"},
                               {"sys/fs/cgroup/unified/box/memory.current", "104857600\n"}},
                              100 * kMiB},
                    GroupCase{"VersionOneLimit",
                              {{"proc/meminfo", kMachine8G},
                               {"proc/self/cgroup", "5:devices:/\n4:memory:/box/zerkol\n0::/\n"},
                               {"sys/fs/cgroup/memory/box/zerkol/memory.limit_in_bytes", "1073741824\n"},
                               {"sys/fs/cgroup/memory/box/zerkol/memory.usage_in_bytes", "943718400\n"}},
                              124 * kMiB},
                    GroupCase{"VersionOneSharedHierarchy",
                              {{"proc/meminfo", kMachine8G},
                               {"proc/self/cgroup", "4:cpu,memory:/box\n"},
                               {"sys/fs/cgroup/memory/box/memory.limit_in_bytes", "2147483648\n"},
                               {"sys/fs/cgroup/memory/box/memory.usage_in_bytes", "1073741824\n"}},
                              1024 * kMiB},
                    GroupCase{"VersionOneUnlimited",
                              {{"proc/meminfo", kMachine8G},
                               {"proc/self/cgroup", "4:memory:/box\n"},
                               {"sys/fs/cgroup/memory/box/memory.limit_in_bytes", "9223372036854771712\n"},
                               {"sys/fs/cgroup/memory/box/memory.usage_in_bytes", "1073741824\n"}},
                              8192 * kMiB},
                    GroupCase{"UsageOverTheLimit",
                              {{"proc/meminfo", kMachine8G},
                               {"proc/self/cgroup", "0::/full\n"},
                               {"sys/fs/cgroup/full/memory.max", "104857600\n"},
                               {"sys/fs/cgroup/full/memory.current", "104861696\n"}},
                              0},
                    GroupCase{"MachineTighterThanTheGroup",
                              {{"proc/meminfo", "MemAvailable: 102400 kB\n"},
                               {"proc/self/cgroup", "0::/big\n"},
                               {"sys/fs/cgroup/big/memory.max", "17179869184\n"},
                               {"sys/fs/cgroup/big/memory.current", "0\n"}},
                              100 * kMiB}),
    [](const auto &info) { return std::string(info.param.name); });

// The check before a large growth keeps the program's headroom on top of what the
// group still allows.
TEST(MemoryAvailableFor, HonoursTheGroupsLimit)
{
    // The group leaves 1024 - 512 = 512 MiB, far less than the machine's 8192 MiB. These two
    // numbers end without a newline, unlike those in the table.
    const FakeSystemFiles system(
        "check", {{"proc/meminfo", kMachine8G},
                  {"proc/self/cgroup", "4:memory:/box\n"},
                  {"sys/fs/cgroup/memory/box/memory.limit_in_bytes", std::to_string(1024 * kMiB)},
                  {"sys/fs/cgroup/memory/box/memory.usage_in_bytes", std::to_string(512 * kMiB)}});
    EXPECT_TRUE(vcl::MemoryAvailableFor(256 * kMiB));
    EXPECT_FALSE(vcl::MemoryAvailableFor(500 * kMiB)); // fits, but not with the headroom
    // Would fit in the machine's 8192 MiB, so only the group's limit can refuse it.
    EXPECT_FALSE(vcl::MemoryAvailableFor(4096 * kMiB));
}

// Under a group that leaves 80 MB, a listing or a stream that would take more
// fails with the layer's error once it reaches the group's room less the program's
// headroom, keeping what it had, instead of growing until the kernel kills the
// process.
class UnderAGroupLimit : public testing::Test {
protected:
    // 1024 - 944 leaves 80 MiB. The files are fixed, so the usage read does not rise as the test
    // allocates: each check sees the same 80 MiB.
    FakeSystemFiles system{"group",
                           {{"proc/meminfo", kMachine8G},
                            {"proc/self/cgroup", "0::/box\n"},
                            {"sys/fs/cgroup/box/memory.max", std::to_string(1024 * kMiB)},
                            {"sys/fs/cgroup/box/memory.current", std::to_string(944 * kMiB)}}};
};

// The loop has no end but the exception. The count goes up only after addLine returns, so the line
// that failed is not in it.
TEST_F(UnderAGroupLimit, AListingFailsAndKeepsItsLines)
{
    vcl::TextStore s;
    Int64 added = 0;
    auto listForever = [&] {
        for (;; ++added)
            s.addLine("123; ");
    };
    EXPECT_THROW(listForever(), EOutOfMemory);
    // More than a million lines of six characters, about 6 MB of text, must go in first, so a
    // store that gave up far too early fails here.
    EXPECT_GT(added, 1'000'000);
    EXPECT_LT(s.allocatedBytes(), 80 * kMiB);
    // The store counts one line more than were added, so the last one added is at index added - 1.
    EXPECT_EQ(s.lineCount(), added + 1);
    EXPECT_EQ(s.line(added - 1), "123; ");
}

TEST_F(UnderAGroupLimit, AStreamFailsAndKeepsItsValues)
{
    TMemoryStream s;
    const Integer v = 7;
    s.Write(&v, 4);
    // 200 MiB is over the 80 MiB of room. A stream reports this as EStreamError, where the listing
    // above throws EOutOfMemory.
    EXPECT_THROW(s.SetSize(200 * kMiB), EStreamError);
    EXPECT_EQ(s.Size(), 4);
    // After the refusal the stream must still be usable, and 8 MiB fits in the room.
    s.SetSize(8 * kMiB);
    EXPECT_EQ(s.Size(), 8 * kMiB);
}

// Pages prepared ahead still read as zero and take what is written.
TEST(PreparePages, LeavesFreshPagesZeroAndWritable)
{
    const size_t bytes = 64 * 1024;
    auto *p = static_cast<unsigned char *>(vcl::os::AllocatePages(bytes));
    ASSERT_NE(p, nullptr);
    vcl::os::PreparePages(p, bytes);
    // The step of 997 is no divisor of the page size, so the bytes read lie at different offsets
    // from page to page, at least four in every 4 KiB.
    for (size_t i = 0; i < bytes; i += 997)
        ASSERT_EQ(p[i], 0) << i;
    p[bytes - 1] = 7;
    EXPECT_EQ(p[bytes - 1], 7);
    vcl::os::FreePages(p, bytes);
}

// Pages freed together go back to the system, neighbours or not, whatever order
// they come in; the first are freed while the last are still in use.
TEST(FreeManyPages, GivesEveryBufferBack)
{
    // Asked of the system because mincore works in its pages, which are not 4 KiB on every
    // machine.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<vcl::os::PageSpan> spans;
    for (const size_t pages : {16, 8, 1, 16, 3, 8})
        spans.push_back({vcl::os::AllocatePages(pages * page), pages * page});
    // The mark in each buffer's last byte is looked for again once its neighbours are gone.
    for (const auto &s : spans) {
        ASSERT_NE(s.pages, nullptr);
        static_cast<char *>(s.pages)[s.bytes - 1] = 1;
    }
    // Puts the 3-page buffer first and the first 16-page one fifth, so the sizes run 3, 8, 1, 16,
    // 16, 8 and the spans no longer come in the order they were allocated.
    std::swap(spans[0], spans[4]);
    // Copied after the swap, so that the indices match, and before the free, so that the checks do
    // not depend on what the call does to the array it is handed.
    const std::vector<vcl::os::PageSpan> all = spans;
    vcl::os::FreeManyPages(spans.data(), 4);
    // What is still mapped answers mincore; what went back does not.
    auto mapped = [page](const vcl::os::PageSpan &s) {
        // mincore fills one byte per page and fails if any page of the range is unmapped, so true
        // means that the whole buffer is still there.
        std::vector<unsigned char> in(s.bytes / page);
        return mincore(s.pages, s.bytes, in.data()) == 0;
    };
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(mapped(all[i]), i >= 4) << i;
    EXPECT_EQ(static_cast<char *>(all[4].pages)[all[4].bytes - 1], 1);
    // The remaining two, at indices 4 and 5; the four before them are already gone and must not be
    // passed again.
    vcl::os::FreeManyPages(spans.data() + 4, 2);
    EXPECT_FALSE(mapped(all[4]));
    EXPECT_FALSE(mapped(all[5]));
}

} // namespace
