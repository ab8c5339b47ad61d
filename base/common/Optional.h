#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace Tessra {

// The empty state of an Optional.
struct NullOptional {
    explicit constexpr NullOptional(int) noexcept {}
};

constexpr NullOptional NULL_OPTIONAL{0};

namespace Detail {

// Throws Exception with the message "bad_optional_access".
[[noreturn]] void throwBadOptionalAccess();

} // namespace Detail

// A value that may be absent: the storage of one T followed by whether it holds a value.
template <typename T>
class Optional {
    static_assert(!std::is_reference_v<T> || std::is_lvalue_reference_v<T>, "no Optional of an rvalue reference");

public:
    using ValueType = T;

    constexpr Optional() noexcept {}
    constexpr Optional(NullOptional) noexcept {}

    Optional(T const& value) { construct(value); }
    Optional(T&& value) noexcept(std::is_nothrow_move_constructible_v<T>) { construct(std::move(value)); }

    Optional(Optional const& other) {
        if (other.mHasValue) {
            construct(*other.ptr());
        }
    }

    Optional(Optional&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
        if (other.mHasValue) {
            construct(std::move(*other.ptr()));
        }
    }

    ~Optional() { reset(); }

    Optional& operator=(NullOptional) noexcept {
        reset();
        return *this;
    }

    Optional& operator=(T const& value) {
        if (mHasValue) {
            *ptr() = value;
        } else {
            construct(value);
        }
        return *this;
    }

    // Move-assigns into a held value, otherwise move-constructs one.
    Optional& operator=(T&& value) {
        if (mHasValue) {
            *ptr() = std::move(value);
        } else {
            construct(std::move(value));
        }
        return *this;
    }

    Optional& operator=(Optional const& other) {
        if (this == &other) {
            return *this;
        }
        if (other.mHasValue) {
            *this = *other.ptr();
        } else {
            reset();
        }
        return *this;
    }

    // An empty source empties this one; a source with a value gives it up by move (and keeps
    // holding the moved-from value).
    Optional& operator=(Optional&& other) {
        if (this == &other) {
            return *this;
        }
        if (other.mHasValue) {
            *this = std::move(*other.ptr());
        } else {
            reset();
        }
        return *this;
    }

    // Destroys a held value and constructs a new one from the arguments.
    template <typename... Args>
    T& emplace(Args&&... args) {
        reset();
        construct(std::forward<Args>(args)...);
        return *ptr();
    }

    void reset() noexcept {
        if (mHasValue) {
            mHasValue = false;
            std::destroy_at(ptr());
        }
    }

    bool hasValue() const noexcept { return mHasValue; }
    explicit operator bool() const noexcept { return mHasValue; }

    // The value; an empty Optional throws Exception("bad_optional_access").
    T& value() & {
        check();
        return *ptr();
    }
    T const& value() const& {
        check();
        return *ptr();
    }
    T&& value() && {
        check();
        return std::move(*ptr());
    }

    template <typename U>
    T valueOr(U&& fallback) const& {
        return mHasValue ? *ptr() : static_cast<T>(std::forward<U>(fallback));
    }
    template <typename U>
    T valueOr(U&& fallback) && {
        return mHasValue ? std::move(*ptr()) : static_cast<T>(std::forward<U>(fallback));
    }

    // Unchecked access: the caller has tested for a value.
    T& operator*() & noexcept { return *ptr(); }
    T const& operator*() const& noexcept { return *ptr(); }
    T* operator->() noexcept { return ptr(); }
    T const* operator->() const noexcept { return ptr(); }

    friend bool operator==(Optional const& a, Optional const& b) {
        if (a.mHasValue != b.mHasValue) {
            return false;
        }
        return !a.mHasValue || *a.ptr() == *b.ptr();
    }

private:
    template <typename... Args>
    void construct(Args&&... args) {
        ::new (static_cast<void*>(&mStorage)) T(std::forward<Args>(args)...);
        mHasValue = true;
    }

    void check() const {
        if (!mHasValue) {
            Detail::throwBadOptionalAccess();
        }
    }

    T* ptr() noexcept { return std::launder(reinterpret_cast<T*>(&mStorage)); }
    T const* ptr() const noexcept { return std::launder(reinterpret_cast<T const*>(&mStorage)); }

    alignas(T) unsigned char mStorage[sizeof(T)];
    bool mHasValue = false;
};

// An optional reference: a pointer to the referenced object and whether it is set.
template <typename T>
class Optional<T&> {
public:
    using ValueType = T&;

    constexpr Optional() noexcept {}
    constexpr Optional(NullOptional) noexcept {}
    constexpr Optional(T& value) noexcept : mPtr(std::addressof(value)), mHasValue(true) {}

    Optional& operator=(NullOptional) noexcept {
        reset();
        return *this;
    }

    // Rebinds to another object.
    T& emplace(T& value) noexcept {
        mPtr = std::addressof(value);
        mHasValue = true;
        return value;
    }

    void reset() noexcept {
        mPtr = nullptr;
        mHasValue = false;
    }

    bool hasValue() const noexcept { return mHasValue; }
    explicit operator bool() const noexcept { return mHasValue; }

    T& value() const {
        if (!mHasValue) {
            Detail::throwBadOptionalAccess();
        }
        return *mPtr;
    }

    T& valueOr(T& fallback) const noexcept { return mHasValue ? *mPtr : fallback; }

    T& operator*() const noexcept { return *mPtr; }
    T* operator->() const noexcept { return mPtr; }

private:
    T* mPtr = nullptr;
    bool mHasValue = false;
};

} // namespace Tessra
