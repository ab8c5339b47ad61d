#include "base/image/ImageCodec.h"
#include "base/io/FilePath.h"
#include "base/ui/WxImageCodec.h"
#include "standalone/tools/sceneGenerator/BundledScene.h"
#include "standalone/tools/sceneGenerator/FileContent.h"
#include "standalone/tools/sceneGenerator/Pictures.h"
#include "standalone/tools/sceneGenerator/SceneDescription.h"

#include <cstdio>
#include <exception>
#include <string>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

namespace {

// Images are written through wxWidgets' codec; a console application object is enough for that
// and needs no display.
class ImageWriters {
public:
    ImageWriters() {
        wxApp::SetInstance(new wxAppConsole);
        mStarted = wxInitialize();
        wxImage::AddHandler(new wxPNGHandler);
        wxImage::AddHandler(new wxJPEGHandler);
        Tessra::installImageCodec(&Tessra::wxImageCodec());
    }
    ImageWriters(ImageWriters const&) = delete;
    ImageWriters& operator=(ImageWriters const&) = delete;
    ~ImageWriters() {
        Tessra::installImageCodec(nullptr);
        if (mStarted) {
            wxUninitialize();
        }
    }

private:
    bool mStarted = false;
};

Tessra::FilePath argumentPath(char const* const argument) {
    return Tessra::FilePath(Tessra::String::fromUtf8(argument));
}

} // namespace

// Writes the bundled benchmark scene into a folder (to be packed) and the splash picture and the
// short test configuration into the resources folder.
// Usage: TessraSceneGenerator <scene folder> <resources folder>
int main(int const argc, char** const argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: TessraSceneGenerator <scene folder> <resources folder>\n");
        return 1;
    }
    try {
        ImageWriters const writers;
        Tessra::SceneGenerator::GeneratedScene const scene = Tessra::SceneGenerator::generateBundledScene(argumentPath(argv[1]));
        Tessra::FilePath const resources = argumentPath(argv[2]);
        Tessra::SceneGenerator::writeSplash(resources / Tessra::String("splash.jpg"));
        Tessra::SceneGenerator::writeFileContent(resources / Tessra::String("short.conf"), Tessra::SceneGenerator::shortSettings());
        std::printf("Bundled scene: %zu files, %lld triangles\n", scene.files.size(), static_cast<long long>(scene.triangles));
        return 0;
    } catch (std::exception const& error) {
        std::fprintf(stderr, "ERROR: %s\n", error.what());
        return 1;
    }
}
