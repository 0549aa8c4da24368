// The publisher key is the one build setting of its own file, so that a program can be linked
// with another key without building anything else again.
#include "main/update.hpp"

#ifndef VARNI_UPDATE_PUBLIC_KEY
#define VARNI_UPDATE_PUBLIC_KEY ""
#endif

namespace varni::update {

std::string_view build_public_key() { return VARNI_UPDATE_PUBLIC_KEY; }

}  // namespace varni::update
