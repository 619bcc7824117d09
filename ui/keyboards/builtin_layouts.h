#pragma once
// The function-key layouts compiled into the program and the regim ->
// layout choice. A layout is filled from its key descriptors: captions from
// the catalogue, pictures only where their file exists, then each key adapted
// to the program's state.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/keyboards/func_layout.h"
#include "ui/keyboards/key_states.h"

constexpr TColor clPink = RGBColor(255, 128, 255);
constexpr TColor clAmber = RGBColor(255, 189, 9);
constexpr TColor clPale = RGBColor(197, 249, 253);

struct TKeyDescriptor {
    int command;
    int x, y, w, h;
    const char* caption;   // catalogue key (UTF-8 in the source), nullptr = none
    TColor colour;         // 0 = default face
    const char* picture;   // "exit" = images/keys/exit.bmp, "fuel/Day" = images/fuel/Day.bmp; nullptr = none
    int fontSize;          // 0 = the layout's
};

// The picture file of a descriptor, relative to the start folder ("" for none).
std::string KeyPicturePath(const char* picture);

// Appends the records of `descriptors` to the layout. With a character set
// (code page 1257), descriptor i takes character i as its caption and is left
// out when the set is shorter or the character is a blank or a control character.
void FillLayout(TFuncLayout& layout, std::span<const TKeyDescriptor> descriptors, TKeyStateSource& state,
                const std::string* charset = nullptr);

std::unique_ptr<TFuncLayout> BuildLayout(TBuiltInLayout id, std::string name, TKeyStateSource& state);

// Every built-in layout with a name for listings, and the pictures they use.
const std::vector<TBuiltInLayout>& AllBuiltInLayouts();
const char* BuiltInLayoutName(TBuiltInLayout id);
std::vector<std::string> BuiltInPicturePaths();

// The layout of a regim, the profile deciding the variants; none for a regim without one.
std::optional<TBuiltInLayout> LayoutOfRegim(int regim, const TLayoutProfile& profile);

// The layouts of the controller's regims, named from the regim table.
class TRegimLayouts : public TRegimLayoutSource {
public:
    explicit TRegimLayouts(TKeyStateSource& state) : state_(state) {}
    std::string RegimLayoutName(int regim) const override;
    std::unique_ptr<TFuncLayout> CreateRegimLayout(int regim) override;

private:
    TKeyStateSource& state_;
};
