#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Tessra {

namespace Detail {

// Deletes with delete: the most derived destructor runs (through the virtual destructor of
// Polymorphic classes) and the memory goes back through the class-level deallocation of Object.
template <typename T>
struct DefaultDeleter {
    constexpr DefaultDeleter() noexcept = default;

    template <typename U>
        requires std::is_convertible_v<U*, T*>
    constexpr DefaultDeleter(DefaultDeleter<U> const&) noexcept {}

    void operator()(T* object) const noexcept {
        static_assert(sizeof(T) > 0, "cannot delete an object of an incomplete type");
        delete object;
    }
};

} // namespace Detail

// Sole ownership of a heap object: moved, never copied.
template <typename T, typename Deleter = Detail::DefaultDeleter<T>>
class AutoPtr {
public:
    using ElementType = T;
    using DeleterType = Deleter;

    constexpr AutoPtr() noexcept = default;
    constexpr AutoPtr(std::nullptr_t) noexcept {}
    explicit AutoPtr(T* object) noexcept : mPtr(object) {}
    AutoPtr(T* object, Deleter deleter) noexcept : mPtr(object), mDeleter(std::move(deleter)) {}

    AutoPtr(AutoPtr&& other) noexcept
        : mPtr(std::exchange(other.mPtr, nullptr)), mDeleter(std::move(other.mDeleter)) {}

    template <typename U, typename D>
        requires(std::is_convertible_v<U*, T*> && std::is_constructible_v<Deleter, D&&>)
    AutoPtr(AutoPtr<U, D>&& other) noexcept
        : mPtr(other.release()), mDeleter(std::move(other.getDeleter())) {}

    AutoPtr(AutoPtr const&) = delete;
    AutoPtr& operator=(AutoPtr const&) = delete;

    AutoPtr& operator=(AutoPtr&& other) noexcept {
        if (this != &other) {
            T* const object = other.release();
            deleteResource();
            mPtr = object;
            mDeleter = std::move(other.mDeleter);
        }
        return *this;
    }

    template <typename U, typename D>
        requires(std::is_convertible_v<U*, T*> && std::is_assignable_v<Deleter&, D&&>)
    AutoPtr& operator=(AutoPtr<U, D>&& other) noexcept {
        T* const object = other.release();
        deleteResource();
        mPtr = object;
        mDeleter = std::move(other.getDeleter());
        return *this;
    }

    AutoPtr& operator=(std::nullptr_t) noexcept {
        deleteResource();
        return *this;
    }

    ~AutoPtr() { deleteResource(); }

    // Deletes the object, if any; the pointer becomes null.
    void deleteResource() noexcept {
        if (T* const object = std::exchange(mPtr, nullptr)) {
            mDeleter(object);
        }
    }

    // Deletes the current object and owns the given one instead.
    void reset(T* object = nullptr) noexcept {
        if (object != mPtr) {
            deleteResource();
            mPtr = object;
        }
    }

    // Gives up ownership without deleting: the caller now owns the returned object.
    [[nodiscard]] T* release() noexcept { return std::exchange(mPtr, nullptr); }

    T* get() const noexcept { return mPtr; }
    T* operator->() const noexcept { return mPtr; }
    std::add_lvalue_reference_t<T> operator*() const noexcept { return *mPtr; }
    explicit operator bool() const noexcept { return mPtr != nullptr; }

    Deleter& getDeleter() noexcept { return mDeleter; }
    Deleter const& getDeleter() const noexcept { return mDeleter; }

    friend bool operator==(AutoPtr const& a, std::nullptr_t) noexcept { return a.mPtr == nullptr; }

private:
    T* mPtr = nullptr;
    [[no_unique_address]] Deleter mDeleter;
};

// Allocates T (through Object's class-level allocation for classes derived from it), constructs it
// from the arguments and hands it over; a throwing constructor leaves nothing behind.
template <typename T, typename... Args>
AutoPtr<T> makeAutoPtr(Args&&... args) {
    return AutoPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace Tessra
