#pragma once
// The value stream: signed 32-bit numbers, four bytes each, little-endian, back to
// back from offset 0. Every position here is a byte offset into the stream.

#include "vcl/Classes.h"

struct TMinMax {
    Integer Min = 0;
    Integer Max = 0;
    Integer MinPos = 0;
    Integer MaxPos = 0;
};

// Makes Stream hold Count fresh values drawn with Random(Maximum), creating the
// stream on first use and emptying it on every later fill.
void FillStream(TMemoryStream *&Stream, Integer Count, Integer Maximum);

// Rewrites Lines with the first Count values of the stream, "<value>; " each.
void ListStream(TMemoryStream *&Stream, TStrings *Lines, Integer Count);

// The first minimum and the first maximum with their positions; R is left as it
// was when there is no stream or it is empty.
void FindMinMax(TMemoryStream *&Stream, TMinMax &R);

// Writes R.Min at R.MaxPos and R.Max at R.MinPos.
void SwapMinMax(TMemoryStream *&Stream, const TMinMax &R);
