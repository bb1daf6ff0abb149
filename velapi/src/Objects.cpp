/*
 * Implements the parameter cells and the handles that read and write them, the read-only metadata
 * lookups, and the picture accessors of a content file. Handles from makeParamHandle share one
 * cell with the instance, so a value set through any of them lands in that cell after assign
 * rounds and clamps it. Metadata handles get a cell of their own that nothing else sees. Image
 * accessors check the picture index against the content's picture list before touching it, and
 * getImage hands out a pixel copy that the caller then holds.
 */
#include "Objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PictureStore.h"

namespace vel {

// A NaN leaves the value as it was. For a non-double parameter with range 0..10, 3.6 becomes 4,
// and 12.2 rounds to 12 and is then clamped to 10.
void ParamCell::assign(double v)
{
    if (std::isnan(v))
        return;
    if (!spec.isDouble)
        v = std::round(v);
    value = std::clamp(v, spec.minimum, spec.maximum);
}

// lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
template <>
int PrimPImpl<int>::convert(double v)
{
    return int(std::lround(v));
}

template <>
double PrimPImpl<double>::convert(double v)
{
    return v;
}

VELapi::Param* makeParamHandle(const std::shared_ptr<ParamCell>& cell)
{
    if (cell->spec.isDouble)
        return new PrimPImpl<double>(cell);
    return new PrimPImpl<int>(cell);
}

// Each known name gets a fresh cell, so setting a value on the returned handle changes nothing in
// the content. Unknown names and missing content give null, and the integer entries take the full
// int range as their limits.
VELapi::Param* MetadataImpl::getParam(const char* name, int) const
{
    if (!name || !data_)
        return nullptr;
    auto intCell = [](const char* n, int v) {
        auto cell = std::make_shared<ParamCell>();
        cell->spec = ParamSpec{n, false, double(v), double(INT32_MIN), double(INT32_MAX), 0};
        cell->value = v;
        return new PrimPImpl<int>(cell);
    };
    if (std::strcmp(name, "/metadata/content type") == 0)
        return intCell(name, static_cast<int>(data_->kind));
    if (std::strcmp(name, "/metadata/view count") == 0)
        return intCell(name, int(data_->views.size()));
    if (std::strcmp(name, "/metadata/frame count") == 0)
        return intCell(name, data_->frameCount);
    if (std::strcmp(name, "/metadata/real height") == 0) {
        auto cell = std::make_shared<ParamCell>();
        cell->spec = ParamSpec{name, true, data_->realHeight, 0.0, 1e300, VELapi::kUnitLength};
        cell->value = data_->realHeight;
        return new PrimPImpl<double>(cell);
    }
    return nullptr;
}

bool ImageImpl::hasChannel(int channel) const
{
    // A picture index outside the content's list has no channels at all. A valid one always has
    // colour, and has alpha only when the picture carries it.
    if (picture_ < 0 || std::size_t(picture_) >= data_->pictures.size())
        return false;
    if (channel == VELapi::kChannelColour)
        return true;
    return channel == VELapi::kChannelAlpha && data_->pictures[std::size_t(picture_)].hasAlpha;
}

bool ImageImpl::getImage(unsigned char*& pixels, int, int channel, int, int& width, int& height) const
{
    pixels = nullptr;
    // On entry width and height are the largest size wanted, with negatives counting as zero. On
    // return they hold the size delivered, or zero on failure, and pixels is a new[] copy that the
    // caller holds.
    const int maxWidth = std::max(0, width), maxHeight = std::max(0, height);
    width = height = 0;
    if (!hasChannel(channel))
        return false;
    auto plane = data_->store->channel(picture_, channel, maxWidth, maxHeight);
    if (!plane)
        return false;
    pixels = new unsigned char[plane->pixels.size()];
    std::memcpy(pixels, plane->pixels.data(), plane->pixels.size());
    width = plane->width;
    height = plane->height;
    return true;
}

bool ImageImpl::imageSize(int channel, int& width, int& height) const
{
    width = height = 0;
    if (!hasChannel(channel))
        return false;
    const EncodedPicture& picture = data_->pictures[std::size_t(picture_)];
    width = picture.width;
    height = picture.height;
    // The size comes from the picture record rather than from decoding it, and a zero in either
    // side reports failure.
    return width > 0 && height > 0;
}

int ImageImpl::query(int what) const
{
    if (what == VELapi::kQueryOneSided && picture_ >= 0 && std::size_t(picture_) < data_->pictures.size())
        return data_->pictures[std::size_t(picture_)].oneSided ? 1 : 0;
    return 0;
}

}  // namespace vel
