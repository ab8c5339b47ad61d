#include "renderer/export/ExportTarget.h"

#include "base/common/Exception.h"
#include "base/system/Unix.h"

namespace Tessra {

namespace {

constexpr wchar_t PATH_SEPARATOR = L'/';

bool sameFile(Optional<Unix::FileIdentity> const& a, Optional<Unix::FileIdentity> const& b) {
    return a.hasValue() && b.hasValue() && a.value() == b.value();
}

} // namespace

std::vector<FilePath> ExportTarget::topFiles() const {
    return {file(SETTINGS), file(MAPS), file(MATERIALS), file(SCENE)};
}

ExportTarget exportTargetOf(String const& path) {
    String text = path;
    text.trim();
    String const extension(ExportTarget::SCENE);
    if (text.endsWith(extension)) {
        text = text.getSubstr(0, text.length() - extension.length());
    }
    int separator = text.length() - 1;
    while (separator >= 0 && text[separator] != PATH_SEPARATOR) {
        --separator;
    }
    ExportTarget target;
    // Without a separator the folder stays empty: the files go into the current folder.
    target.folder = FilePath(separator < 0 ? String() : text.getSubstr(0, separator + 1));
    target.sceneName = text.getSubstr(separator + 1);
    if (target.sceneName.isEmpty()) {
        target.sceneName = String("export");
    }
    return target;
}

void refuseExportOverSources(ExportTarget const& target, std::vector<FilePath> const& sources) {
    String replaced;
    for (FilePath const& file : target.topFiles()) {
        Optional<Unix::FileIdentity> const identity = Unix::identityOf(file);
        for (FilePath const& source : sources) {
            if (!sameFile(identity, Unix::identityOf(source))) {
                continue;
            }
            replaced += String(replaced.isEmpty() ? "'" : ", '") + file.genericStr() + String("'");
            // A file reached through another path is named as the scene named it too.
            if (source.genericStr() != file.genericStr()) {
                replaced += String(" (read as '") + source.genericStr() + String("')");
            }
            break;
        }
    }
    if (!replaced.isEmpty()) {
        throw Exception(String("The scene cannot be exported to '") + target.file(ExportTarget::SCENE).genericStr() +
                        String("': the export would replace ") + replaced +
                        String(", which the scene was read from. Export it to another name or folder"));
    }
}

} // namespace Tessra
