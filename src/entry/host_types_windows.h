// The automation types of the host's object model on Windows: the system's own.
//
// The platform's objects are real automation objects there, so the adapter and the host
// simulator use the system's IUnknown, IDispatch, VARIANT, BSTR and their functions
// (SysAllocString, VariantClear, VariantChangeType, ... from oleaut32). host_types_posix.h
// declares the same names, with the same layout and meaning, for builds without them; its
// opening comment lists every name that both headers supply.
//
// Only this header (and the seam's Windows side) brings the system's headers into the library.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oaidl.h>
#include <oleauto.h>

static_assert(sizeof(VARIANT) == 24, "a variant has the 64-bit automation layout");
static_assert(sizeof(OLECHAR) == 2, "automation strings hold 16-bit code units");
