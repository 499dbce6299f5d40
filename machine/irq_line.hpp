// One interrupt request wire from a device to whatever listens at its other end: on the board,
// an input of the interrupt controller; in a chip's test, a fake that notes its edges.
#pragma once

namespace machine {

class IrqLine {
  public:
    virtual void raise() = 0;
    virtual void lower() = 0;

  protected:
    ~IrqLine() = default;
};

}  // namespace machine
