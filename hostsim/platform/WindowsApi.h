// windows.h as the Windows code includes it: the lean set of declarations, and no min and max
// macros, which would stand in for std::min and std::max. Include it before any header that needs
// windows.h first (psapi.h, shellapi.h, winver.h).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
