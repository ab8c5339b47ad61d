#pragma once

#include "base/common/Memory.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace Tessra {

// The empty root class. A heap object of any class derived from Object takes its memory from
// tessraMalloc and gives it back through tessraFree; when its constructor throws, the memory goes
// back before the exception leaves the new expression (the language pairs the matching delete).
class Object {
public:
    static void* operator new(std::size_t size) { return tessraMalloc(size); }
    static void* operator new[](std::size_t size) { return tessraMalloc(size); }
    static void operator delete(void* p) noexcept { tessraFree(p); }
    static void operator delete[](void* p) noexcept { tessraFree(p); }

    // Types aligned beyond what malloc guarantees still get correctly aligned memory; such a block
    // is released by the same free() that tessraFree calls.
    static void* operator new(std::size_t size, std::align_val_t alignment) {
        return allocateAligned(size, alignment);
    }
    static void* operator new[](std::size_t size, std::align_val_t alignment) {
        return allocateAligned(size, alignment);
    }
    static void operator delete(void* p, std::align_val_t) noexcept { tessraFree(p); }
    static void operator delete[](void* p, std::align_val_t) noexcept { tessraFree(p); }

    // Placement forms stay available to code that constructs objects in memory it owns.
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

private:
    static void* allocateAligned(std::size_t size, std::align_val_t alignment) {
        std::size_t const align = static_cast<std::size_t>(alignment);
        if (align <= alignof(std::max_align_t)) {
            return tessraMalloc(size);
        }
        std::size_t const rounded = (size + align - 1) / align * align;
        void* const p = std::aligned_alloc(align, rounded == 0 ? align : rounded);
        if (!p) {
            throw std::bad_alloc();
        }
        return p;
    }
};

// The base of every interface and every class with virtual operations.
class Polymorphic : public Object {
public:
    Polymorphic() = default;
    Polymorphic(Polymorphic const&) = default;
    Polymorphic(Polymorphic&&) = default;
    Polymorphic& operator=(Polymorphic const&) = default;
    Polymorphic& operator=(Polymorphic&&) = default;
    virtual ~Polymorphic() = default;
};

// The base of resource owners: a derived class has no copy constructor and no copy assignment.
// Moving stays possible for classes whose members can be moved safely.
class Noncopyable : public Object {
public:
    Noncopyable() = default;
    Noncopyable(Noncopyable const&) = delete;
    Noncopyable& operator=(Noncopyable const&) = delete;
    Noncopyable(Noncopyable&&) = default;
    Noncopyable& operator=(Noncopyable&&) = default;

protected:
    ~Noncopyable() = default;
};

} // namespace Tessra
