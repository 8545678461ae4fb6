/*
 * Checks a list of lines that writes into a text store and tells a listener how the text changed.
 * Outside a batch each change is told at once. Between BeginUpdate and the matching outer
 * EndUpdate the list already answers for lines the store may not hold yet, and the listener hears
 * one event at the end. A batch that runs out of memory or is abandoned brings back the lines from
 * before it.
 */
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

// Out of memory half-way: the lines from before BeginUpdate, the batch over.
TEST_F(MemoLinesTest, ABatchThatRunsOutOfMemoryGoesBackToTheLinesBefore)
{
    for (const bool clearing : {false, true}) {
        SCOPED_TRACE(clearing ? "clearing" : "appending");
        lines.Clear();
        lines.Add("kept");
        // Leaves 64 KiB to grow into, far less than the million lines of over 20 bytes below need,
        // so the failure comes in the middle of the batch.
        store.setCapacityLimit(store.allocatedBytes() + (1 << 16));
        heard.calls.clear();
        lines.BeginUpdate();
        if (clearing)
            lines.Clear();
        const auto listing = [this] {
            for (int i = 0; i < 1000000; ++i)
                lines.Add(std::to_string(i) + "; long enough to fill");
        };
        EXPECT_THROW(listing(), EOutOfMemory);
        EXPECT_FALSE(lines.updating());
        EXPECT_EQ(text(), "kept\n");
        EXPECT_EQ(heard.calls, (std::vector<std::string>{"failed"}));
        lines.EndUpdate(); // after the failure, as a program's finally would: nothing
        EXPECT_EQ(heard.calls.size(), 1u);
        // Lifts the limit again, or the second round would start under the one set for the first.
        store.setCapacityLimit(TextStore::Unlimited);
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

TEST_F(MemoLinesTest, AnIndexOutOfBoundsIsAnError)
{
    lines.Add("a");
    EXPECT_THROW(lines.Strings(1), Exception);
    EXPECT_THROW(lines.Strings(-1), Exception);
}

} // namespace
