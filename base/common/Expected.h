/*
 * Holds a value or an error in one shared piece of storage, with a flag that tells which of the
 * two is alive. Constructors set the flag and build that side in place, the accessors check the
 * flag before they hand out a reference, and the destructor destroys the side it names. Assignment
 * reuses the living object when both operands hold the same side and otherwise destroys one side
 * and builds the other.
 */
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace Tessra {

namespace Detail {

// Selects the error constructor of Expected.
struct ExpectedErrorTag {};

// Throws Exception when a value is read from an Expected that holds an error, or the reverse.
[[noreturn]] void throwBadExpectedAccess(bool wantedValue);

} // namespace Detail

// Either a value of T or an error of E; the caller tests which before it reads.
template <typename T, typename E>
class Expected {
public:
    using ValueType = T;
    using ErrorType = E;

    Expected(T const& value) : mHasValue(true) { ::new (static_cast<void*>(&mValue)) T(value); }
    Expected(T&& value) : mHasValue(true) { ::new (static_cast<void*>(&mValue)) T(std::move(value)); }
    // The tag keeps this constructor distinct from the value one even when T and E are the same
    // type.
    Expected(E const& error, Detail::ExpectedErrorTag) : mHasValue(false) {
        ::new (static_cast<void*>(&mError)) E(error);
    }
    Expected(E&& error, Detail::ExpectedErrorTag) : mHasValue(false) {
        ::new (static_cast<void*>(&mError)) E(std::move(error));
    }

    // If copying T or E throws, construction has not finished, so the destructor does not run on
    // the empty union.
    Expected(Expected const& other) : mHasValue(other.mHasValue) {
        if (mHasValue) {
            ::new (static_cast<void*>(&mValue)) T(other.mValue);
        } else {
            ::new (static_cast<void*>(&mError)) E(other.mError);
        }
    }

    // The source keeps its flag and still owns a moved-from object, which its own destructor
    // destroys.
    Expected(Expected&& other) : mHasValue(other.mHasValue) {
        if (mHasValue) {
            ::new (static_cast<void*>(&mValue)) T(std::move(other.mValue));
        } else {
            ::new (static_cast<void*>(&mError)) E(std::move(other.mError));
        }
    }

    Expected& operator=(Expected const& other) {
        if (this != &other) {
            // The copy is made first, so if it throws, this object is unchanged; the move
            // assignment then does the switching.
            Expected copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    Expected& operator=(Expected&& other) {
        if (this == &other) {
            return *this;
        }
        if (mHasValue && other.mHasValue) {
            mValue = std::move(other.mValue);
        } else if (!mHasValue && !other.mHasValue) {
            mError = std::move(other.mError);
        } else {
            // Between destroy() and the placement new neither side is alive. A move that threw
            // there would leave the destructor to destroy an object that does not exist.
            static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_constructible_v<E>,
                          "switching an Expected between value and error needs moves that cannot throw");
            destroy();
            mHasValue = other.mHasValue;
            if (mHasValue) {
                ::new (static_cast<void*>(&mValue)) T(std::move(other.mValue));
            } else {
                ::new (static_cast<void*>(&mError)) E(std::move(other.mError));
            }
        }
        return *this;
    }

    ~Expected() { destroy(); }

    bool hasValue() const noexcept { return mHasValue; }
    explicit operator bool() const noexcept { return mHasValue; }

    // Reading the side that is not held throws Exception.
    T& value() & {
        checkValue();
        return mValue;
    }
    T const& value() const& {
        checkValue();
        return mValue;
    }
    // The result refers into this object, so it must be used or moved from before a temporary
    // Expected ends.
    T&& value() && {
        checkValue();
        return std::move(mValue);
    }

    E& error() & {
        checkError();
        return mError;
    }
    E const& error() const& {
        checkError();
        return mError;
    }
    E&& error() && {
        checkError();
        return std::move(mError);
    }

private:
    void checkValue() const {
        if (!mHasValue) {
            Detail::throwBadExpectedAccess(true);
        }
    }

    void checkError() const {
        if (mHasValue) {
            Detail::throwBadExpectedAccess(false);
        }
    }

    // Leaves the flag as it is: the caller must build a new side at once or be ending the object's
    // life.
    void destroy() noexcept {
        if (mHasValue) {
            std::destroy_at(&mValue);
        } else {
            std::destroy_at(&mError);
        }
    }

    // Members of a union are neither constructed nor destroyed automatically, hence the placement
    // new and destroy() above. mHasValue must match the living member at all times outside an
    // assignment.
    union {
        T mValue;
        E mError;
    };
    bool mHasValue;
};

} // namespace Tessra
