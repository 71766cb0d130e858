// The record codec test built as C++, so that the header-only codec is checked in both
// languages, here with the stricter warnings C++ hosts turn on.
#include "record_codec_test.c"
