#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "vcl/MemoLines.h"
#include "vcl/TextStore.h"

using vcl::MemoLines;
using vcl::TextStore;

namespace {

// What the view would hear, one word a call.
struct Heard final : MemoLines::Listener {
    std::vector<std::string> calls;
    void textReplaced() override { calls.push_back("replaced"); }
    void linesAppended(TextStore::Mark from) override
    {
        // An empty store already counts one line, so the first line added is told as "appended
        // from 1".
        calls.push_back("appended from " + std::to_string(from.lines));
    }
    void batchFailed() override { calls.push_back("failed"); }
};

class MemoLinesTest : public testing::Test {
protected:
    std::string text() const { return store.text({}, store.end()); }

    TextStore store;
    Heard heard;
    // Built from the two members above, so it has to be declared after them.
    MemoLines lines{store, heard};
};

TEST_F(MemoLinesTest, OutsideABatchEveryChangeIsToldAtOnce)
{
    lines.Add("a");
    lines.Add("b");
    lines.Clear();
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"appended from 1", "appended from 2", "replaced"}));
}

TEST_F(MemoLinesTest, ABatchIsToldOnceAtItsEnd)
{
    lines.Add("before");
    heard.calls.clear();
    lines.BeginUpdate();
    lines.BeginUpdate();
    for (int i = 0; i < 10000; ++i)
        lines.Add(std::to_string(i) + "; ");
    lines.EndUpdate();
    EXPECT_TRUE(heard.calls.empty()) << "an inner batch shows nothing";
    EXPECT_EQ(lines.Count(), 10001) << "the gathered lines count before they are in the store";
    EXPECT_EQ(lines.Strings(10000), "9999; ");
    lines.EndUpdate();
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"appended from 2"}));
    // 10001 lines, each ended by a break, and the empty line after the last break.
    EXPECT_EQ(store.lineCount(), 10002);
    EXPECT_EQ(lines.Strings(1), "0; ");
}

TEST_F(MemoLinesTest, ABatchThatClearsShowsTheNewLinesOnlyAtItsEnd)
{
    lines.Add("old");
    lines.BeginUpdate();
    lines.Clear();
    lines.Add("new");
    EXPECT_EQ(text(), "old\n") << "the store is untouched until the end";
    EXPECT_EQ(lines.Strings(0), "new");
    lines.EndUpdate();
    EXPECT_EQ(text(), "new\n");
    EXPECT_EQ(heard.calls.back(), "replaced");
}

// Out of memory half-way through a batch that only adds: the lines from before
// BeginUpdate, the batch over.
TEST_F(MemoLinesTest, AnAddingBatchThatRunsOutOfMemoryGoesBackToTheLinesBefore)
{
    lines.Add("kept");
    store.setCapacityLimit(store.allocatedBytes() + (1 << 16));
    heard.calls.clear();
    lines.BeginUpdate();
    const auto adding = [this] {
        for (int i = 0; i < 1000000; ++i)
            lines.Add(std::to_string(i) + "; long enough to fill");
    };
    EXPECT_THROW(adding(), EOutOfMemory);
    EXPECT_FALSE(lines.updating());
    EXPECT_EQ(text(), "kept\n");
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"failed"}));
    lines.EndUpdate(); // after the failure, as a program's finally would: nothing
    EXPECT_EQ(heard.calls.size(), 1u);
}

// A listing as the program's: cleared, the count said, then one short line a value.
// Returns the lines it got to before it failed, or -1 when it did not.
int relist(MemoLines &lines, int count, std::string *error = nullptr)
{
    int added = 0;
    try {
        lines.BeginUpdate();
        lines.Clear();
        lines.SetCapacity(count);
        for (; added < count; ++added)
            lines.Add(std::to_string(added % 256) + "; ");
        lines.EndUpdate();
    } catch (const EOutOfMemory &e) {
        if (error)
            *error = e.what();
        return added;
    }
    return -1;
}

// What a listing of `count` lines gives, "0; " up to "255; " over and over.
std::string listed(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += std::to_string(i % 256) + "; \n";
    return out;
}

