#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/SharedPtr.h"
#include "base/io/FilePath.h"
#include "base/io/MemoryInputStream.h"
#include "base/io/Vfs.h"

#include <atomic>
#include <map>
#include <string>

namespace Tessra::Io::Testing {

// A memory reader that owns its bytes; an empty file is still a valid, empty stream.
class OwnedMemoryInputStream : public MemoryInputStream {
public:
    explicit OwnedMemoryInputStream(std::string bytes) : mBytes(std::move(bytes)) {
        set(mBytes.data(), std::int64_t(mBytes.size()));
    }

private:
    std::string mBytes;
};

// Files held in memory by their generic path text. Counts the files it opens, so tests can see
// that every reading call opens the file anew.
class MemoryVfs : public Abstract::VirtualFileSystem {
public:
    void add(std::string const& path, std::string bytes) { mFiles[path] = std::move(bytes); }

    AutoPtr<SeekableBinaryInputStream> openForReading(FilePath const& path) const override {
        auto const found = mFiles.find(key(path));
        if (found == mFiles.end()) {
            throw Exception(String("Cannot open/read/write file '") + path.genericStr() + String("'"));
        }
        ++mOpened;
        return makeAutoPtr<OwnedMemoryInputStream>(found->second);
    }

    bool fileExists(FilePath const& path) const override { return mFiles.count(key(path)) != 0; }

    std::uint64_t fileId(FilePath const& path) const override { return 0; }

    int openedFiles() const { return mOpened; }

private:
    // The path's UTF-8 bytes, as the files were added.
    static std::string key(FilePath const& path) { return String::toNative(path.genericStr()).cStr(); }

    std::map<std::string, std::string> mFiles;
    mutable std::atomic<int> mOpened{0};
};

} // namespace Tessra::Io::Testing

namespace Tessra::Io::Testing {

// A file system holding one file.
inline SharedPtr<MemoryVfs> vfsWithFile(std::string const& path, std::string bytes) {
    SharedPtr<MemoryVfs> vfs = makeSharedPtr<MemoryVfs>();
    vfs->add(path, std::move(bytes));
    return vfs;
}

} // namespace Tessra::Io::Testing
