#pragma once
// A growable byte array with a length. Growing fills with zero bytes, shrinking keeps the first
// bytes, and the storage never shrinks, so one buffer serves every entry of an archive without
// allocating again. Resize reports a failed allocation instead of throwing.

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

namespace quenby {

class ByteBuffer {
 public:
  bool Resize(size_t size) {
    try {
      data_.resize(size);
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
    return true;
  }
  void Free() { std::vector<uint8_t>().swap(data_); }
  size_t Size() const { return data_.size(); }
  bool Empty() const { return data_.empty(); }
  uint8_t* Data() { return data_.data(); }
  const uint8_t* Data() const { return data_.data(); }
  uint8_t& operator[](size_t i) { return data_[i]; }
  const uint8_t& operator[](size_t i) const { return data_[i]; }

 private:
  std::vector<uint8_t> data_;
};

}  // namespace quenby
