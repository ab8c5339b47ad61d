#pragma once

#include "renderer/api/IResourceManager.h"

namespace Tessra::Testing {

// A resource manager for maps that write themselves without asking it for anything.
class NoResources : public IResourceManager {
public:
    String requestFile(FilePath const&) override {
        ++requests;
        return String();
    }
    void requestMaterial(IMaterial const*, XmlWriterNode&) override { ++requests; }
    void requestColorOrMap(ColorOrMap const&, bool, XmlWriterNode&) override { ++requests; }

    int requests = 0;
};

} // namespace Tessra::Testing
