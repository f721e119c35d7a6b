#pragma once

#include <string_view>

namespace zadodad::support {

// A worker request id: 8 to 80 characters, each an ASCII letter, digit or "-".
bool is_valid_request_id(std::string_view id);

}  // namespace zadodad::support
