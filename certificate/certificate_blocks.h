// The certificate's content in reading order, as blocks of text (headings, paragraphs, label
// and value lists, tables, the curve), with every figure already formatted. The PDF and the
// HTML writers lay out the same blocks, so the screen shows what the paper states.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "certificate/certificate.h"

namespace qvcal::certificate {

struct TColumn {
  std::string Title;
  double Share = 1;    // of the table's width, relative to the other columns
  bool Right = false;  // numbers align right
};

struct TBlock {
  enum class TKind { Title, Heading, Paragraph, Small, KeyValues, Table, Curve };
  TKind Kind = TKind::Paragraph;
  std::string Text;  // Title, Heading, Paragraph, Small; Curve: its caption
  std::vector<std::pair<std::string, std::string>> Pairs;  // KeyValues
  std::vector<TColumn> Columns;                            // Table
  std::vector<std::vector<std::string>> Rows;              // Table
};

std::vector<TBlock> CertificateBlocks(const TCertificate& Cert);

// "QVC-000012" or "QVC-000012 rev. 1".
std::string NumberWithRevision(const TCertificate& Cert);

// Fixed-point text: Fixed(1.23456, 3) = "1.235"; Signed adds "+" to positive figures.
std::string Fixed(double Value, int Decimals, bool Signed = false);

}  // namespace qvcal::certificate
