// The real window in a process whose address space is limited, as `prlimit --as`
// limits it: counts that cannot fit give the error box, never a crash, and the
// program goes on working.
#include <algorithm>
#include <fstream>
#include <sys/resource.h>

#include "MainWindowFixture.h"
#include "ProcStatus.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true; // it reserves terabytes of address space up front
#else
constexpr bool kAddressSanitizer = false;
#endif

// Room left for the program's data above what the process already maps.
constexpr Int64 kRoom = Int64{1536} << 20;

Int64 mappedBytes()
{
    return std::max<Int64>(zerkol::test::procStatusBytes("VmSize"), 0);
}

class OutOfMemory : public guitest::MainWindowFixture {
protected:
    static void SetUpTestSuite()
    {
        if (kAddressSanitizer)
            return;
        const rlimit limit{static_cast<rlim_t>(mappedBytes() + kRoom),
                           static_cast<rlim_t>(mappedBytes() + kRoom)};
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    }

    void SetUp() override
    {
        if (kAddressSanitizer)
            GTEST_SKIP() << "an address-space limit cannot work beside AddressSanitizer";
        MainWindowFixture::SetUp();
        // A working state first: defaults filled and searched.
        click(Form1->Button1);
        click(Form1->Button3);
        ASSERT_EQ(Form1->Memo1->Lines()->Count(), 200);
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        delete Stream; // give the memory back before the next case
        Stream = nullptr;
    }

    // After the failure: defaults fill, find and swap as ever.
    void expectEverythingWorks()
    {
        Form1->SpinEdit1->SetText("200");
        Form1->SpinEdit2->SetText("255");
        click(Form1->Button1);
        EXPECT_EQ(Form1->Memo1->Lines()->Count(), 200);
        EXPECT_EQ(Stream->Size(), 800);
        click(Form1->Button3);
        EXPECT_TRUE(Form1->Button2->Enabled());
        const TMinMax found = MinMax;
        click(Form1->Button2);
        const auto *values = static_cast<const Integer *>(Stream->Memory());
        EXPECT_EQ(values[found.MaxPos / 4], found.Min);
        EXPECT_EQ(values[found.MinPos / 4], found.Max);
    }
};

TEST_F(OutOfMemory, AStreamTheMachineCannotHoldGivesTheStreamError)
{
    const auto shownLines = lines();
    const auto shownLabels = labels();
    Form1->SpinEdit1->SetText("500000000"); // 2 GB of values, within the stream's own limit
    auto box = guitest::closeNextMessageBox();
    click(Form1->Button1);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, "Out of memory while expanding memory stream.");
    EXPECT_EQ(box->icon, QMessageBox::Critical);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    EXPECT_FALSE(Form1->Button2->Enabled());
    EXPECT_TRUE(Form1->Button3->Enabled());
    EXPECT_EQ(lines(), shownLines);
    EXPECT_EQ(labels(), shownLabels);
    // The values written before the failure stay in the stream, unlisted.
    EXPECT_GT(Stream->Size(), 0);
    EXPECT_LT(Stream->Size(), Int64{2'000'000'000});
    expectEverythingWorks();
}

// What a failed listing leaves: its first lines, each the stream's value, as many
// as the box says; none from before, which showed another stream.
void expectTheListingsFirstLines(const QString &boxText)
{
    TStrings *shown = Form1->Memo1->Lines();
    const Integer kept = shown->Count();
    const auto *values = static_cast<const Integer *>(Stream->Memory());
    for (const Integer i : {0, kept / 2, kept - 1}) {
        if (i >= 0 && i < kept) {
            EXPECT_EQ(shown->Strings(i), IntToStr(values[i]) + "; ") << "line " << i;
        }
    }
    const QString what = kept == 0 ? QStringLiteral("The list is left empty.")
                                   : QStringLiteral("The list shows its first %1 lines only.").arg(kept);
    EXPECT_EQ(boxText, QStringLiteral("Out of memory while growing the list. ") + what);
}

TEST_F(OutOfMemory, AListTheMachineCannotHoldShowsOnlyWhatItGotTo)
{
    const auto shownLabels = labels();
    // The values fit (400 MB), their lines do not.
    Form1->SpinEdit1->SetText("100000000");
    auto box = guitest::closeNextMessageBox();
    click(Form1->Button1);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    EXPECT_EQ(Stream->Size(), Int64{400'000'000});
    EXPECT_LT(Form1->Memo1->Lines()->Count(), 100'000'000);
    expectTheListingsFirstLines(box->text);
    EXPECT_EQ(labels(), shownLabels);
    EXPECT_FALSE(Form1->Button2->Enabled());
    expectEverythingWorks();
}

// Less room: 25,000,000 values and their lines (about 270 MB) fit once, not twice.
class OutOfMemoryRelisting : public OutOfMemory {
protected:
    static constexpr Int64 kSmallRoom = Int64{640} << 20;
    static constexpr Integer kCount = 25'000'000;
    static void SetUpTestSuite()
    {
        if (kAddressSanitizer)
            return;
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
        limit.rlim_cur = static_cast<rlim_t>(mappedBytes() + kSmallRoom);
        ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    }
};

// The resident peak from here on; false when the system does not let it be reset.
bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    return static_cast<bool>(clear << "5" << std::flush);
}

// Once caught: Swap relisted with the old lines still held, ran out of memory, and
// put them back; the list then showed the values from before the swap at the
// minimum's and the maximum's lines. Whatever count the window can list, Swap
// lists again, in no more memory than the first listing took.
TEST_F(OutOfMemoryRelisting, SwapRelistsWhatFillCouldList)
{
    Form1->SpinEdit1->SetText(IntToStr(kCount));
    const bool peaks = resetPeak();
    {
        guitest::NoMessageBox noBox;
        click(Form1->Button1);
        ASSERT_EQ(noBox.seen(), QString()) << "the first listing must fit";
    }
    ASSERT_EQ(Form1->Memo1->Lines()->Count(), kCount);
    const Int64 firstPeak = zerkol::test::procStatusBytes("VmHWM");
    click(Form1->Button3);
    const TMinMax found = MinMax;
    ASSERT_NE(found.MinPos, found.MaxPos);

    const bool peaksAgain = peaks && resetPeak();
    guitest::NoMessageBox noBox;
    click(Form1->Button2);
    EXPECT_EQ(noBox.seen(), QString()) << "the relisting must fit where the listing did";
    const Int64 swapPeak = zerkol::test::procStatusBytes("VmHWM");
    TStrings *shown = Form1->Memo1->Lines();
    ASSERT_EQ(shown->Count(), kCount);
    EXPECT_EQ(shown->Strings(found.MaxPos / 4), IntToStr(found.Min) + "; ");
    EXPECT_EQ(shown->Strings(found.MinPos / 4), IntToStr(found.Max) + "; ");
    const auto *values = static_cast<const Integer *>(Stream->Memory());
    EXPECT_EQ(values[found.MaxPos / 4], found.Min);
    for (const Integer i : {0, kCount / 3, kCount - 1})
        EXPECT_EQ(shown->Strings(i), IntToStr(values[i]) + "; ") << "line " << i;
    if (peaksAgain) { // the old lines went before the new ones needed their room
        EXPECT_LE(swapPeak, firstPeak + (Int64{48} << 20)) << "first " << firstPeak << ", swap " << swapPeak;
    }
}

} // namespace
