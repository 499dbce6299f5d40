/*
 * Keeps one platform pointer, null until bind sets it; bound dereferences it, so bind comes first.
 */
#include "system/platform.hpp"

namespace platform {
namespace {
Platform* current_platform = nullptr;
}  // namespace

void bind(Platform* platform) { current_platform = platform; }

Platform& bound() { return *current_platform; }

Platform* bound_or_null() { return current_platform; }

}  // namespace platform