// Once caught: a relisting that found no room beside the old lines failed and put
// them back, though what it listed (a stream just swapped) no longer matched them.
// Whatever could be listed once can be listed again, in the old lines' room.
TEST_F(MemoLinesTest, ARelistingShortOfMemoryLetsTheOldLinesGoAndGoesOn)
{
    constexpr int kCount = 200000;
    ASSERT_EQ(relist(lines, kCount), -1);
    // Room for one listing and a little, not for two.
    store.setCapacityLimit(store.allocatedBytes() * 3 / 2);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        heard.calls.clear();
        std::string error;
        ASSERT_EQ(relist(lines, kCount, &error), -1) << error;
        EXPECT_EQ(text(), listed(kCount));
        EXPECT_EQ(lines.Count(), kCount);
        EXPECT_FALSE(lines.updating());
        // Once as the old lines went, and the list's at its end.
        EXPECT_EQ(heard.calls, (std::vector<std::string>{"replaced", "replaced"}));
        EXPECT_LE(store.allocatedBytes(), store.capacityLimit());
    }
}

// A listing that fails all the same keeps the lines it got to, not the old ones, and
// the error says how many there are. Cases: no room even for the count it expects;
// room for a part; room gone once the first lines are gathered.
TEST_F(MemoLinesTest, AListingThatFailsKeepsTheLinesItGotTo)
{
    struct Case {
        const char *name;
        int count;
        Int64 room; // bytes of limit above what the old lines take
    };
    for (const Case c : {Case{"CanNeverFit", 1 << 30, 1 << 16}, Case{"HalfFits", 200000, 300000},
                         Case{"BlocksFull", 100000, 0}}) {
        SCOPED_TRACE(c.name);
        store.setCapacityLimit(TextStore::Unlimited);
        ASSERT_EQ(relist(lines, 1000), -1);
        store.setCapacityLimit(store.allocatedBytes() + c.room);
        heard.calls.clear();
        std::string error;
        const int reached = relist(lines, c.count, &error);
        ASSERT_GE(reached, 0) << "the listing should not fit";
        const Integer kept = lines.Count();
        EXPECT_LE(kept, reached);
        EXPECT_EQ(text(), listed(kept)) << "only lines of the new listing, in order";
        EXPECT_FALSE(lines.updating());
        EXPECT_EQ(heard.calls.back(), "replaced");
        const std::string what = kept == 0 ? ". The list is left empty"
                                 : kept == 1
                                     ? ". The list shows its first line only"
                                     : ". The list shows its first " + std::to_string(kept) + " lines only";
        EXPECT_EQ(error, "Out of memory while growing the list" + what);
        lines.EndUpdate(); // after the failure: nothing
        EXPECT_EQ(lines.Count(), kept);
    }
}

TEST_F(MemoLinesTest, AnAbandonedBatchGoesBackToo)
{
    lines.Add("kept");
    lines.BeginUpdate();
    lines.Add("dropped");
    lines.abandon();
    EXPECT_EQ(text(), "kept\n");
    EXPECT_FALSE(lines.updating());
    lines.abandon(); // outside a batch: nothing
    EXPECT_EQ(heard.calls.back(), "failed");
}

// A listing cancelled half-way: the lines it got to, gathered ones too, in place of
// the old ones, which the listing had already left behind.
TEST_F(MemoLinesTest, AnAbandonedListingKeepsTheLinesItGotTo)
{
    lines.Add("old");
    lines.BeginUpdate();
    lines.Clear();
    for (int i = 0; i < 10000; ++i)
        lines.Add(std::to_string(i % 256) + "; ");
    lines.abandon();
    EXPECT_EQ(text(), listed(10000));
    EXPECT_FALSE(lines.updating());
    EXPECT_EQ(heard.calls.back(), "replaced");
}

TEST_F(MemoLinesTest, AnIndexOutOfBoundsIsAnError)
{
    lines.Add("a");
    EXPECT_THROW(lines.Strings(1), Exception);
    EXPECT_THROW(lines.Strings(-1), Exception);
}

} // namespace
