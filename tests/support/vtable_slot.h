#pragma once
// The vtable slot a virtual member function occupies, read from its pointer to member: in the
// Itanium C++ ABI (GCC and Clang on x86_64, on Linux and with mingw-w64 on Windows; section 2.3)
// a pointer to a virtual member function holds 1 + the byte offset of its vtable entry, and a zero
// this-adjustment for a method of the interface itself. Tests of binary interface declarations
// compare it with the published slot.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tc::testsupport {

// Whether VtableSlotOf can read slots with this compiler.
constexpr bool ItaniumAbi() {
#if defined(__GNUC__) && defined(__x86_64__)
  return true;
#else
  return false;
#endif
}

// The vtable slot of a virtual member function, or -1.
template <typename MemberFunction>
std::ptrdiff_t VtableSlotOf(MemberFunction method) {
  struct ItaniumMemberFunctionPointer {
    std::uintptr_t ptr;  // 1 + vtable offset in bytes, for a virtual function
    std::ptrdiff_t adj;  // this-adjustment
  };
  static_assert(sizeof(MemberFunction) == sizeof(ItaniumMemberFunctionPointer));
  const auto rep = std::bit_cast<ItaniumMemberFunctionPointer>(method);
  if ((rep.ptr & 1) == 0 || rep.adj != 0) return -1;
  return static_cast<std::ptrdiff_t>((rep.ptr - 1) / sizeof(void*));
}

}  // namespace tc::testsupport
