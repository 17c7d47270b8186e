#pragma once

// The X keyboard extension's protocol header names a member "explicit", a C++
// keyword: it is read here with that member spelled "explicit_".
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
