/*
 * Tables of inputs and expected answers pin three small rules at their edges, with the value
 * exactly on each limit among the cases.
 */
#include "engine/answer_rules.h"

#include <gtest/gtest.h>

namespace stationspec::engine {
namespace {

TEST(DialogueRules, TheExistingAzimuthIsReducedOnceWhenAbove360) {
    const struct {
        float reference_angle;
        // The reference angle less 90, then less 360 once if that is above 360: 900 gives 810,
        // then 450.
        float azimuth;
    } cases[] = {
        {500.0f, 50.0f},   // 410 is reduced
        {900.0f, 450.0f},  // reduced once only, though still above 360
        {30.0f, -60.0f},   // below zero stays
        {450.0f, 360.0f},  // 360 itself is not above 360
    };
    for (const auto& c : cases) {
        EXPECT_EQ(existing_azimuth_of(c.reference_angle), c.azimuth) << "reference angle " << c.reference_angle;
    }
}

TEST(DialogueRules, ABoundaryDepthBelowOneCentimetreIsTheStationDepth) {
    const struct {
        float typed;
        // The limit itself counts as typed. As a float, 0.01f lies slightly below the double 0.01,
        // so a comparison made in double would give 12.5 for that case.
        float boundary;
    } cases[] = {
        {0.0f, 12.5f}, {0.0099f, 12.5f}, {0.01f, 0.01f}, {-3.0f, 12.5f}, {40.0f, 40.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boundary_depth_or_station(c.typed, 12.5f), c.boundary) << "typed " << c.typed;
    }
}

TEST(DialogueRules, TheNextNameIsShownUpToTheEndStampItself) {
    const struct {
        core::TimeStamp next;
        core::TimeStamp end;
        bool shown;
    } cases[] = {
        {80010112, 80010118, true},
        {80010118, 80010118, true},
        {80010200, 80010118, false},
        {80010100, 99999999, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shows_next_name(c.next, c.end), c.shown) << c.next << " with end " << c.end;
    }
}

}  // namespace
}  // namespace stationspec::engine
