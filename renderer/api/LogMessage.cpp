/*
 * Builds a user message in its constructors, the shorter one delegating with NO_ID and empty
 * details; a link can be attached afterwards.
 */
#include "renderer/api/LogMessage.h"

namespace Tessra {

LogMessage::LogMessage(Type const type, int const id, String const& text, String const& details)
    : mType(type), mId(id), mText(text), mDetails(details) {}

LogMessage::LogMessage(Type const type, String const& text) : LogMessage(type, NO_ID, text, String()) {}

void LogMessage::setLink(String const& text, SharedPtr<Function<void()>> const& action) {
    mLinkText = text;
    mLinkAction = action;
}

} // namespace Tessra
