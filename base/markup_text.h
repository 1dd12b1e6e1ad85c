// Text put into XML, SVG or HTML: the certificate's pages, its DCC and the transfer curve's
// picture all escape the same five characters the same way.
#pragma once

#include <string>

namespace qvcal {

// The text as content or as a double-quoted attribute value: & < > " become entities.
std::string MarkupEscape(const std::string& Text);

}  // namespace qvcal
