/*
 * Pins down the numbers behind the message types and ids, the members that each constructor fills,
 * and the way copies share one link action. The expected numbers are written out as literals, so
 * renumbering a constant fails here even if the code that uses it still compiles.
 */
#include "renderer/api/LogMessage.h"

#include "tests/support/CountingAction.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Tessra;
using Testing::CountingAction;

TEST(LogMessageTest, TypesAndIdsHaveTheirFixedValues) {
    struct TypeCase {
        LogMessage::Type type;
        std::int32_t value;
    };
    TypeCase const types[] = {
        {LogMessage::Type::Debug, 14},   {LogMessage::Type::Info, 15},    {LogMessage::Type::Progress, 16},
        {LogMessage::Type::Notice, 20},  {LogMessage::Type::Warning, 30}, {LogMessage::Type::Error, 40},
    };
    for (TypeCase const& c : types) {
        EXPECT_EQ(static_cast<std::int32_t>(c.type), c.value);
    }
    // Checked at compile time: a type takes four bytes, the width of the std::int32_t it is cast
    // to above.
    static_assert(sizeof(LogMessage::Type) == 4);

    struct IdCase {
        int id;
        int value;
    };
    IdCase const ids[] = {
        {LogMessage::NO_ID, 2147483647},
        {LogMessage::ID_RADIANCE_CACHE_FILE, -1},
        {LogMessage::ID_CONF_LINE_ERROR, -2},
        {LogMessage::ID_SCENE_BOX_TOO_LARGE, -3},
        {LogMessage::ID_UNSUPPORTED_MAP_EXPORT, -5},
        {LogMessage::ID_UNSUPPORTED_MATERIAL_EXPORT, -6},
        {LogMessage::ID_DISPLACEMENT_OUT_OF_MEMORY, -7},
        {LogMessage::ID_DR_RESULT_NOT_MERGED, -8},
        {LogMessage::ID_TOO_FEW_PASSES_FOR_DENOISER, -10},
        {LogMessage::ID_WX_ASSERTION, -11},
    };
    for (IdCase const& c : ids) {
        EXPECT_EQ(c.id, c.value);
    }
}

TEST(LogMessageTest, ConstructorsFillTheMembers) {
    LogMessage const plain(LogMessage::Type::Info, "samples: 42");
    EXPECT_EQ(plain.type(), LogMessage::Type::Info);
    // A message made without an id gets NO_ID, which is 2147483647, or 0x7FFFFFFF.
    EXPECT_EQ(plain.id(), 0x7FFFFFFF);
    EXPECT_EQ(plain.text(), String("samples: 42"));
    EXPECT_TRUE(plain.details().isEmpty());
    EXPECT_TRUE(plain.linkText().isEmpty());
    EXPECT_FALSE(plain.linkAction());
    EXPECT_EQ(plain.flags(), 0);

    // The fourth argument goes to the details. Although it looks like a link here, the link text
    // and the action stay empty until setLink is called.
    LogMessage const full(LogMessage::Type::Error, -7, "out of memory", "https://example.org/help");
    EXPECT_EQ(full.type(), LogMessage::Type::Error);
    EXPECT_EQ(full.id(), -7);
    EXPECT_EQ(full.text(), String("out of memory"));
    EXPECT_EQ(full.details(), String("https://example.org/help"));
    EXPECT_TRUE(full.linkText().isEmpty());
    EXPECT_FALSE(full.linkAction());
    EXPECT_EQ(full.flags(), 0);
}

TEST(LogMessageTest, CopiesShareTheLinkAction) {
    // The action reports through these two locals, so they are declared before the messages that
    // hold it and outlive them.
    int calls = 0;
    bool destroyed = false;
    LogMessage assigned(LogMessage::Type::Notice, "other");
    {
        LogMessage original(LogMessage::Type::Warning, -3, "scene too large", "");
        original.setLink("Open settings", makeSharedPtr<CountingAction>(&calls, &destroyed));
        original.setFlags(LogMessage::SHOW_ONCE);
        LogMessage const copy(original);
        assigned = original;
        // The pointers are compared, not what they point to: the copy must hold the same action
        // object, not a duplicate.
        EXPECT_EQ(copy.linkAction().get(), original.linkAction().get());
        EXPECT_EQ(copy.linkText(), String("Open settings"));
        EXPECT_EQ(copy.flags(), 1);
    }
    // The original and its copy are gone by now, so the assigned message alone keeps the action
    // alive, and the call below must still reach it.
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(assigned.type(), LogMessage::Type::Warning);
    EXPECT_EQ(assigned.id(), -3);
    EXPECT_EQ(assigned.text(), String("scene too large"));
    EXPECT_EQ(assigned.linkText(), String("Open settings"));
    EXPECT_EQ(assigned.flags(), 1);
    (*assigned.linkAction())();
    EXPECT_EQ(calls, 1);

    // Assigning a message without a link drops the last reference, which destroys the action at
    // once and clears the link text too.
    assigned = LogMessage(LogMessage::Type::Debug, "plain");
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(assigned.linkAction());
    EXPECT_TRUE(assigned.linkText().isEmpty());
}
