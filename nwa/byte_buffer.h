#pragma once
// A growable byte array with a length. Growing with Resize fills with zero bytes, shrinking keeps
// the first bytes, and the storage never shrinks, so one buffer serves every entry of an archive
// without allocating again. Resize reports a failed allocation instead of throwing.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace quenby {

class ByteBuffer {
 public:
  bool Resize(size_t size) {
    const size_t old = m_data.size();
    if (!Grow(size)) return false;
    if (size > old) std::memset(m_data.data() + old, 0, size - old);
    return true;
  }

  // For a caller that writes every byte itself, such as a read of a whole archive entry: the
  // bytes are left as they are, and storage that has to grow is given back before the larger
  // one is taken, without copying what it held. Zeroing and copying a multi-megabyte entry
  // buffer cost as much as reading the entry into it, and the old and new storage were both held
  // meanwhile.
  bool ResizeForOverwrite(size_t size) {
    if (size > m_data.capacity()) Free();
    return Grow(size);
  }

  void Free() { Storage().swap(m_data); }
  size_t Size() const { return m_data.size(); }
  bool Empty() const { return m_data.empty(); }
  uint8_t* Data() { return m_data.data(); }
  const uint8_t* Data() const { return m_data.data(); }
  uint8_t& operator[](size_t i) { return m_data[i]; }
  const uint8_t& operator[](size_t i) const { return m_data[i]; }

 private:
  // Leaves new bytes uninitialised: Resize zeroes them itself, ResizeForOverwrite needs not.
  template <typename T>
  struct NoZeroAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
      using other = NoZeroAllocator<U>;
    };
    NoZeroAllocator() = default;
    template <typename U>
    NoZeroAllocator(const NoZeroAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
  };
  using Storage = std::vector<uint8_t, NoZeroAllocator<uint8_t>>;

  bool Grow(size_t size) {
    try {
      m_data.resize(size);
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
    return true;
  }

  Storage m_data;
};

}  // namespace quenby
