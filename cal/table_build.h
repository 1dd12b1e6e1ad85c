// A table built from the ticked rows of the point table, the way "Загрузить таблицу" builds it,
// for both families; and the second family's table of an image's own pairs (a file's table, or
// the transmitter's), which its download sends when no row is ticked. Both front ends build
// every table here, so that they refuse the same points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cal/row.h"
#include "journal/journal_record.h"

namespace qvcal::cal {

// The system's own messages, word for word as the window shows them.
inline constexpr const char* kPointsErrorText = "Некорректно расставлены точки";
inline constexpr const char* kWriteErrorText = "Невозможно записать таблицу";
inline constexpr const char* kTooManyPointsText = "Превышено допустимое количество точек";
inline constexpr const char* kZeroErrorText = "Ошибка при выполнении операции";
inline constexpr const char* kNoZeroText = "Не указан ноль";

struct TBuiltTable {
  int Family = 0;
  std::vector<uint8_t> Image;                  // 8192 or 64 bytes
  std::vector<journal::TJournalPoint> Points;  // what the table was built from (no filler pairs)
};

// Rows stand for the window's rows 0..EnabledItems in order. First family: the ticked rows'
// points in row order, the zero point before them when row 0 is not ticked, the extrapolated
// full-load point after them when the last row is not ticked, then the 4096 entries. Second
// family: one point per ticked row (at most 15). Ticks that cannot make a table
// (cal/point_check.h) are refused before any of it. False with the message when refused.
bool BuildTableFromRows(int Family, const std::vector<TRow>& Rows, bool Mode24, TBuiltTable& Table,
                        std::string& Message);

// Second family: the table of the 15 pairs of a 64-byte image, as the device object sends it
// (words 30 and 31 made anew). A table of fewer than two real points holds the output at one
// current whatever the load: refused, false with the message.
bool SecondFamilyTableOfImage(const uint8_t* Image, TBuiltTable& Table, std::string& Message);

}  // namespace qvcal::cal
