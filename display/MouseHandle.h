// The records passed into and between widgets: one mouse event, one notification, pop-up options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quindral {

class TDisplayWidget;

class TMouseHandle {
public:
    enum : uint8_t {
        OtherButton = 0,
        Move = 1,
        LeftUp = 2,
        LeftDown = 3,
        RightUp = 4,
        RightDown = 5,
        ContextRequest = 8,
    };
    static constexpr uint32_t LeftHeld = 1u << 3; // Shift bit of a move with the left button down

    bool IsPress() const { return Kind == LeftDown || Kind == RightDown || Kind == ContextRequest; }

    int32_t X = 0;
    int32_t Y = 0;
    uint8_t Kind = 0;
    uint32_t Shift = 0;
};

struct TWidgetMsg {
    enum : uint8_t { Nothing = 0, FocusLost = 1, ValueChanged = 2 };

    uint8_t Kind = Nothing;
    int32_t Index = 0;
    std::string Text;
    TDisplayWidget* Sender = nullptr;
};

struct TPopUpOption {
    std::string Caption;
    int32_t Value = 0;
    bool Available = true;
};
using TOptionList = std::vector<TPopUpOption>;

} // namespace quindral
