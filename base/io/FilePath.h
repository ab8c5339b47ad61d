#pragma once

#include "base/string/String.h"

#include <utility>

namespace Tessra {

// A file-system path: the text exactly as it was given (no normalisation of case, separators, "."
// or ".." components). Both '/' and '\' separate components wherever a path is taken apart or
// joined; joining inserts NATIVE_SEPARATOR.
class FilePath {
public:
    static constexpr char const* NATIVE_SEPARATOR = "/";

    FilePath() = default;
    FilePath(String const& text) : mText(text) {}
    FilePath(String&& text) noexcept : mText(std::move(text)) {}

    void clear() { mText = String(); }
    bool isEmpty() const noexcept { return mText.isEmpty(); }

    // Same length and the same code units: no case folding, no separator equivalence.
    bool operator==(FilePath const& other) const noexcept { return mText == other.mText; }
    bool operator!=(FilePath const& other) const noexcept { return !(mText == other.mText); }
    // Code-unit order; a prefix sorts before the longer path.
    bool operator<(FilePath const& other) const noexcept { return mText < other.mText; }

    // Appends a component: of a separator at the end of this path and one at the start of the
    // other text, one is dropped; with neither, NATIVE_SEPARATOR goes between. An empty side adds
    // nothing. A component that starts with a separator is appended, it never replaces the path.
    FilePath& operator/=(String const& component);
    FilePath& operator/=(FilePath const& component) { return *this /= component.mText; }
    FilePath operator/(String const& component) const;
    FilePath operator/(FilePath const& component) const { return *this / component.mText; }

    // The text with every backslash replaced by '/'.
    String nativeStr() const;
    String genericStr() const { return nativeStr(); }
    // nativeStr() as the bytes every system call receives (UTF-8; see Unix::toSystemText). An empty
    // path gives the empty array, which callers pass on as "".
    String::CharArray<char> platformStr() const;

    // The text before the last separator; empty when there is none.
    String parentDirectory() const;
    // The text after the last separator. With flags 1 the extension and its dot are cut off.
    String fileName(unsigned long flags = 0) const;
    // The text after the last '.' of the file name, case as written; empty for a name without one
    // and for a name that starts with its only dot (".conf").
    String extension() const;

    struct Parts {
        String directory;
        String fileName;
        String extension;
    };
    // parentDirectory(), fileName(flags) and extension() in one.
    Parts split(unsigned long flags = 0) const;

    // The canonical absolute path as realpath resolves it; an empty path when the path cannot be
    // resolved (a missing component, an empty path).
    FilePath normalized() const;

    // TMPDIR, or "/tmp" when it is not set or cannot be resolved, resolved by normalized().
    static FilePath getTemporaryDirectoryPath();
    // The user's home directory, resolved, joined with ".tessrarenderer". The folder is not created
    // here. Without a home directory that resolves, the temporary folder stands in for it, with a
    // name of the user's own: ".tessrarenderer-<the user's number>".
    static FilePath getApplicationDataPath();

    String const& text() const noexcept { return mText; }

private:
    // Position of the later of the last '/' and the last '\', or -1.
    int lastSeparator() const noexcept;
    // Position of the last '.' when it lies strictly after the start of the file name, else -1.
    int extensionDot() const noexcept;

    String mText;
};

} // namespace Tessra
