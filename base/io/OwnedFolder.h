#pragma once

#include "base/common/Object.h"
#include "base/io/Descriptor.h"
#include "base/io/FilePath.h"
#include "base/io/FolderHold.h"
#include "base/io/HeldName.h"
#include "base/io/OwnedFolderPaths.h"
#include "base/io/StopCleanup.h"
#include "base/string/String.h"

#include <memory>
#include <string>

namespace Tessra::Io {

// A private folder (mode 0700) that this process owns while the object lives: made in a parent
// folder under a name of the one form of temporary entries, "<prefix>.tessra-<process>-<six random
// letters and digits>.tmp" (TemporaryNames.h), and removed with everything in it when the object
// ends, or by a stop signal (StopCleanup.h). The folder is made and opened through the parent's
// descriptor in one step that no stop divides, and known as the one made by that descriptor, whatever
// its name comes to hold: it must be this user's own (FolderOwnership.h), or the folder that another
// user put in its place before it was opened is neither used nor removed. While the object lives, a
// path inside the folder leads to the folder made (OwnedFolderPaths.h), so that a writer or a reader
// handed such a path works through its descriptor too. The removal goes through the folder's own
// descriptor, and the empty folder is removed under its name while that still names it, or under the
// name it was renamed to in its parent. The parent is held (FolderHold.h): the first private folder of
// the process there removes what ended runs left, among them the folders of killed owners, and never
// the folder of a live one. The temporary files of the process lie in such folders too
// (TemporaryFile.h).
class OwnedFolder : public Noncopyable {
public:
    // In the folder that `parent` leads to, walked as every writer walks a path. Throws
    // Exception::fileAccess naming `shown` (the folder when empty) with the system's reason when the
    // folder cannot be made, and the refusals of FolderOwnership.h.
    OwnedFolder(FilePath const& parent, String const& prefix, FilePath const& shown = FilePath());
    // In a folder already held.
    OwnedFolder(HeldFolder const& parent, String const& prefix, FilePath const& shown);
    // Removes the folder unless remove() did; reports nothing.
    ~OwnedFolder();

    FilePath const& path() const noexcept { return mPath; }
    // The descriptors of the folder and of its parent, for the calls relative to them.
    int descriptor() const noexcept { return mOwn.get(); }
    int parentDescriptor() const noexcept { return mParent.descriptor(); }

    // Removes the folder with everything in it and lets it go; what cannot be removed is left to
    // a later run. Reports nothing.
    void remove() noexcept;

private:
    // Makes the folder under a new name, registered; throws as the constructors.
    void make(String const& prefix, FilePath const& parentShown, FilePath const& shown);
    // Judges the folder opened as this user's own and registers its path; what fails lets the folder
    // go, removing it only where it shows as the one this run made.
    void judge(FilePath const& shown);

    Detail::FolderHold mParent;
    std::string mName;
    // The folder's own descriptor; none once it is removed. The registrations below end first.
    Detail::Descriptor mOwn;
    FilePath mPath;
    std::unique_ptr<Detail::StopRegistration> mRegistration;
    std::unique_ptr<Detail::OwnedFolderPath> mPathEntry;
};

} // namespace Tessra::Io
