// The string list (TStringList in vcl/Classes), the plain TStrings the stream
// procedures are tested with.
#include <gtest/gtest.h>

#include "vcl/Classes.h"

namespace {

TEST(StringList, AddsClearsAndCountsUpdates)
{
    TStringList l;
    l.BeginUpdate();
    l.BeginUpdate();
    EXPECT_EQ(l.Add("a"), 0);
    EXPECT_EQ(l.Add("b"), 1);
    l.EndUpdate();
    EXPECT_EQ(l.UpdateCount(), 1);
    l.EndUpdate();
    l.EndUpdate(); // an unmatched end is harmless
    EXPECT_EQ(l.UpdateCount(), 0);
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l.Strings(1), "b");
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
}

} // namespace
