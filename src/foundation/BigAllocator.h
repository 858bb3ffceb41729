#pragma once
// Allocator for the large byte and index arrays a table lives in (symbol tables, the index
// table, per-symbol offsets). A buffer filled from a file may be a mapping of it instead
// (FileMapping.h). Other large blocks ask for transparent huge pages: first-touch page
// faults on 4 KiB pages otherwise cost more than reading the file itself. Elements of trivial
// types are left uninitialised on resize: the arrays are filled by a read right after.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <type_traits>
#include <vector>

#include "foundation/FileMapping.h"

namespace lumo {

template <class T>
struct BigAllocator {
    using value_type = T;
    static constexpr size_t HugePage = size_t(2) << 20;

    BigAllocator() noexcept = default;
    template <class U>
    BigAllocator(const BigAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        void* p;
        if (bytes >= MinMappedBytes) {
            if (void* mapped = AllocateMapped(bytes))
                return static_cast<T*>(mapped);
        }
        if (bytes >= HugePage) {
            p = std::aligned_alloc(HugePage, (bytes + HugePage - 1) / HugePage * HugePage);
            if (p)
                madvise(p, bytes, MADV_HUGEPAGE);
        } else {
            p = std::malloc(bytes ? bytes : 1);
        }
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (n * sizeof(T) >= MinMappedBytes && FreeMapped(p))
            return;
        std::free(p);
    }

    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        if constexpr (sizeof...(Args) == 0 && std::is_trivially_default_constructible_v<U>)
            ::new (static_cast<void*>(p)) U; // default-init: no zero fill
        else
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const BigAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <class T>
using BigVector = std::vector<T, BigAllocator<T>>;

} // namespace lumo
