// The serial number field of an image: 48 bits, most significant byte first, at
// 0x1C-0x21, in use when the serial control byte at 0x01 says so. Its code lives with
// the image, once for every front end; production uses it under its own names.
#pragma once

#include "image/SerialNumber.h"

namespace VTQ_PRODUCTION {

using VTQ_IMAGE::FormatSerial;
using VTQ_IMAGE::GetSerial;
using VTQ_IMAGE::kSerialLength;
using VTQ_IMAGE::ParseSerial;
using VTQ_IMAGE::PutSerial;

}  // namespace VTQ_PRODUCTION
