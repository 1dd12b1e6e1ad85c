// Reading the fields of a stored record for a certificate. A record may have been edited by
// hand or written by another version: a field of an unexpected type reads as absent (the
// caller notes it in the remarks), and text is made printable before it reaches a page.
#pragma once

#include <optional>
#include <string>

#include "journal/journal_record.h"

namespace qvcal::certificate {

using journal::TJson;

// Text fit for a page or an XML document: valid UTF-8, every control character (C0, DEL, C1)
// shown as "\xNN" instead of acting, a byte that is not UTF-8 shown as U+FFFD, and at most
// MaxChars characters (the rest cut, ending in "…").
std::string PrintableText(const std::string& Text, size_t MaxChars = 400);

// The member Key of J (J may be anything), or null.
const TJson& Member(const TJson& J, const char* Key);

// A text field, printable; a number is given as its JSON text. Empty when absent or of another
// type; WrongType (when given) is set for a field present with another type.
std::string TextField(const TJson& J, const char* Key, bool* WrongType = nullptr);

// A number field; none when absent or not a number (a number given as text is read too).
std::optional<double> NumberField(const TJson& J, const char* Key);

}  // namespace qvcal::certificate
