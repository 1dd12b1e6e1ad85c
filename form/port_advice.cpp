/*
 * Turns a port-open failure into advice for the operator. No access suggests joining the dialout
 * group and logging in again. A busy port is named by PortNameFromPath.
 */
#include "form/port_advice.h"

namespace qvcal {

std::string PortAdvice(TOpenFailure Why, const std::string& Path) {
  switch (Why) {
    case TOpenFailure::NoAccess:
      return "Нет доступа к порту " + Path +
             ".\nДобавьте пользователя в группу dialout командой\n"
             "sudo usermod -aG dialout $USER\n"
             "и войдите в систему заново.";
    case TOpenFailure::InUse:
      return "Порт " + TRSLevel::PortNameFromPath(Path) +
             " занят другой программой.\nЗакройте её и нажмите «Связь» снова.";
    // Any other reason yields "", meaning there is no advice to show.
    default:
      return "";
  }
}

}  // namespace qvcal
