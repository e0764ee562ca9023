#pragma once
// Enumerations and callback types of the serial port component.
#include <cstdint>
#include <functional>
#include <string>

class TObject;

enum TParity : std::uint8_t { ptNONE = 0, ptODD = 1, ptEVEN = 2, ptMARK = 3, ptSPACE = 4 };
// The two-stop-bit member really is "snTWO"; stored designs use that name.
enum TStopBit : std::uint8_t { sbONE = 0, sbONE5 = 1, snTWO = 2 };
enum TReceiveMode : std::uint8_t { rmRAW = 0, rmTERM = 1 };

// Bound callbacks: empty means unassigned, and an unassigned one is skipped.
using TReceiveProc = std::function<void(const std::string& Data)>;
using TStatusChanged = std::function<void(bool Status)>;
using TNotifyEvent = std::function<void(TObject* Sender)>;
using TReceiveNotify = std::function<void(std::uint32_t CharsReceived)>;
using TLineEventNotify = std::function<void(std::uint32_t EventWord, std::uint32_t ModemStatus)>;
