/*
 * Checks that ResourceTable hands back a resource only as its own kind, and that lookup errors
 * name both the stored kind and the requested kind. It also checks that `take` drops the table's
 * reference, so the resource is destroyed once the caller holds none.
 */
#include <gtest/gtest.h>

#include "shell/groups/image_resource.h"

namespace tc {
namespace {

// Another kind of resource, as the menu group files its items.
class OtherResource final : public Resource {
public:
    static constexpr const char* kKindName = "menu item";
    explicit OtherResource(bool* released) : m_released(released) {}
    // Sets the caller's flag on destruction, which lets the test see the moment the last reference
    // goes.
    ~OtherResource() override { *m_released = true; }
    const char* kind_name() const override { return kKindName; }

private:
    bool* m_released;
};

TEST(ResourceTable, TypedLookupRefusesOtherKindsAndClosedIds) {
    ResourceTable table;
    bool released = false;
    const ResourceId image = table.add(std::make_shared<ImageResource>(Image{{1, 2, 3, 4}, 1, 1}));
    const ResourceId other = table.add(std::make_shared<OtherResource>(&released));
    ASSERT_NE(image, other);

    auto found = table.get_as<ImageResource>(image);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value()->image().rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));

    static const struct {
        ResourceId id;
        bool as_image;
        std::string error;
    } cases[] = {
        {other, true, "resource " + std::to_string(other) + " is of kind `menu item`, not `image`"},
        {image, false,
         "resource " + std::to_string(image) + " is of kind `image`, not `menu item`"},
        {999, true, "no resource with id 999"},
        {0, false, "no resource with id 0"},
    };
    for (const auto& c : cases) {
        // Each case picks the type to ask for. A wrong kind and an unknown or zero id each give
        // their own message.
        const Error error = c.as_image ? table.get_as<ImageResource>(c.id).error()
                                       : table.get_as<OtherResource>(c.id).error();
        EXPECT_EQ(error.message, c.error);
    }

    // Taken out, the resource is released with the last reference, and the id finds nothing.
    EXPECT_TRUE(table.take(other));
    // The flag is already set here because the table held the only reference.
    EXPECT_TRUE(released);
    EXPECT_EQ(table.get_as<OtherResource>(other).error().message,
              "no resource with id " + std::to_string(other));
    // A second take of the same id finds nothing and returns false.
    EXPECT_FALSE(table.take(other));
    EXPECT_EQ(table.size(), 1u);
}

}  // namespace
}  // namespace tc
