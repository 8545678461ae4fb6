#pragma once
// Buttons, labels, static texts, group boxes and memos.

#include "vcl/Memo.h"
