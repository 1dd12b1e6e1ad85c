// The table of a rows file, built the way the window's "Загрузить таблицу" builds it from its
// ticked rows, for write (into a transmitter) and build (into a file).
#pragma once

#include <string>
#include <vector>

#include "cli/rows_file.h"

namespace qvcal {
namespace qv2 {
class TTable;
}
namespace qv2_1 {
class TTable;
}
}  // namespace qvcal

namespace qvcal::cli {

// The system's own messages, word for word as the window shows them.
inline constexpr const char* kPointsErrorText = "Некорректно расставлены точки";
inline constexpr const char* kWriteErrorText = "Невозможно записать таблицу";
inline constexpr const char* kTooManyPointsText = "Превышено допустимое количество точек";
inline constexpr const char* kZeroErrorText = "Ошибка при выполнении операции";

// First family: the ticked rows' points in row order, the zero point before them when row 0 is
// not ticked, the extrapolated full-load point after them when the last row is not ticked,
// then the 4096 entries and the image. False with the message when the table refuses. The
// caller clears the points afterwards, whatever the result.
bool BuildTable1(qv2::TTable& Table, const std::vector<TRow>& Rows, bool Mode24,
                 std::string& Message);

// Second family: Reset, one point per ticked row, MakeTable. Without any ticked row the points
// come from the image the table holds (LoadDataToPoints) when FromImageWhenNoneTicked, and the
// build is refused otherwise. False with the message when the table refuses (range errors
// included). Hold the device's table lock around it.
bool BuildTable2(qv2_1::TTable& Table, const std::vector<TRow>& Rows, bool FromImageWhenNoneTicked,
                 std::string& Message);

}  // namespace qvcal::cli
