// The force machine's command, for guided calibration and verification in both programs: a
// command of the bench's own in which every "{load}" stands for the row's load.
//
// The load put into the command is a number formatted here (digits, an optional "-" and ".",
// the shortest text that reads back as the row's load), never text taken from a file or typed
// by the operator, so nothing the shell would interpret can reach it.
#pragma once

#include <string>

namespace qvcal::cal {

// The shortest decimal text in fixed notation ("." as separator) that reads back as Value:
// 2.5, 10, -0.125, 0.0000001.
std::string FormatNumber(double Value);
// Template with every "{load}" replaced by FormatNumber(LoadTf).
std::string FillLoad(const std::string& Template, double LoadTf);

}  // namespace qvcal::cal
