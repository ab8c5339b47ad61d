/*
 * Describes two application settings, a switch that is on by default and a text, and adds them to
 * the renderer's descriptors. Each descriptor is built when registration first asks for it.
 */
#include "standalone/AppSettings.h"

#include "renderer/settings/PropertyDescriptor.h"

namespace Tessra {

namespace {

using Property = PropertyDescriptor::Property;

PropertyDescriptor const& renderStampUseDescriptor() {
    // Static because registration passes on its address: the object has to outlive the call.
    static PropertyDescriptor const descriptor(PropertyType::BOOL, RENDER_STAMP_USE_SETTING_ID, "renderstamp.use",
                                               Property::makeBool(true), Property(), Property(), nullptr);
    return descriptor;
}

PropertyDescriptor const& renderStampDescriptor() {
    static PropertyDescriptor const descriptor(PropertyType::STR, RENDER_STAMP_SETTING_ID, "renderStamp",
                                               Property::makeStr(String(DEFAULT_RENDER_STAMP)), Property(),
                                               Property(), nullptr);
    return descriptor;
}

} // namespace

void registerAppSettings() {
    PropertyDescriptor::addDescriptor(&renderStampUseDescriptor());
    PropertyDescriptor::addDescriptor(&renderStampDescriptor());
}

} // namespace Tessra
