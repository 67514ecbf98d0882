/*
 * Checks the name a newly built head reports, in one test.
 */
#include <gtest/gtest.h>

#include "core/pantilt/PanTilt.h"

TEST(PanTilt, Placeholder) { CPanTilt head(true); EXPECT_EQ(head.GetName(), "Generic Pan & Tilt"); }
