// The same uses of vok.h, built as C++.
#include "header_use.c"
