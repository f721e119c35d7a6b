#pragma once

// The agreement texts compiled in from documents/*.json. Their exact bytes
// are hashed, so any edit (white space included) asks every user to accept
// again.

#include <string_view>

namespace zadodad::agreement {

std::string_view agreement_document_ko();
std::string_view agreement_document_en();
std::string_view agreement_document_ja();

}  // namespace zadodad::agreement
