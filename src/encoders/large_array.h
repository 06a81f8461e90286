// Storage for the encoders' large working arrays (the method-11 encoder
// holds several times a member's size in them for a moment). On Linux an
// array of 2 MB or more is mapped on its own and asked for transparent huge
// pages: its first touch then faults once per 2 MB instead of once per
// 4 KB, which on the corpus saves about a tenth of the encoder's processor
// time, most in virtual machines, where a fault is dear. Smaller arrays,
// other systems, and a kernel that says no get the ordinary heap or pages.
#pragma once

#include <cstddef>
#include <vector>

namespace large_array {

void* allocate(size_t bytes);
void release(void* p, size_t bytes);

template <typename T>
struct Allocator {
  using value_type = T;
  Allocator() = default;
  template <typename U>
  Allocator(const Allocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(large_array::allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { large_array::release(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const Allocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const Allocator<U>&) const { return false; }
};

}  // namespace large_array

template <typename T>
using LargeArray = std::vector<T, large_array::Allocator<T>>;
