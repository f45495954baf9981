// The guarded input record shared by the tick and the overlay.

#include <gtest/gtest.h>

#include "InputCompass/CapturedInput.h"

namespace {

using inputcompass::CapturedInput;

TEST(CapturedInput, WriteBackAppliesOnlyToTheRecordItRead) {
    CapturedInput cell;
    ControllerInput first;
    first.Throttle = 1.0f;
    first.Pitch = -1.0f;
    first.Yaw = 0.05f;
    cell.Store(first);

    const CapturedInput::Reading seen = cell.Read();
    EXPECT_EQ(seen.input.Yaw, 0.05f);
    ASSERT_TRUE(cell.WriteBackStick(seen.version, -1.0f, 0.0f));
    EXPECT_EQ(cell.Load().Yaw, 0.0f);
    EXPECT_EQ(cell.Load().Pitch, -1.0f) << "the snap keeps both stick floats as written back";
    EXPECT_EQ(cell.Load().Throttle, 1.0f) << "the rest of the record stays";

    // A tick stores newer input between the frame's read and its write-back: the newer input wins.
    const CapturedInput::Reading stale = cell.Read();
    ControllerInput newer = first;
    newer.Pitch = 0.25f;
    newer.Yaw = 0.75f;
    cell.Store(newer);
    EXPECT_FALSE(cell.WriteBackStick(stale.version, 9.0f, 9.0f));
    EXPECT_EQ(cell.Load().Pitch, 0.25f);
    EXPECT_EQ(cell.Load().Yaw, 0.75f);

    // A snap belongs to the record it was made from: the same input stored again by a later tick
    // is a new record, and comes back unsnapped.
    const CapturedInput::Reading snapped = cell.Read();
    ASSERT_TRUE(cell.WriteBackStick(snapped.version, 0.0f, 0.75f));
    EXPECT_EQ(cell.Load().Pitch, 0.0f);
    EXPECT_EQ(cell.Load().Yaw, 0.75f);
    cell.Store(newer);
    EXPECT_EQ(cell.Load().Pitch, 0.25f) << "a snap stuck to a newer record";

    // The same holds for the tick's stick-only store.
    const CapturedInput::Reading again = cell.Read();
    cell.StoreStick(0.0f, 0.0f);
    EXPECT_FALSE(cell.WriteBackStick(again.version, 9.0f, 9.0f));
    EXPECT_EQ(cell.Load().Pitch, 0.0f);
    EXPECT_EQ(cell.Load().Throttle, 1.0f);
}

}  // namespace
