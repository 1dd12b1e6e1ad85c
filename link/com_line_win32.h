// The line settings of a Windows COM port, for the transmitter's link and for every other serial
// line of the program (the reference meter): 8N1 with every kind of flow control off, whatever
// another program left in the driver. A handshake line or an XOFF byte (0x13 is an ordinary
// byte of the frames and of a meter's answer) held by the other side would otherwise stop the
// writes for good. DTR and RTS are asserted, as a line powered from them needs, but never
// used as a handshake. Windows only.
#pragma once

#include <windows.h>

namespace qvcal {

// Sets Dcb's line fields; the rest (its length, fields the driver filled) is left as it is.
void SetLineAndNoFlowControl(DCB& Dcb, int BaudRate);

}  // namespace qvcal
