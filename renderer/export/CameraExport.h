#pragma once

#include "base/string/String.h"

namespace Tessra {

class CameraData;
class FileWriter;

// The camera comment line and the "camera" element of an exported scene, printed indented. A
// perspective camera writes its x and y vectors as they are ("xVect", "yVect"), so that the
// parser keeps them bit for bit. Throws Exception naming the camera class for a camera that a
// scene file cannot describe (texture bake).
void writeCamera(CameraData const& camera, FileWriter& writer);

// The text of an angle that the scene parser turns back into exactly `radians` (it multiplies the
// degrees by a float constant): the shortest text among the floats nearest radians in degrees that
// convert back; the nearest float's text when none does.
String degreesText(float radians);

} // namespace Tessra
