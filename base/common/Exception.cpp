/*
 * Keeps an exception's message and its UTF-8 form in step: constructors and assignment convert the
 * text anew, so what() only hands out a stored pointer.
 */
#include "base/common/Exception.h"

namespace Tessra {

Exception::Exception(String const& message) : mMessage(message), mUtf8(String::toNative(mMessage)) {}

Exception::Exception(Exception const& other)
    : std::exception(other), Polymorphic(other), mMessage(other.mMessage), mUtf8(String::toNative(mMessage)) {}

Exception& Exception::operator=(Exception const& other) {
    if (this != &other) {
        // Both copies are made before either member changes, so a throw here leaves this exception
        // as it was.
        String message(other.mMessage);
        String::CharArray<char> utf8 = String::toNative(message);
        mMessage = std::move(message);
        mUtf8 = std::move(utf8);
    }
    return *this;
}

Exception::~Exception() = default;

char const* Exception::what() const noexcept {
    return mUtf8.count() != 0 ? mUtf8.get() : "";
}

String const& Exception::getMessage() const {
    return mMessage;
}

} // namespace Tessra
