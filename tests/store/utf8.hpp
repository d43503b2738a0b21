#pragma once
// The tests' sources are compiled with GBK literals; u8 literals stay UTF-8.

#include <string>

namespace delist {

inline std::string u8s(const char8_t* text) {
    return std::string(reinterpret_cast<const char*>(text));
}

}  // namespace delist
