/*
 * Fills a memory stream with random numbers, lists them as text, finds their extremes and
 * exchanges the two. FindMinMax records values and byte offsets in a TMinMax; SwapMinMax trusts
 * that record without searching, so it must match the stream's current content. Listing, finding
 * and swapping each set the position they start from.
 */
#include "stream/ValueStream.h"

#include <bit>

static_assert(std::endian::native == std::endian::little,
              "the stream holds its values little-endian, as they lie in memory");

void FillStream(TMemoryStream *&Stream, Integer Count, Integer Maximum)
{
    if (Stream == nullptr)
        Stream = new TMemoryStream();
    else
        Stream->Clear();
    Stream->SetSize(Count);
    Randomize();
    for (Integer i = 0; i < Count; ++i) {
        Integer v = Random(Maximum);
        Stream->Write(&v, sizeof v);
    }
}

void ListStream(TMemoryStream *&Stream, TStrings *Lines, Integer Count)
{
    Lines->BeginUpdate();
    Lines->Clear();
    Lines->SetCapacity(Count);
    Stream->SetPosition(0);
    Integer v = 0;
    for (Integer i = 0; i < Count; ++i) {
        Stream->Read(&v, sizeof v);
        Lines->Add(IntToStr(v) + "; ");
    }
    Lines->EndUpdate();
}

void FindMinMax(TMemoryStream *&Stream, TMinMax &R)
{
    if (Stream == nullptr || Stream->Size() == 0)
        return;
    Stream->SetPosition(0);
    Integer first = 0;
    Stream->Read(&first, sizeof first);
    R.Min = R.Max = first;
    R.MinPos = R.MaxPos = 0;
    const Int64 n = Stream->Size() / 4;
    if (n < 1)
        return;
    for (Int64 i = 1; i < n; ++i) {
        Integer v = 0;
        Stream->Read(&v, sizeof v);
        // The read has already moved past the value, so its own offset is four less.
        const Integer p = static_cast<Integer>(Stream->Position() - 4);
        // Strict comparisons keep the first of equals: 7, 3, 9, 3 gives Min 3 at 4 and Max 9 at 8.
        if (v < R.Min) {
            R.Min = v;
            R.MinPos = p;
        }
        if (v > R.Max) {
            R.Max = v;
            R.MaxPos = p;
        }
    }
}

void SwapMinMax(TMemoryStream *&Stream, const TMinMax &R)
{
    // Both values come from R, so the first write loses nothing the second needs.
    Stream->SetPosition(R.MaxPos);
    Stream->Write(&R.Min, sizeof R.Min);
    Stream->SetPosition(R.MinPos);
    Stream->Write(&R.Max, sizeof R.Max);
}
