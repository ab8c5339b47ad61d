/*
 * Joins paths and takes them apart as plain text, and asks the system only to resolve a path or to
 * find the temporary and home folders. The splitting methods rest on lastSeparator and
 * extensionDot, so directory, name and extension agree on where the file name starts. Backslashes
 * stay in the stored text and become slashes only in the copy made for system calls and messages.
 */
#include "base/io/FilePath.h"

#include "base/common/Exception.h"
#include "base/system/Unix.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace Tessra {

namespace {

bool isSeparator(wchar_t unit) {
    return unit == L'/' || unit == L'\\';
}

} // namespace

FilePath& FilePath::operator/=(String const& component) {
    // Appending a path to itself would read mText while it changes, so a copy is appended instead.
    if (&component == &mText) {
        return *this /= String(component);
    }
    bool const endsWithSeparator = mText.length() > 0 && isSeparator(mText[mText.length() - 1]);
    bool const startsWithSeparator = component.length() > 0 && isSeparator(component[0]);
    if (endsWithSeparator && startsWithSeparator) {
        mText += component.getSubstr(1);
    } else if (endsWithSeparator || startsWithSeparator) {
        mText += component;
    } else if (mText.isEmpty()) {
        // No separator is put in front here: it would turn the relative "b" into the absolute
        // "/b".
        mText = component;
    } else if (!component.isEmpty()) {
        mText += String(NATIVE_SEPARATOR);
        mText += component;
    }
    return *this;
}

FilePath FilePath::operator/(String const& component) const {
    FilePath joined(*this);
    joined /= component;
    return joined;
}

String FilePath::nativeStr() const {
    String native(mText);
    for (int i = 0; i < native.length(); ++i) {
        if (native[i] == L'\\') {
            native[i] = L'/';
        }
    }
    return native;
}

String::CharArray<char> FilePath::platformStr() const {
    return Unix::toSystemText(nativeStr());
}

int FilePath::lastSeparator() const noexcept {
    for (int i = mText.length() - 1; i >= 0; --i) {
        if (isSeparator(mText[i])) {
            return i;
        }
    }
    return -1;
}

int FilePath::extensionDot() const noexcept {
    // Without a separator, -1 + 1 makes the name start at 0.
    int const nameStart = lastSeparator() + 1;
    // The search runs from the end, so "b.tar.gz" yields the dot before "gz". It stops before
    // nameStart, which keeps the leading dot of ".conf" from counting.
    for (int i = mText.length() - 1; i > nameStart; --i) {
        if (mText[i] == L'.') {
            return i;
        }
        if (isSeparator(mText[i])) {
            break;
        }
    }
    return -1;
}

String FilePath::parentDirectory() const {
    int const separator = lastSeparator();
    // For "/file" the separator is at 0, so the result is empty, just as for "file".
    return separator < 0 ? String() : mText.getSubstr(0, separator);
}

String FilePath::fileName(unsigned long flags) const {
    int const nameStart = lastSeparator() + 1;
    if (flags & 1) {
        int const dot = extensionDot();
        if (dot >= 0) {
            // The second argument is a length: in "dir/a.txt" the name starts at 4 and the dot is
            // at 5, so one character is taken.
            return mText.getSubstr(nameStart, dot - nameStart);
        }
    }
    return mText.getSubstr(nameStart);
}

String FilePath::extension() const {
    int const dot = extensionDot();
    return dot < 0 ? String() : mText.getSubstr(dot + 1);
}

FilePath::Parts FilePath::split(unsigned long flags) const {
    return Parts{parentDirectory(), fileName(flags), extension()};
}

FilePath FilePath::normalized() const {
    // Given no buffer, realpath allocates the result with malloc, so free must release it.
    std::unique_ptr<char, decltype(&std::free)> const resolved(::realpath(platformStr().cStr(), nullptr), &std::free);
    if (!resolved) {
        return FilePath();
    }
    return FilePath(Unix::fromSystemText(resolved.get()));
}

FilePath FilePath::getTemporaryDirectoryPath() {
    Optional<String> const variable = Unix::getEnvironmentVariable("TMPDIR");
    if (variable.hasValue() && !variable.value().isEmpty()) {
        FilePath resolved = FilePath(variable.value()).normalized();
        if (!resolved.isEmpty()) {
            return resolved;
        }
    }
    return FilePath(String("/tmp")).normalized();
}

FilePath FilePath::getApplicationDataPath() {
    String const name(".tessrarenderer");
    Optional<FilePath> const home = Unix::getHomePath();
    FilePath const base = home.hasValue() ? home.value().normalized() : FilePath();
    // Covers both a user without a home and a home that normalized could not resolve.
    if (!base.isEmpty()) {
        return base / name;
    }
    // The temporary folder that every user shares holds one data folder per user, named by the user's
    // number: a user without a home never meets another such user's folder under its own name.
    return getTemporaryDirectoryPath() / (name + String("-") + String::fromUtf8(std::to_string(::geteuid()).c_str()));
}

Exception Exception::fileAccess(FilePath const& path) {
    return Exception(String("Cannot open/read/write file '") + path.genericStr() + String("'"));
}

Exception Exception::fileAccess(FilePath const& path, int const systemError) {
    // An error number of 0 names no cause, so the message goes without a reason.
    if (systemError == 0) {
        return fileAccess(path);
    }
    return Exception(fileAccess(path).getMessage() + String(": ") + Unix::systemErrorText(systemError));
}

} // namespace Tessra
