/*
 * Maps and unmaps anonymous zero-filled memory. Allocate frees the old block first, so a failed
 * mapping throws with the buffer left empty.
 */
#include "core/largebuffer.h"

#include <sys/mman.h>

#include <new>

namespace vorn::core {

void LargeBuffer::Allocate(size_t size) {
  Free();
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(p);
  size_ = size;
}

void LargeBuffer::Free() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace vorn::core
