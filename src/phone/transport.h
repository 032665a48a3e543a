#pragma once
// The byte pipe under the AT channel: a serial port in use, an in-memory script in tests.
#include <string>

#include "core/bytes.h"

namespace quillon {

class Transport {
  public:
    virtual ~Transport() = default;
    // Hands all the bytes to the port. False when the port would not take them; the exchange then
    // simply runs into its time-out, as with a phone that does not answer.
    virtual bool Write(ByteView bytes) = 0;
    // Appends to out whatever arrives within ms milliseconds (0: only what is already there),
    // returning as soon as some bytes are there. False once the port has failed for good (the
    // device went away): no byte will ever arrive again.
    virtual bool Read(int ms, Bytes& out) = 0;
};

}  // namespace quillon
