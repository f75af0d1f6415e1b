// The media-type keywords a client may send: the printer's own, the tool's
// names, and what PPD-based clients make of either.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media.h"

namespace {

using rasterout::app::FindMediaType;
using rasterout::app::InkSet;
using rasterout::app::MediaType;
using rasterout::app::MediaTypes;

// What a client sends finds the type it means: the printer's keyword, the
// tool's name of the media, and the forms PPD-based clients make of
// either; other names find none.
TEST(MediaKeywords, ClientFormsFindTheirType) {
    const std::vector<MediaType> types = MediaTypes(InkSet::Colour);
    struct Case {
        const char* sent;
        const char* found;  // keyword of the type found, or null
    };
    const Case cases[] = {
        {"class-5", "class-5"},   {"class5", "class-5"},   {"Class5", "class-5"},     {"CLASS_5", "class-5"},
        {"class-1", "class-1"},   {"class1", "class-1"},   {"class12", "class-12"},   {"Class12", "class-12"},
        {"stationery", "stationery"}, {"Stationery", "stationery"}, {"plain", "stationery"},
        {"class13", nullptr},     {"class-0", nullptr},    {"", nullptr},             {"-", nullptr},
        {"photographic-glossy", nullptr}, {"class", nullptr},
    };
    for (const Case& c : cases) {
        const MediaType* type = FindMediaType(types, c.sent);
        if (c.found == nullptr) {
            EXPECT_EQ(type, nullptr) << c.sent;
        } else {
            ASSERT_NE(type, nullptr) << c.sent;
            EXPECT_EQ(type->keyword, c.found) << c.sent;
        }
    }
}

}  // namespace
