#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Object.h"

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace Tessra {

template <typename T>
class SharedPtr;
template <typename T>
class WeakPtr;
template <typename T>
class EnableSharedFromThis;

namespace Detail {

// The reference counts of one shared object. strong is the number of SharedPtr copies; weak is
// strong plus the WeakPtr copies plus one for an EnableSharedFromThis back-reference. The object
// lives while strong is above 0, the block while weak is above 0. Every change is an atomic
// read-modify-write with sequentially consistent ordering, so exactly one thread ends the object
// and exactly one thread ends the block.
class ControlBlockBase : public Polymorphic {
public:
    ControlBlockBase() noexcept = default;
    ControlBlockBase(ControlBlockBase const&) = delete;
    ControlBlockBase& operator=(ControlBlockBase const&) = delete;

    // Ends the object's life.
    virtual void deleteResource() noexcept = 0;

    // Destroys and frees the block itself.
    virtual void deleteThis() noexcept { delete this; }

    // The object's address; null once deleteResource() has run on a block that holds a pointer.
    virtual void* getResourceImpl() const noexcept = 0;

    void addStrong() noexcept { mStrong.fetch_add(1, std::memory_order_seq_cst); }
    void addWeak() noexcept { mWeak.fetch_add(1, std::memory_order_seq_cst); }

    // Adds a strong reference unless the object is already gone; never revives a dead object.
    bool tryAddStrong() noexcept {
        std::int32_t count = mStrong.load(std::memory_order_seq_cst);
        while (count != 0) {
            if (mStrong.compare_exchange_weak(count, count + 1, std::memory_order_seq_cst)) {
                return true;
            }
        }
        return false;
    }

    void releaseStrong() noexcept {
        if (mStrong.fetch_sub(1, std::memory_order_seq_cst) == 1) {
            deleteResource();
        }
    }

    void releaseWeak() noexcept {
        if (mWeak.fetch_sub(1, std::memory_order_seq_cst) == 1) {
            deleteThis();
        }
    }

    std::int32_t strongCount() const noexcept { return mStrong.load(std::memory_order_seq_cst); }
    std::int32_t weakCount() const noexcept { return mWeak.load(std::memory_order_seq_cst); }

private:
    std::atomic<std::int32_t> mStrong{1};
    std::atomic<std::int32_t> mWeak{1};
};

// The object lives inside the block (one allocation). deleteResource() runs the Finaliser on it;
// the block's own destructor leaves the object alone.
template <typename T, typename Finaliser>
class CompositeControlBlock final : public ControlBlockBase {
public:
    CompositeControlBlock() noexcept = default;

    void* storage() noexcept { return mStorage; }
    T* object() noexcept { return std::launder(reinterpret_cast<T*>(mStorage)); }

    void deleteResource() noexcept override { Finaliser()(*object()); }

    void* getResourceImpl() const noexcept override {
        return const_cast<void*>(static_cast<void const*>(mStorage));
    }

private:
    alignas(T) unsigned char mStorage[sizeof(T)];
};

// The finaliser of makeSharedPtr: runs the destructor in place.
template <typename T>
struct DestroyFinaliser {
    void operator()(T& object) const noexcept { std::destroy_at(std::addressof(object)); }
};

// For an object allocated on its own: the Deleter ends it.
template <typename T, typename Deleter>
class DeleterControlBlock final : public ControlBlockBase {
public:
    DeleterControlBlock(T* object, Deleter deleter) noexcept
        : mPtr(object), mDeleter(std::move(deleter)) {}

    void deleteResource() noexcept override {
        if (T* const object = std::exchange(mPtr, nullptr)) {
            mDeleter(object);
        }
    }

    void* getResourceImpl() const noexcept override {
        return const_cast<void*>(static_cast<void const*>(mPtr));
    }

private:
    T* mPtr;
    [[no_unique_address]] Deleter mDeleter;
};

// The untyped part of EnableSharedFromThis: the object's own block, holding one weak reference.
class EnableSharedFromThisBase {
protected:
    EnableSharedFromThisBase() noexcept = default;
    // A copy is a different object: it is not owned by the original's block.
    EnableSharedFromThisBase(EnableSharedFromThisBase const&) noexcept {}
    EnableSharedFromThisBase& operator=(EnableSharedFromThisBase const&) noexcept { return *this; }

    ~EnableSharedFromThisBase() {
        if (mSelfBlock) {
            mSelfBlock->releaseWeak();
        }
    }

private:
    template <typename U>
    friend class Tessra::EnableSharedFromThis;
    template <typename U>
    friend class Tessra::SharedPtr;

    // Stores the owning block (weak + 1) and releases the back-reference held before.
    void attachBlock(ControlBlockBase* block) noexcept {
        block->addWeak();
        ControlBlockBase* const previous = std::exchange(mSelfBlock, block);
        if (previous) {
            previous->releaseWeak();
        }
    }

    ControlBlockBase* mSelfBlock = nullptr;
};

template <typename T>
inline constexpr bool HAS_SHARED_FROM_THIS = std::is_base_of_v<EnableSharedFromThisBase, T>;

} // namespace Detail

// Shared ownership through a control block. Every non-empty SharedPtr holds one strong and one
// weak reference on its block, so the block outlives the object's destructor even when that
// destructor drops the object's own back-reference.
template <typename T>
class SharedPtr {
public:
    using ElementType = T;

    constexpr SharedPtr() noexcept = default;
    constexpr SharedPtr(std::nullptr_t) noexcept {}

    SharedPtr(SharedPtr const& other) noexcept : mPtr(other.mPtr), mBlock(other.mBlock) { acquire(); }

    template <typename U>
        requires std::is_convertible_v<U*, T*>
    SharedPtr(SharedPtr<U> const& other) noexcept : mPtr(other.mPtr), mBlock(other.mBlock) {
        acquire();
    }

    SharedPtr(SharedPtr&& other) noexcept
        : mPtr(std::exchange(other.mPtr, nullptr)), mBlock(std::exchange(other.mBlock, nullptr)) {}

    template <typename U>
        requires std::is_convertible_v<U*, T*>
    SharedPtr(SharedPtr<U>&& other) noexcept
        : mPtr(std::exchange(other.mPtr, nullptr)), mBlock(std::exchange(other.mBlock, nullptr)) {}

    // Takes the object out of the AutoPtr into a new block. The block is allocated before the
    // AutoPtr lets go, so when that allocation fails the AutoPtr still owns its object.
    template <typename U, typename D>
        requires std::is_convertible_v<U*, T*>
    SharedPtr(AutoPtr<U, D>&& owner) {
        if (!owner) {
            return;
        }
        auto* const block = new Detail::DeleterControlBlock<U, D>(owner.get(), owner.getDeleter());
        U* const object = owner.release();
        adopt(object, block);
    }

    ~SharedPtr() { release(); }

    // The new references are taken before the old ones go, so self-assignment is safe.
    SharedPtr& operator=(SharedPtr const& other) noexcept {
        SharedPtr(other).swap(*this);
        return *this;
    }

    template <typename U>
        requires std::is_convertible_v<U*, T*>
    SharedPtr& operator=(SharedPtr<U> const& other) noexcept {
        SharedPtr(other).swap(*this);
        return *this;
    }

    SharedPtr& operator=(SharedPtr&& other) noexcept {
        SharedPtr(std::move(other)).swap(*this);
        return *this;
    }

    template <typename U>
        requires std::is_convertible_v<U*, T*>
    SharedPtr& operator=(SharedPtr<U>&& other) noexcept {
        SharedPtr(std::move(other)).swap(*this);
        return *this;
    }

    template <typename U, typename D>
        requires std::is_convertible_v<U*, T*>
    SharedPtr& operator=(AutoPtr<U, D>&& owner) {
        SharedPtr(std::move(owner)).swap(*this);
        return *this;
    }

    SharedPtr& operator=(std::nullptr_t) noexcept {
        release();
        return *this;
    }

    // Drops the references; the pointer becomes empty.
    void reset() noexcept { release(); }

    // Releases the current object, then owns p through a new block (strong 1, weak 1). A null p
    // leaves the pointer empty. When the block cannot be allocated, p is deleted with the deleter
    // and std::bad_alloc passes.
    template <typename U, typename D = Detail::DefaultDeleter<U>>
        requires std::is_convertible_v<U*, T*>
    void reset(U* object, D deleter = D()) {
        release();
        if (!object) {
            return;
        }
        Detail::ControlBlockBase* block;
        try {
            block = new Detail::DeleterControlBlock<U, D>(object, deleter);
        } catch (...) {
            deleter(object);
            throw;
        }
        adopt(object, block);
    }

    T* get() const noexcept { return mPtr; }
    T* operator->() const noexcept { return mPtr; }
    std::add_lvalue_reference_t<T> operator*() const noexcept { return *mPtr; }
    explicit operator bool() const noexcept { return mPtr != nullptr; }

    // The block, for code that inspects the counts.
    Detail::ControlBlockBase* getControlBlock() const noexcept { return mBlock; }

    void swap(SharedPtr& other) noexcept {
        std::swap(mPtr, other.mPtr);
        std::swap(mBlock, other.mBlock);
    }

    template <typename U>
    friend bool operator==(SharedPtr const& a, SharedPtr<U> const& b) noexcept {
        return a.get() == b.get();
    }
    friend bool operator==(SharedPtr const& a, std::nullptr_t) noexcept { return a.mPtr == nullptr; }
    template <typename U>
    friend std::strong_ordering operator<=>(SharedPtr const& a, SharedPtr<U> const& b) noexcept {
        return std::compare_three_way()(a.get(), b.get());
    }

private:
    template <typename U>
    friend class SharedPtr;
    template <typename U>
    friend class WeakPtr;
    template <typename U>
    friend class EnableSharedFromThis;
    template <typename U, typename Finaliser, typename... Args>
    friend SharedPtr<U> makeSharedPtrFinally(Args&&... args);
    template <typename U, typename V>
    friend SharedPtr<U> staticPointerCast(SharedPtr<V> const& source) noexcept;
    template <typename U, typename V>
    friend SharedPtr<U> dynamicPointerCast(SharedPtr<V> const& source) noexcept;

    // Takes over references that the caller already counted.
    SharedPtr(T* object, Detail::ControlBlockBase* block) noexcept : mPtr(object), mBlock(block) {}

    // Connects a newly made object's back-reference to its block.
    template <typename U>
    static void attachSelf(U* object, Detail::ControlBlockBase* block) noexcept {
        if constexpr (Detail::HAS_SHARED_FROM_THIS<U>) {
            static_cast<Detail::EnableSharedFromThisBase*>(object)->attachBlock(block);
        }
    }

    // Owns an object in a fresh block; connects the object's back-reference unless another
    // living owner already holds it.
    template <typename U>
    void adopt(U* object, Detail::ControlBlockBase* block) noexcept {
        mPtr = object;
        mBlock = block;
        if constexpr (Detail::HAS_SHARED_FROM_THIS<U>) {
            Detail::EnableSharedFromThisBase* const self = object;
            if (!self->mSelfBlock || self->mSelfBlock->strongCount() == 0) {
                self->attachBlock(block);
            }
        }
    }

    void acquire() const noexcept {
        if (mBlock) {
            mBlock->addStrong();
            mBlock->addWeak();
        }
    }

    void release() noexcept {
        mPtr = nullptr;
        if (Detail::ControlBlockBase* const block = std::exchange(mBlock, nullptr)) {
            block->releaseStrong();
            block->releaseWeak();
        }
    }

    T* mPtr = nullptr;
    Detail::ControlBlockBase* mBlock = nullptr;
};

// Observes a shared object without keeping it alive: it keeps only the block (one weak reference).
// The object is reached only through lock(). The pointer of the static type is kept beside the
// block so that a WeakPtr of a base class finds its part of the object.
template <typename T>
class WeakPtr {
public:
    using ElementType = T;

    constexpr WeakPtr() noexcept = default;
    constexpr WeakPtr(std::nullptr_t) noexcept {}

    template <typename U>
        requires std::is_convertible_v<U*, T*>
    WeakPtr(SharedPtr<U> const& shared) noexcept : mPtr(shared.mPtr), mBlock(shared.mBlock) {
        acquire();
    }

    WeakPtr(WeakPtr const& other) noexcept : mPtr(other.mPtr), mBlock(other.mBlock) { acquire(); }

    template <typename U>
        requires std::is_convertible_v<U*, T*>
    WeakPtr(WeakPtr<U> const& other) noexcept : mPtr(other.mPtr), mBlock(other.mBlock) {
        acquire();
    }

    WeakPtr(WeakPtr&& other) noexcept
        : mPtr(std::exchange(other.mPtr, nullptr)), mBlock(std::exchange(other.mBlock, nullptr)) {}

    template <typename U>
        requires std::is_convertible_v<U*, T*>
    WeakPtr(WeakPtr<U>&& other) noexcept
        : mPtr(std::exchange(other.mPtr, nullptr)), mBlock(std::exchange(other.mBlock, nullptr)) {}

    ~WeakPtr() { reset(); }

    WeakPtr& operator=(WeakPtr const& other) noexcept {
        WeakPtr(other).swap(*this);
        return *this;
    }

    WeakPtr& operator=(WeakPtr&& other) noexcept {
        WeakPtr(std::move(other)).swap(*this);
        return *this;
    }

    template <typename U>
        requires std::is_convertible_v<U*, T*>
    WeakPtr& operator=(SharedPtr<U> const& shared) noexcept {
        WeakPtr(shared).swap(*this);
        return *this;
    }

    // A SharedPtr to the object when it still lives, an empty one otherwise.
    SharedPtr<T> lock() const noexcept {
        if (!mBlock || !mBlock->tryAddStrong()) {
            return SharedPtr<T>();
        }
        void* const resource = mBlock->getResourceImpl();
        mBlock->addWeak();
        return SharedPtr<T>(resource ? mPtr : nullptr, mBlock);
    }

    bool expired() const noexcept { return !mBlock || mBlock->strongCount() == 0; }

    void reset() noexcept {
        mPtr = nullptr;
        if (Detail::ControlBlockBase* const block = std::exchange(mBlock, nullptr)) {
            block->releaseWeak();
        }
    }

    Detail::ControlBlockBase* getControlBlock() const noexcept { return mBlock; }

    void swap(WeakPtr& other) noexcept {
        std::swap(mPtr, other.mPtr);
        std::swap(mBlock, other.mBlock);
    }

private:
    template <typename U>
    friend class WeakPtr;
    template <typename U>
    friend class EnableSharedFromThis;

    WeakPtr(T* object, Detail::ControlBlockBase* block) noexcept : mPtr(object), mBlock(block) {
        acquire();
    }

    void acquire() const noexcept {
        if (mBlock) {
            mBlock->addWeak();
        }
    }

    T* mPtr = nullptr;
    Detail::ControlBlockBase* mBlock = nullptr;
};

// A base that lets an object owned by a SharedPtr reach its own block. The back-reference is set
// when the object comes to be owned (makeSharedPtr, reset, conversion from AutoPtr).
template <typename T>
class EnableSharedFromThis : public Detail::EnableSharedFromThisBase {
public:
    // Locks the back-reference like a WeakPtr: empty when the object is not (or no longer) shared.
    SharedPtr<T> sharedFromThis() noexcept { return lockSelf<T>(static_cast<T*>(this)); }
    SharedPtr<T const> sharedFromThis() const noexcept {
        return lockSelf<T const>(static_cast<T const*>(this));
    }

    WeakPtr<T> weakFromThis() noexcept { return WeakPtr<T>(static_cast<T*>(this), selfBlock()); }
    WeakPtr<T const> weakFromThis() const noexcept {
        return WeakPtr<T const>(static_cast<T const*>(this), selfBlock());
    }

protected:
    EnableSharedFromThis() noexcept = default;
    EnableSharedFromThis(EnableSharedFromThis const&) noexcept = default;
    EnableSharedFromThis& operator=(EnableSharedFromThis const&) noexcept = default;
    ~EnableSharedFromThis() = default;

private:
    Detail::ControlBlockBase* selfBlock() const noexcept {
        return static_cast<Detail::EnableSharedFromThisBase const*>(this)->mSelfBlock;
    }

    template <typename U>
    SharedPtr<U> lockSelf(U* self) const noexcept {
        Detail::ControlBlockBase* const block = selfBlock();
        if (!block || !block->tryAddStrong()) {
            return SharedPtr<U>();
        }
        block->addWeak();
        return SharedPtr<U>(self, block);
    }
};

// Builds T inside its control block (one allocation from tessraMalloc): strong 1, weak 1, or
// weak 2 when T derives from EnableSharedFromThis. The Finaliser, a callable taking T&, ends the
// object when the last strong reference goes. A throwing constructor leaves nothing behind.
template <typename T, typename Finaliser, typename... Args>
SharedPtr<T> makeSharedPtrFinally(Args&&... args) {
    auto* const block = new Detail::CompositeControlBlock<T, Finaliser>();
    T* object;
    try {
        object = ::new (block->storage()) T(std::forward<Args>(args)...);
    } catch (...) {
        delete block;
        throw;
    }
    SharedPtr<T>::attachSelf(object, block);
    return SharedPtr<T>(object, block);
}

template <typename T, typename... Args>
SharedPtr<T> makeSharedPtr(Args&&... args) {
    return makeSharedPtrFinally<T, Detail::DestroyFinaliser<T>>(std::forward<Args>(args)...);
}

// A pointer of another static type to the same object, sharing its block.
template <typename U, typename V>
SharedPtr<U> staticPointerCast(SharedPtr<V> const& source) noexcept {
    SharedPtr<U> result(static_cast<U*>(source.mPtr), source.mBlock);
    result.acquire();
    return result;
}

// As staticPointerCast when the object is a U; an empty pointer otherwise.
template <typename U, typename V>
SharedPtr<U> dynamicPointerCast(SharedPtr<V> const& source) noexcept {
    U* const object = dynamic_cast<U*>(source.mPtr);
    if (!object) {
        return SharedPtr<U>();
    }
    SharedPtr<U> result(object, source.mBlock);
    result.acquire();
    return result;
}

} // namespace Tessra

template <typename T>
struct std::hash<Tessra::SharedPtr<T>> {
    std::size_t operator()(Tessra::SharedPtr<T> const& p) const noexcept { return std::hash<T*>()(p.get()); }
};
