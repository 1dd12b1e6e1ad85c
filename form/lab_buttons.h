// The two buttons that open the lab dialogs (verification, journal): their captions and places,
// given once for both windows. They sit in the free strip below the right-hand panel, so that
// no control of the window's first design moves.
#pragma once

#include "form/form_types.h"

namespace qvcal {

struct TLabButton {
  const char* Name;              // the control's name
  const char* Caption;           // what it says
  int Left, Top, Width, Height;  // in the window's client area, at 100 %
};

inline constexpr TLabButton kVerifyButton{"VerifyBtn", "Поверка...", 212, 564, 86, 22};
inline constexpr TLabButton kJournalButton{"JournalBtn", "Журнал...", 302, 564, 86, 22};

}  // namespace qvcal
