#pragma once

#include "base/common/Object.h"
#include "base/string/String.h"

#include <exception>

namespace Tessra {

class FilePath;

// The error type of the whole system: a message, and its UTF-8 copy made once at construction
// for what(). Thrown by value, caught by reference (to Exception or to std::exception).
class Exception : public std::exception, public Polymorphic {
public:
    Exception(String const& message);
    Exception(Exception const& other);
    Exception& operator=(Exception const& other);
    ~Exception() override;

    // The UTF-8 copy of the message; "" when the message is empty or cannot be converted. Valid
    // until the exception is destroyed.
    char const* what() const noexcept override;

    virtual String const& getMessage() const;

    // The exception for a file that can't be opened, read or written.
    static Exception fileAccess(FilePath const& path);
    // The same naming the system's reason, an errno value: "...: No space left on device". An
    // error of 0 gives the plain form.
    static Exception fileAccess(FilePath const& path, int systemError);

    // The exception for a settings value read as another type than it holds: "Property <name> is
    // <held>, not <asked>". Defined by the settings of the rendering core.
    static Exception propertyTypeMismatch(String const& name, String const& held, String const& asked);

private:
    String mMessage;
    String::CharArray<char> mUtf8;
};

} // namespace Tessra

#define TESSRA_STRINGIFY_IMPL(x) #x
#define TESSRA_STRINGIFY(x) TESSRA_STRINGIFY_IMPL(x)

// Stands where control must not arrive: throws Exception("STOP@<source path>(<line>)").
#define STOP throw ::Tessra::Exception(::Tessra::String("STOP@" __FILE__ "(" TESSRA_STRINGIFY(__LINE__) ")"))
