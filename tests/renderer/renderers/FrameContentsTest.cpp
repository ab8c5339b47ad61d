#include "renderer/renderers/FrameContents.h"

#include "renderer/scene/Scene.h"
#include "renderer/shading/SolverParts.h"
#include "tests/support/PlainMaterial.h"
#include "tests/support/RecordingLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessra;
using namespace Tessra::Testing;

// A frame without a scene or with an empty one takes no media; a global medium is one. A frame
// without a direct-lighting core has no light, and its warning reaches the logger when there is one.
TEST(FrameContentsTest, MediaAndLightOfTheFrameParts) {
    Scene scene;
    SolverParts parts;
    EXPECT_FALSE(FrameContents::hasMedia(parts));
    parts.shading.scene = &scene;
    EXPECT_FALSE(FrameContents::hasMedia(parts));
    scene.globalMedium = makeSharedPtr<PlainMaterial>(String("fog"));
    EXPECT_TRUE(FrameContents::hasMedia(parts));

    EXPECT_FALSE(FrameContents::hasLight(parts));
    FrameContents::warnNoLight(parts, "test engine");
    RecordingLogger logger;
    parts.logger = &logger;
    FrameContents::warnNoLight(parts, "test engine");
    EXPECT_EQ(logger.lines(),
              std::vector<std::string>{"The scene has no light: the test engine renders a black image"});
}
