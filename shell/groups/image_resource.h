// An image that the shell holds for pages in its resource table, by resource id. Made by
// the image group; other groups (menu icons) look it up with
// `ResourceTable::get_as<ImageResource>`, which refuses a rid of another kind.
#pragma once

#include "config/image.h"
#include "shell/state/resource_table.h"

namespace tc {

class ImageResource final : public Resource {
public:
    static constexpr const char* kKindName = "image";

    explicit ImageResource(Image image) : m_image(std::move(image)) {}
    const char* kind_name() const override { return kKindName; }
    // Never changed after it is made, so readers on any thread need no lock.
    const Image& image() const { return m_image; }

private:
    const Image m_image;
};

}  // namespace tc
