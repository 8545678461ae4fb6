// The real window in a process whose address space is limited, as `prlimit --as`
// limits it: counts that cannot fit give the error box, never a crash, and the
// program goes on working.
#include <algorithm>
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

TEST_F(OutOfMemory, AListTheMachineCannotHoldKeepsTheLinesItHad)
{
    const auto shownLines = lines();
    const auto shownLabels = labels();
    // The values fit (400 MB), their lines do not.
    Form1->SpinEdit1->SetText("100000000");
    auto box = guitest::closeNextMessageBox();
    click(Form1->Button1);
    ASSERT_TRUE(box->seen);
    EXPECT_TRUE(box->text.startsWith("Out of memory")) << box->text.toStdString();
    EXPECT_TRUE(box->text.endsWith('.'));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    EXPECT_EQ(lines(), shownLines);
    EXPECT_EQ(labels(), shownLabels);
    EXPECT_FALSE(Form1->Button2->Enabled());
    expectEverythingWorks();
}

} // namespace
